/*
 * Builds and queries a hash-and-displace perfect-hash layout for a fixed set of distinct string
 * keys. Each key's siphash13 value under a table key splits into a bucket selector g and two
 * values f1 and f2. Buckets are placed largest first by searching for a displacement pair that
 * puts all their keys in free slots. generate tries a fixed sequence of table keys until one
 * works, so equal inputs give equal layouts, and slot recomputes a position from the stored table
 * key and displacements.
 */
#include "shell/phf.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "shell/siphash.hpp"

namespace shell::phf {

namespace {

// Keys per displacement pair on average: small buckets are quick to place.
constexpr std::size_t kBucketSize = 5;
constexpr int kMaxAttempts = 64;

// splitmix64: a fixed sequence of candidate table keys, so that builds are reproducible.
std::uint64_t next_key(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Fails as soon as one bucket has no pair below n that fits, letting generate try the next table
// key.
std::optional<Layout> try_key(std::uint64_t table_key, std::span<const std::string> keys) {
    const std::size_t n = keys.size();
    // Ceiling division: 12 keys give (12+4)/5 = 3 buckets.
    const std::size_t bucket_count = (n + kBucketSize - 1) / kBucketSize;
    std::vector<Hashes> hashes;
    hashes.reserve(n);
    for (const auto& k : keys) hashes.push_back(hash(table_key, k));

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> by_size(bucket_count);
    std::iota(by_size.begin(), by_size.end(), 0);
    // Largest bucket first, equal ones in order: what std::stable_sort gives, which clang 19 cannot
    // take warning-free from GCC 12's library (its own use of the deprecated get_temporary_buffer).
    std::sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() != buckets[b].size() ? buckets[a].size() > buckets[b].size() : a < b;
    });

    // order maps each slot to its key's index, and disps gets one pair per bucket, with empty
    // buckets keeping the default.
    Layout layout{table_key, std::vector<Displacement>(bucket_count), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    // Slots of the bucket being tried, marked with the try's number so they need no clearing.
    std::vector<std::uint64_t> trial(n, 0);
    std::uint64_t try_no = 0;
    std::vector<std::size_t> slots;
    for (std::size_t b : by_size) {
        const auto& bucket = buckets[b];
        if (bucket.empty()) continue;
        bool placed = false;
        // Pairs are tried in order, at most n*n per bucket, and the first that fits wins.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++try_no;
                slots.clear();
                bool fits = true;
                for (std::size_t i : bucket) {
                    const std::size_t s = displace(hashes[i].f1, hashes[i].f2, d1, d2) % n;
                    // The trial mark also catches two keys of this bucket landing on the same
                    // slot.
                    if (taken[s] || trial[s] == try_no) {
                        fits = false;
                        break;
                    }
                    trial[s] = try_no;
                    slots.push_back(s);
                }
                if (!fits) continue;
                // slots[j] was pushed for bucket[j], so each slot records its own key.
                for (std::size_t j = 0; j < bucket.size(); ++j) {
                    taken[slots[j]] = true;
                    layout.order[slots[j]] = bucket[j];
                }
                layout.disps[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return layout;
}

}  // namespace

// g comes from the top 22 bits, and f1 and f2 from the next two 21-bit fields.
Hashes hash(std::uint64_t table_key, std::string_view key) {
    const std::uint64_t h = siphash13(SipKey{table_key, 0}, key);
    return Hashes{
        .g = static_cast<std::uint32_t>(h >> 42),
        .f1 = static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
        .f2 = static_cast<std::uint32_t>(h & 0x1fffff),
    };
}

// Any string gets a slot, member or not, and an empty table gives nullopt.
std::optional<std::size_t> slot(std::uint64_t table_key, std::span<const Displacement> disps, std::size_t len,
                                std::string_view key) {
    if (len == 0 || disps.empty()) return std::nullopt;
    const Hashes h = hash(table_key, key);
    const Displacement& d = disps[h.g % disps.size()];
    return displace(h.f1, h.f2, d.d1, d.d2) % len;
}

// Duplicates are rejected up front, as equal keys hash alike and no layout could separate them.
Result<Layout> generate(std::span<const std::string> keys) {
    std::unordered_set<std::string_view> seen;
    for (const auto& k : keys) {
        if (!seen.insert(k).second) return fail("the key '{}' occurs twice", k);
    }
    if (keys.empty()) return Layout{};
    std::uint64_t state = 0x5661'6e74'6f72'6f31ull;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (auto layout = try_key(next_key(state), keys)) return std::move(*layout);
    }
    return fail("no perfect-hash layout found for {} keys", keys.size());
}

}  // namespace shell::phf
