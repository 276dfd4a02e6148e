// The embedded asset table, the default window icon and the policy of a served page.
#include <gtest/gtest.h>

#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace {

// Copies the bytes into a string byte for byte, so markup can be searched with string functions.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class Assets : public ::testing::Test {
protected:
    // Each test builds its own application context, so tests share no provider state.
    shell::AppContext ctx = create_app_context();
    shell::AssetProvider& assets() { return *ctx.assets; }
};

TEST_F(Assets, LoadingPageIsServedWhole) {
    ASSERT_TRUE(ctx.assets);
    const auto page = assets().get("/index.html");
    ASSERT_TRUE(page);
    const std::string html = text(*page);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html;
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Vantoro</title>"), std::string::npos);
    EXPECT_NE(html.find("<p>Loading DavIruz...</p>"), std::string::npos);
    EXPECT_TRUE(html.ends_with("</html>\n"));
    // The build step put the placeholder into the style element, once.
    const std::string style_tag = std::string("<style nonce=\"") + std::string(shell::kStyleNoncePlaceholder) + "\">";
    EXPECT_NE(html.find(style_tag), std::string::npos) << html;
    // The first and last positions of the placeholder are equal, and the check above shows it
    // occurs at all, so it occurs exactly once.
    EXPECT_EQ(html.find(shell::kStyleNoncePlaceholder), html.rfind(shell::kStyleNoncePlaceholder));
    // The page carries no script element, so it needs no script nonce.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // A fresh buffer each time.
    EXPECT_EQ(assets().get("/index.html"), page);
}

// A key matches only when it is byte for byte equal: no leading-slash fallback, no case folding,
// no query or trailing slash stripped.
TEST_F(Assets, LookupIsExact) {
    for (const char* key : {"index.html", "/", "/index.htm", "", "/INDEX.HTML", "/index.html/", "/index.html?x",
                            "//index.html", "/src/index.html"}) {
        EXPECT_FALSE(assets().get(key)) << "'" << key << "'";
    }
}

TEST_F(Assets, IterateYieldsTheCompressedPage) {
    const auto entries = assets().iter();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "/index.html");
    const auto page = assets().get("/index.html");
    ASSERT_TRUE(page);
    // The stored form is smaller than the page, which shows iter hands out compressed bytes rather
    // than the served ones.
    EXPECT_LT(entries[0].second.size(), page->size());
    // Decompressing the stored entry must give back exactly what get serves.
    EXPECT_EQ(shell::brotli_decompress(entries[0].second), page);
}

TEST_F(Assets, NoHashSources) {
    for (const char* key : {"/index.html", "/", "", "/other.html"}) EXPECT_TRUE(assets().csp_hashes(key).empty()) << key;
}

