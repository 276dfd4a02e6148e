#pragma once
// The embedded assets: the provider over the tables the build step writes, and the policy that
// goes with a page served from the application's own scheme.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "shell/phf.hpp"

namespace shell {

// The application's own origin: vantoro://localhost/<asset key without its slash>.
inline constexpr std::string_view kAppScheme = "vantoro";
inline constexpr std::string_view kAppHost = "localhost";

// Tokens the build step writes into a page's nonce attributes; each is replaced by a fresh nonce
// whenever the page is served.
inline constexpr std::string_view kStyleNoncePlaceholder = "vantoro-style-nonce";
inline constexpr std::string_view kScriptNoncePlaceholder = "vantoro-script-nonce";

using AssetBytes = std::span<const std::uint8_t>;
using HashList = std::span<const std::string_view>;

// The provider over the build step's constant tables. Asset bytes are stored Brotli-compressed.
class EmbeddedAssets final : public AssetProvider {
public:
    EmbeddedAssets(phf::Map<AssetBytes> assets, HashList global_hashes, phf::Map<HashList> page_hashes)
        : assets_(assets), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

    void setup(AppHandle&) override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const override;
    std::vector<std::string_view> csp_hashes(std::string_view key) const override;

private:
    phf::Map<AssetBytes> assets_;
    HashList global_hashes_;
    phf::Map<HashList> page_hashes_;
};

// Decodes Brotli data into a fresh buffer; nothing when the bytes are not a complete stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

// A random unsigned 64-bit number from the system's secure random source.
Result<std::uint64_t> secure_random_u64();

struct ServedPage {
    std::vector<std::uint8_t> body;
    std::string policy;  // the Content-Security-Policy header's value
};

// Replaces every nonce placeholder in `body` with the decimal text of a fresh number from `random`
// and adds the matching 'nonce-…' source to style-src or script-src, then adds `hashes` to
// script-src. A directive that the policy lacks is created from default-src's sources, so that
// the nonce narrows nothing the policy allowed.
Result<ServedPage> apply_page_policy(std::vector<std::uint8_t> body, std::string_view policy, HashList hashes,
                                     const std::function<Result<std::uint64_t>()>& random);

}  // namespace shell
