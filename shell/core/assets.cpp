/*
 * Serves the embedded web assets and prepares pages for the web view. Assets are stored
 * brotli-compressed: get decompresses its entry anew on each call, while iter exposes the
 * compressed bytes as stored. apply_page_policy replaces nonce placeholders in a page with fresh
 * random numbers. It then writes those nonces, and the script hashes, into the page's content
 * security policy, which parse_policy splits into directives and add_sources extends.
 */
#include "shell/assets.hpp"

#include <cerrno>
#include <cstring>

#include <brotli/decode.h>
#include <sys/random.h>

namespace shell {

// A missing key and an entry that fails to decompress both give nullopt.
std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    const auto* entry = assets_.find(key);
    if (entry == nullptr) return std::nullopt;
    return brotli_decompress(entry->value);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::iter() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(assets_.entries.size());
    for (const auto& e : assets_.entries) out.emplace_back(e.key, e.value);
    return out;
}

// The page's own hashes come first, then the hashes shared by all pages.
std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view key) const {
    std::vector<std::string_view> out;
    if (const auto* entry = page_hashes_.find(key)) out.assign(entry->value.begin(), entry->value.end());
    out.insert(out.end(), global_hashes_.begin(), global_hashes_.end());
    return out;
}

// Decodes in 16 KiB chunks, appending what each call produced. It loops only while the decoder
// reports its output chunk full.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    BrotliDecoderResult result;
    do {
        std::uint8_t chunk[16384];
        std::uint8_t* next_out = chunk;
        std::size_t avail_out = sizeof chunk;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // An error, input that ends before the stream does, or bytes after its end leave nothing.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

// getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop retries
// until all eight bytes are set.
Result<std::uint64_t> secure_random_u64() {
    std::uint64_t value = 0;
    auto* p = reinterpret_cast<std::uint8_t*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(p + got, sizeof value - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("the system's random source failed: {}", std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return value;
}

namespace {

struct Directive {
    std::string name;
    std::string sources;  // the text after the name, each source preceded by one blank
};

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Example: "default-src 'self';; img-src *" gives default-src with " 'self'" and img-src with "
// *". Empty parts between semicolons are skipped, and a name with nothing after it keeps empty
// sources.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> out;
    while (!policy.empty()) {
        const auto semi = policy.find(';');
        const std::string_view part = trim(policy.substr(0, semi));
        policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
        if (part.empty()) continue;
        const auto blank = part.find_first_of(" \t");
        Directive d{std::string(part.substr(0, blank)), {}};
        // Not " " + ...: on a one-character literal before a std::string, GCC 12 at -O3 warns of
        // a memcpy of over 2^63 bytes that may overlap (-Wrestrict), a size no path here can reach.
        if (blank != std::string_view::npos) d.sources = fmt::format(" {}", trim(part.substr(blank)));
        out.push_back(std::move(d));
    }
    return out;
}

Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
    for (auto& d : directives) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

// Example: with only "default-src 'self'", adding 'nonce-7' to "script-src" creates script-src "
// 'self' 'nonce-7'". The fallback's sources are copied so the new directive allows no less than
// before. An existing directive just gets the sources appended.
void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& sources) {
    if (sources.empty()) return;
    Directive* d = find_directive(directives, name);
    if (d == nullptr) {
        // Without default-src the kind was unrestricted; a directive of nonces alone would narrow it.
        const Directive* fallback = find_directive(directives, "default-src");
        if (fallback == nullptr) return;
        directives.push_back(Directive{std::string(name), fallback->sources});
        d = &directives.back();
    }
    for (const auto& s : sources) d->sources += " " + s;
}

}  // namespace

// Each placeholder, earliest first, is replaced by the decimal form of a new random number, so two
// occurrences get two different nonces. A matching 'nonce-N' source is kept for style-src or
// script-src. A failing random source fails the whole page.
Result<ServedPage> apply_page_policy(std::vector<std::uint8_t> body, std::string_view policy, HashList hashes,
                                     const std::function<Result<std::uint64_t>()>& random) {
    std::vector<std::string> style_nonces, script_nonces;
    std::vector<std::uint8_t> out;
    out.reserve(body.size());
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto style_at = text.find(kStyleNoncePlaceholder, pos);
        const auto script_at = text.find(kScriptNoncePlaceholder, pos);
        const auto at = std::min(style_at, script_at);
        if (at == std::string_view::npos) break;
        const bool style = at == style_at;
        const auto number = random();
        if (!number) return std::unexpected(number.error());
        const std::string nonce = std::to_string(*number);
        out.insert(out.end(), body.begin() + pos, body.begin() + at);
        out.insert(out.end(), nonce.begin(), nonce.end());
        (style ? style_nonces : script_nonces).push_back("'nonce-" + nonce + "'");
        pos = at + (style ? kStyleNoncePlaceholder : kScriptNoncePlaceholder).size();
    }
    out.insert(out.end(), body.begin() + pos, body.end());

    ServedPage page{std::move(out), {}};
    // Without a policy, the page goes out with its nonces in place and an empty policy.
    if (policy.empty()) return page;
    auto directives = parse_policy(policy);
    add_sources(directives, "style-src", style_nonces);
    add_sources(directives, "script-src", script_nonces);
    // The hashes are script sources, so they join script-src.
    add_sources(directives, "script-src", std::vector<std::string>(hashes.begin(), hashes.end()));
    for (const auto& d : directives) {
        if (!page.policy.empty()) page.policy += "; ";
        page.policy += d.name + d.sources;
    }
    return page;
}

}  // namespace shell
