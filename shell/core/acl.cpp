/*
 * Compiles access-control patterns and checks calls against them. Label globs and each of a URL
 * pattern's six parts become Wildcard matchers. A matcher is built one element at a time, and
 * after each addition reshape reclassifies it, so the Exact, Suffix and All shapes can be told
 * apart from the General case that matches_general or backtrack handles. UrlPattern::compile
 * splits the text and runs compile_part on each part. admits ties a grant's labels and context to
 * a call site, and Authority::check weighs deny grants before allow grants.
 */
#include "shell/acl.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace shell::acl {

void Wildcard::add_literal(char c) {
    chars_.push_back(c);
    kinds_.push_back(Kind::Literal);
    segments_.back().push_back(c);
    reshape();
}

// A run right after another run adds nothing and is dropped, so "a**b" compiles like "a*b". Each
// kept run closes the current literal segment and opens an empty one.
void Wildcard::add_any_run() {
    if (!kinds_.empty() && kinds_.back() == Kind::AnyRun) return;
    chars_.push_back('*');
    kinds_.push_back(Kind::AnyRun);
    segments_.emplace_back();
    reshape();
}

// segments_ does not record '?', so any_one_ marks that segments_ no longer describes the pattern
// and that backtracking is needed.
void Wildcard::add_any_one() {
    chars_.push_back('?');
    kinds_.push_back(Kind::AnyOne);
    any_one_ = true;
    reshape();
}

// Example: "abc" has one segment (Exact). "*.test" has an empty first segment and a non-empty
// second (Suffix). "*" has two empty segments (All). "a*b", or any pattern with '?', is General.
void Wildcard::reshape() {
    if (any_one_) {
        shape_ = Shape::General;
    } else if (segments_.size() == 1) {
        shape_ = Shape::Exact;
    } else if (segments_.size() == 2 && segments_[0].empty()) {
        shape_ = segments_[1].empty() ? Shape::All : Shape::Suffix;
    } else {
        shape_ = Shape::General;
    }
}

// Without '?', the text must start with the first segment and end with the last, and the middle
// segments must follow in order between them. The length test keeps the two ends from overlapping:
// "ab*ba" fails on "aba". Example: "a*b*c" on "axbyc" checks "a" and "c", then finds "b" at 2
// within "axby".
bool Wildcard::matches_general(std::string_view text) const {
    if (any_one_) return backtrack(text);
    const std::string& first = segments_.front();
    const std::string& last = segments_.back();
    if (text.size() < first.size() + last.size() || !same(text.data(), first) ||
        !same(text.data() + text.size() - last.size(), last)) {
        return false;
    }
    // The runs in between, each at its leftmost place after the one before.
    std::size_t at = first.size();
    const std::size_t end = text.size() - last.size();
    for (std::size_t i = 1; i + 1 < segments_.size(); ++i) {
        const std::string& segment = segments_[i];
        const auto found = text.substr(0, end).find(segment, at);
        if (found == std::string_view::npos) return false;
        at = found + segment.size();
    }
    return true;
}

