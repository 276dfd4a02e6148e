/*
 * Checks shell::SemVer against the Semantic Versioning rules. Parsing yields the three numeric
 * parts plus pre-release and build text, and str() gives back the exact input. Bad text fails with
 * an error that names an invalid version, and precedence() orders versions.
 */
#include <gtest/gtest.h>

#include "shell/semver.hpp"

namespace {

TEST(SemVer, ParsesTheProgramVersion) {
    auto v = shell::SemVer::parse("1.0.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_TRUE(v->build.empty());
    EXPECT_EQ(v->str(), "1.0.0");
}

// Each accepted text must print back unchanged. The large major part is the largest 64-bit
// unsigned value, and one more is rejected below. 1.0.0-0A passes because an identifier with
// letters may start with zero.
TEST(SemVer, AcceptsValidTexts) {
    for (const char* text : {"0.0.0", "1.2.3-alpha", "1.2.3-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                             "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                             "1.0.0+21AF26D3----117B344092BD", "18446744073709551615.0.0", "1.0.0-0A"}) {
        auto v = shell::SemVer::parse(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(v->str(), text);
    }
}

// Leading zeros in numbers or numeric pre-release parts, empty parts, surrounding spaces and a v
// prefix all fail.
TEST(SemVer, RejectsInvalidTexts) {
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.01.0", "1.0.01", "a.b.c", "1.0.0-",
                             "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b", "1.0.0+a..b", " 1.0.0", "1.0.0 ",
                             "v1.0.0", "18446744073709551616.0.0", "-1.0.0", "1.-0.0"}) {
        auto v = shell::SemVer::parse(text);
        EXPECT_FALSE(v) << text;
        if (!v) {
            EXPECT_NE(v.error().message.find("invalid version"), std::string::npos) << v.error().message;
        }
    }
}

TEST(SemVer, PrecedenceFollowsTheRules) {
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    // Only neighbours are compared, both ways: release ranks above pre-release, beta.2 ranks below
    // beta.11 because numeric parts compare as numbers, and build metadata is ignored.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = *shell::SemVer::parse(ordered[i]);
        auto b = *shell::SemVer::parse(ordered[i + 1]);
        EXPECT_EQ(a.precedence(b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_EQ(b.precedence(a), std::strong_ordering::greater);
    }
    EXPECT_EQ(shell::SemVer::parse("1.0.0+a")->precedence(*shell::SemVer::parse("1.0.0+b")),
              std::strong_ordering::equal);
}

}  // namespace
