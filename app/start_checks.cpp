/*
 * Decides from plain strings whether a window can start and words the reasons when it cannot.
 * Nothing here reads the environment or the font database: callers pass in the display names, the
 * platform and a font test. Stripping the arguments and finding the platform both go through one
 * option table, so they agree on which argument is an option and which is its value. The platform
 * found has the form that the display check splits into candidates, and the list of missing faces
 * is what the font message is built from.
 */
#include "app/start_checks.h"

#include <array>

#include "app/fonts.h"

namespace start_checks {
namespace {

// One row of the option table. The name is kept without dashes, and takesValue means that the next
// argument belongs to the option.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};

// QGuiApplication's, its xcb platform's and QApplication's own options.
constexpr std::array<ToolkitOption, 21> kToolkitOptions{{
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"title", true},           {"name", true},
    {"visual", true},          {"style", true},
    {"stylesheet", true},      {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
    {"testability", false},
}};

// The option's name when `argument` is one of the toolkit's (-name or --name; -qmljsdebugger=...
// too), else null.
const ToolkitOption* toolkitOption(const QString& argument) {
    if (!argument.startsWith(QLatin1Char('-'))) return nullptr;
    // Strips at most two dashes, so a lone "-" gives an empty name, which matches no option.
    const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    for (const ToolkitOption& option : kToolkitOptions) {
        if (name == QLatin1String(option.name)) return &option;
    }
    // Static because its address is returned and must outlive the call. Its value is part of the
    // same argument, so no further argument is skipped.
    static constexpr ToolkitOption kDebugger{"qmljsdebugger", false};
    if (name.startsWith(QStringLiteral("qmljsdebugger="))) return &kDebugger;
    return nullptr;
}

const QString kAdvice = QStringLiteral(
    "the window needs a desktop session, or start it under xvfb-run (xvfb-run quellmark --demo)");

}  // namespace

// For {"quellmark", "-platform", "xcb", "--demo"}, k steps from 1 over "xcb" to 3, leaving
// {"quellmark", "--demo"}.
QStringList withoutToolkitOptions(const QStringList& arguments) {
    QStringList left;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments[k];
        // The program's name is no option; everything after "--" is the program's.
        if (k == 0) {
            left << argument;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            // The "--" itself is kept, so the program's own parser still sees where its options
            // end.
            left << arguments.mid(k);
            break;
        }
        if (const ToolkitOption* option = toolkitOption(argument)) {
            // A value option that comes last has nothing to skip and is dropped alone.
            if (option->takesValue && k + 1 < arguments.size()) ++k;
            continue;
        }
        left << argument;
    }
    return left;
}

QString platformOf(const QStringList& arguments, const QString& environmentPlatform) {
    QString platform = environmentPlatform;
    // Stops one short of the end because a platform option needs a value after it; a trailing one
    // leaves the earlier choice standing.
    for (qsizetype k = 1; k + 1 < arguments.size(); ++k) {
        if (arguments[k] == QStringLiteral("--")) break;
        const ToolkitOption* option = toolkitOption(arguments[k]);
        if (option != nullptr && QLatin1String(option->name) == QLatin1String("platform")) {
            platform = arguments[k + 1];
        }
        // Steps over the value so that it is not taken for an option: in "-title -platform xcb"
        // the title is "-platform" and no platform is chosen.
        if (option != nullptr && option->takesValue) ++k;
    }
    return platform;
}

std::optional<QString> missingDisplay(const QString& platform, const QString& display,
                                      const QString& waylandDisplay) {
    // Qt's default on Linux: xcb, or wayland first in a Wayland session.
    const QStringList candidates =
        platform.isEmpty() ? QStringList{QStringLiteral("wayland"), QStringLiteral("xcb")}
                           : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One candidate that can try is enough: "xcb;offscreen" without DISPLAY passes at offscreen.
    for (const QString& candidate : candidates) {
        // Arguments follow a colon: "offscreen:fontengine=freetype".
        const QString name = candidate.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QStringLiteral("xcb")) {
            if (!display.isEmpty()) return std::nullopt;
        } else if (name.startsWith(QStringLiteral("wayland"))) {
            if (!waylandDisplay.isEmpty()) return std::nullopt;
        } else {
            // offscreen, minimal, vnc, linuxfb, eglfs, or a platform we do not know: Qt decides.
            return std::nullopt;
        }
    }
    return QStringLiteral("no display (DISPLAY is not set): ") + kAdvice;
}

QString unusableDisplay(const QString& display, const QString& waylandDisplay) {
    // DISPLAY is named first when both are set; ":99" gives "cannot open DISPLAY=:99: " and then
    // the advice.
    const QString named = !display.isEmpty() ? QStringLiteral("DISPLAY=") + display
                          : !waylandDisplay.isEmpty()
                              ? QStringLiteral("WAYLAND_DISPLAY=") + waylandDisplay
                              : QStringLiteral("the display");
    return QStringLiteral("cannot open %1: ").arg(named) + kAdvice;
}

std::vector<MissingFace> missingFaces(const std::function<bool(const QString&)>& installed) {
    std::vector<MissingFace> missing;
    for (const char* face : {fonts::kKaiFace, fonts::kMingFace}) {
        const QStringList substitutes = fonts::substitutesOf(QString::fromUtf8(face));
        bool found = false;
        // Once a substitute is found, the short circuit spares further calls of installed. A face
        // without substitutes counts as missing.
        for (const QString& substitute : substitutes) found = found || installed(substitute);
        if (!found) missing.push_back({QString::fromUtf8(face), substitutes});
    }
    return missing;
}

QString missingFacesLine(const std::vector<MissingFace>& missing) {
    QStringList faces;
    for (const MissingFace& face : missing) {
        // Both texts go into one arg call, so a percent sign in a face name is not taken for a
        // placeholder.
        faces << QStringLiteral("%1 (%2)").arg(face.face,
                                               face.substitutes.join(QStringLiteral(" or ")));
    }
    return QStringLiteral(
               "no font for the window's %1 %2: install the packages fonts-arphic-ukai "
               "and fonts-noto-cjk")
        .arg(missing.size() == 1 ? QStringLiteral("face") : QStringLiteral("faces"),
             faces.join(QStringLiteral(" and ")));
}

}  // namespace start_checks
