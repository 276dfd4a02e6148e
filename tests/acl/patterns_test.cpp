/*
 * Tests the access-control matchers: Glob for window labels, UrlPattern for page addresses, and
 * the helpers that form permission identifiers and command keys. Each table first compiles a
 * pattern, then checks that the pattern gives back its source text unchanged, then matches inputs
 * against it. Addresses are parsed with shell::Url::parse before matching, so a pattern is
 * compared with the parsed form, where case is folded and the default port counts as no port.
 * Patterns that fail to compile must name their own text in the error message.
 */
#include <gtest/gtest.h>

#include "shell/acl.hpp"

namespace {

using shell::acl::Glob;
using shell::acl::UrlPattern;

// One label case: the glob source, the window label it is tried on, and whether it should match.
struct GlobCase {
    const char* pattern;
    const char* label;
    bool matches;
};

// The cases show that a glob must cover the whole label. For example "main" fails on "main2", "*"
// matches the empty label, "m?in" needs exactly one character, and "a*a*a" matches "aaaa" only if
// a star can give back characters it took. "\\*" is a backslash and a star in the source, so it
// matches a literal star.
TEST(Glob, MatchesWholeLabels) {
    const GlobCase cases[] = {
        {"main", "main", true},       {"main", "Main", false},     {"main", "main2", false},
        {"main", "mai", false},       {"main", "", false},         {"", "", true},
        {"*", "", true},              {"*", "anything", true},     {"main-*", "main-1", true},
        {"main-*", "main-", true},    {"main-*", "main", false},   {"*-view", "a-b-view", true},
        {"m?in", "main", true},       {"m?in", "min", false},      {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},     {"a*a*a", "aaaa", true},     {"\\*", "*", true},
        {"\\*", "x", false},          {"**", "x", true},
    };
    for (const auto& c : cases) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
        // The source text is kept as written, escapes included, rather than rebuilt from the
        // compiled form.
        EXPECT_EQ(glob->pattern(), c.pattern);
    }
}

// A backslash with no character after it has nothing to escape, so compile returns no glob.
TEST(Glob, TrailingBackslashDoesNotCompile) { EXPECT_FALSE(Glob::compile("main\\")); }

struct UrlCase {
    const char* pattern;
    const char* url;
    bool matches;
};

// Each URL is parsed by shell::Url::parse first, so the pattern is matched against the parsed
// address, not the raw text.
TEST(UrlPattern, Matching) {
    const UrlCase cases[] = {
        // The scheme must match.
        {"https://www.daviruz.com/*", "https://www.daviruz.com/", true},
        {"https://www.daviruz.com/*", "http://www.daviruz.com/", false},
        {"https://www.daviruz.com/*", "wss://www.daviruz.com/", false},
        // A plain host equals the page's host, in any case the address writes it.
        {"https://www.daviruz.com/*", "https://WWW.DaviRuz.com/watch", true},
        {"https://www.daviruz.com/*", "https://daviruz.com/", false},
        {"https://www.daviruz.com/*", "https://m.www.daviruz.com/", false},
        {"https://www.daviruz.com/*", "https://www.daviruz.com.evil.example/", false},
        {"https://www.daviruz.com/*", "https://www.daviruz.co/", false},
        // "*." and a domain: any depth below, never the domain itself, never a look-alike.
        {"https://*.daviruz.com/*", "https://www.daviruz.com/", true},
        {"https://*.daviruz.com/*", "https://a.b.c.daviruz.com/", true},
        {"https://*.daviruz.com/*", "https://daviruz.com/", false},
        {"https://*.daviruz.com/*", "https://evildaviruz.com/", false},
        {"https://*.daviruz.com/*", "https://daviruz.com.evil.example/", false},
        // Path "/*", and a pattern without query or fragment: any path, query and fragment.
        {"https://www.daviruz.com/*", "https://www.daviruz.com/watch?v=abc&t=10#comments", true},
        {"https://www.daviruz.com/*", "https://www.daviruz.com", true},
        {"https://www.daviruz.com", "https://www.daviruz.com/any/path?q#f", true},
        {"https://www.daviruz.com/", "https://www.daviruz.com/any/path", true},
        {"https://www.daviruz.com/watch", "https://www.daviruz.com/watch?v=1", true},
        {"https://www.daviruz.com/watch", "https://www.daviruz.com/watch/2", false},
        {"https://www.daviruz.com/watch/*", "https://www.daviruz.com/watch/2", true},
        {"https://www.daviruz.com/watch/*", "https://www.daviruz.com/results", false},
        // A written query or fragment has to match.
        {"https://www.daviruz.com/*?v=*", "https://www.daviruz.com/watch?v=1", true},
        {"https://www.daviruz.com/*?v=*", "https://www.daviruz.com/watch?list=1", false},
        {"https://www.daviruz.com/*?v=*", "https://www.daviruz.com/watch", false},
        {"https://www.daviruz.com/*#top", "https://www.daviruz.com/a#top", true},
        {"https://www.daviruz.com/*#top", "https://www.daviruz.com/a#end", false},
        // No port written: only the default one.
        {"https://www.daviruz.com/*", "https://www.daviruz.com:443/", true},
        {"https://www.daviruz.com/*", "https://www.daviruz.com:8443/", false},
        {"https://www.daviruz.com:8443/*", "https://www.daviruz.com:8443/", true},
        {"https://www.daviruz.com:8443/*", "https://www.daviruz.com/", false},
        {"https://www.daviruz.com:*/*", "https://www.daviruz.com:1/", true},
        // Wildcard scheme and host.
        {"*://www.daviruz.com/*", "http://www.daviruz.com/", true},
        {"https://*/*", "https://anything.example/", true},
        // Upper case in the pattern's scheme and host is folded.
        {"HTTPS://WWW.DAVIRUZ.COM/*", "https://www.daviruz.com/", true},
        // Escapes make wildcards literal.
        {"https://www.daviruz.com/a\\*b", "https://www.daviruz.com/a*b", true},
        {"https://www.daviruz.com/a\\*b", "https://www.daviruz.com/axb", false},
        // The local scheme is not a remote origin.
        {"https://www.daviruz.com/*", "vantoro://localhost/index.html", false},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::compile(c.pattern);
        // gtest evaluates the streamed message only when the assertion fails, so error() is read
        // only when compile has returned no pattern.
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
        auto url = shell::Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
        // The text comes back as written, upper case included, even though matching folds the case
        // of scheme and host.
        EXPECT_EQ(pattern->text(), c.pattern);
    }
}

