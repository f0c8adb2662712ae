#include "records/job_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using records::parseJob;

TEST(JobFile, ReadsEveryKeyAndResolvesPathsAgainstTheJobsFolder) {
    const auto parsed = parseJob(
        "; the dock doors\n"
        "[job]\r\n"
        "parameters = dock.ini\r\n"
        "gen2 = 6,1,0,0,2,4,0x10\n"
        "wiegand_report = 1,1,2,5,250\n"
        "firmware = /srv/fw/reader-3.1.bin\n"
        "version = 0x31\n"
        "match = yes\n"
        "match_values = no\n"
        "region_change = unlock\n"
        "batch = order 4711\n"
        "records = postgresql://db.example/quellmark\n",
        "/srv/jobs");
    ASSERT_TRUE(parsed.job.has_value()) << parsed.error;
    const records::Job& job = *parsed.job;
    EXPECT_EQ(job.parameters, "/srv/jobs/dock.ini");
    EXPECT_EQ(job.gen2, (std::vector<int32_t>{6, 1, 0, 0, 2, 4, 16}));
    EXPECT_EQ(job.wiegandReport, (std::vector<int32_t>{1, 1, 2, 5, 250}));
    EXPECT_EQ(job.firmware, "/srv/fw/reader-3.1.bin");
    EXPECT_EQ(job.version, 0x31U);
    EXPECT_TRUE(job.match);
    EXPECT_FALSE(job.matchValues);
    EXPECT_EQ(job.regionChange, records::RegionChange::Unlock);
    EXPECT_EQ(job.batch, "order 4711");
    EXPECT_EQ(job.records, "postgresql://db.example/quellmark");
    EXPECT_EQ(job.lines.at("firmware"), 6);
}

TEST(JobFile, OnlyParametersIsRequired) {
    const auto parsed = parseJob("[job]\nparameters=set.ini\nrecords=out/r.sqlite\n", "jobs");
    ASSERT_TRUE(parsed.job.has_value()) << parsed.error;
    EXPECT_EQ(parsed.job->parameters, "jobs/set.ini");
    EXPECT_EQ(parsed.job->records, "jobs/out/r.sqlite");
    EXPECT_TRUE(parsed.job->gen2.empty());
    EXPECT_FALSE(parsed.job->firmware.has_value());
    EXPECT_EQ(parsed.job->regionChange, records::RegionChange::No);
}

TEST(JobFile, RefusesTheWholeJobNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[job]\nparameters=a.ini\nfirmwre=x.bin\n", "line 3: unknown key \"firmwre\""},
        {"[job]\nparameters=a.ini\n[other]\n", "line 3: unknown section [other]"},
        {"parameters=a.ini\n[job]\n", "line 1: a key before the [job] section"},
        {"[job]\nparameters=a.ini\nparameters=b.ini\n",
         "line 3: \"parameters\" is given twice (first on line 2)"},
        {"[job]\nparameters=a.ini\njust words\n", "line 3: not a key = value line"},
        {"[job]\nparameters=a.ini\ngen2=1,2,3\n",
         "line 3: \"gen2\" needs 7 comma-separated numbers"},
        {"[job]\nparameters=a.ini\nwiegand_report=1,2,3,4,x\n",
         "line 3: \"wiegand_report\" needs 5 comma-separated numbers"},
        {"[job]\nparameters=a.ini\ngen2=6,2,3,1,2,6,99999999999\n",
         "line 3: \"gen2\" Repeat_time 99999999999 is not one of 0 to 255"},
        {"[job]\nparameters=a.ini\ngen2=6,2,3,1,2,6,999999999999999999999\n",
         "line 3: \"gen2\" needs 7 comma-separated numbers"},
        {"[job]\nparameters=a.ini\nfirmware=f.bin\nversion=256\n",
         "line 4: \"version\" is not a byte (0 to 255)"},
        {"[job]\nparameters=a.ini\nmatch=true\n", "line 3: \"match\" is not yes or no"},
        {"[job]\nparameters=a.ini\nregion_change=maybe\n",
         "line 3: \"region_change\" is not no, confirm or unlock"},
        {"[job]\nparameters=\n", "line 2: \"parameters\" has no value"},
        {"[job]\nparameters=a.ini\nversion=49\n",
         "line 3: \"version\" without a \"firmware\" image"},
        {"[job]\nbatch=x\n", "no \"parameters\" line: the job needs one"},
        {"", "no [job] section"},
        {"[job]\nparameters=a.ini\n[job]\n", "line 3: a second [job] section"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseJob(c.text, "/jobs");
        EXPECT_FALSE(parsed.job.has_value()) << c.text;
        EXPECT_EQ(parsed.error, c.error) << c.text;
    }
}

