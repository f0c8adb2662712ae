// SPDX-License-Identifier: Apache-2.0
// quellmark: the window. --demo serves a simulated reader on a pseudo-terminal and selects it;
// --port PATH lists one more port name (the first one given is selected); --lang N starts in
// language N; --screenshot DIR renders the pages and dialogs to PNG and exits; --trace FILE writes
// the traffic with the reader to FILE; --help and --version answer without a display, and so do
// the usage errors (an unknown option, a --lang the window does not know: exit 2). A start that
// cannot work (no display, one that cannot be opened, no font for the window's faces) says why
// in one line and exits 1, never in Qt's abort.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language.h"
#include "app/my_form.h"
#include "app/pictures.h"
#include "app/screenshots.h"
#include "app/start_checks.h"
#include "data/side_file.h"
#include "protocol/held_lines.h"
#include "protocol/posix_serial_port.h"
#include "protocol/tracing_serial_port.h"
#include "sim/demo_tags.h"
#include "sim/pty_host.h"
#include "sim/simulated_reader.h"

namespace {

// The demo reader answers at the line's pace, so that the demo shows real line times.
constexpr int32_t kDemoBaud = 9600;

bool wantsScreenshots(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (QByteArray(argv[k]) == "--screenshot" ||
            QByteArray(argv[k]).startsWith("--screenshot=")) {
            return true;
        }
    }
    return false;
}

struct WindowOptions {
    QCommandLineOption help{
        QStringList{QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringList{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption demo{
        QStringLiteral("demo"),
        QStringLiteral("Serve a simulated reader on a pseudo-terminal and select it.")};
    QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral("List one more port name (repeatable); the first one given is selected, "
                       "unless --demo selects its simulated reader."),
        QStringLiteral("PATH")};
    QCommandLineOption lang{
        QStringLiteral("lang"),
        QStringLiteral("Start in language N, as if chosen on the home page: 0 (the start-up "
                       "language, 指定語言), 1 or en (English), 2 or zh (繁體中文)."),
        QStringLiteral("N")};
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Render every page and dialog to PNG files in DIR and exit."),
        QStringLiteral("DIR")};
    QCommandLineOption trace{
        QStringLiteral("trace"),
        QStringLiteral("Write every byte to and from the reader to FILE, with times and command "
                       "names (also: QUELLMARK_TRACE=FILE)."),
        QStringLiteral("FILE")};

    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(QStringLiteral(
            "Sets up UHF RFID readers over a serial line.\n\n"
            "The engineering controls (baud rate, Unlock_area, forced update and erase, the "
            "matching modes and the match values) start hidden: click the label \"更新進度:\" "
            "(Update progress:) on the update page five times, or press Enter or Space on it "
            "five times, or press Ctrl+Shift+E anywhere in the window, to show them; they stay "
            "until the window closes.\n"
            "Keyboard: Tab reaches every control; the tooltips name each button's shortcut; F1 "
            "lists the keys (on the settings page, with the ? button shown, it opens the Byte/Bit "
            "help)."));
        parser.addOptions({help, version, demo, port, lang, screenshot, trace});
    }
};

// Exit code of a usage error, as quellmark-cli has it.
constexpr int kUsageError = 2;

// --help, --version and the usage errors are answered before the window system is reached, so
// they work without a display. The toolkit's own options (-platform ...) are QApplication's.
std::optional<int> answerWithoutDisplay(int argc, char** argv, const WindowOptions& options) {
    // A core application needs no display; it gives the help text the program's own name.
    const QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    options.addTo(parser);
    const bool parsed =
        parser.parse(start_checks::withoutToolkitOptions(QCoreApplication::arguments()));
    if (parser.isSet(options.help)) {
        // UTF-8 whatever the locale says: the help names Chinese labels, and help2man reads it
        // under the C locale, where the local encoding would turn them into question marks.
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(options.version)) {
        std::printf("quellmark %s\n", QUELLMARK_VERSION);
        return 0;
    }
    if (!parsed) {
        std::fprintf(stderr, "quellmark: %s \"quellmark --help\" lists the options.\n",
                     parser.errorText().toUtf8().constData());
        return kUsageError;
    }
    if (parser.isSet(options.lang) && !language::forOption(parser.value(options.lang))) {
        std::fprintf(stderr, "quellmark: unknown language \"%s\" for --lang; the values are %s\n",
                     parser.value(options.lang).toUtf8().constData(),
                     language::kOptionValues.toUtf8().constData());
        return kUsageError;
    }
    return std::nullopt;
}

// Qt ends a platform that cannot start with qFatal: an abort, with advice to reinstall. While
// the application starts, that is said in one line instead, and the toolkit's warnings before
// it are held back, to be shown as usual once the start has worked.
namespace starting {

std::vector<QString>& heldMessages() {
    static std::vector<QString> held;
    return held;
}

QString platform;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages().push_back(qFormatLogMessage(type, context, message));
        return;
    }
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    QString line;
    if (name.isEmpty() || name.startsWith(QStringLiteral("xcb")) ||
        name.startsWith(QStringLiteral("wayland"))) {
        line = start_checks::unusableDisplay(qEnvironmentVariable("DISPLAY"),
                                             qEnvironmentVariable("WAYLAND_DISPLAY"));
    } else {
        const QString reason = heldMessages().empty() ? message.section(QLatin1Char('\n'), 0, 0)
                                                      : heldMessages().front();
        line = QStringLiteral("the window system \"%1\" cannot start: %2").arg(platform, reason);
    }
    std::fprintf(stderr, "quellmark: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

void showHeldMessages() {
    for (const QString& held : heldMessages()) {
        std::fprintf(stderr, "%s\n", held.toUtf8().constData());
    }
    heldMessages().clear();
}

}  // namespace starting

