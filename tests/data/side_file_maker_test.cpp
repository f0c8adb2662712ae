// SPDX-License-Identifier: Apache-2.0
// The build-time maker of the delivered side files: what it writes, and the sources it refuses
// so that a delivered file can never differ silently from its source.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/frequency_plan.h"
#include "data/side_file.h"
#include "tests/support/test_side_files.h"

// Starts the maker program as a child process on small sources and checks the file it writes or
// its refusal. The tests all go through `runMaker`, which writes the source to a folder, runs the
// tool in one mode and returns exit code, output and stderr together in a `MakerRun`. Accepted
// sources are compared with expected bytes, read back through `frequency_plan::readPlan`, or
// checked against a CRC computed here. Refused sources must give exit code 1, no output and a
// message naming the source.
extern char** environ;

namespace {

// An exit code of -1 means the maker did not start or did not exit normally, so it matches neither
// the 0 of a success nor the 1 of a refusal.
struct MakerRun {
    int exitCode = -1;
    std::string output;  // the file made, when it was made
    std::string errors;  // what the maker said on stderr
};

MakerRun runMaker(const char* mode, std::string_view source) {
    test_side_files::TempDir dir;
    const auto sourceFile = dir.path() / "source.txt";
    const auto outputFile = dir.path() / "output";
    const auto errorFile = dir.path() / "errors.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(sourceFile, std::ios::binary) << source;

    std::string tool = QUELLMARK_MAKE_SIDE_FILES;
    std::string modeArg = mode;
    std::string sourceArg = sourceFile.string();
    std::string outputArg = outputFile.string();
    // `argv` needs writable `char*`, hence the local strings above. The pointers lead into those
    // strings, so none of them may change before the spawn; the closing null ends the list.
    std::vector<char*> argv{tool.data(), modeArg.data(), sourceArg.data(), outputArg.data(),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens errors.txt as descriptor 2 in the child only, so the stderr of the test program stays
    // as it is.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    MakerRun run;
    // `posix_spawn` returns an error number instead of setting `errno`, and takes the path as
    // given without searching PATH.
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << tool;
        return run;
    }
    int status = 0;
    // A maker killed by a signal fails `WIFEXITED` and keeps the -1, so a crash cannot pass for a
    // refusal.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    // A file that was never made and an empty one both end up as an empty string here.
    run.output = side_file::readBytes(outputFile).value_or("");
    run.errors = side_file::readBytes(errorFile).value_or("");
    return run;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += piece;
    return text;
}

// Line ends come out as CR LF whatever came in: the text case mixes CR LF, a bare LF and a last
// line with no end at all, and an existing CR is not doubled.
TEST(SideFileMaker, WritesAreaIniAndIniIniInBig5WithCrLf) {
    const struct {
        const char* mode;
        std::string source;
        std::string made;
    } cases[] = {
        {"area-ini", "; comment\nI000(台灣,2)(USA)\nL00 0 (首頁)()\nM00 0 (a,b)\n",
         "; comment\r\nI000(\xA5\x78\xC6\x57,2)(USA)\r\nL00 0 (\xAD\xBA\xAD\xB6)()\r\n"
         "M00 0 (a,b)\r\n"},
        {"text", "[Setting]\r\n功率=30\nBit=1", "[Setting]\r\n\xA5\x5C\xB2\x76=30\r\nBit=1\r\n"},
    };
    for (const auto& c : cases) {
        const MakerRun run = runMaker(c.mode, c.source);
        EXPECT_EQ(run.exitCode, 0) << c.source << run.errors;
        EXPECT_EQ(run.output, c.made) << c.source;
    }
}

// The range 915250..916250/500 includes both ends and gives 915250, 915750 and 916250. Each
// frequency comes back with the bounds of the region line above its plan.
TEST(SideFileMaker, ScramblesPlansThatTheReaderRestores) {
    const MakerRun run =
        runMaker("plans",
                 "# USA\nregion 2 USA 902250 927750\nplan A 902750 915250..916250/500\n"
                 "region 10 Brav 902000 907500\nplan B 902750\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<frequency_plan::PlanFrequency> usa{{902750, 902250, 927750},
                                                         {915250, 902250, 927750},
                                                         {915750, 902250, 927750},
                                                         {916250, 902250, 927750}};
    EXPECT_EQ(frequency_plan::readPlan(run.output, 2, 'A'), usa);
    EXPECT_EQ(frequency_plan::readPlan(run.output, 10, 'B'),
              (std::vector<frequency_plan::PlanFrequency>{{902750, 902000, 907500}}));
    EXPECT_EQ(run.output.find("F2"), std::string::npos);  // nothing stored in the plain
}

// Restated from the image format: erase arguments, model, version, one unused byte, the data,
// and CRC-16/CCITT-FALSE over everything before it, high byte first.
TEST(SideFileMaker, MakesAFirmwareImageWithItsHeaderAndCrc) {
    const MakerRun run =
        runMaker("firmware", "# demo\nerase 00 01 7F FF\nmodel 19\nversion 49\ndata 99990\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // 7 header bytes, 99990 data bytes and 2 CRC bytes make 99999, the largest image accepted.
    ASSERT_EQ(run.output.size(), 99999u);
    // Model 19 is 0x13 and version 49 is 0x31. The explicit length 7 is needed because the literal
    // starts with a zero byte, where a plain C string would end.
    EXPECT_EQ(run.output.substr(0, 7), std::string("\x00\x01\x7F\xFF\x13\x31\x00", 7));
    uint16_t crc = 0xFFFF;
    // `k + 2 < size` leaves out the last two bytes, which hold the stored CRC itself.
    for (std::size_t k = 0; k + 2 < run.output.size(); ++k) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(run.output[k]) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    EXPECT_EQ(static_cast<uint8_t>(run.output[99997]), crc >> 8);
    EXPECT_EQ(static_cast<uint8_t>(run.output[99998]), crc & 0xFF);
    // Blocks differ from one another, so that a block sent twice or left out shows.
    EXPECT_NE(run.output.substr(7, 250), run.output.substr(257, 250));
}

// Several cases sit one step past a limit: 47 letters plus ",12" make an entry of 50 bytes,
// 902750..945750/500 gives 43000 / 500 + 1 = 87 channels, and 99991 data bytes plus 9 make 100000.
// Labels and regions are counted across lines, as 60 + 41 and 200 + 56 show.
TEST(SideFileMaker, RefusesSourcesTheReadersWouldCutOrMisread) {
    const std::string region = "region 2 USA 902250 927750\n";
    const struct {
        const char* what;
        const char* mode;
        std::string source;
    } cases[] = {
        {"a character Big5 lacks", "area-ini", "L00 (\xF0\x9F\x98\x80)\n"},
        {"a label line numbered wrongly", "area-ini", "L00 0 (a)(b)\nL00 3 (c)\n"},
        {"a region line split by a space", "area-ini", "I000(Europe,1) (Japan,1)\n"},
        {"a space between prefix and groups", "area-ini", "I000 (Europe,1)(Japan,1)\n"},
        {"a region name of 50 bytes", "area-ini", "I000(" + std::string(50, 'n') + ")\n"},
        {"a region entry of 50 bytes", "area-ini", "I000(" + std::string(47, 'n') + ",12)\n"},
        {"a label of 100 bytes", "area-ini", "L00 (" + std::string(100, 'l') + ")\n"},
        {"a message of 150 bytes", "area-ini", "M01 (" + std::string(150, 'm') + ")\n"},
        {"62 messages", "area-ini", "M02 " + repeated("(m)", 62) + "\n"},
        {"101 labels", "area-ini", "L00 " + repeated("(l)", 60) + "\nL00 " + repeated("(l)", 41)},
        {"256 regions", "area-ini", "I000" + repeated("(r)", 200) + "\nI001" + repeated("(r)", 56)},
        {"a line of 1000 bytes", "area-ini", "; " + std::string(998, 'x') + "\n"},
        {"a text Big5 lacks in ini.ini", "text", "\xE2\x82\xAC\xF0\x9F\x98\x80=1\n"},
        {"a frequency above the bounds", "plans", region + "plan A 902750 927751\n"},
        {"a frequency below the bounds", "plans", region + "plan A 902249\n"},
        {"87 channels", "plans", "region 2 USA 900000 999999\nplan A 902750..945750/500\n"},
        {"a range off its step", "plans", region + "plan A 902750..903000/500\n"},
        {"a plan before any region", "plans", "plan A 902750\n"},
        {"bounds of five digits", "plans", "region 2 USA 90225 927750\n"},
        {"a region code above 15", "plans", "region 16 X 902250 927750\nplan A 902750\n"},
        {"a group that is no letter", "plans", region + "plan a 902750\n"},
        {"an empty plan", "plans", region + "plan A\n"},
        {"an unknown line", "plans", "channel 902750\n"},
        {"an image without its version", "firmware", "erase 00 01 7F FF\nmodel 19\ndata 250\n"},
        {"a version given twice", "firmware",
         "erase 00 01 7F FF\nmodel 19\nversion 49\nversion 50\ndata 250\n"},
        {"three erase bytes", "firmware", "erase 00 01 7F\nmodel 19\nversion 49\ndata 250\n"},
        {"a model above 255", "firmware", "erase 00 01 7F FF\nmodel 256\nversion 49\ndata 250\n"},
        {"an erase byte that is no hex", "firmware",
         "erase 00 01 7G FF\nmodel 19\nversion 49\ndata 250\n"},
        {"an image over 99999 bytes", "firmware",
         "erase 00 01 7F FF\nmodel 19\nversion 49\ndata 99991\n"},
        {"a negative count", "firmware", "erase 00 01 7F FF\nmodel 19\nversion 49\ndata -1\n"},
    };
    for (const auto& c : cases) {
        const MakerRun run = runMaker(c.mode, c.source);
        // Exactly 1 is asked for, not just any failure, so a maker that could not start or that
        // crashed does not count as refusing.
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.output.empty()) << c.what;
        EXPECT_NE(run.errors.find("source.txt"), std::string::npos) << c.what << ": " << run.errors;
    }
}

}  // namespace
