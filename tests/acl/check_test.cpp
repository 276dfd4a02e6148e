// The check of a page's call against the generated grants.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace {

using namespace std::string_view_literals;

const shell::acl::Authority& authority() {
    static const shell::AppContext ctx = create_app_context();
    return ctx.authority;
}

constexpr const char* kLocal = "local";
constexpr const char* kNoAddress = "none";

// An empty text: admitted.
std::string verdict(const shell::acl::Authority& a, const std::string& key, const std::string& label,
                    const std::string& origin, std::vector<std::string>* patterns = nullptr) {
    std::optional<shell::Url> url;
    if (origin != kLocal && origin != kNoAddress) {
        auto parsed = shell::Url::parse(origin);
        if (!parsed) return "bad test address " + origin;
        url = *parsed;
    }
    const shell::acl::CallSite site{label, label, origin == kLocal, url ? &*url : nullptr};
    auto result = a.check(key, site);
    if (!result) return result.error().message;
    if (patterns != nullptr) {
        for (const auto* e : *result) patterns->push_back(e->context.url ? e->context.url->text() : "local");
    }
    return "";
}

struct Case {
    const char* key;
    const char* label;
    std::string_view origin;  // a string_view, so that a NUL in it is kept
    bool admitted;
};

TEST(Check, Table) {
    const Case cases[] = {
        // The home page's host at any path, query or fragment.
        {"plugin:window|set_fullscreen", "main", "https://www.daviruz.com/", true},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com/", true},
        {"plugin:window|set_fullscreen", "main", "https://www.daviruz.com/watch?v=abc&t=1#comments", true},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com/results?search_query=x", true},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com/a/b/c#", true},
        // The bare site domain; two levels below the video domain; the image domain; sign-in.
        {"plugin:window|is_fullscreen", "main", "https://daviruz.com/", true},
        {"plugin:window|is_fullscreen", "main", "https://r1.cdn.daviruzvideo.com/videoplayback", true},
        {"plugin:window|is_fullscreen", "main", "https://i.dvzimg.com/vi/x.jpg", true},
        {"plugin:window|is_fullscreen", "main", "https://accounts.orlanto.com/signin", true},
        {"plugin:window|is_fullscreen", "main", "https://music.daviruz.com/", true},
        // The bare video and image domains have no pattern.
        {"plugin:window|is_fullscreen", "main", "https://daviruzvideo.com/", false},
        {"plugin:window|is_fullscreen", "main", "https://dvzimg.com/", false},
        // Plain HTTP at each of the six hosts.
        {"plugin:window|is_fullscreen", "main", "http://www.daviruz.com/", false},
        {"plugin:window|is_fullscreen", "main", "http://daviruz.com/", false},
        {"plugin:window|is_fullscreen", "main", "http://m.daviruz.com/", false},
        {"plugin:window|is_fullscreen", "main", "http://r1.daviruzvideo.com/", false},
        {"plugin:window|is_fullscreen", "main", "http://i.dvzimg.com/", false},
        {"plugin:window|is_fullscreen", "main", "http://accounts.orlanto.com/", false},
        // The operator's other hosts and the second image domain.
        {"plugin:window|is_fullscreen", "main", "https://orlanto.com/", false},
        {"plugin:window|is_fullscreen", "main", "https://www.orlanto.com/", false},
        {"plugin:window|set_fullscreen", "main", "https://mail.orlanto.com/", false},
        {"plugin:window|is_fullscreen", "main", "https://lh3.orlantousercontent.com/", false},
        {"plugin:window|is_fullscreen", "main", "https://orlantousercontent.com/", false},
        // Look-alike hosts, another port, the local scheme's name as a remote address.
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com.example.net/", false},
        {"plugin:window|is_fullscreen", "main", "https://notdaviruz.com/", false},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com:8443/", false},
        // Addresses read by the WHATWG rules: port 0 is a port of its own, the default port is no
        // port, a backslash ends the host, case folds, and a trailing dot makes another host.
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com:0/", false},
        {"plugin:window|set_fullscreen", "main", "https://www.daviruz.com:0/", false},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com:443/", true},
        {"plugin:window|is_fullscreen", "main", "https://evil.test\\@www.daviruz.com/", false},
        {"plugin:window|is_fullscreen", "main", "HTTPS://WWW.DAVIRUZ.COM/", true},
        {"plugin:window|is_fullscreen", "main", "https://www.daviruz.com./", false},
        // A NUL in the path, query or fragment is percent-encoded and leaves the host as it is.
        {"plugin:window|set_fullscreen", "main", "https://www.daviruz.com/watch\0?v=\0#\0"sv, true},
        {"plugin:window|is_fullscreen", "main", kNoAddress, false},
        // Never granted, from anywhere.
        {"plugin:window|set_size", "main", "https://www.daviruz.com/", false},
        {"plugin:window|set_size", "main", kLocal, false},
        {"plugin:window|set_title", "main", "https://www.daviruz.com/", false},
        {"plugin:window|set_title", "main", kLocal, false},
        {"plugin:window-state|filename", "main", kLocal, false},
        {"plugin:window-state|restore_state", "main", "https://www.daviruz.com/", false},
        {"plugin:window-state|save_window_state", "main", kLocal, false},
        {"plugin:clipboard-manager|read_text", "main", "https://www.daviruz.com/", false},
        {"plugin:clipboard-manager|read_text", "main", kLocal, false},
        {"plugin:clipboard-manager|write_text", "main", "https://www.daviruz.com/", true},
        {"plugin:webview|set_webview_zoom", "main", kLocal, false},
        {"plugin:app|app_hide", "main", kLocal, false},
        // Windows not labelled main, whatever the origin.
        {"plugin:window|is_fullscreen", "other", "https://www.daviruz.com/", false},
        {"plugin:window|is_fullscreen", "other", kLocal, false},
        {"plugin:window|is_fullscreen", "Main", "https://www.daviruz.com/", false},
        {"plugin:window|is_fullscreen", "main2", kLocal, false},
        {"plugin:window|is_fullscreen", "", kLocal, false},
        // Keys match byte for byte.
        {"plugin:window|IS_FULLSCREEN", "main", kLocal, false},
        {"plugin:window|is_fullscreen ", "main", kLocal, false},
        {"plugin:core:window|is_fullscreen", "main", kLocal, false},
        {"plugin:window|", "main", kLocal, false},
        {"", "main", kLocal, false},
    };
    for (const auto& c : cases) {
        const std::string expected = c.admitted ? "" : std::string("Command ") + c.key + " not allowed by ACL";
        EXPECT_EQ(verdict(authority(), c.key, c.label, std::string(c.origin)), expected)
            << c.key << " / " << c.label << " / " << c.origin;
    }
}

