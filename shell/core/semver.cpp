/*
 * Parses, prints and orders version strings of the form major.minor.patch, with an optional '-'
 * pre-release part and an optional '+' build part. parse takes the build part off first, then the
 * pre-release part, then checks the three numeric core fields. Each failure becomes an error that
 * quotes the whole input text. str writes the parts back in the same order. precedence compares
 * the core numbers and then the pre-release identifiers, and never looks at the build part.
 */
#include "shell/semver.hpp"

#include <cctype>
#include <charconv>
#include <algorithm>
#include <tuple>
#include <vector>

namespace shell {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching std::isalnum as negative values.
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }
// An empty string is not all digits, so an empty core field such as the middle of "1..2" fails as
// "not a number".
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" is accepted but "01" is not. A value past 2^64-1, such as "18446744073709551616", makes
// from_chars report out of range and gives the "too large" error.
Result<std::uint64_t> numeric(std::string_view part, std::string_view what, std::string_view text) {
    if (!all_digits(part)) return fail("invalid version '{}': {} is not a number", text, what);
    if (part.size() > 1 && part[0] == '0') return fail("invalid version '{}': {} has a leading zero", text, what);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || ptr != part.data() + part.size()) {
        return fail("invalid version '{}': {} is too large", text, what);
    }
    return value;
}

// The result always holds at least one element: "" gives [""] and "a." gives ["a", ""], so callers
// see empty identifiers and can reject them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// The leading-zero rule applies only to identifiers made entirely of digits, so "01" fails under
// numeric_rule while "0a" passes. Build identifiers are checked without this rule.
Result<void> identifiers(std::string_view s, bool numeric_rule, std::string_view what, std::string_view text) {
    for (auto id : split_dots(s)) {
        if (id.empty()) return fail("invalid version '{}': empty {} identifier", text, what);
        if (!std::all_of(id.begin(), id.end(), is_ident_char)) {
            return fail("invalid version '{}': invalid character in {} identifier '{}'", text, what, id);
        }
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return fail("invalid version '{}': {} identifier '{}' has a leading zero", text, what, id);
        }
    }
    return {};
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    std::string_view rest = text;
    SemVer v;
    // The build part is cut at the first '+' before any '-' is looked for, so "1.0.0+a-b" has
    // build "a-b" and no pre-release. The pre-release part starts at the first remaining '-' and
    // may itself contain more dashes.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (auto ok = identifiers(v.build, false, "build", text); !ok) return std::unexpected(ok.error());
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(rest.substr(dash + 1));
        if (auto ok = identifiers(v.pre, true, "pre-release", text); !ok) return std::unexpected(ok.error());
        rest = rest.substr(0, dash);
    }
    const auto core = split_dots(rest);
    if (core.size() != 3) return fail("invalid version '{}': expected major.minor.patch", text);
    auto major = numeric(core[0], "the major version", text);
    if (!major) return std::unexpected(major.error());
    auto minor = numeric(core[1], "the minor version", text);
    if (!minor) return std::unexpected(minor.error());
    auto patch = numeric(core[2], "the patch version", text);
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// An empty pre or build field means that part is absent, so it is written without its '-' or '+'.
std::string SemVer::str() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

// The build part is ignored, so "1.0.0+a" and "1.0.0+b" compare equal.
std::strong_ordering SemVer::precedence(const SemVer& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // A version without a pre-release ranks above one with a pre-release. For "1.0.0-rc" against
    // "1.0.0", false <=> true gives less.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    const auto a = split_dots(pre), b = split_dots(o.pre);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool an = all_digits(a[i]), bn = all_digits(b[i]);
        if (an && bn) {
            // Digit-only identifiers compare first by length and then by text. Because parse
            // forbids leading zeros, this equals a numeric comparison: "9" < "10".
            if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
            if (auto c = a[i] <=> b[i]; c != 0) return c;
        } else if (an != bn) {
            // A digit-only identifier ranks below an alphanumeric one, so "alpha.1" <
            // "alpha.beta".
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i] <=> b[i]; c != 0) {
            return c;
        }
    }
    // When every shared identifier is equal, the longer list ranks higher: "alpha" < "alpha.1".
    return a.size() <=> b.size();
}

}  // namespace shell
