/*
 * Computes SipHash over a byte span, keyed by the two words k0 and k1. The two exported functions
 * choose the 1-3 and 2-4 variants through the template's C and D parameters.
 */
#include "shell/siphash.hpp"

#include <bit>

namespace shell {

namespace {

// Builds the word little-endian whatever the host byte order is. n is at most 8, and n = 0 returns
// 0 without reading anything.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

template <int C, int D>
std::uint64_t siphash(SipKey key, std::span<const std::uint8_t> bytes) {
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    };
    const auto compress = [&](std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < C; ++i) round();
        v0 ^= m;
    };
    // whole is the size rounded down to a multiple of 8. The trailing 0-7 bytes go into the final
    // word, with the input length modulo 256 in its top byte. For 11 bytes, one full word is
    // compressed, then (11 << 56) | the last three bytes. For empty input the final word is 0.
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) compress(load_le(bytes.data() + i, 8));
    compress((std::uint64_t{bytes.size()} << 56) | load_le(bytes.data() + whole, bytes.size() - whole));
    // The low byte of v2 is flipped before the D finalization rounds, and the result folds all
    // four state words together.
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

std::uint64_t siphash13(SipKey key, std::span<const std::uint8_t> bytes) { return siphash<1, 3>(key, bytes); }
std::uint64_t siphash24(SipKey key, std::span<const std::uint8_t> bytes) { return siphash<2, 4>(key, bytes); }

}  // namespace shell
