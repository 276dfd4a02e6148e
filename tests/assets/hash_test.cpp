// SipHash against its vectors, and perfect-hash tables computed for many keys.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <set>

#include "shell/phf.hpp"
#include "shell/siphash.hpp"

namespace {

// Key that the expected values of both SipHash tests below were computed with.
const shell::SipKey kVectorKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

// Builds a message of n bytes counting up from zero, so message(3) is {0, 1, 2}; both tables index
// their expected hashes by this length.
std::vector<std::uint8_t> message(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    std::iota(m.begin(), m.end(), std::uint8_t{0});
    return m;
}

// Lengths 0 to 7 leave a partial final 8-byte block, 8 fills exactly one block, and 15 fills one
// block and leaves seven bytes over.
TEST(SipHash, TwoFourMatchesThePublishedVectors) {
    const std::pair<std::size_t, std::uint64_t> published[] = {
        {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull}, {2, 0x0d6c8009d9a94f5aull},
        {3, 0x85676696d7fb7e2dull}, {4, 0xcf2794e0277187b7ull}, {5, 0x18765564cd99a68dull},
        {6, 0xcbc9466e58fee3ceull}, {7, 0xab0200f58b01d137ull}, {8, 0x93f5f5799a932462ull},
        {15, 0xa129ca6149be45e5ull},
    };
    for (const auto& [n, expected] : published) {
        EXPECT_EQ(shell::siphash24(kVectorKey, message(n)), expected) << "length " << n;
    }
}

TEST(SipHash, OneThreeMatchesTheReferenceComputation) {
    const std::uint64_t expected[] = {
#include "siphash13_vectors.inc"
    };
    // Entry n of the included table is the expected hash of message(n), so the table's size sets
    // how many lengths are checked.
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        EXPECT_EQ(shell::siphash13(kVectorKey, message(n)), expected[n]) << "length " << n;
    }
}

TEST(SipHash, StringAndByteFormsAgree) {
    const std::string text = "/index.html";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The string and byte-vector overloads must give the same value for the same bytes.
    EXPECT_EQ(shell::siphash13({1, 2}, text), shell::siphash13({1, 2}, bytes));
    // Changing only the second half of the key must change the hash.
    EXPECT_NE(shell::siphash13({1, 2}, text), shell::siphash13({1, 3}, text));
}

// Returns n generated paths plus three fixed ones, n + 3 keys in all; the last two differ only in
// letter case, and each must still be found with its own value.
std::vector<std::string> many_keys(std::size_t n) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
    keys.push_back("/");
    keys.push_back("/index.html");
    keys.push_back("/INDEX.HTML");
    return keys;
}

// Pairs a generated layout with its entries, stored in layout.order so that slot s holds
// keys[order[s]] with that index as its value.
struct Built {
    shell::phf::Layout layout;
    std::vector<shell::phf::Entry<int>> entries;
    shell::phf::Map<int> map() const { return {layout.key, layout.disps, entries}; }
};

Built build(const std::vector<std::string>& keys) {
    auto layout = shell::phf::generate(keys);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(layout) << layout.error().message;
    Built b{std::move(*layout), {}};
    // A lookup that returns value i therefore shows that key i reached its own entry, not merely
    // some entry.
    for (std::size_t i : b.layout.order) b.entries.push_back({keys[i], static_cast<int>(i)});
    return b;
}

TEST(PerfectHash, FindsEveryKeyOfLargeTables) {
    for (std::size_t n : {1u, 2u, 7u, 100u, 2000u}) {
        const auto keys = many_keys(n);
        const Built b = build(keys);
        // One slot per key: for n = 2000 that is 2003 slots.
        ASSERT_EQ(b.layout.order.size(), keys.size());
        // Every slot holds a different key.
        EXPECT_EQ(std::set<std::size_t>(b.layout.order.begin(), b.layout.order.end()).size(), keys.size());
        const auto map = b.map();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto* e = map.find(keys[i]);
            ASSERT_NE(e, nullptr) << keys[i];
            EXPECT_EQ(e->value, static_cast<int>(i));
        }
    }
}

TEST(PerfectHash, RejectsNearMisses) {
    const auto keys = many_keys(300);
    const Built b = build(keys);
    const auto map = b.map();
    const std::string misses[] = {
        "", "index.html", "/index.htm", "/index.html/", "/Index.html", std::string("/index.html\0", 12),
        "/assets/file-300.js", "/assets/file-1.j", "assets/file-1.js", "/assets/file-1.js ", "//",
    };
    // Each miss is one edit away from a stored key: a character dropped, added or changed, letter
    // case, a trailing NUL kept by the length-12 constructor, or file-300, just past the last
    // generated index 299. So find must compare the whole stored key, not only trust the slot the
    // hash picks.
    for (const auto& k : misses) EXPECT_EQ(map.find(k), nullptr) << "'" << k << "'";
}

// Generation is deterministic: the same keys give the same seed key, displacements and slot order.
TEST(PerfectHash, SameKeysGiveTheSameLayout) {
    const auto keys = many_keys(50);
    const Built a = build(keys), b = build(keys);
    EXPECT_EQ(a.layout.key, b.layout.key);
    EXPECT_EQ(a.layout.disps, b.layout.disps);
    EXPECT_EQ(a.layout.order, b.layout.order);
}

TEST(PerfectHash, RepeatedKeyAndEmptyTable) {
    const std::vector<std::string> twice = {"/a", "/b", "/a"};
    const auto layout = shell::phf::generate(twice);
    ASSERT_FALSE(layout);
    // A repeated key makes generation fail, and the error names that key.
    EXPECT_NE(layout.error().message.find("/a"), std::string::npos);

    const auto empty = shell::phf::generate(std::vector<std::string>{});
    ASSERT_TRUE(empty);
    // An empty layout with no entries must miss every lookup, the empty string included.
    const shell::phf::Map<int> map{empty->key, empty->disps, {}};
    EXPECT_EQ(map.find(""), nullptr);
    EXPECT_EQ(map.find("/index.html"), nullptr);
}

TEST(PerfectHash, OneKeyNeedsOnlyTheZeroPair) {
    const Built b = build({"/index.html"});
    EXPECT_EQ(b.layout.disps, (std::vector<shell::phf::Displacement>{{0, 0}}));
}

}  // namespace
