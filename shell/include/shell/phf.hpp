#pragma once
// Perfect-hash tables fixed at build time ("hash, displace"): a key's SipHash-1-3 hash picks one
// displacement pair, and the pair and the hash pick the one slot the key can be in. A lookup
// costs one hash and one comparison.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace shell::phf {

struct Displacement {
    std::uint32_t d1 = 0, d2 = 0;
    bool operator==(const Displacement&) const = default;
};

// The three parts of a key's hash: which displacement pair, and two factors for the slot.
struct Hashes {
    std::uint32_t g = 0, f1 = 0, f2 = 0;
};

Hashes hash(std::uint64_t table_key, std::string_view key);

constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
    return d2 + f1 * d1 + f2;  // wraps modulo 2^32 by design
}

// The one slot that `key` can occupy in a table of `len` entries; nothing for an empty table.
std::optional<std::size_t> slot(std::uint64_t table_key, std::span<const Displacement> disps, std::size_t len,
                                std::string_view key);

template <class V>
struct Entry {
    std::string_view key;
    V value;
};

// A table in constant data, as the build step writes it.
template <class V>
struct Map {
    std::uint64_t key = 0;
    std::span<const Displacement> disps;
    std::span<const Entry<V>> entries;

    // Exact, case-sensitive match of the key's bytes.
    const Entry<V>* find(std::string_view k) const {
        const auto at = slot(key, disps, entries.size(), k);
        if (!at) return nullptr;
        const Entry<V>& e = entries[*at];
        return e.key == k ? &e : nullptr;
    }
};

// A table computed for a set of keys: entry slot i holds keys[order[i]].
struct Layout {
    std::uint64_t key = 0;
    std::vector<Displacement> disps;
    std::vector<std::size_t> order;
};

// Computes a table for distinct keys. Deterministic: the same keys give the same layout. Fails for
// a repeated key.
Result<Layout> generate(std::span<const std::string> keys);

}  // namespace shell::phf