// Each of these texts must be refused, and the error message must contain the text itself so that
// a bad entry can be found.
TEST(UrlPattern, WhatDoesNotCompile) {
    const char* cases[] = {
        "www.daviruz.com/*",             // no scheme
        "://www.daviruz.com/*",          // empty scheme
        "https:///*",                    // no host
        "https://",                      // no host
        "https://user@www.daviruz.com/*",
        "https://www.daviruz.com/:id",   // named group
        "https://www.daviruz.com/(a|b)", // regular expression
        "https://www.daviruz.com/{a}?",  // group and modifier
        "https://www.daviruz.com/a+",
        "https://www.daviruz.com:44x/*", // port not a number
        "https://[::1/*",                // unclosed IPv6 host
        "https://www.dav iruz.com/*",    // blank
        "ht_tp://www.daviruz.com/*",     // scheme character
        "https://www.daviruz.com/\\",    // trailing backslash
        "https://www.daviruz.com/*?a?b",
    };
    for (const char* text : cases) {
        auto pattern = UrlPattern::compile(text);
        EXPECT_FALSE(pattern) << text;
        // The guard keeps error() from being read on a result that unexpectedly compiled.
        if (!pattern) {
            EXPECT_NE(pattern.error().message.find(text), std::string::npos) << pattern.error().message;
        }
    }
}

// Brackets keep the colons of the IPv6 host apart from the port. A written port must match
// exactly, so the same host without a port, read as port 443, is refused.
TEST(UrlPattern, Ipv6Host) {
    auto pattern = UrlPattern::compile("https://[::1]:8443/*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_TRUE(pattern->matches(*shell::Url::parse("https://[::1]:8443/x")));
    EXPECT_FALSE(pattern->matches(*shell::Url::parse("https://[::1]/x")));
}

// verbatim gives an address that was kept as given rather than read. Even patterns with a wildcard
// scheme and host must not match it.
TEST(UrlPattern, AnAddressTheReaderCouldNotReadMatchesNothing) {
    const auto unread = shell::Url::verbatim("https://xn--bcher-kva.daviruz.com/");
    for (const char* text : {"*://*/*", "https://*/*", "https://*.daviruz.com/*", "*://*"}) {
        auto pattern = UrlPattern::compile(text);
        ASSERT_TRUE(pattern) << text;
        EXPECT_FALSE(pattern->matches(unread)) << text;
    }
}

// permission_identifier puts "allow-" or "deny-" in front and turns underscores into hyphens. For
// example, set_always_on_top becomes allow-set-always-on-top.
TEST(PermissionNames, Forming) {
    EXPECT_EQ(shell::acl::permission_identifier(true, "set_always_on_top"), "allow-set-always-on-top");
    EXPECT_EQ(shell::acl::permission_identifier(false, "set_always_on_top"), "deny-set-always-on-top");
    EXPECT_EQ(shell::acl::permission_identifier(true, "close"), "allow-close");
    // command_key drops the "core:" prefix and joins "plugin:", the plugin and the command with
    // "|". For example, core:window and close give plugin:window|close.
    EXPECT_EQ(shell::acl::command_key("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(shell::acl::command_key("clipboard-manager", "write_text"), "plugin:clipboard-manager|write_text");
    EXPECT_EQ(shell::acl::command_key("window-state", "filename"), "plugin:window-state|filename");
}

}  // namespace
