// The address reader on arbitrary bytes: it never crashes, and an address it reads serializes to
// a text that reads back as the same address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = shell::Url::parse(text);
    if (!url) return 0;
    const auto again = shell::Url::parse(url->str());
    if (!again || *again != *url || again->host() != url->host() || again->port() != url->port() ||
        again->path() != url->path()) {
        __builtin_trap();
    }
    return 0;
}
