#include "records/location.h"

#include <gtest/gtest.h>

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

}  // namespace
