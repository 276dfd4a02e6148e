#pragma once
// Access control for the page-script bridge: the permission catalogue, the allowed-commands table
// and the check of a page's call.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/url.hpp"

namespace shell::acl {

// A glob over a whole label ("*" any run, "?" one character).
class Glob {
public:
    static Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
};

// A URL pattern in the constructor-string syntax ("https://*.example.com/*").
class UrlPattern {
public:
    static Result<UrlPattern> compile(std::string_view text);
    bool matches(const Url& url) const;
    const std::string& text() const { return text_; }

    struct Compiled;  // defined with the matcher

private:
    std::string text_;
    std::shared_ptr<const Compiled> compiled_;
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
    bool local = false;     // served from the application's own scheme
    const Url* url = nullptr;  // the page's address (remote pages)
};

struct Authority {
    std::map<std::string, Manifest> catalogue;
    std::map<std::string, std::vector<ResolvedCommand>> allowed;
    std::map<std::string, std::vector<ResolvedCommand>> denied;
    bool has_app_acl = false;

    // The grant entries that admit the call, or "Command {key} not allowed by ACL".
    Result<std::vector<const ResolvedCommand*>> check(std::string_view key, const CallSite& site) const;
};

}  // namespace shell::acl
