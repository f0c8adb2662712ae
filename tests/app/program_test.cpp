// SPDX-License-Identifier: Apache-2.0
// The program itself, started the way the README starts it: --demo serves the simulated reader
// and selects it, --screenshot renders every page and dialog offscreen and exits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Runs the built program as a child process and judges it from outside, by exit code, standard
// output, standard error and the files it leaves. Each test prepares arguments and, where it
// matters, an environment, hands them to runProgram and checks the ProgramRun that comes back. The
// expected codes are 0 for a run that worked, 1 for a start that cannot work and 2 for a usage
// error. Environments are built on the test process's own, so a variable that a test neither sets
// nor removes reaches the program unchanged. The tests share no state: those that need files make
// their own temporary folder.
constexpr int kProgramTimeoutMs = 60000;

// File names without the .png ending. The list is kept by hand: a picture the program no longer
// writes fails the test, but a new one is checked only once it is added here.
const char* const kPictures[] = {
    "page-home",
    "page-settings",
    "page-tags",
    "page-update",
    "page-home-engineering",
    "page-settings-engineering",
    "page-tags-english",
    "page-update-english",
    "dialog-MyForm1-chinese",
    "dialog-MyForm1-english",
    "dialog-MyForm2",
    "dialog-MyForm3",
    "dialog-MyForm4",
};

struct ProgramRun {
    // Stays -1 when the run is killed at the time limit, so such a run can never match the 0, 1 or
    // 2 that the tests expect.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Blocks until the program has ended or been killed. The default environment is read anew at each
// call, not once for all tests.
ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment =
                                                        QProcessEnvironment::systemEnvironment()) {
    QProcess program;
    program.setProcessEnvironment(environment);
    // Relative paths in the program resolve against the build folder, whatever folder the test
    // runner was started in.
    program.setWorkingDirectory(QStringLiteral(QUELLMARK_BUILD_DIR));
    program.start(QStringLiteral(QUELLMARK_PROGRAM), arguments);
    ProgramRun run;
    // Also false when the program could not be started at all, so "did not finish" can mean a
    // wrong program path as well as a hang.
    if (!program.waitForFinished(kProgramTimeoutMs)) {
        program.kill();
        // The kill only sends the signal. This second wait collects the ended process, so that the
        // QProcess is not destroyed while its child still runs.
        program.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    // QProcess's exit code means something only after a normal exit. A crash, such as an abort
    // inside Qt, becomes -1 and so stays distinct from an orderly refusal with 1.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // Decoded with the test process's local encoding. The checks for Chinese text in the help and
    // in the font message depend on this matching what the program writes.
    run.output = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(Program, DemoServesTheSimulatedReaderAndScreenshotsRenderEveryPageAndDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only a path at this point: the folder is not made here, so the program has to create it.
    const QString out = QDir(dir.path()).filePath(QStringLiteral("shots"));
    const ProgramRun run =
        runProgram({QStringLiteral("--demo"), QStringLiteral("--screenshot"), out});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.output.startsWith(QStringLiteral("quellmark: simulated reader on /dev/")))
        << run.output.toStdString();
    for (const char* name : kPictures) {
        const QString file = QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // A missing or unreadable file gives a null image of width 0 rather than an error. The
        // checks are EXPECTs, so one run reports every picture that is absent, by name.
        const QImage image(file);
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GT(image.width(), 100) << name;
    }
}

// The trace file is made before the window opens; one that cannot be made stops the program
// with its reason instead of a window that silently traces nothing.
TEST(Program, TraceFileFromTheOptionOrTheEnvironmentIsCreatedOrRefusedAtStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shots = QDir(dir.path()).filePath(QStringLiteral("shots"));
    const QString trace = QDir(dir.path()).filePath(QStringLiteral("trace.log"));
    // The folder "missing" is never made, so creating a file in it fails whatever rights the user
    // has. A folder without write permission would not stop root.
    const QString unmakeable = QDir(dir.path()).filePath(QStringLiteral("missing/trace.log"));

    ProgramRun run =
        runProgram({QStringLiteral("--trace"), trace, QStringLiteral("--screenshot"), shots});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(trace));

    // The same option in its other spelling, joined with an equals sign, where the run before
    // passed the value as a separate argument.
    run = runProgram(
        {QStringLiteral("--trace=") + unmakeable, QStringLiteral("--screenshot"), shots});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(unmakeable + QStringLiteral(": cannot be created")))
        << run.errors.toStdString();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No --trace this time, so the path can only come from the variable. The insert replaces any
    // value inherited from the test's environment.
    environment.insert(QStringLiteral("QUELLMARK_TRACE"), unmakeable);
    run = runProgram({QStringLiteral("--screenshot"), shots}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(unmakeable)) << run.errors.toStdString();
}