// The icon is checked as 32×32 RGBA: 32 × 32 × 4 = 4096 bytes.
TEST_F(Assets, DefaultWindowIcon) {
    ASSERT_TRUE(ctx.default_window_icon);
    const shell::Image& icon = *ctx.default_window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const auto pixel = [&](int x, int y) {
        // Pixels are stored row by row, four bytes each. For example, (3, 10) starts at byte (10 ×
        // 32 + 3) × 4 = 1292.
        const auto* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    using P = std::array<int, 4>;
    // All four corners are fully transparent.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(pixel(3, 10), (P{255, 0, 0, 255}));
    for (int x = 14; x <= 16; ++x) EXPECT_EQ(pixel(x, 15), (P{255, 255, 255, 255})) << x;
    // The rectangle spans columns 2-29 and rows 5-26, its outermost pixels partly transparent.
    for (auto [x, y] : {std::pair{2, 15}, {29, 15}, {15, 5}, {15, 26}}) {
        EXPECT_GT(pixel(x, y)[3], 0) << x << "," << y;
        EXPECT_LT(pixel(x, y)[3], 255) << x << "," << y;
    }
    // One pixel outside the rectangle on each side is fully transparent.
    for (auto [x, y] : {std::pair{1, 15}, {30, 15}, {15, 4}, {15, 27}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
}

TEST(Brotli, BadStreamsGiveNothing) {
    const auto ctx = create_app_context();
    const auto stored = ctx.assets->iter().at(0).second;
    std::vector<std::uint8_t> good(stored.begin(), stored.end());
    // The test derives three broken streams from the stored page: one byte short, one extra zero
    // byte, and bytes that are not a stream. Each one must decompress to nothing, as must an empty
    // input.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    auto trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    for (const auto* bytes : {&truncated, &trailing, &garbage}) EXPECT_FALSE(shell::brotli_decompress(*bytes));
    EXPECT_FALSE(shell::brotli_decompress({}));
    EXPECT_TRUE(shell::brotli_decompress(good));
}

// Undecodable stored bytes give nothing, through the provider itself.
TEST(Provider, UndecodableEntryGivesNothing) {
    // Static storage keeps these tables alive for as long as the provider, however it holds them.
    static const std::uint8_t broken[] = {0x1b, 0xff, 0x00};
    static const shell::phf::Displacement disps[] = {{0, 0}};
    static const shell::phf::Entry<shell::AssetBytes> entries[] = {{"/index.html", broken}};
    static const std::string_view global[] = {"'sha256-g'"};
    static const std::string_view page[] = {"'sha256-p'"};
    static const shell::phf::Entry<shell::HashList> page_entries[] = {{"/index.html", page}};
    // The provider is built from three tables: the asset entries, the global hash list, and a
    // per-page hash list, the first and last using the same lookup parameters.
    shell::EmbeddedAssets provider({7, disps, entries}, global, {7, disps, page_entries});
    EXPECT_FALSE(provider.get("/index.html"));
    // iter still lists the entry, because it hands out the stored bytes without decoding them.
    EXPECT_EQ(provider.iter().size(), 1u);
    // The page's list first, then the global one; another key gets the global list only.
    EXPECT_EQ(provider.csp_hashes("/index.html"), (std::vector<std::string_view>{"'sha256-p'", "'sha256-g'"}));
    EXPECT_EQ(provider.csp_hashes("/other"), (std::vector<std::string_view>{"'sha256-g'"}));
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Numbers handed out in order, so that the expected texts are known.
std::function<shell::Result<std::uint64_t>()> counter(std::uint64_t start) {
    // Each call returns the current number and then increments it. Starting from ~0ull, the next
    // value wraps to 0 by unsigned arithmetic.
    return [n = start]() mutable -> shell::Result<std::uint64_t> { return n++; };
}

// Each placeholder in the body takes the next number in order of appearance, and the nonce goes
// into the directive for its kind. A style-src missing from the policy is created from
// default-src's sources, and a policy with neither directive is left unchanged.
TEST(PagePolicy, NoncesAndHashes) {
    const std::string style = std::string(shell::kStyleNoncePlaceholder);
    const std::string script = std::string(shell::kScriptNoncePlaceholder);
    struct Case {
        std::string name, body, policy;
        std::vector<std::string_view> hashes;
        std::string want_body, want_policy;
    };
    const Case cases[] = {
        {"one style nonce", "<style nonce=\"" + style + "\">", "default-src 'self'; style-src 'self' 'unsafe-inline'", {},
         "<style nonce=\"18446744073709551615\">",
         "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-18446744073709551615'"},
        {"style and script, each its own number", "a" + style + "b" + script + "c" + style, "style-src 'self'; script-src 'self'",
         {}, "a18446744073709551615b0c1", "style-src 'self' 'nonce-18446744073709551615' 'nonce-1'; script-src 'self' 'nonce-0'"},
        {"missing directive from default-src", style, "default-src 'self' https://x.test", {}, "18446744073709551615",
         "default-src 'self' https://x.test; style-src 'self' https://x.test 'nonce-18446744073709551615'"},
        {"missing directive, no default-src", style, "img-src data:", {}, "18446744073709551615", "img-src data:"},
        {"hashes go to script-src", "<p>", "script-src 'self'", {"'sha256-abc'", "'sha256-def'"}, "<p>",
         "script-src 'self' 'sha256-abc' 'sha256-def'"},
        {"nothing to add keeps the policy", "<p>plain</p>", "default-src 'self'; img-src data:", {}, "<p>plain</p>",
         "default-src 'self'; img-src data:"},
        {"loose spacing is normalised", style, " style-src  'self' ;;img-src data: ", {}, "18446744073709551615",
         "style-src 'self' 'nonce-18446744073709551615'; img-src data:"},
        {"no policy: only the page changes", style, "", {}, "18446744073709551615", ""},
        {"a directive without sources", style, "style-src", {}, "18446744073709551615",
         "style-src 'nonce-18446744073709551615'"},
    };
    for (const auto& c : cases) {
        // The first number is the largest one, the others wrap round to 0, 1, ...
        const auto served = shell::apply_page_policy(bytes(c.body), c.policy, c.hashes, counter(~0ull));
        ASSERT_TRUE(served) << c.name;
        EXPECT_EQ(text(served->body), c.want_body) << c.name;
        EXPECT_EQ(served->policy, c.want_policy) << c.name;
    }
}

// A failure of the number source is passed back as the error, and no page is served.
TEST(PagePolicy, RandomFailureServesNothing) {
    const auto failing = []() -> shell::Result<std::uint64_t> { return shell::fail("no entropy"); };
    const auto served = shell::apply_page_policy(bytes(shell::kStyleNoncePlaceholder), "style-src 'self'", {}, failing);
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().message, "no entropy");
    // A page without placeholders needs no number.
    EXPECT_TRUE(shell::apply_page_policy(bytes("<p>"), "style-src 'self'", {}, failing));
}

// Real random nonces: two pages built from the same input should not share a number.
TEST(PagePolicy, RealNoncesDiffer) {
    const auto page = bytes(shell::kStyleNoncePlaceholder);
    const auto a = shell::apply_page_policy(page, "style-src 'self'", {}, shell::secure_random_u64);
    const auto b = shell::apply_page_policy(page, "style-src 'self'", {}, shell::secure_random_u64);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->body, b->body);
    // The body is just the placeholder, so after substitution the body is the nonce itself and
    // must appear verbatim in style-src.
    EXPECT_EQ(a->policy, "style-src 'self' 'nonce-" + text(a->body) + "'");
}

}  // namespace
