#include "records/location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(RecordsLocation, ServerUrlsAreTakenApartAndShownWithoutThePassword) {
    std::string error;
    const auto server = records::parseServerUrl(
        "postgresql://station:pa%3Ass@db.example:6543/quellmark?sslmode=require", error);
    ASSERT_TRUE(server.has_value()) << error;
    EXPECT_EQ(server->host, "db.example");
    EXPECT_EQ(server->port, 6543);
    EXPECT_EQ(server->database, "quellmark");
    EXPECT_EQ(server->user, "station");
    EXPECT_EQ(server->password, "pa:ss");
    EXPECT_EQ(server->redacted(), "postgresql://station@db.example:6543/quellmark");
    EXPECT_EQ(server->options.size(), 1U);

    const auto plain = records::parseServerUrl("postgres://db/q", error);
    ASSERT_TRUE(plain.has_value()) << error;
    EXPECT_EQ(plain->port, 5432);
    EXPECT_FALSE(plain->password.has_value());
}

TEST(RecordsLocation, RefusesUrlsThatWouldConnectSomewhereElseThanTheyRead) {
    for (const char* bad : {"postgresql://db.example", "postgresql:///q", "http://db/q",
                            "postgresql://db/q?host=evil", "postgresql://db/q?sslmode=a;host=b",
                            "postgresql://db/a/b"}) {
        std::string error;
        EXPECT_FALSE(records::parseServerUrl(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(RecordsLocation, TheFlagComesBeforeTheJobTheEnvironmentAndTheDefault) {
    struct Case {
        std::vector<std::string> given;
        std::string environment;
        std::string file;
        bool server;
    };
    const std::vector<Case> cases{
        {{"a.sqlite", "b.sqlite"}, "c.sqlite", "a.sqlite", false},
        {{"", "b.sqlite"}, "c.sqlite", "b.sqlite", false},
        {{"", ""}, "c.sqlite", "c.sqlite", false},
        {{}, "", "/home/u/.local/share/Quellmark/records.sqlite", false},
        {{"postgresql://db/q"}, "c.sqlite", "c.sqlite", true},
        {{"postgresql://db/q"}, "", "/home/u/.local/share/Quellmark/records.sqlite", true},
        {{}, "postgresql://db/q", "/home/u/.local/share/Quellmark/records.sqlite", true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto location = records::chooseLocation(
            c.given, c.environment, "/home/u/.local/share/Quellmark/records.sqlite", error);
        ASSERT_TRUE(location.has_value()) << error;
        EXPECT_EQ(location->sqliteFile, c.file);
        EXPECT_EQ(location->server.has_value(), c.server);
    }
}

TEST(RecordsLocation, DefaultFileFollowsXdg) {
    EXPECT_EQ(records::defaultRecordsFile("/x/data", "/home/u"),
              "/x/data/Quellmark/records.sqlite");
    EXPECT_EQ(records::defaultRecordsFile("relative", "/home/u"),
              "/home/u/.local/share/Quellmark/records.sqlite");
    EXPECT_EQ(records::defaultRecordsFile("", "/home/u"),
              "/home/u/.local/share/Quellmark/records.sqlite");
    EXPECT_EQ(records::defaultRecordsFile("", ""), "");
}

TEST(RecordsLocation, TimeOutsAreWholeSecondsGivenOnceAndNeverZero) {
    struct Case {
        std::string query;
        bool accepted;
        std::optional<int> connect;
        std::optional<int> statement;
    };
    const std::vector<Case> cases{
        {"", true, std::nullopt, std::nullopt},
        {"?connect_timeout=3&statement_timeout=12", true, 3, 12},
        {"?statement_timeout=3600", true, std::nullopt, 3600},
        {"?connect_timeout=0", false, {}, {}},
        {"?statement_timeout=0", false, {}, {}},
        {"?connect_timeout=-1", false, {}, {}},
        {"?connect_timeout=2.5", false, {}, {}},
        {"?statement_timeout=3601", false, {}, {}},
        {"?connect_timeout=", false, {}, {}},
        {"?sslmode=require&sslmode=disable", false, {}, {}},
        {"?connect_timeout=3&connect_timeout=4", false, {}, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto server = records::parseServerUrl("postgresql://db/q" + c.query, error);
        EXPECT_EQ(server.has_value(), c.accepted) << c.query;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty()) << c.query;
            continue;
        }
        if (!server) continue;
        EXPECT_EQ(server->connectTimeoutSeconds, c.connect) << c.query;
        EXPECT_EQ(server->statementTimeoutSeconds, c.statement) << c.query;
        EXPECT_TRUE(server->options.empty()) << c.query;
    }
}

TEST(RecordsLocation, APasswordInTheUrlIsAWarningThatNamesTheSaferPlaces) {
    std::string error;
    const auto with = records::parseServerUrl("postgresql://u:pw@db/q", error);
    const auto without = records::parseServerUrl("postgresql://u@db/q", error);
    ASSERT_TRUE(with && without) << error;
    const std::string warning = records::passwordInUrlWarning(*with);
    EXPECT_NE(warning.find("PGPASSWORD"), std::string::npos) << warning;
    EXPECT_NE(warning.find("~/.pgpass"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("pw"), std::string::npos) << warning;
    EXPECT_EQ(records::passwordInUrlWarning(*without), "");
}

}  // namespace
