// The batch report as a manager sees it: written by quellmark-cli from a real SQLite file and
// opened in a real browser (Debian's chromium, headless), to a picture and to A4 pages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "records/receipt_store.h"
#include "tests/records/receipt_samples.h"

namespace {

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished run(const QString& program, const QStringList& arguments, int timeoutMs = 90'000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

class ReportInBrowserTest : public ::testing::Test {
protected:
    // QUELLMARK_TEST_ARTIFACTS=DIR keeps the page, its picture and its PDF there, to look at.
    void TearDown() override {
        const QString keep = qEnvironmentVariable("QUELLMARK_TEST_ARTIFACTS");
        if (keep.isEmpty()) return;
        QDir().mkpath(keep);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile::remove(keep + QLatin1Char('/') + name);
            QFile::copy(dir.filePath(name), keep + QLatin1Char('/') + name);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        ASSERT_FALSE(chromium.isEmpty())
            << "Debian's chromium is needed (scripts/install-deps.sh test)";
        database = dir.filePath(QStringLiteral("records.sqlite")).toStdString();
    }

    void store(const std::vector<records::Receipt>& receipts) {
        std::string error;
        auto opened = records::ReceiptStore::openFile(database, error);
        ASSERT_NE(opened, nullptr) << error;
        ASSERT_TRUE(opened->saveAll(receipts, error)) << error;
    }

    Finished report(const QStringList& extra) {
        QStringList arguments{QStringLiteral("records"), QStringLiteral("report"),
                              QStringLiteral("--records"), QString::fromStdString(database)};
        return run(QStringLiteral(QUELLMARK_CLI_PATH), arguments + extra);
    }

    // Headless, with nothing fetched and no profile of the user's; as root the sandbox
    // cannot start, so only then it is left out.
    Finished browser(const QStringList& what, const QString& page) {
        QStringList arguments{
            QStringLiteral("--headless"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--enable-logging=stderr"),
            QStringLiteral("--v=0"),
            QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile"))};
        if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
        arguments << what << QUrl::fromLocalFile(page).toString();
        return run(chromium, arguments);
    }

    QTemporaryDir dir;
    QString chromium;
    std::string database;
};

std::vector<records::Receipt> aBatch(int count = 40) {
    std::vector<records::Receipt> receipts;
    for (int k = 0; k < count; ++k) {
        records::Receipt r =
            records_test::sampleReceipt("order 4711", "slot-" + std::to_string(k % 4));
        const int minute = k * 7 % 1000;
        const auto time = [&](int second) {
            char text[40];
            std::snprintf(text, sizeof text, "2026-12-21T%02d:%02d:%02d.000Z", 6 + minute / 60,
                          minute % 60, second);
            return std::string(text);
        };
        r.started = time(0);
        r.ended = time(9 + k % 5);
        if (k % 9 == 4) {
            r.result = records::kResultFailed;
            r.failedStep = k % 2 == 0 ? "firmware" : "apply";
            r.message = "update block 37: no acknowledgement <script>alert(1)</script>";
            r.reason = "Input/output error";
        }
        receipts.push_back(r);
    }
    return receipts;
}

TEST_F(ReportInBrowserTest, TheReportOpensWithoutErrorsShowsItsChartsAndPrintsOnA4) {
    store(aBatch());
    const QString page = dir.filePath(QStringLiteral("order 4711.html"));
    const Finished made = report(
        {QStringLiteral("--batch"), QStringLiteral("order 4711"), QStringLiteral("--html"), page});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(made.out, QStringLiteral("40 receipts reported in %1\n").arg(page));

    const QString png = dir.filePath(QStringLiteral("report.png"));
    const Finished shot = browser(
        {QStringLiteral("--window-size=1280,2400"), QStringLiteral("--screenshot=") + png}, page);
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    // A script, a missing resource or a page error is said as a console line.
    EXPECT_FALSE(shot.err.contains(QStringLiteral("CONSOLE"))) << shot.err.toStdString();
    EXPECT_FALSE(shot.err.contains(QStringLiteral("Uncaught"))) << shot.err.toStdString();
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1280, 2400));
    // The charts' bars are drawn in the chart's blue: the SVG was rendered, not left out.
    int bars = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            if (picture.pixelColor(x, y) == QColor(40, 90, 170)) ++bars;
        }
    }
    EXPECT_GT(bars, 500);

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const Finished printed = browser(
        {QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + pdf}, page);
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    const Finished info = run(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    // A4 is 595 x 842 points; the yield, three charts, the tables and 40 receipts take a few.
    EXPECT_TRUE(info.out.contains(QStringLiteral("(A4)"))) << info.out.toStdString();
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    ASSERT_TRUE(pages.hasMatch());
    EXPECT_GE(pages.captured(1).toInt(), 2);
    EXPECT_LE(pages.captured(1).toInt(), 8);
    const Finished text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (const char* shown :
         {"Batch report", "Readers finished per hour", "Failures by step", "Results by station",
          "Failed receipts", "<script>alert(1)</script>"}) {
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(shown))) << shown << "\n"
                                                                 << text.out.toStdString();
    }
}

TEST_F(ReportInBrowserTest, NoReceiptsGiveAPageThatSaysSoAndAnUnwritableFileLeavesTheOldOne) {
    // Enough receipts for a page well past the file size limit below (32 KiB: what the
    // database itself needs to open).
    store(aBatch(300));
    const QString page = dir.filePath(QStringLiteral("empty.html"));
    const Finished made = report({QStringLiteral("--batch"), QStringLiteral("no such batch"),
                                  QStringLiteral("--html"), page});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("No receipts match this selection."));

    // Written beside and renamed: a write that fails part way (here the file size limit, which
    // holds for root too) keeps the page that was there.
    const QString old = dir.filePath(QStringLiteral("report.html"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the old report");
    }
    const QString command = QStringLiteral("trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"");
    const Finished failed =
        run(QStringLiteral("sh"),
            {QStringLiteral("-c"), command, QStringLiteral(QUELLMARK_CLI_PATH),
             QStringLiteral("records"), QStringLiteral("report"), QStringLiteral("--records"),
             QString::fromStdString(database), QStringLiteral("--html"), old});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err,
              QStringLiteral("quellmark-cli: %1: not saved: File too large\n").arg(old));
    QFile kept(old);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the old report"));
}

}  // namespace
