#pragma once
// SipHash, the keyed hash of short inputs: SipHash-1-3 spreads the keys of the embedded tables;
// SipHash-2-4 is the same function with more rounds, kept for its published test vectors.
#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

struct SipKey {
    std::uint64_t k0 = 0, k1 = 0;  // the 16 key bytes, read as two little-endian words
};

std::uint64_t siphash13(SipKey key, std::span<const std::uint8_t> bytes);
std::uint64_t siphash24(SipKey key, std::span<const std::uint8_t> bytes);

inline std::uint64_t siphash13(SipKey key, std::string_view text) {
    return siphash13(key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace shell