// Once at start-up, so that an installation without its data folder says so.
void reportMissingSideFiles() {
    const side_file::SearchDirs dirs = side_file::defaultSearchDirs();
    for (const std::string_view name :
         {side_file::kAreaIni, side_file::kAreaBin, side_file::kFactorySet}) {
        const std::string problem = side_file::problemReport(name, dirs);
        if (!problem.empty()) {
            std::fprintf(stderr, "quellmark: %s\n", problem.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("quellmark"));
    QApplication::setApplicationVersion(QStringLiteral(QUELLMARK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Quellmark"));
    const WindowOptions windowOptions;
    if (const auto answered = answerWithoutDisplay(argc, argv, windowOptions)) {
        return *answered;
    }
    if (wantsScreenshots(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QStringList arguments;
    for (int k = 0; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
    starting::platform =
        start_checks::platformOf(arguments, qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (const auto missing =
            start_checks::missingDisplay(starting::platform, qEnvironmentVariable("DISPLAY"),
                                         qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "quellmark: %s\n", missing->toUtf8().constData());
        return 1;
    }
    const QtMessageHandler usualHandler = qInstallMessageHandler(starting::holdMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(usualHandler);
    starting::showHeldMessages();
    if (const auto missing = start_checks::missingFaces(&QFontDatabase::hasFamily);
        !missing.empty()) {
        std::fprintf(stderr, "quellmark: %s\n",
                     start_checks::missingFacesLine(missing).toUtf8().constData());
        return 1;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Lets the desktop match the window to its launcher; the icon is the installed one, else the
    // same one built into the program.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quellmark.Quellmark"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("example.quellmark.Quellmark"), pictures::appIcon()));

    QCommandLineParser parser;
    windowOptions.addTo(parser);
    parser.process(app);
    const QCommandLineOption& demo = windowOptions.demo;
    const QCommandLineOption& port = windowOptions.port;
    const QCommandLineOption& screenshot = windowOptions.screenshot;
    reportMissingSideFiles();

    MyFormOptions options;
    options.extraPortNames = parser.values(port);
    // The language chosen last time, unless --lang names one; screenshots keep nothing.
    options.keepsLanguage = !parser.isSet(screenshot);
    if (!options.extraPortNames.isEmpty()) options.selectedPort = options.extraPortNames.front();
    if (parser.isSet(windowOptions.lang)) {
        options.language = language::forOption(parser.value(windowOptions.lang));
    }
    const std::string tracePath =
        parser.isSet(windowOptions.trace)
            ? QFile::encodeName(parser.value(windowOptions.trace)).toStdString()
            : traceFileFromEnvironment();
    // Checked at the end: a trace that support asked for and did not get fails the run.
    const TracingSerialPort* traced = nullptr;
    if (!tracePath.empty()) {
        try {
            auto port = wrapWithTrace(std::make_unique<PosixSerialPort>(), tracePath,
                                      [](const std::string& failure) {
                                          std::fprintf(stderr, "quellmark: %s\n", failure.c_str());
                                      });
            traced = port.get();
            options.port = std::move(port);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quellmark: %s\n", error.what());
            return 1;
        }
    }
    // A window ended by a signal gives its port back as it found it, unlocked.
    held_lines::releaseOnFatalSignals();
    std::unique_ptr<sim::SimulatedReader> reader;
    std::unique_ptr<sim::PtyHost> host;
    if (parser.isSet(demo)) {
        sim::ReaderScenario scenario;
        scenario.paceBaud = kDemoBaud;
        scenario.tags = sim::demoTags();
        reader = std::make_unique<sim::SimulatedReader>(scenario);
        try {
            host = std::make_unique<sim::PtyHost>(*reader);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quellmark: cannot start the simulated reader: %s\n",
                         error.what());
            return 1;
        }
        std::printf("quellmark: simulated reader on %s\n", host->slavePath().c_str());
        std::fflush(stdout);
        options.extraPortNames.prepend(QString::fromStdString(host->slavePath()));
        options.demo = true;
    }

    int result = 0;
    {
        MyForm window(std::move(options));
        if (parser.isSet(screenshot)) {
            const QString dir = parser.value(screenshot);
            if (!QDir().mkpath(dir)) {
                std::fprintf(stderr, "quellmark: cannot create %s\n", qPrintable(dir));
                return 1;
            }
            const QStringList failed = screenshots::renderAll(window, dir);
            for (const QString& file : failed) {
                std::fprintf(stderr, "quellmark: cannot write %s\n", qPrintable(file));
            }
            return failed.isEmpty() ? 0 : 1;
        }
        window.show();
        // The keyboard's place is seen from the start, with or without a window manager.
        window.activateWindow();
        result = QApplication::exec();
        if (traced != nullptr && !traced->traceFailure().empty() && result == 0) result = 1;
    }
    return result;
}
