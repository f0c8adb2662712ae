/*
 * Checks the address built from a site and a language number: 1 adds the company page, 0 and 2
 * keep the site as given.
 */
#include <gtest/gtest.h>

#include "ui/maker_info.h"

namespace {

TEST(MakerLinkTarget, OpensTheCompanyPageInEnglishAndTheHomePageOtherwise) {
    const QString site = QStringLiteral("https://www.example.org");
    EXPECT_EQ(maker_info::linkTarget(site, 0).toString(), site);
    EXPECT_EQ(maker_info::linkTarget(site, 2).toString(), site);
    EXPECT_EQ(maker_info::linkTarget(site, 1).toString(),
              QStringLiteral("https://www.example.org/--Company_Info.html"));
    // A closing slash on the site must not be doubled.
    EXPECT_EQ(maker_info::linkTarget(site + QLatin1Char('/'), 1).toString(),
              QStringLiteral("https://www.example.org/--Company_Info.html"));
}

}  // namespace