TEST(JobFile, EveryNumberIsOneTheReaderTakesFromTheSettingsPagesBoxes) {
    struct Case {
        const char* line;
        const char* error;  // "" when accepted
    };
    const Case cases[] = {
        {"gen2 = 15,3,3,1,2,15,255", ""},
        {"gen2 = 0,0,0,0,0,0,0", ""},
        {"gen2 = -1,-1,-1,-1,-1,-1,-1", "\"gen2\" Link_Freq -1 is not one of 0, 6, 8, 9, 12, 15"},
        {"gen2 = 6,1,0,0,2,16,0", "\"gen2\" Q 16 is not one of 0 to 15"},
        {"gen2 = 6,1,0,0,2,4,256", "\"gen2\" Repeat_time 256 is not one of 0 to 255"},
        {"wiegand_report = 0,0,0,1,0", ""},
        {"wiegand_report = 1,1,2,5,300", ""},
        {"wiegand_report = 1,0,1,3,99999",
         "\"wiegand_report\" send_time 99999 is not one of 0 to 300 in steps of 50"},
        {"wiegand_report = 1,2,3,4,500", "\"wiegand_report\" tag 2 is not one of 0 to 1"},
        {"wiegand_report = -1,0,0,1,0", "\"wiegand_report\" En -1 is not one of 0 to 1"},
        {"wiegand_report = 1,0,0,0,0", "\"wiegand_report\" card_time 0 is not one of 1 to 5"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseJob(std::string("[job]\nparameters=a.ini\n") + c.line + "\n", "");
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(parsed.job.has_value()) << c.line << ": " << parsed.error;
        } else {
            EXPECT_FALSE(parsed.job.has_value()) << c.line;
            EXPECT_EQ(parsed.error, std::string("line 3: ") + c.error);
        }
    }
}

TEST(JobFile, CommentsStartALineOrFollowAValueAfterWhiteSpace) {
    const auto parsed = parseJob(
        "\xEF\xBB\xBF; a byte-order mark, then a comment\n"
        "[job]   # the one section\n"
        "  # an indented comment\n"
        "parameters = dock.ini        ; the set\n"
        "gen2 = 6,1,0,0,2,4,0\t# tab before the comment\n"
        "batch = order#4711;b ; ends here\n"
        "records = postgresql://db.example/q#x\n",
        "/jobs");
    ASSERT_TRUE(parsed.job.has_value()) << parsed.error;
    EXPECT_EQ(parsed.job->parameters, "/jobs/dock.ini");
    EXPECT_EQ(parsed.job->gen2, (std::vector<int32_t>{6, 1, 0, 0, 2, 4, 0}));
    EXPECT_EQ(parsed.job->batch, "order#4711;b");
    EXPECT_EQ(parsed.job->records, "postgresql://db.example/q#x");
    EXPECT_EQ(parsed.job->lines.at("gen2"), 5);

    // A value that is only a comment is no value; a byte-order mark is only taken at the start.
    EXPECT_EQ(parseJob("[job]\nparameters = ; none\n", "").error,
              "line 2: \"parameters\" has no value");
    EXPECT_EQ(parseJob("[job]\n\xEF\xBB\xBFparameters=a.ini\n", "").error,
              "line 2: unknown key \"\xEF\xBB\xBFparameters\"");
}

// The job of the README's provisioning section, as a user would copy it.
std::string readmeJob() {
    std::ifstream in(QUELLMARK_SOURCE_DIR "/README.md");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::size_t section = readme.find("## Provisioning a batch");
    const std::size_t start = readme.find("```ini\n", section);
    const std::size_t end = readme.find("```\n", start + 7);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return readme.substr(start + 7, end - start - 7);
}

TEST(JobFile, TheReadmesExampleJobIsAcceptedAsItReads) {
    const std::string text = readmeJob();
    ASSERT_FALSE(text.empty()) << "no ```ini block in the README's provisioning section";
    const auto parsed = parseJob(text, "/jobs");
    ASSERT_TRUE(parsed.job.has_value()) << parsed.error;
    const records::Job& job = *parsed.job;
    EXPECT_EQ(job.parameters, "/jobs/dock-doors.ini");
    EXPECT_EQ(job.gen2.size(), 7u);
    EXPECT_EQ(job.wiegandReport.size(), 5u);
    EXPECT_EQ(job.firmware, "/jobs/reader-3.1.bin");
    EXPECT_EQ(job.version, 0x31U);
    EXPECT_FALSE(job.match);
    EXPECT_TRUE(job.matchValues);
    EXPECT_EQ(job.regionChange, records::RegionChange::Confirm);
    EXPECT_EQ(job.batch, "order 4711");
    EXPECT_EQ(job.records, "postgresql://station@db.example/quellmark");
}

}  // namespace