TEST(Check, EachOriginThroughItsOwnPatterns) {
    struct Row {
        const char* origin;
        std::vector<std::string> patterns;  // of one grant
    };
    const Row rows[] = {
        {"https://www.daviruz.com/watch", {"https://www.daviruz.com/*", "https://*.daviruz.com/*"}},
        {"https://daviruz.com/", {"https://daviruz.com/*"}},
        {"https://a.b.daviruzvideo.com/", {"https://*.daviruzvideo.com/*"}},
        {"https://accounts.orlanto.com/", {"https://accounts.orlanto.com/*"}},
        {kLocal, {"local"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> selected;
        ASSERT_EQ(verdict(authority(), "plugin:window|set_fullscreen", "main", row.origin, &selected), "");
        EXPECT_EQ(selected, row.patterns) << row.origin;
        // Three grants select three times as many entries.
        std::vector<std::string> three;
        ASSERT_EQ(verdict(authority(), "plugin:window|is_fullscreen", "main", row.origin, &three), "");
        EXPECT_EQ(three.size(), 3 * row.patterns.size()) << row.origin;
    }
}

TEST(Check, LocalPageMayCallEveryGrantedCommand) {
    std::size_t keys = 0;
    for (const auto& [key, list] : authority().allowed) {
        EXPECT_EQ(verdict(authority(), key, "main", kLocal), "") << key;
        ++keys;
    }
    EXPECT_EQ(keys, 94u);
}

TEST(Check, RepeatedGrantsAdmitWhatOneGrantAdmits) {
    // The same table with one grant per key.
    shell::acl::Authority single;
    for (const auto& [key, list] : authority().allowed) {
        single.allowed.emplace(key, std::vector<shell::acl::ResolvedCommand>(list.begin(), list.begin() + 7));
    }
    const char* origins[] = {kLocal,
                             kNoAddress,
                             "https://www.daviruz.com/",
                             "https://daviruz.com/x",
                             "https://x.daviruzvideo.com/",
                             "https://x.dvzimg.com/",
                             "https://accounts.orlanto.com/",
                             "http://www.daviruz.com/",
                             "https://www.orlanto.com/",
                             "https://x.orlantousercontent.com/"};
    for (const auto& [key, list] : authority().allowed) {
        if (list.size() == 7) continue;
        for (const char* origin : origins) {
            for (const char* label : {"main", "other"}) {
                EXPECT_EQ(verdict(authority(), key, label, origin), verdict(single, key, label, origin))
                    << key << " " << origin << " " << label;
            }
        }
    }
}

TEST(Check, DenialWinsOverGrants) {
    shell::acl::Authority a;
    a.allowed = authority().allowed;
    a.denied.emplace("plugin:window|is_fullscreen",
                     std::vector<shell::acl::ResolvedCommand>(authority().allowed.at("plugin:window|is_fullscreen").begin() + 2,
                                                              authority().allowed.at("plugin:window|is_fullscreen").begin() + 3));
    // The denial names only the site domain itself.
    EXPECT_EQ(verdict(a, "plugin:window|is_fullscreen", "main", "https://daviruz.com/"),
              "Command plugin:window|is_fullscreen not allowed by ACL");
    EXPECT_EQ(verdict(a, "plugin:window|is_fullscreen", "main", "https://www.daviruz.com/"), "");
    EXPECT_EQ(verdict(a, "plugin:window|set_fullscreen", "main", "https://daviruz.com/"), "");
}

}  // namespace