// A FIFO without a reader would hold the program in its open for ever, before any window;
// a device would take the trace and keep nothing.
TEST(Program, TraceThatIsNoRegularFileIsRefusedAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shots = QDir(dir.path()).filePath(QStringLiteral("shots"));
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("trace.fifo"));
    // Asserted because without the FIFO the path would simply be free, and the program could make
    // an ordinary trace file there.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // On Linux /dev/full can be opened for writing and fails only when written to, so a check that
    // merely tries the open would accept it.
    for (const QString& trace : {fifo, QStringLiteral("/dev/full")}) {
        const ProgramRun run =
            runProgram({QStringLiteral("--trace"), trace, QStringLiteral("--screenshot"), shots});
        // A program stuck in opening the FIFO would be killed at the time limit and show up here
        // as -1, not hang the test run.
        EXPECT_EQ(run.exitCode, 1) << trace.toStdString();
        EXPECT_TRUE(run.errors.contains(trace + QStringLiteral(": cannot be created: not a "
                                                               "regular file")))
            << run.errors.toStdString();
    }
}

// No display at all, and a platform that would need one: anything that reached the window
// system would abort.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces a platform inherited from the test run. Under offscreen, for example, the program
    // could open its window system and these tests would not notice.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

TEST(Program, AnswersHelpAndVersionWithoutADisplay) {
    for (const char* help : {"--help", "-h", "-?"}) {
        const ProgramRun run = runProgram({QString::fromLatin1(help)}, withoutDisplay());
        ASSERT_EQ(run.exitCode, 0) << help << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.output.startsWith(QStringLiteral("Usage: "))) << run.output.toStdString();
        for (const char* option : {"--demo", "--port <PATH>", "--lang <N>", "--screenshot <DIR>",
                                   "--trace <FILE>", "--version"}) {
            EXPECT_TRUE(run.output.contains(QString::fromLatin1(option))) << option;
        }
        // How to reveal the engineering controls: five clicks on the update page's label.
        EXPECT_TRUE(run.output.contains(QStringLiteral("engineering controls")));
        EXPECT_TRUE(run.output.contains(QStringLiteral("\"更新進度:\"")));
        EXPECT_TRUE(run.output.contains(QStringLiteral("five times")));
    }
    for (const char* version : {"--version", "-v"}) {
        const ProgramRun run = runProgram({QString::fromLatin1(version)}, withoutDisplay());
        ASSERT_EQ(run.exitCode, 0) << version << ": " << run.errors.toStdString();
        // Compares the whole output, so an extra line or a missing final newline fails as well.
        EXPECT_EQ(run.output,
                  QStringLiteral("quellmark %1\n").arg(QStringLiteral(QUELLMARK_VERSION)));
    }
}

// Usage errors exit 2, as quellmark-cli's do, in one line, before any display is needed.
TEST(Program, RefusesALanguageItDoesNotKnowNamingTheValuesWithoutADisplay) {
    // 3 is the first number past the accepted 0, 1, 2, and "English" shows that a language's full
    // name does not stand in for en.
    for (const char* value : {"fr", "3", "9", "", "English"}) {
        const ProgramRun run =
            runProgram({QStringLiteral("--lang"), QString::fromLatin1(value)}, withoutDisplay());
        EXPECT_EQ(run.exitCode, 2) << value << ": " << run.errors.toStdString();
        for (const char* named : {"0, 1, 2", "en", "zh"}) {
            EXPECT_TRUE(run.errors.contains(QString::fromLatin1(named)))
                << value << ": " << run.errors.toStdString();
        }
    }
}

TEST(Program, RefusesAnUnknownOptionOrAMissingValueInOneLineWithoutADisplay) {
    // Each case pairs a command line with a piece of text the error must contain, so the message
    // has to name the offending option. In the second case a valid --demo comes first and must not
    // hide the bad -x.
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{QStringLiteral("--no-such-option")}, "no-such-option"},
        {{QStringLiteral("--demo"), QStringLiteral("-x")}, "'x'"},
        {{QStringLiteral("--port")}, "--port"},
        // The toolkit's own options are not the program's to refuse.
        {{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--bogus")}, "bogus"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(c.arguments, withoutDisplay());
        const std::string shown =
            c.arguments.join(' ').toStdString() + ": " + run.errors.toStdString();
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.named))) << shown;
        EXPECT_TRUE(run.errors.contains(QStringLiteral("--help"))) << shown;
        // Exactly one newline means one finished line: a message without its line end counts 0 and
        // a second line makes 2, and both fail.
        EXPECT_EQ(run.errors.count(QLatin1Char('\n')), 1) << shown;
    }
}

