// SPDX-License-Identifier: Apache-2.0
// The program itself, started the way the README starts it: --demo serves the simulated reader
// and selects it, --screenshot renders every page and dialog offscreen and exits.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Limit for one run of the program; a run that passes it is killed and reported as failed.
constexpr int kProgramTimeoutMs = 60000;

// File names without their extension; the test adds ".png" and expects each in the output
// directory.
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

// An exit code of -1 stands for a run with no code of its own: not started, killed after the time
// limit, or crashed. A test that expects 0 or 1 therefore fails on each of these.
struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Blocks until the program ends, then returns everything it wrote. Output and errors stay apart,
// so a test can tell an answer from a refusal.
ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment =
                                                        QProcessEnvironment::systemEnvironment()) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QStringLiteral(QUELLMARK_BUILD_DIR));
    program.start(QStringLiteral(QUELLMARK_PROGRAM), arguments);
    ProgramRun run;
    // False also when the program could not be started, so that case too ends as "did not finish"
    // with code -1.
    if (!program.waitForFinished(kProgramTimeoutMs)) {
        program.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it still runs.
        program.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit; a crash is turned into -1.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.output = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(Program, DemoServesTheSimulatedReaderAndScreenshotsRenderEveryPageAndDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the temporary directory exists at this point; "shots" is left for the program to make.
    const QString out = QDir(dir.path()).filePath(QStringLiteral("shots"));
    const ProgramRun run =
        runProgram({QStringLiteral("--demo"), QStringLiteral("--screenshot"), out});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.output.startsWith(QStringLiteral("quellmark: simulated reader on /dev/")))
        << run.output.toStdString();
    for (const char* name : kPictures) {
        const QString file = QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // A missing file and one that cannot be decoded both give a null image, so the one check
        // below covers both.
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
    // The "missing" directory is never made, so creating the file fails whatever rights the user
    // running the test has.
    const QString unmakeable = QDir(dir.path()).filePath(QStringLiteral("missing/trace.log"));

    // The option is tried in both spellings: value as a separate argument here, joined with "=" in
    // the next run.
    ProgramRun run =
        runProgram({QStringLiteral("--trace"), trace, QStringLiteral("--screenshot"), shots});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(trace));

    run = runProgram(
        {QStringLiteral("--trace=") + unmakeable, QStringLiteral("--screenshot"), shots});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(unmakeable + QStringLiteral(": cannot be created")))
        << run.errors.toStdString();

    // The same unusable path, this time through the variable alone with no --trace among the
    // arguments. The rest of the environment is kept, so the variable is the only difference.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUELLMARK_TRACE"), unmakeable);
    run = runProgram({QStringLiteral("--screenshot"), shots}, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(unmakeable)) << run.errors.toStdString();
}

// No display at all, and a platform that would need one: anything that reached the window
// system would abort.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces an inherited value such as "offscreen", with which the program would start without
    // a display and the tests would prove nothing.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

TEST(Program, AnswersHelpAndVersionWithoutADisplay) {
    // Each spelling is a run of its own. The answer has to come before the program opens a
    // display, otherwise the xcb platform would abort it and the exit code would not be 0.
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
        // The label is quoted in Chinese, so the help has to leave the program in an encoding that
        // fromLocal8Bit reads back unchanged.
        EXPECT_TRUE(run.output.contains(QStringLiteral("\"更新進度:\"")));
        EXPECT_TRUE(run.output.contains(QStringLiteral("five times")));
    }
    for (const char* version : {"--version", "-v"}) {
        const ProgramRun run = runProgram({QString::fromLatin1(version)}, withoutDisplay());
        ASSERT_EQ(run.exitCode, 0) << version << ": " << run.errors.toStdString();
        // Compared whole, so an extra line on the standard output fails the test as surely as a
        // wrong version.
        EXPECT_EQ(run.output,
                  QStringLiteral("quellmark %1\n").arg(QStringLiteral(QUELLMARK_VERSION)));
    }
}

TEST(Program, RefusesALanguageItDoesNotKnowNamingTheValuesWithoutADisplay) {
    // "3" lies just past the accepted 0, 1, 2, and "English" shows that a language's full name is
    // not taken for its code. Each refusal has to list the accepted numbers and codes, and to do
    // so before a display is needed.
    for (const char* value : {"fr", "3", "", "English"}) {
        const ProgramRun run =
            runProgram({QStringLiteral("--lang"), QString::fromLatin1(value)}, withoutDisplay());
        EXPECT_EQ(run.exitCode, 1) << value << ": " << run.errors.toStdString();
        for (const char* named : {"0, 1, 2", "en", "zh"}) {
            EXPECT_TRUE(run.errors.contains(QString::fromLatin1(named)))
                << value << ": " << run.errors.toStdString();
        }
    }
}

TEST(Program, RefusesAnUnknownOption) {
    const ProgramRun run = runProgram({QStringLiteral("--no-such-option")});
    // Only a code other than 0 is asked for here, where the refusals above must give exactly 1.
    // The message has to repeat the option's name, searched for without its dashes.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("no-such-option"))) << run.errors.toStdString();
}

}  // namespace
