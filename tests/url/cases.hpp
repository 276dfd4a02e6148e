#pragma once
// Addresses and how the WHATWG URL rules read them: the reader's unit test checks its own reading
// against this table, and the engine test checks that the web engine reads them the same way.
#include <optional>
#include <string_view>

namespace url_cases {

// A row with a NUL in it needs the sv suffix: a plain literal would end at the NUL.
using namespace std::string_view_literals;

enum class Verdict {
    Read,     // read; `href` is the serialization
    Invalid,  // the rules refuse it (the engine throws)
    Beyond,   // the host needs IDNA processing: the engine reads it, this reader does not
};

struct Case {
    std::string_view input;
    Verdict verdict;
    std::string_view href = {};
    // Checked when given.
    std::optional<std::string_view> host = std::nullopt;
    std::optional<int> port = std::nullopt;  // -1: none
};

constexpr auto R = Verdict::Read;
constexpr auto X = Verdict::Invalid;
constexpr auto B = Verdict::Beyond;

inline constexpr Case kCases[] = {
    // Ports: kept as given, 0 included; the scheme's default one is left out.
    {"https://www.daviruz.com:0/", R, "https://www.daviruz.com:0/", "www.daviruz.com", 0},
    {"https://www.daviruz.com:443/", R, "https://www.daviruz.com/", "www.daviruz.com", -1},
    {"https://www.daviruz.com:00443/x", R, "https://www.daviruz.com/x", {}, -1},
    {"https://www.daviruz.com:80/", R, "https://www.daviruz.com:80/", {}, 80},
    {"http://www.daviruz.com:80/", R, "http://www.daviruz.com/", {}, -1},
    {"wss://www.daviruz.com:443/", R, "wss://www.daviruz.com/", {}, -1},
    {"https://www.daviruz.com:65535/", R, "https://www.daviruz.com:65535/", {}, 65535},
    {"https://www.daviruz.com:/", R, "https://www.daviruz.com/", {}, -1},
    {"https://www.daviruz.com:443", R, "https://www.daviruz.com/", {}, -1},
    {"https://www.daviruz.com:65536/", X},
    {"https://www.daviruz.com:44x/", X},
    {"https://www.daviruz.com:-1/", X},
    // A backslash is a slash in a special address: it ends the host.
    {"https://evil.test\\@www.daviruz.com/", R, "https://evil.test/@www.daviruz.com/", "evil.test", -1},
    {"https://www.daviruz.com\\@evil.test/", R, "https://www.daviruz.com/@evil.test/", "www.daviruz.com"},
    {"https:\\\\www.daviruz.com\\a\\b", R, "https://www.daviruz.com/a/b", "www.daviruz.com"},
    {"https://www.daviruz.com/\\x", R, "https://www.daviruz.com//x"},
    {"vantoro://localhost/a\\b", R, "vantoro://localhost/a\\b", "localhost"},
    // Credentials are not the host.
    {"https://www.daviruz.com@evil.test/", R, "https://www.daviruz.com@evil.test/", "evil.test"},
    {"https://user:pa:ss@www.daviruz.com/", R, "https://user:pa%3Ass@www.daviruz.com/", "www.daviruz.com"},
    {"https://a@b@www.daviruz.com/", R, "https://a%40b@www.daviruz.com/", "www.daviruz.com"},
    {"https://@www.daviruz.com/", R, "https://www.daviruz.com/", "www.daviruz.com"},
    {"https://user@/", X},
    // Case, slashes, blanks and controls.
    {"HTTPS://WWW.DAVIRUZ.COM/", R, "https://www.daviruz.com/", "www.daviruz.com"},
    {"https://www.daviruz.com", R, "https://www.daviruz.com/"},
    {"https:www.daviruz.com", R, "https://www.daviruz.com/", "www.daviruz.com"},
    {"https:///www.daviruz.com/", R, "https://www.daviruz.com/", "www.daviruz.com"},
    {"  https://www.daviruz.com/a\tb\nc\r  ", R, "https://www.daviruz.com/abc"},
    {"https://www.daviruz.com./", R, "https://www.daviruz.com./", "www.daviruz.com."},
    {"https://%77ww.daviruz.com/", R, "https://www.daviruz.com/", "www.daviruz.com"},
    {"https://www.dav iruz.com/", X},
    {"https://www.daviruz.com%2F/", X},
    {"https://ex%00ample/", X},
    {"https://exa%mple/", X},
    {"https://exa<mple/", X},
    {"https:///", X},
    {"https://", X},
    // NUL is a C0 control: stripped at either end, percent-encoded in the path, query, fragment,
    // opaque path and credentials, and a code point that no host, scheme or port may hold.
    {"https://www.daviruz.com/a\0b"sv, R, "https://www.daviruz.com/a%00b", "www.daviruz.com"},
    {"https://www.daviruz.com/?\0y"sv, R, "https://www.daviruz.com/?%00y"},
    {"https://www.daviruz.com/#\0f"sv, R, "https://www.daviruz.com/#%00f"},
    {"vantoro://localhost/?\0x#\0y"sv, R, "vantoro://localhost/?%00x#%00y"},
    {"data:a\0b"sv, R, "data:a%00b"},
    {"https://u\0:p\0@www.daviruz.com/"sv, R, "https://u%00:p%00@www.daviruz.com/", "www.daviruz.com"},
    {"\0\x01 \0https://www.daviruz.com/x\x1F\0 \0"sv, R, "https://www.daviruz.com/x", "www.daviruz.com"},
    {" \0https://www.daviruz.com/a\t\0\nb \0"sv, R, "https://www.daviruz.com/a%00b"},
    {"https://www.daviruz.com\0.evil.test/"sv, X},
    {"https://www.daviruz.com\0/"sv, X},
    {"foo://a\0b/"sv, X},
    {"file://h\0/x"sv, X},
    {"https://[::1\0]/"sv, X},
    {"https://www.daviruz.com:4\0/"sv, X},
    {"ht\0tps://www.daviruz.com/"sv, X},
    {"\0"sv, X},
    // A bare "%" stays as it stands; what the sets name is percent-encoded.
    {"https://www.daviruz.com/?q=100%", R, "https://www.daviruz.com/?q=100%", "www.daviruz.com", -1},
    {"https://www.daviruz.com/100%/?q=%zz#%", R, "https://www.daviruz.com/100%/?q=%zz#%"},
    {"https://www.daviruz.com/a b/\xC3\xA9?x y=\xC3\xA9#f g`", R,
     "https://www.daviruz.com/a%20b/%C3%A9?x%20y=%C3%A9#f%20g%60"},
    {"https://www.daviruz.com/?a'b\"<>", R, "https://www.daviruz.com/?a%27b%22%3C%3E"},
    {"vantoro://localhost/a'b?c'd", R, "vantoro://localhost/a'b?c'd"},
    {"https://www.daviruz.com/{}|`", R, "https://www.daviruz.com/%7B%7D|%60"},
    {"https://www.daviruz.com/a^b", R, "https://www.daviruz.com/a%5Eb"},
    {"https://www.daviruz.com/#a#b", R, "https://www.daviruz.com/#a#b"},
    // Dot segments.
    {"https://www.daviruz.com/a/./b/../c", R, "https://www.daviruz.com/a/c"},
    {"https://www.daviruz.com/a/%2e%2E/b", R, "https://www.daviruz.com/b"},
    {"https://www.daviruz.com/a/..", R, "https://www.daviruz.com/"},
    {"https://www.daviruz.com/a/.", R, "https://www.daviruz.com/a/"},
    {"https://www.daviruz.com/../../x", R, "https://www.daviruz.com/x"},
    // IP addresses.
    {"https://[::1]:8443/x", R, "https://[::1]:8443/x", "[::1]", 8443},
    {"https://[0:0:0:0:0:0:0:1]/", R, "https://[::1]/", "[::1]"},
    {"https://[::ffff:192.168.0.1]/", R, "https://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]"},
    {"https://[1:0:0:2:0:0:0:3]/", R, "https://[1:0:0:2::3]/"},
    {"https://[1:0:0:2:3:4:5:6]/", R, "https://[1::2:3:4:5:6]/"},
    {"https://[1:2:3:4:5:6:7:8]/", R, "https://[1:2:3:4:5:6:7:8]/"},
    {"http://[::1]:80/", R, "http://[::1]/", "[::1]", -1},
    {"https://[::1/", X},
    {"https://[1::2::3]/", X},
    {"https://[1:2:3:4:5:6:7:8:9]/", X},
    {"https://[::1.2.3]/", X},
    {"https://[::01.2.3.4]/", X},
    {"https://[12345::]/", X},
    {"https://0x7f.1/", R, "https://127.0.0.1/", "127.0.0.1"},
    {"https://127.1/", R, "https://127.0.0.1/", "127.0.0.1"},
    {"https://2130706433/", R, "https://127.0.0.1/", "127.0.0.1"},
    {"https://0177.0.0.1./", R, "https://127.0.0.1/", "127.0.0.1"},
    {"https://0x/", R, "https://0.0.0.0/", "0.0.0.0"},
    {"https://256.0.0.1/", X},
    {"https://1.2.3.4.5/", X},
    {"https://1.2.3.09/", X},
    {"https://4294967296/", X},
    {"https://www.daviruz.com.1/", X},
    {"https://1.www.daviruz.com/", R, "https://1.www.daviruz.com/", "1.www.daviruz.com"},
    // Hosts that only IDNA processing reads.
    {"https://b\xC3\xBC" "cher.example/", B},
    {"https://xn--bcher-kva.example/", B},
    {"https://www.XN--bcher-kva.example/", B},
    {"https://b%C3%BCcher.example/", B},
    // Other schemes.
    {"about:blank", R, "about:blank", "", -1},
    {"data:text/plain,a b", R, "data:text/plain,a b"},
    {"data:a  ?x", R, "data:a %20?x"},
    {"data:a #x", R, "data:a%20#x"},
    {"javascript:void(0)", R, "javascript:void(0)"},
    {"mailto:Someone@Example.com", R, "mailto:Someone@Example.com", ""},
    {"vantoro://localhost/index.html", R, "vantoro://localhost/index.html", "localhost", -1},
    {"vantoro://LOCALHOST/", R, "vantoro://LOCALHOST/", "LOCALHOST"},
    {"foo://ex%41mple:0/", R, "foo://ex%41mple:0/", "ex%41mple", 0},
    {"foo://", R, "foo://", ""},
    {"foo:///x", R, "foo:///x", ""},
    {"foo:/.//x", R, "foo:/.//x", ""},
    {"foo://a b/", X},
    {"file:///tmp/a%20b.html", R, "file:///tmp/a%20b.html", ""},
    {"file:///C|/x", R, "file:///C:/x"},
    {"file://localhost/etc", R, "file:///etc", ""},
    {"file://Host/x", R, "file://host/x", "host"},
    {"file:/x", R, "file:///x"},
    {"file:x", R, "file:///x"},
    {"file:///C:/../x", R, "file:///C:/x"},
    // No scheme.
    {"not an address", X},
    {"", X},
    {"1http://x/", X},
    {"//www.daviruz.com/", X},
};

}  // namespace url_cases
