// SPDX-License-Identifier: Apache-2.0
// What the program checks before its window opens: the toolkit's options left to QApplication,
// the platform and whether it has a display, the window's fonts.

#include <gtest/gtest.h>

#include <QSet>

#include "app/start_checks.h"

namespace {

// Runs the start checks on tables of inputs and compares their answers, with no program started.
// Command lines, platform names, display variables and the set of installed fonts are all handed
// in as values, so the cases do not depend on the machine's own display or fonts. The helper here
// turns a readable command line into the argument list the checks take; it splits at spaces and
// drops empty pieces, so a table entry cannot hold an argument that contains a space or is empty.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(StartChecks, LeavesTheToolkitsOwnOptionsWithTheirValuesToQApplication) {
    // An option that takes a value goes together with the next word, while -reverse takes none, so
    // the --bogus after it stays. One dash or two makes no difference, and a value joined with an
    // equals sign leaves as part of its word.
    const struct {
        const char* arguments;
        const char* left;
    } cases[] = {
        {"quellmark --demo", "quellmark --demo"},
        {"quellmark -platform offscreen --demo", "quellmark --demo"},
        {"quellmark --platform offscreen --lang 1", "quellmark --lang 1"},
        {"quellmark -style Fusion -reverse --bogus", "quellmark --bogus"},
        {"quellmark -display :1 -geometry 800x600 --port /dev/pts/3",
         "quellmark --port /dev/pts/3"},
        {"quellmark -qmljsdebugger=port:1234 --demo", "quellmark --demo"},
        // A value that looks like an option is still the program's value.
        {"quellmark --port -platform", "quellmark --port"},
        // After "--" nothing is the toolkit's.
        {"quellmark -- -platform xcb", "quellmark -- -platform xcb"},
        // The program's name is never taken, whatever it is called.
        {"-style", "-style"},
        // Options the toolkit does not have stay, to be refused by the program.
        {"quellmark -platformx y", "quellmark -platformx y"},
        // A value missing at the end: the option alone goes.
        {"quellmark -platform", "quellmark"},
    };
    for (const auto& c : cases) {
        // Whole lists are compared, so the remaining words must also keep their order.
        EXPECT_EQ(start_checks::withoutToolkitOptions(words(c.arguments)), words(c.left))
            << c.arguments;
    }
}

TEST(StartChecks, PlatformIsTheLastPlatformOptionElseTheEnvironments) {
    // With "--platform minimal -platform vnc" the later vnc wins. In "-style -platform" the second
    // word is the value of -style, so no platform is given and the environment's xcb stands.
    const struct {
        const char* arguments;
        const char* environment;
        const char* platform;
    } cases[] = {
        {"quellmark", "", ""},
        {"quellmark", "offscreen", "offscreen"},
        {"quellmark -platform xcb", "offscreen", "xcb"},
        {"quellmark --platform minimal -platform vnc", "", "vnc"},
        {"quellmark --port -platform", "", ""},
        {"quellmark -- -platform xcb", "offscreen", "offscreen"},
        {"quellmark -style -platform", "xcb", "xcb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(start_checks::platformOf(words(c.arguments), QString::fromUtf8(c.environment)),
                  QString::fromUtf8(c.platform))
            << c.arguments << " / " << c.environment;
    }
}

