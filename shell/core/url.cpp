// The WHATWG URL Standard's basic URL parser for an absolute address (no base address, no state
// override), and its serializer. The steps follow the standard's state machine closely, so that
// they can be checked against it one by one. The input is UTF-8; every set below percent-encodes
// all bytes outside printable ASCII, so working on bytes encodes exactly as working on code points.
// NUL is a C0 control like any other here: the text is a string_view, never a C string.
#include "shell/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

// at() returns a byte value from 0 to 255, so -1 can never be mistaken for a byte, including NUL.
constexpr int kEof = -1;

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF. Unlike g_utf8_validate_len it takes NUL, which the rules read as a C0 control.
bool is_utf8(std::string_view s) {
    // Lead bytes 0x80-0xC1 and 0xF5-0xFF fail at once. The length check comes before s[i + 1] is
    // read, so a truncated sequence at the end fails without reading past it. E0 80 80 fails
    // because its second byte is below 0xA0. ED A0 80 fails because its second byte is above 0x9F.
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The range of the second byte; the later ones are 0x80-0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        if (s.size() - i < length) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
// The result means something only for a hex digit, and every caller checks for one first.
int hex_value(int c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Every byte below 0x20 or above 0x7E is always encoded, including DEL and all non-ASCII bytes.
// SpecialQuery, Path and Userinfo each add characters to the set they call, so Userinfo covers all
// of Path and Path covers all of Query.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// Escapes use upper-case hex: a space in the Path set becomes "%20" and byte 0xC3 becomes "%C3".
// '%' is in no set, so escapes already in the input pass through unchanged.
void encode(std::string& out, char byte, EncodeSet set) {
    const auto c = static_cast<unsigned char>(byte);
    if (!in_set(c, set)) {
        out += byte;
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The special schemes are the five with a default port, plus file.
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

bool forbidden_host(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Domains also refuse every C0 control, '%' and DEL. Opaque hosts allow these and percent-encode
// them instead.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// Accepts exactly two bytes, a letter and then ':' or '|': "C:" or "c|".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The escape is matched without regard to case, so "%2E" is a single dot and "%2e%2E" is a double
// dot.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

// The result is never empty ("" gives [""]), so the callers' parts.back() always has an element.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Values past 2^32 only need to be known as too large; this keeps them from overflowing.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

// A "0x" or "0X" prefix means hex and any other leading '0' means octal. "0" alone is decimal
// zero, "09" fails as bad octal, and "0x" alone reads as 0 because no digits remain. The value is
// clamped after each digit, so value * 16 stays below 2^45.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool ok = radix == 16 ? is_hex(c) : radix == 10 ? is_digit(c) : (c >= '0' && c <= '7');
        if (!ok) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
        value = std::min(value, kNumberCap);
    }
    return value;
}

// One trailing empty label from a final dot is dropped. "a.1." ends in a number, "foo.0x1" does
// too (through ipv4_number), and "example.com" does not. "" and "." give false.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number must fit in the bytes left: four numbers leave 2^8 and one number leaves
    // 2^32. A clamped value of 2^40 therefore always fails here.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// compress holds the piece index just after a "::". Each "::" moves piece forward by one, so it
// always stands for at least one zero piece.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
    Ipv6 address{};
    std::size_t piece = 0, p = 0;
    std::optional<std::size_t> compress;
    const auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
    // A leading ':' is accepted only as the start of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits make a piece. A fifth hex digit is left at p, and the check
        // below then refuses it as an unexpected character.
        while (length < 4 && is_hex(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // An embedded IPv4 tail rewinds over the digits just read as hex. It needs two free
        // pieces, so it cannot start past piece 6.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> part;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    const auto digit = static_cast<unsigned>(at(p) - '0');
                    // A dotted part may be "0", but "01" fails, and each part is at most 255.
                    if (!part) {
                        part = digit;
                    } else if (*part == 0) {
                        return std::nullopt;
                    } else {
                        part = *part * 10 + digit;
                    }
                    if (*part > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        // A ':' after a piece must be followed by more input, so a trailing single colon such as
        // "1:" fails.
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // The pieces written after the "::" move to the end. For "1::2" the pieces before the move are
    // [1,0,2,0,0,0,0,0] with compress 2 and piece 3, and one swap gives [1,0,0,0,0,0,0,2].
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> compress;
    // best starts at 1, so only runs of two or more zeros qualify, and the strict > keeps the
    // first of two equal runs. [1,0,0,0,0,0,0,2] gives "1::2", [0,...,0,1] gives "::1", and a lone
    // zero piece stays "0".
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run > 0 ? run : 1;
    }
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        // At index 0 both colons are written. Elsewhere the previous piece has already written one
        // ':', so one more completes the "::".
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        // Each piece is written in lower-case hex without leading zeros, so 0x0DB8 becomes "db8".
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out;
}

// The host parser. `text` is the whole address, for the error messages.
Result<std::string> parse_host(std::string_view input, bool opaque, std::string_view text) {
    const auto refuse = [&](std::string_view why) { return fail("invalid address '{}': {}", text, why); };
    constexpr std::string_view kForbidden = "its host holds a character that a host may not";
    const auto beyond = [&] { return fail("cannot read the address '{}': its host needs IDNA processing", text); };
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return refuse("its IPv6 host has no closing bracket");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return refuse("its IPv6 host is malformed");
        // Not "[" + ...: on a one-character literal before a std::string, GCC 12 at -O3 warns of a
        // memcpy of over 2^63 bytes that may overlap (-Wrestrict), a size no path here can reach.
        return fmt::format("[{}]", serialize_ipv6(*address));
    }
    // Opaque hosts are neither percent-decoded nor lower-cased: "Foo%41" stays as written.
    if (opaque) {
        std::string out;
        for (char c : input) {
            if (forbidden_host(static_cast<unsigned char>(c))) return refuse(kForbidden);
            encode(out, c, EncodeSet::C0Control);
        }
        return out;
    }
    std::string domain;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Only a complete escape decodes: "%41" becomes 'A' (then 'a' below). "%4" or "%zz" stays
        // as typed, and its '%' is then refused as a forbidden domain character.
        if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
            domain += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            domain += input[i];
        }
    }
    // Domain to ASCII: without IDNA processing, only an ASCII domain with no label in Punycode
    // can be read, and for it the processing is lower-casing.
    for (char& c : domain) {
        // An escape such as "%C3" decodes to a byte of 0x80 or more and also ends here. The "xn--"
        // test below runs after lower-casing, so "XN--" is caught as well.
        if (static_cast<unsigned char>(c) >= 0x80) return beyond();
        c = lower(static_cast<unsigned char>(c));
    }
    for (std::string_view label : split_dots(domain)) {
        if (label.starts_with("xn--")) return beyond();
    }
    if (domain.empty()) return refuse("its host is empty");
    for (char c : domain) {
        if (forbidden_domain(static_cast<unsigned char>(c))) return refuse(kForbidden);
    }
    if (ends_in_number(domain)) {
        auto address = parse_ipv4(domain);
        if (!address) return refuse("its IPv4 host is malformed");
        return serialize_ipv4(*address);
    }
    return domain;
}

}  // namespace

