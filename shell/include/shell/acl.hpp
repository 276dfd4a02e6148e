#pragma once
// Access control for the page-script bridge: the permission catalogue, the allowed-commands table
// and the check of a page's call.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/url.hpp"

namespace shell::acl {

// A wildcard pattern matched against a whole text: "*" any run, "?" one byte, a backslash makes
// the next character literal. Compiled once, matched without allocating.
class Wildcard {
public:
    Wildcard() : segments_(1) {}
    void add_literal(char c);
    void add_any_run();  // consecutive runs collapse into one
    void add_any_one();

    bool matches(std::string_view text) const {
        switch (shape_) {
            case Shape::All: return true;
            case Shape::Exact: return text.size() == segments_[0].size() && same(text.data(), segments_[0]);
            case Shape::Suffix:
                return text.size() >= segments_[1].size() &&
                       same(text.data() + text.size() - segments_[1].size(), segments_[1]);
            default: return matches_general(text);
        }
    }
    // True when the pattern matches every text.
    bool matches_all() const { return shape_ == Shape::All; }

private:
    enum class Kind : std::uint8_t { Literal, AnyRun, AnyOne };
    // The common forms get a direct test: "*", a plain text, "*" and a text.
    enum class Shape : std::uint8_t { Exact, All, Suffix, General };
    static bool same(const char* text, const std::string& literal) {
        for (std::size_t i = 0; i < literal.size(); ++i) {
            if (text[i] != literal[i]) return false;
        }
        return true;
    }
    void reshape();
    bool matches_general(std::string_view text) const;
    bool backtrack(std::string_view text) const;
    // Every character with its kind, for patterns with "?"; the literal runs between the "*"s for
    // the rest, which match by prefix, suffix and in-order search.
    std::string chars_;
    std::vector<Kind> kinds_;
    std::vector<std::string> segments_;
    bool any_one_ = false;
    Shape shape_ = Shape::Exact;
};

// A glob over a whole label ("*" any run, "?" one character).
class Glob {
public:
    static Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view label) const { return matcher_.matches(label); }
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
    Wildcard matcher_;
};

// A URL pattern in the constructor-string syntax ("https://*.example.com/*"): scheme, "://", host,
// an optional port, then optional path, "?" query and "#" fragment. "*" is the wildcard of every
// part and a backslash escapes the next character; named groups, regular-expression groups and
// modifiers are not supported and fail to compile. A missing or empty path (or "/" alone), query
// or fragment matches anything; a missing port matches only the scheme's default port.
class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view text);
    bool matches(const Url& url) const;
    // The pattern as it was written.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    Wildcard protocol_, hostname_, port_, pathname_, search_, hash_;
};

struct Permission {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    bool operator==(const Permission&) const = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // member references, in stored order
    bool operator==(const PermissionSet&) const = default;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    bool operator==(const Manifest&) const = default;
};

// "allow-" or "deny-" and the command's name with underscores written as hyphens.
std::string permission_identifier(bool allow, std::string_view command);
// "plugin:", the component (a "core:" manifest without that prefix), "|" and the command.
std::string command_key(std::string_view manifest, std::string_view command);

struct ExecutionContext {
    enum class Kind { Local, Remote } kind = Kind::Local;
    std::optional<UrlPattern> url;  // Remote only
};

// One grant entry of the allowed-commands table.
struct ResolvedCommand {
    ExecutionContext context;
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    std::optional<std::uint64_t> scope_id;
};

// Where a call comes from, as the engine reports it (never as the message claims).
struct CallSite {
    std::string_view window_label;
    std::string_view webview_label;
    bool local = false;        // served from the application's own scheme
    const Url* url = nullptr;  // the page's address (remote pages); null: no usable address
};

// True when the entry admits a call from `site`.
bool admits(const ResolvedCommand& entry, const CallSite& site);

using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct Authority {
    std::map<std::string, Manifest> catalogue;
    CommandTable allowed;
    CommandTable denied;
    bool has_app_acl = false;

    // The grant entries that admit the call, or "Command {key} not allowed by ACL". A denial that
    // matches the call wins over every grant.
    Result<std::vector<const ResolvedCommand*>> check(std::string_view key, const CallSite& site) const;
};

}  // namespace shell::acl