// Qt's own runtime folder warning is not what these tests look at.
QProcessEnvironment quiet(QProcessEnvironment environment, const QTemporaryDir& runtime) {
    // The environment came in by value, so the caller's copy is untouched. The folder must outlive
    // the run that uses it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return environment;
}

// Each start that cannot work says why in one line and exits 1, before Qt would abort with its
// advice to reinstall.
TEST(Program, WithoutAUsableDisplaySaysSoInOneLineAndExits1) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Qt warns about a runtime folder that others may enter, and that extra line would upset the
    // newline count below.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Builds one case's environment from a fresh copy of the system's. Names are removed first and
    // set afterwards, so a name in both lists ends up set.
    const auto with = [&](std::initializer_list<std::pair<QString, QString>> set,
                          std::initializer_list<QString> unset) {
        QProcessEnvironment environment = quiet(QProcessEnvironment::systemEnvironment(), runtime);
        for (const QString& name : unset) environment.remove(name);
        for (const auto& [name, value] : set) environment.insert(name, value);
        return environment;
    };
    const QString display = QStringLiteral("DISPLAY");
    const QString wayland = QStringLiteral("WAYLAND_DISPLAY");
    const QString platform = QStringLiteral("QT_QPA_PLATFORM");
    const struct {
        const char* name;
        QProcessEnvironment environment;
        QStringList arguments;
        const char* says;
    } cases[] = {
        {"no display, xcb",
         with({{platform, QStringLiteral("xcb")}}, {display, wayland}),
         {},
         "no display"},
        {"no display, Qt's default platform",
         with({}, {display, wayland, platform}),
         {QStringLiteral("--demo")},
         "no display"},
        {"no display, -platform xcb",
         with({}, {display, wayland, platform}),
         {QStringLiteral("-platform"), QStringLiteral("xcb")},
         "no display"},
        // A display nobody serves: a socket path that is not there.
        {"a display that is not there",
         with({{platform, QStringLiteral("xcb")}, {display, QStringLiteral(":4711")}}, {wayland}),
         {},
         "cannot open DISPLAY=:4711"},
        {"a platform that is not installed",
         with({{platform, QStringLiteral("no-such-platform")}}, {}),
         {},
         "no-such-platform"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("quellmark: "))) << c.name;
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.says)))
            << c.name << ": " << run.errors.toStdString();
        // A virtual display does not help when the platform plugin itself is absent, so that case
        // is not required to suggest xvfb-run.
        if (QString::fromLatin1(c.says) != QStringLiteral("no-such-platform")) {
            EXPECT_TRUE(run.errors.contains(QStringLiteral("xvfb-run"))) << c.name;
        }
        EXPECT_EQ(run.errors.count(QLatin1Char('\n')), 1)
            << c.name << ": " << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral("Reinstalling"))) << c.name;
    }
}

// A system without the window's Chinese faces (here: fontconfig given an empty font folder).
TEST(Program, WithoutTheWindowsFontsSaysWhichPackagesInOneLineAndExits1) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString fonts = QDir(dir.path()).filePath(QStringLiteral("fonts"));
    // The folder has to exist and stay empty: fontconfig then has a valid place to search and
    // finds no face in it.
    ASSERT_TRUE(QDir().mkpath(fonts));
    const QString config = QDir(dir.path()).filePath(QStringLiteral("fonts.conf"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The two-argument arg() fills both markers in one pass, so a percent sign in the first path
    // is not taken for a marker. The cache folder of its own keeps the run away from the user's
    // font cache.
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir>"
                              "<cachedir>%2</cachedir></fontconfig>\n")
                   .arg(fonts, QDir(dir.path()).filePath(QStringLiteral("cache")))
                   .toUtf8());
    // QFile buffers its writes. Closing puts the text on disk before the program reads it.
    file.close();
    QProcessEnvironment environment = quiet(QProcessEnvironment::systemEnvironment(), dir);
    // Takes the place of the system's font configuration, for the child process only.
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    // Offscreen needs no display, which leaves the fonts as the reason for the refusal.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramRun run = runProgram({QStringLiteral("--demo")}, environment);
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(run.errors.count(QLatin1Char('\n')), 1) << run.errors.toStdString();
    for (const char* named : {"標楷體", "AR PL UKai TW", "fonts-arphic-ukai", "fonts-noto-cjk"}) {
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(named))) << run.errors.toStdString();
    }
}

}  // namespace
