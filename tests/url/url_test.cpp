// The address reader against the table of WHATWG readings.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
        // Braced: unbraced, GCC takes the if inside EXPECT_EQ for a dangling else.
        if (c.host) {
            EXPECT_EQ(url->host(), *c.host);
        }
        if (c.port) {
            EXPECT_EQ(url->port(), *c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(*c.port));
        }
        // The serialization reads back as itself.
        auto again = shell::Url::parse(url->str());
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->str(), url->str());
    }
}

// Only well-formed UTF-8 is read, every byte of it checked, NULs or not around it.
TEST(UrlReader, ReadsOnlyUtf8) {
    using namespace std::string_view_literals;
    const std::string_view refused[] = {
        "https://www.daviruz.com/\x80",              // a continuation byte with no lead
        "https://www.daviruz.com/\xC0\xAF",          // "/" in two bytes
        "https://www.daviruz.com/\xE0\x9F\xBF",      // U+07FF in three bytes
        "https://www.daviruz.com/\xF0\x8F\xBF\xBF",  // U+FFFF in four bytes
        "https://www.daviruz.com/\xED\xA0\x80",      // a surrogate
        "https://www.daviruz.com/\xED\xBF\xBF",      // a surrogate
        "https://www.daviruz.com/\xF4\x90\x80\x80",  // past U+10FFFF
        "https://www.daviruz.com/\xF5\x80\x80\x80",
        "https://www.daviruz.com/\xFF",
        "https://www.daviruz.com/\xC3",              // cut short at the end
        "https://www.daviruz.com/\xE2\x82?x",        // cut short before more text
        "https://www.daviruz.com/\xC3\0\xA9"sv,      // cut short by a NUL
        "https://www.dav\xFFiruz.com/",
        "\xC3 https://www.daviruz.com/",             // among the blanks that would be stripped
    };
    for (std::string_view text : refused) {
        SCOPED_TRACE(std::string(text));
        auto url = shell::Url::parse(text);
        ASSERT_FALSE(url) << url->str();
        EXPECT_NE(url.error().message.find("it is not UTF-8"), std::string::npos) << url.error().message;
    }
    struct Read {
        std::string_view input, href;
    };
    const Read read[] = {
        // U+007F, U+0080, U+07FF, U+0800: the ends of the one-, two- and three-byte forms.
        {"https://www.daviruz.com/\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80",
         "https://www.daviruz.com/%7F%C2%80%DF%BF%E0%A0%80"},
        // U+D7FF and U+E000 on either side of the surrogates; U+FFFF, U+10000 and U+10FFFF.
        {"https://www.daviruz.com/\xED\x9F\xBF\xEE\x80\x80", "https://www.daviruz.com/%ED%9F%BF%EE%80%80"},
        {"https://www.daviruz.com/\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "https://www.daviruz.com/%EF%BF%BF%F0%90%80%80%F4%8F%BF%BF"},
        {"https://www.daviruz.com/\xC3\xA9\0\xC3\xA9"sv, "https://www.daviruz.com/%C3%A9%00%C3%A9"},
    };
    for (const auto& r : read) {
        auto url = shell::Url::parse(r.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->str(), r.href);
    }
}

}  // namespace
