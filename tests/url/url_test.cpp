// The address reader against the table of WHATWG readings.
#include <gtest/gtest.h>

#include "cases.hpp"
#include "shell/url.hpp"

namespace {

TEST(UrlReader, ReadsTheTableAsTheRulesDo) {
    for (const auto& c : url_cases::kCases) {
        SCOPED_TRACE(std::string(c.input));
        auto url = shell::Url::parse(c.input);
        if (c.verdict != url_cases::Verdict::Read) {
            ASSERT_FALSE(url) << url->str();
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_TRUE(url->parsed());
        EXPECT_EQ(url->str(), c.href);
        if (c.host) EXPECT_EQ(url->host(), *c.host);
        if (c.port) EXPECT_EQ(url->port(), *c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(*c.port));
        // The serialization reads back as itself.
        auto again = shell::Url::parse(url->str());
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->str(), url->str());
    }
}

}  // namespace
