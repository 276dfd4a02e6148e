// The address reader on arbitrary bytes: it never crashes, and an address it reads serializes to
// a text of printable ASCII (NUL and every other control encoded or refused) that reads back as
// the same address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = shell::Url::parse(text);
    if (!url) return 0;
    for (char c : url->str()) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) __builtin_trap();
    }
    const auto again = shell::Url::parse(url->str());
    if (!again || *again != *url || again->host() != url->host() || again->port() != url->port() ||
        again->path() != url->path()) {
        __builtin_trap();
    }
    return 0;
}