// Example: "a?*c" on "abxc". 'a' and '?' take "ab", and the run is remembered at t = 2. 'c' misses
// 'x', so the run swallows one more character, and 'c' then matches at t = 3. Without a remembered
// run, the first mismatch is final.
bool Wildcard::backtrack(std::string_view text) const {
    // Greedy scan that remembers the last run wildcard and backtracks into it on a mismatch.
    const std::size_t n = kinds_.size();
    std::size_t p = 0, t = 0;
    std::size_t star = n, mark = 0;
    while (t < text.size()) {
        if (p < n && (kinds_[p] == Kind::AnyOne || (kinds_[p] == Kind::Literal && chars_[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < n && kinds_[p] == Kind::AnyRun) {
            star = p++;
            mark = t;
        } else if (star != n) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < n && kinds_[p] == Kind::AnyRun) ++p;
    return p == n;
}

// '\' makes the next character literal, so "a\*" matches only the two characters "a*". The pattern
// text itself is kept as written.
Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.pattern_ = std::string(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (++i == pattern.size()) return fail("invalid label pattern '{}': it ends with a backslash", pattern);
            glob.matcher_.add_literal(pattern[i]);
        } else if (c == '*') {
            glob.matcher_.add_any_run();
        } else if (c == '?') {
            glob.matcher_.add_any_one();
        } else {
            glob.matcher_.add_literal(c);
        }
    }
    return glob;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

enum class Part { Protocol, Hostname, Port, Pathname, Search, Hash };

constexpr std::array<std::string_view, 6> kPartNames = {"scheme", "host", "port", "path", "query", "fragment"};

// One part of the pattern, escapes still in place, into its matcher.
Result<Wildcard> compile_part(std::string_view full, std::string_view part, Part which) {
    const auto unsupported = [&](char c) {
        return fail("invalid URL pattern '{}': '{}' in its {} is not supported", full, c,
                    kPartNames[static_cast<std::size_t>(which)]);
    };
    Wildcard out;
    // The scheme and host are folded to ASCII lower case, escaped characters included. The other
    // parts keep their case.
    const bool fold = which == Part::Protocol || which == Part::Hostname;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        // An escaped character is always a literal, even one that is refused below, so "\?"
        // matches a question mark.
        if (c == '\\') {
            if (++i == part.size()) return fail("invalid URL pattern '{}': it ends with a backslash", full);
            out.add_literal(fold ? lower(part[i]) : part[i]);
            continue;
        }
        if (c == '*') {
            out.add_any_run();
            continue;
        }
        // Groups, regular expressions and modifiers.
        if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '?') return unsupported(c);
        // ':' before a name start would open a named group. Otherwise it stays a literal, as in
        // "/a:1".
        if (c == ':' && i + 1 < part.size() && name_start(part[i + 1])) return unsupported(c);
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return fail("invalid URL pattern '{}': it contains a blank or a control character", full);
        }
        if (which == Part::Protocol &&
            !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.')) {
            return unsupported(c);
        }
        // Runs were accepted above, so a port pattern such as "8*" passes.
        if (which == Part::Port && !(c >= '0' && c <= '9')) return unsupported(c);
        out.add_literal(fold ? lower(c) : c);
    }
    return out;
}

// Finds the first of `stops` outside a backslash escape.
std::size_t find_unescaped(std::string_view text, std::string_view stops, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (stops.find(text[i]) != std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

// A start at npos or at the end gives an empty view, and an end of npos takes the rest, so callers
// can pass unfound positions straight through.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
    if (from == std::string_view::npos || from >= text.size()) return {};
    return text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

Wildcard any() {
    Wildcard w;
    w.add_any_run();
    return w;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    UrlPattern pattern;
    pattern.text_ = std::string(text);
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return fail("invalid URL pattern '{}': it needs a scheme, \"://\" and a host", text);
    }
    const std::string_view rest = text.substr(scheme_end + 3);
    // If there is no unescaped '/', '?' or '#', the authority is the whole rest, and path, query
    // and fragment are all empty.
    const std::size_t authority_end = find_unescaped(rest, "/?#");
    const std::string_view authority = slice(rest, 0, authority_end);
    if (find_unescaped(authority, "@") != std::string_view::npos) {
        return fail("invalid URL pattern '{}': user names and passwords are not supported", text);
    }
    // The port follows the host's last colon; a bracketed IPv6 host keeps its own colons.
    std::size_t port_at = std::string_view::npos;
    // Example: "[::1]:8080" puts the port colon at 5. "[::1]x" is refused, and "[::1]" has no
    // port.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid URL pattern '{}': unclosed '[' in its host", text);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return fail("invalid URL pattern '{}': text after its host", text);
            port_at = close + 1;
        }
    } else {
        port_at = find_unescaped(authority, ":");
    }
    const std::string_view host = slice(authority, 0, port_at);
    if (host.empty()) return fail("invalid URL pattern '{}': it needs a host", text);

    // The query starts at the first '?' or '#' after the authority. A '#' there means there is no
    // query, and the path ends at the fragment.
    const std::size_t query_at = authority_end == std::string_view::npos ? std::string_view::npos
                                                                          : find_unescaped(rest, "?#", authority_end);
    const std::size_t hash_at = find_unescaped(rest, "#", authority_end == std::string_view::npos ? rest.size()
                                                                                                  : authority_end);
    const std::string_view path = slice(rest, authority_end, query_at);
    std::string_view query, hash;
    if (query_at != std::string_view::npos && rest[query_at] == '?') query = slice(rest, query_at + 1, hash_at);
    if (hash_at != std::string_view::npos) hash = slice(rest, hash_at + 1, std::string_view::npos);

    auto protocol = compile_part(text, text.substr(0, scheme_end), Part::Protocol);
    if (!protocol) return std::unexpected(protocol.error());
    auto hostname = compile_part(text, host, Part::Hostname);
    if (!hostname) return std::unexpected(hostname.error());
    // No port written: only the scheme's default port (which an address leaves out).
    auto port = port_at == std::string_view::npos ? Result<Wildcard>(Wildcard{})
                                                  : compile_part(text, slice(authority, port_at + 1, std::string_view::npos), Part::Port);
    if (!port) return std::unexpected(port.error());
    // An empty path or a lone "/" accepts every path, and an absent or empty query or fragment
    // accepts any. The port does not follow this rule.
    auto pathname = (path.empty() || path == "/") ? Result<Wildcard>(any()) : compile_part(text, path, Part::Pathname);
    if (!pathname) return std::unexpected(pathname.error());
    auto search = query.empty() ? Result<Wildcard>(any()) : compile_part(text, query, Part::Search);
    if (!search) return std::unexpected(search.error());
    auto fragment = hash.empty() ? Result<Wildcard>(any()) : compile_part(text, hash, Part::Hash);
    if (!fragment) return std::unexpected(fragment.error());

    pattern.protocol_ = std::move(*protocol);
    pattern.hostname_ = std::move(*hostname);
    pattern.port_ = std::move(*port);
    pattern.pathname_ = std::move(*pathname);
    pattern.search_ = std::move(*search);
    pattern.hash_ = std::move(*fragment);
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    // An address the reader could not take apart matches nothing.
    if (!url.parsed()) return false;
    // The host first: it tells most patterns apart.
    if (!hostname_.matches(url.host())) return false;
    if (!protocol_.matches(url.scheme())) return false;
    // The reader leaves the scheme's default port out, as the pattern does.
    std::string_view port_text;
    // With no port the text stays empty, which a pattern written without a port accepts.
    std::array<char, 8> buffer{};
    if (const auto port = url.port()) {
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *port).ptr;
        port_text = std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    }
    if (!port_.matches(port_text)) return false;
    if (!pathname_.matches(url.path())) return false;
    if (!search_.matches(url.query() ? std::string_view(*url.query()) : std::string_view())) return false;
    return hash_.matches(url.fragment() ? std::string_view(*url.fragment()) : std::string_view());
}

