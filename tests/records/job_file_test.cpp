#include "records/job_file.h"

#include <gtest/gtest.h>

namespace {

using records::parseJob;

TEST(JobFile, ReadsEveryKeyAndResolvesPathsAgainstTheJobsFolder) {
    const auto parsed = parseJob(
        "; the dock doors\n"
        "[job]\r\n"
        "parameters = dock.ini\r\n"
        "gen2 = 6,1,0,0,2,4,0x10\n"
        "wiegand_report = 1,2,3,4,500\n"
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
    EXPECT_EQ(job.wiegandReport, (std::vector<int32_t>{1, 2, 3, 4, 500}));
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
        {"[job]\nparameters=a.ini\nparameters=b.ini\n", "line 3: \"parameters\" is given twice"},
        {"[job]\nparameters=a.ini\njust words\n", "line 3: not a key = value line"},
        {"[job]\nparameters=a.ini\ngen2=1,2,3\n",
         "line 3: \"gen2\" needs 7 comma-separated numbers"},
        {"[job]\nparameters=a.ini\nwiegand_report=1,2,3,4,x\n",
         "line 3: \"wiegand_report\" needs 5 comma-separated numbers"},
        {"[job]\nparameters=a.ini\ngen2=1,2,3,4,5,6,99999999999\n",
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

}  // namespace
