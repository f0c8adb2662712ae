/*
 * Checks which page the maker's links lead to in each language, and that the maker's name and
 * address come from the settings file once it holds them.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "app/maker_info.h"

namespace {

TEST(MakerLinkTarget, OpensTheCompanyPageInEnglishAndTheHomePageOtherwise) {
    const QString site = QStringLiteral("https://www.example.org");
    EXPECT_EQ(maker_info::linkTarget(site, 0).toString(), site);
    EXPECT_EQ(maker_info::linkTarget(site, 2).toString(), site);
    EXPECT_EQ(maker_info::linkTarget(site, 1).toString(),
              QStringLiteral("https://www.example.org/--Company_Info.html"));
    // A base address that already ends in a slash must not yield a double slash before the page
    // name.
    EXPECT_EQ(maker_info::linkTarget(site + QLatin1Char('/'), 1).toString(),
              QStringLiteral("https://www.example.org/--Company_Info.html"));
}

TEST(MakerSettings, DefaultsApplyUntilTheSettingsFileOverridesThem) {
    QTemporaryDir settingsDir;
    ASSERT_TRUE(settingsDir.isValid());
    // Has to come before the first read, so that the user's real settings are neither read nor
    // overwritten.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    EXPECT_EQ(maker_info::name(), QStringLiteral("Quellmark Systems"));
    EXPECT_EQ(maker_info::webAddress(), QStringLiteral("https://www.quellmark.example"));
    {
        // The inner block ends the object's life before the next read, and its destructor writes
        // pending values out.
        QSettings settings(QStringLiteral("Quellmark"), QStringLiteral("quellmark"));
        settings.setValue(QStringLiteral("maker/name"), QStringLiteral("Acme Readers"));
        settings.setValue(QStringLiteral("maker/url"), QStringLiteral("https://acme.example.net"));
    }
    EXPECT_EQ(maker_info::name(), QStringLiteral("Acme Readers"));
    EXPECT_EQ(maker_info::webAddress(), QStringLiteral("https://acme.example.net"));
}

}  // namespace
