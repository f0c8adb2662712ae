#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What the program checks before its window opens, so that a start that cannot work says why in
// one line instead of Qt's abort. Pure functions; any thread.
namespace start_checks {

// The arguments without the window toolkit's own options (-platform NAME, -display NAME,
// -style NAME, -reverse, ...; one or two dashes), which QApplication takes for itself: what is
// left is the program's to parse.
QStringList withoutToolkitOptions(const QStringList& arguments);

// The platform Qt will use: the last -platform NAME of the arguments, else QT_QPA_PLATFORM,
// else empty (Qt's default, a display server's).
QString platformOf(const QStringList& arguments, const QString& environmentPlatform);

// Why the window cannot start, when no display server is named for a platform that needs one
// (xcb needs DISPLAY, wayland WAYLAND_DISPLAY; offscreen, minimal, vnc, linuxfb and eglfs need
// none; a list "a;b" needs one of them to work). None when it can try.
std::optional<QString> missingDisplay(const QString& platform, const QString& display,
                                      const QString& waylandDisplay);

// The line for a display that is named but cannot be opened (a server that is not there).
QString unusableDisplay(const QString& display, const QString& waylandDisplay);

// A face of the window with none of its installed substitutes, and the package that brings it.
struct MissingFace {
    QString face;
    QStringList substitutes;
};
// The window's faces (fonts::kKaiFace, fonts::kMingFace) of which `installed` knows no
// substitute.
std::vector<MissingFace> missingFaces(const std::function<bool(const QString&)>& installed);
// The one line that names them (not empty).
QString missingFacesLine(const std::vector<MissingFace>& missing);

}  // namespace start_checks
