#include "records/receipt.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/records/receipt_samples.h"

namespace {

using records::Receipt;

TEST(Receipt, JsonCarriesEveryMemberUnderItsContractName) {
    const std::string json = records::toJson(records_test::sampleReceipt());
    for (const char* name : {"\"uuid\"",
                             "\"station\"",
                             "\"operator\"",
                             "\"batch\"",
                             "\"slot\"",
                             "\"port\"",
                             "\"started\"",
                             "\"ended\"",
                             "\"reader_before\"",
                             "\"reader_after\"",
                             "\"address\"",
                             "\"model\"",
                             "\"version\"",
                             "\"kind\"",
                             "\"adapter_serial\"",
                             "\"job\"",
                             "\"job_sha256\"",
                             "\"parameters\"",
                             "\"parameters_sha256\"",
                             "\"firmware\"",
                             "\"firmware_sha256\"",
                             "\"settings_before\"",
                             "\"settings_after\"",
                             "\"options_before\"",
                             "\"options_after\"",
                             "\"gen2\"",
                             "\"wiegand_report\"",
                             "\"differences\"",
                             "\"setting\"",
                             "\"before\"",
                             "\"after\"",
                             "\"match_values\"",
                             "\"steps\"",
                             "\"name\"",
                             "\"result\"",
                             "\"failed_step\"",
                             "\"message\"",
                             "\"reason\"",
                             "\"tool_version\""}) {
        EXPECT_NE(json.find(name), std::string::npos) << name;
    }
    EXPECT_NE(json.find("\"firmware\":null"), std::string::npos) << "absent files are null";
    EXPECT_EQ(json.find('\n'), std::string::npos) << "one line";
}

TEST(Receipt, JsonReadsBackToTheSameReceipt) {
    Receipt failed = records_test::sampleReceipt();
    failed.result = records::kResultFailed;
    failed.failedStep = "firmware";
    failed.message = "update block 37: no acknowledgement";
    failed.reason = "Input/output error";
    failed.readerAfter.reset();
    failed.adapterSerial.reset();
    failed.batch = "o'k; DROP TABLE receipts; --\"\\";
    failed.optionsAfter.reset();
    failed.optionsBefore->gen2.reset();
    for (const Receipt& r : {records_test::sampleReceipt(), failed}) {
        const auto back = records::fromJson(records::toJson(r));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, r);
    }
}

TEST(Receipt, AReceiptStoredBeforeTheOptionsWereKeptReadsWithoutThem) {
    std::string json = records::toJson(records_test::sampleReceipt());
    for (const char* member : {"\"options_before\":", "\"options_after\":"}) {
        const std::size_t start = json.find(member);
        ASSERT_NE(start, std::string::npos);
        const std::size_t end = json.find('}', start);
        json.erase(start, end - start + 2);
    }
    const auto back = records::fromJson(json);
    ASSERT_TRUE(back.has_value()) << json;
    EXPECT_FALSE(back->optionsBefore.has_value());
    EXPECT_FALSE(back->optionsAfter.has_value());
    std::string wrongType = records::toJson(records_test::sampleReceipt());
    wrongType.replace(wrongType.find("\"gen2\":["), 8, "\"gen2\":\"x\",\"y\":[");
    EXPECT_FALSE(records::fromJson(wrongType).has_value());
}

TEST(Receipt, DamagedJsonIsRefusedNotGuessed) {
    const std::string good = records::toJson(records_test::sampleReceipt());
    const std::string withoutUuid = "{" + good.substr(good.find(",\"station\"") + 1);
    std::string wrongType = good;
    wrongType.replace(wrongType.find("\"steps\":["), 9, "\"steps\":7,\"x\":[");
    for (const std::string& bad : {std::string(), std::string("[]"),
                                   good.substr(0, good.size() / 2), withoutUuid, wrongType}) {
        EXPECT_FALSE(records::fromJson(bad).has_value()) << bad;
    }
}

TEST(Receipt, UuidsAreRandomAndTimesAreUtcWithMilliseconds) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) seen.insert(records::newUuid());
    EXPECT_EQ(seen.size(), 100U);
    EXPECT_EQ(seen.begin()->size(), 36U);
    const std::string now = records::utcNow();
    ASSERT_EQ(now.size(), 24U) << now;
    EXPECT_EQ(now[19], '.');
    EXPECT_EQ(now.back(), 'Z');
}

TEST(Receipt, DifferencesNameEachChangedSettingInFileOrder) {
    struct Case {
        std::string before, after;
        std::vector<records::Difference> expected;
    };
    const std::vector<Case> cases{
        {"[Setting]\r\nPower=20\r\nDb=70\r\n", "[Setting]\r\nPower=20\r\nDb=70\r\n", {}},
        {"[Setting]\r\nPower=20\r\nDb=70\r\n",
         "[Setting]\r\nPower=26\r\nDb=60\r\n",
         {{"Power", "20", "26"}, {"Db", "70", "60"}}},
        {"", "[Setting]\nPower=5\n", {{"Power", "", "5"}}},
        {"[Setting]\r\nArea=a=b\r\n", "[Setting]\r\nArea=a=c\r\n", {{"Area", "a=b", "a=c"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::settingDifferences(c.before, c.after), c.expected) << c.after;
    }
}

TEST(Receipt, CsvRowsQuoteWhatASpreadsheetWouldSplit) {
    Receipt r = records_test::sampleReceipt();
    r.batch = "a,b \"c\"";
    r.message = "line one\nline two";
    const std::string row = records::csvRow(r);
    EXPECT_NE(row.find("\"a,b \"\"c\"\"\""), std::string::npos) << row;
    EXPECT_NE(row.find("\"line one\nline two\""), std::string::npos) << row;
    // As many fields as the header names, counted outside quotes.
    const auto fields = [](const std::string& line) {
        int count = 1;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) ++count;
        }
        return count;
    };
    EXPECT_EQ(fields(row), fields(records::csvHeader()));
}

TEST(Receipt, CsvCellsThatASpreadsheetWouldRunAsAFormulaBeginWithAQuote) {
    struct Case {
        std::string batch;
        std::string cell;  // as it stands in the row
    };
    const std::vector<Case> cases{
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r=1", "\"'\r=1\""},
        {"order=4711", "order=4711"},
        {"4711-a", "4711-a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Receipt r = records_test::sampleReceipt();
        r.batch = c.batch;
        const std::string row = records::csvRow(r);
        EXPECT_NE(row.find("," + c.cell + ","), std::string::npos) << row;
    }
}

}  // namespace
