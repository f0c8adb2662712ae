/*
 * Looks up the maker's name and site in the settings at each call, so a changed setting shows at
 * the next call, and turns the site address into the page a link opens.
 */
#include "app/maker_info.h"

#include <QSettings>

namespace maker_info {

namespace {
const QString kDefaultName = QStringLiteral("Quellmark Systems");
const QString kDefaultAddress = QStringLiteral("https://www.quellmark.example");
}  // namespace

QString name() {
    return QSettings(QStringLiteral("Quellmark"), QStringLiteral("quellmark"))
        .value(QStringLiteral("maker/name"), kDefaultName)
        .toString();
}

QString webAddress() {
    return QSettings(QStringLiteral("Quellmark"), QStringLiteral("quellmark"))
        .value(QStringLiteral("maker/url"), kDefaultAddress)
        .toString();
}

QUrl linkTarget(const QString& webAddress, uint32_t language) {
    if (language != 1) {
        return QUrl(webAddress);
    }
    QString base = webAddress;
    // Without the closing slash the page name would run on from the last part of the address.
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return QUrl(base + QStringLiteral("--Company_Info.html"));
}

}  // namespace maker_info
