// quellmark: the window. --demo serves a simulated reader on a pseudo-terminal and selects it;
// --port PATH lists one more port name; --screenshot DIR renders the pages and dialogs to PNG
// and exits.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStyleFactory>

#include <cstdio>
#include <memory>

#include "app/my_form.h"
#include "app/screenshots.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (wantsScreenshots(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quellmark"));
    QApplication::setOrganizationName(QStringLiteral("Quellmark"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sets up UHF RFID readers over a serial line."));
    parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Serve a simulated reader on a pseudo-terminal and select it."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("List one more port name (repeatable)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Render every page and dialog to PNG files in DIR and exit."),
        QStringLiteral("DIR"));
    parser.addOption(demo);
    parser.addOption(port);
    parser.addOption(screenshot);
    parser.process(app);

    MyFormOptions options;
    options.extraPortNames = parser.values(port);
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
        result = QApplication::exec();
    }
    return result;
}