// Example: (true, "set_always_on_top") gives "allow-set-always-on-top".
std::string permission_identifier(bool allow, std::string_view command) {
    std::string out = allow ? "allow-" : "deny-";
    for (char c : command) out += c == '_' ? '-' : c;
    return out;
}

// Example: ("core:window", "close") gives "plugin:window|close", the form of the bridge's command
// keys. Other manifests are kept whole.
std::string command_key(std::string_view manifest, std::string_view command) {
    constexpr std::string_view kCore = "core:";
    if (manifest.starts_with(kCore)) manifest.remove_prefix(kCore.size());
    std::string out = "plugin:";
    out += manifest;
    out += '|';
    out += command;
    return out;
}

// A local grant takes only local call sites. A remote grant takes only non-local sites whose URL
// its pattern matches, so a remote grant without a pattern, or a site without a URL, is never
// admitted.
bool admits(const ResolvedCommand& entry, const CallSite& site) {
    // The labels first: they are the cheaper test.
    const bool label = std::any_of(entry.webviews.begin(), entry.webviews.end(),
                                   [&](const Glob& g) { return g.matches(site.webview_label); }) ||
                       std::any_of(entry.windows.begin(), entry.windows.end(),
                                   [&](const Glob& g) { return g.matches(site.window_label); });
    if (!label) return false;
    if (entry.context.kind == ExecutionContext::Kind::Local) return site.local;
    return !site.local && site.url != nullptr && entry.context.url && entry.context.url->matches(*site.url);
}

// Deny wins: one admitting deny grant refuses the call whatever the allow grants say. Otherwise
// the result points into the allowed map at each admitting grant, and those pointers hold only
// while the authority is unchanged. Unknown, denied and ungranted keys all get the same message.
Result<std::vector<const ResolvedCommand*>> Authority::check(std::string_view key, const CallSite& site) const {
    const auto refuse = [&] { return fail("Command {} not allowed by ACL", key); };
    if (const auto it = denied.find(key); it != denied.end()) {
        for (const auto& entry : it->second) {
            if (admits(entry, site)) return refuse();
        }
    }
    const auto it = allowed.find(key);
    if (it == allowed.end()) return refuse();
    std::vector<const ResolvedCommand*> selected;
    for (const auto& entry : it->second) {
        if (admits(entry, site)) {
            if (selected.empty()) selected.reserve(it->second.size());
            selected.push_back(&entry);
        }
    }
    if (selected.empty()) return refuse();
    return selected;
}

}  // namespace shell::acl