TEST(StartChecks, APlatformThatNeedsADisplayServerWithoutOneIsMissingItsDisplay) {
    // xcb counts only DISPLAY and wayland only WAYLAND_DISPLAY, so wayland with DISPLAY :1 is
    // still missing its display. In a list such as "wayland;xcb" one platform with its display is
    // enough. What follows a colon, as in "offscreen:fontengine=freetype", does not change which
    // platform is meant.
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool missing;
    } cases[] = {
        {"", "", "", true},
        {"", ":0", "", false},
        {"", "", "wayland-0", false},
        {"xcb", "", "", true},
        {"xcb", "", "wayland-0", true},
        {"xcb", ":1", "", false},
        {"wayland", ":1", "", true},
        {"wayland-egl", "", "wayland-1", false},
        {"wayland;xcb", ":1", "", false},
        {"wayland;xcb", "", "", true},
        {"offscreen", "", "", false},
        {"offscreen:fontengine=freetype", "", "", false},
        {"minimal", "", "", false},
        {"vnc", "", "", false},
        {"linuxfb", "", "", false},
        {"eglfs", "", "", false},
        // Qt says what it makes of a platform we do not know.
        {"no-such-platform", "", "", false},
    };
    for (const auto& c : cases) {
        // The result is optional: empty when nothing is missing, otherwise the message for the
        // user.
        const auto missing = start_checks::missingDisplay(QString::fromUtf8(c.platform),
                                                          QString::fromUtf8(c.display),
                                                          QString::fromUtf8(c.wayland));
        EXPECT_EQ(missing.has_value(), c.missing)
            << "platform \"" << c.platform << "\" DISPLAY \"" << c.display << "\"";
        if (missing) {
            EXPECT_TRUE(missing->contains(QStringLiteral("xvfb-run"))) << missing->toStdString();
            EXPECT_FALSE(missing->contains(QLatin1Char('\n')));
        }
    }
}

TEST(StartChecks, AnUnusableDisplayIsNamedInTheLine) {
    // The expected start ends in a colon and a space, so only the part naming the variable is
    // fixed and the wording of the reason may change.
    EXPECT_TRUE(start_checks::unusableDisplay(QStringLiteral(":4711"), {})
                    .startsWith(QStringLiteral("cannot open DISPLAY=:4711: ")));
    EXPECT_TRUE(start_checks::unusableDisplay({}, QStringLiteral("wayland-3"))
                    .startsWith(QStringLiteral("cannot open WAYLAND_DISPLAY=wayland-3: ")));
    // With neither variable given there is no display to name, but the advice must still be there.
    EXPECT_TRUE(start_checks::unusableDisplay({}, {}).contains(QStringLiteral("xvfb-run")));
}

TEST(StartChecks, AFaceIsMissingOnlyWhenNoneOfItsSubstitutesIsInstalled) {
    // Noto Serif CJK TC alone covers both faces. AR PL UKai TW covers only 標楷體 and AR PL UMing TW
    // only 新細明體, so each of them alone leaves the other face missing. Noto Sans CJK TC counts for
    // neither.
    const struct {
        std::vector<const char*> installed;
        std::vector<const char*> missing;
    } cases[] = {
        {{"AR PL UKai TW", "Noto Serif CJK TC"}, {}},
        {{"Noto Serif CJK TC"}, {}},
        {{"AR PL UKai TW"}, {"新細明體"}},
        {{"AR PL UKai TW", "AR PL UMing TW"}, {}},
        {{"AR PL UMing TW"}, {"標楷體"}},
        {{"Noto Sans CJK TC", "DejaVu Sans"}, {"標楷體", "新細明體"}},
        {{}, {"標楷體", "新細明體"}},
    };
    for (const auto& c : cases) {
        QSet<QString> installed;
        for (const char* family : c.installed) installed.insert(QString::fromUtf8(family));
        // The check asks about one family at a time through this function, which answers from the
        // case's own set.
        const auto missing = start_checks::missingFaces(
            [&](const QString& family) { return installed.contains(family); });
        // Must stop the test on a mismatch: the loop below uses the same index for both lists and
        // would read past the end of the shorter one.
        ASSERT_EQ(missing.size(), c.missing.size()) << c.installed.size();
        for (std::size_t k = 0; k < missing.size(); ++k) {
            // Position matters: when both faces are missing, 標楷體 is expected before 新細明體.
            EXPECT_EQ(missing[k].face, QString::fromUtf8(c.missing[k]));
        }
        if (!missing.empty()) {
            const QString line = start_checks::missingFacesLine(missing);
            EXPECT_FALSE(line.contains(QLatin1Char('\n')));
            EXPECT_TRUE(line.contains(QStringLiteral("fonts-noto-cjk"))) << line.toStdString();
            for (const auto& face : missing) EXPECT_TRUE(line.contains(face.face));
        }
    }
}

}  // namespace