// Keeps the text exactly as given, with no parsing or checks. Every other field stays at its
// default.
Url Url::verbatim(std::string_view text) {
    Url url;
    url.text_ = std::string(text);
    return url;
}

// The input is validated and cleaned, then fed byte by byte through the state machine below, which
// fills scheme, credentials, host, port, path, query and fragment. Those are then copied into the
// Url and serialized into text_.
Result<Url> Url::parse(std::string_view text) {
    const auto refuse = [&](std::string_view why) { return fail("invalid address '{}': {}", text, why); };
    // UTF-8 is checked on the whole original text, before any trimming.
    if (!is_utf8(text)) return refuse("it is not UTF-8");

    // Leading and trailing C0 controls and spaces go, then every tab and line break.
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    std::string in;
    for (char c : text.substr(begin, end - begin)) {
        if (c != '\t' && c != '\n' && c != '\r') in += c;
    }

    enum class State {
        SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority,
        Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
    };
    State state = State::SchemeStart;
    std::string scheme, username, password, buffer;
    std::optional<std::string> host, opaque_path, query, fragment;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    // at_sign_seen and password_token_seen last across several '@' signs, so later credential text
    // is appended to what was already read.
    bool special = false, at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    const auto n = static_cast<std::ptrdiff_t>(in.size());
    // Any index outside the input reads as kEof. A state that must handle the end of input again
    // steps p back by one.
    const auto at = [&](std::ptrdiff_t i) -> int { return i >= 0 && i < n ? static_cast<unsigned char>(in[i]) : kEof; };
    // In a file URL, a lone normalized drive letter such as "C:" is never removed, so ".." cannot
    // climb above the drive.
    const auto shorten_path = [&] {
        if (scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0]) && path[0][1] == ':') return;
        if (!path.empty()) path.pop_back();
    };

    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
            case State::SchemeStart:
                // A scheme must start with a letter, so "1http:" is refused.
                if (!is_alpha(c)) return refuse("it has no scheme");
                buffer += lower(c);
                state = State::Scheme;
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer += lower(c);
                } else if (c == ':') {
                    // The scheme is lower-cased as it is read, so "HTTP:" gives "http".
                    scheme = std::exchange(buffer, {});
                    special = is_special(scheme);
                    if (scheme == "file") {
                        state = State::File;
                    } else if (special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        // With no slash after the scheme, as in "mailto:x", the rest becomes an
                        // opaque path, and the path list stays unused.
                        opaque_path = "";
                        state = State::OpaquePath;
                    }
                } else {
                    return refuse("it has no scheme");
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                // "//" is skipped whole. Otherwise the current byte is read again, and the next
                // state skips any further mix of '/' and '\', so "http:/\\/h" reaches Authority at
                // 'h'.
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        // Only the first ':' across all the credential text starts the password.
                        // Later colons are kept and encoded as "%3A".
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        encode(password_token_seen ? password : username, b, EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return refuse("it has credentials but no host");
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Host:
                // Colons inside brackets belong to an IPv6 address, so only a ':' outside them
                // starts the port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return refuse("it has no host");
                    auto parsed = parse_host(buffer, !special, text);
                    if (!parsed) return std::unexpected(parsed.error());
                    host = std::move(*parsed);
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    --p;
                    if (special && buffer.empty()) return refuse("it has no host");
                    auto parsed = parse_host(buffer, !special, text);
                    if (!parsed) return std::unexpected(parsed.error());
                    host = std::move(*parsed);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Port:
                // The port collects digits only until a terminator ends it.
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t value = 0;
                        for (char d : buffer) {
                            value = value * 10 + static_cast<std::uint32_t>(d - '0');
                            // The check after each digit keeps the value below 655360, so it
                            // cannot overflow. "70000" fails on its fifth digit.
                            if (value > 65535) return refuse("its port is out of range");
                        }
                        if (default_port(scheme) == value) {
                            port.reset();
                        } else {
                            port = static_cast<std::uint16_t>(value);
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    // Any other byte, such as the 'a' in "h:8a", is refused.
                    return refuse("its port is not a number");
                }
                break;

            case State::File:
                // The host is set to "" at once and never cleared later, so a file URL is always
                // serialized with "//".
                host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            // The bytes up to the next slash, '?', '#' or end of input form the file host.
            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter stays in the buffer and begins the path.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        host = "";
                        state = State::PathStart;
                    } else {
                        auto parsed = parse_host(buffer, false, text);
                        if (!parsed) return std::unexpected(parsed.error());
                        // "localhost" as a file host becomes the empty host.
                        host = *parsed == "localhost" ? "" : std::move(*parsed);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            // Special schemes always go on to Path, and a leading slash or backslash is consumed.
            // Non-special schemes may go straight to the query or fragment, or end with no path at
            // all.
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    query = "";
                    state = State::Query;
                } else if (c == '#') {
                    fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path: {
                // A backslash separates segments only in special schemes.
                const bool slash = c == '/' || (special && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    if (is_double_dot(buffer)) {
                        shorten_path();
                        if (!slash) path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        // Only the first segment of a file path is normalized: "C|" becomes "C:".
                        if (scheme == "file" && path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                        path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    // Bytes are encoded as they are read, so the dot checks above see "%2e"
                    // exactly as typed.
                    encode(buffer, static_cast<char>(c), EncodeSet::Path);
                }
                break;
            }

            case State::OpaquePath:
                if (c == '?') {
                    query = "";
                    state = State::Query;
                } else if (c == '#') {
                    fragment = "";
                    state = State::Fragment;
                } else if (c == ' ') {
                    // Encoded before a query or fragment: without them it would end the path, where
                    // a second reading strips it.
                    *opaque_path += at(p + 1) == '?' || at(p + 1) == '#' ? "%20" : " ";
                } else if (c != kEof) {
                    // Other bytes of an opaque path are encoded only when they are controls or
                    // non-ASCII.
                    encode(*opaque_path, static_cast<char>(c), EncodeSet::C0Control);
                }
                break;

            case State::Query:
                if (c == '#' || c == kEof) {
                    // The query is encoded once it is complete. Special schemes also encode '\'',
                    // so "'" becomes "%27" in an http query.
                    for (char b : buffer) encode(*query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (c == '#') {
                        fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Fragment:
                // Each fragment byte is encoded as it is read, and '#' is kept as a literal byte.
                if (c != kEof) encode(*fragment, static_cast<char>(c), EncodeSet::Fragment);
                break;
        }
        // Stop only after the pass at kEof; the states above step p back when they must read the
        // end again.
        if (p >= n) break;
    }

    Url url;
    url.parsed_ = true;
    url.scheme_ = scheme;
    url.host_ = host.value_or("");
    url.port_ = port;
    if (opaque_path) {
        url.path_ = *opaque_path;
    } else {
        // Each segment gets a leading '/', so ["a", ""] gives "/a/".
        for (const auto& segment : path) url.path_.append("/").append(segment);
    }
    url.query_ = query;
    url.fragment_ = fragment;

    std::string& out = url.text_;
    out = scheme + ":";
    if (host) {
        out += "//";
        // Credentials appear only when either part is non-empty, and the ':' appears only when
        // there is a password.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out.append(":").append(password);
            out += '@';
        }
        out += *host;
        if (port) out += fmt::format(":{}", *port);
    }
    // Keeps a path that begins with an empty segment from reading as a host.
    if (!host && !opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
    out += url.path_;
    if (query) out.append("?").append(*query);
    if (fragment) out.append("#").append(*fragment);
    return url;
}

}  // namespace shell
