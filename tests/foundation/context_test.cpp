/*
 * Checks that create_app_context builds the fixed configuration, content security policy and
 * package information the shell runs with, and that two separate calls give equal contexts. The
 * policy is also cut into its directives with split, so each directive's name and sources can be
 * checked one by one.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/context.hpp"

namespace {

// Cuts text at every occurrence of sep and keeps empty pieces, e.g. "a; b" with "; " gives {"a",
// "b"}, and "a; " gives {"a", ""}; text without sep comes back as one piece. sep must not be
// empty, because an empty separator is found at start every time and the loop never advances.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(sep, start);
        // at - start is the length of the piece before the separator; when no separator is left,
        // npos takes the rest of the text.
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        // Skips past the whole separator, so a multi-character sep such as "; " leaves no space at
        // the start of the next piece.
        start = at + sep.size();
    }
}

TEST(Config, ProgramValues) {
    const auto ctx = create_app_context();
    const auto& c = ctx.config;
    EXPECT_EQ(c.product_name, "Vantoro");
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.identifier, "com.quillmere.desktop");
    EXPECT_TRUE(c.app.with_global_api);
    EXPECT_EQ(c.build.frontend_dist, std::filesystem::path("../src"));
    EXPECT_TRUE(c.bundle.active);
    EXPECT_EQ(c.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(c.app.security.pattern, "brownfield");
    EXPECT_FALSE(c.app.security.dev_csp);
    EXPECT_FALSE(c.app.security.freeze_prototype);
    EXPECT_FALSE(c.app.security.dangerous_disable_asset_csp_modification);
    EXPECT_EQ(c.bundle.linux.rpm_release, "1");
    EXPECT_EQ(c.bundle.macos.minimum_system_version, "10.13");
    EXPECT_EQ(c.bundle.ios_minimum_system_version, "14.0");
    EXPECT_EQ(c.bundle.windows.webview_install_mode, "downloadBootstrapper");
    EXPECT_TRUE(c.plugins.empty());
    EXPECT_TRUE(c.bundle.linux.deb_files.empty());
}

TEST(Config, ContentSecurityPolicy) {
    const auto ctx = create_app_context();
    ASSERT_TRUE(ctx.config.app.security.csp);
    const std::string csp = *ctx.config.app.security.csp;
    EXPECT_EQ(csp,
              "default-src 'self'; "
              "script-src 'self' 'unsafe-inline' https://*.daviruz.com https://*.orlanto.com; "
              "style-src 'self' 'unsafe-inline' https://*.daviruz.com; "
              "img-src 'self' https://*.dvzimg.com https://*.daviruz.com https://*.orlantousercontent.com data:; "
              "media-src https://*.daviruzvideo.com https://*.daviruz.com; "
              "connect-src https://*.daviruz.com https://*.orlanto.com https://*.daviruzvideo.com; "
              "frame-src https://*.daviruz.com https://accounts.orlanto.com");
    // Splitting on "; " rather than ";" keeps the leading space off each directive, so its first
    // word is the directive name.
    const auto directives = split(csp, "; ");
    ASSERT_EQ(directives.size(), 7u);
    const char* names[] = {"default-src", "script-src", "style-src", "img-src", "media-src", "connect-src", "frame-src"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(split(directives[i], " ")[0], names[i]);
    // Indices 4, 5 and 6 are media-src, connect-src and frame-src, which list only remote hosts
    // and must not fall back to the app's own origin.
    for (std::size_t i : {4u, 5u, 6u}) {
        EXPECT_EQ(directives[i].find("'self'"), std::string::npos) << directives[i];
    }
    // frame-src takes no data: source, unlike img-src, so no inline document can be framed.
    EXPECT_EQ(directives[6].find("data:"), std::string::npos);
    EXPECT_EQ(csp.back(), 'm');  // no trailing semicolon
}

TEST(Context, PackageInfo) {
    const auto ctx = create_app_context();
    // The package name is expected to match the product name, not a separate value.
    EXPECT_EQ(ctx.package_info.name, ctx.config.product_name);
    EXPECT_EQ(ctx.package_info.version, *shell::SemVer::parse("1.0.0"));
    // The parsed version must compare equal and also print back to the same text.
    EXPECT_EQ(ctx.package_info.version.str(), "1.0.0");
    EXPECT_EQ(ctx.package_info.authors, "you");
    EXPECT_EQ(ctx.package_info.description, "Vantoro Wrapper");
    EXPECT_EQ(ctx.package_info.module_name, "quillmere");
    EXPECT_EQ(ctx.pattern, shell::Pattern::Brownfield);
    EXPECT_FALSE(ctx.app_icon);
    EXPECT_TRUE(ctx.authority.denied.empty());
    EXPECT_FALSE(ctx.authority.has_app_acl);
}

// Builds the context twice and compares the parts that could differ if construction depended on
// hidden state.
TEST(Context, TwoConstructionsAreEqual) {
    const auto a = create_app_context();
    const auto b = create_app_context();
    EXPECT_EQ(a.config.app.security.csp, b.config.app.security.csp);
    EXPECT_EQ(a.config.bundle.icon, b.config.bundle.icon);
    EXPECT_EQ(a.package_info.version, b.package_info.version);
    EXPECT_EQ(a.authority.catalogue, b.authority.catalogue);
    ASSERT_EQ(a.authority.allowed.size(), b.authority.allowed.size());
    // Walks both allowed maps in step, comparing each key and the size of its entry, not the
    // entries themselves; the size check above keeps the walk in bounds.
    for (auto ia = a.authority.allowed.begin(), ib = b.authority.allowed.begin(); ia != a.authority.allowed.end();
         ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second.size(), ib->second.size());
    }
    EXPECT_EQ(a.global_scripts, b.global_scripts);
    EXPECT_EQ(a.default_window_icon.has_value(), b.default_window_icon.has_value());
    // Assets are compared only when both contexts have them, and then only through one known path.
    if (a.assets && b.assets) {
        EXPECT_EQ(a.assets->get("/index.html"), b.assets->get("/index.html"));
    }
}

}  // namespace
