#include "app/fonts.h"

#include <QStringList>

#include <mutex>

namespace fonts {

namespace {

// Process-wide, so installed once, before the first font that needs them.
void installSubstitutes() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* face : {kKaiFace, kMingFace}) {
            QFont::insertSubstitutions(QString::fromUtf8(face),
                                       substitutesOf(QString::fromUtf8(face)));
        }
    });
}

QFont face(const char* family, double pointSize, bool bold) {
    installSubstitutes();
    QFont font(QString::fromUtf8(family));
    // The floating-point setter keeps fractional sizes such as 10.5.
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QStringList substitutesOf(const QString& face) {
    if (face == QString::fromUtf8(kKaiFace)) {
        return {QStringLiteral("AR PL UKai TW"), QStringLiteral("Noto Serif CJK TC")};
    }
    if (face == QString::fromUtf8(kMingFace)) {
        return {QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC")};
    }
    return {};
}

QFont kai(double pointSize, bool bold) {
    return face(kKaiFace, pointSize, bold);
}

QFont ming(double pointSize, bool bold) {
    return face(kMingFace, pointSize, bold);
}

}  // namespace fonts
