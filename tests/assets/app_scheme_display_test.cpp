// The loading page served from the application's own scheme into a real web view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <regex>
#include <string>

#include "display.hpp"
#include "runtime.hpp"
#include "shell/assets.hpp"

namespace {

// Each test gets its own offscreen window and web view. All views share one runtime, created once
// for the whole suite.
class AppScheme : public ::testing::Test {
protected:
    // gtk_init_check returns false when no display can be opened. A failed assertion here fails
    // every test in the suite.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // The runtime lives as long as the process, as in the program.
        runtime = new shell::detail::Runtime(create_app_context(), {}, {});
    }

    void SetUp() override {
        window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(runtime->web_context()));
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK. The handler counts finished loads in the fixture's loads field.
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &loads);
    }
    void TearDown() override { gtk_widget_destroy(window); }

    // Loads the address and waits until the load has finished.
    void load(const std::string& address) {
        // The count is taken before the request, so that an earlier finished load cannot satisfy
        // the wait.
        const int before = loads;
        webkit_web_view_load_uri(view, address.c_str());
        ASSERT_TRUE(display::wait_until([&] { return loads > before; })) << "no load of " << address;
    }

    // Returns 0 when the view has no main resource or the resource has no response yet, so a
    // missing response cannot pass as 200 or 404.
    guint status() {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        return response ? webkit_uri_response_get_status_code(response) : 0;
    }

    // The policy the engine enforces on the page, as its violation report gives it: the response
    // headers of a custom scheme are not visible from here.
    std::string enforced_policy() {
        // Appends an inline style without a nonce so that the engine reports a violation. The
        // report's originalPolicy is the policy as enforced. If nothing is reported within two
        // seconds the text is 'none', which style_nonce then rejects.
        return eval(
            "return await new Promise(done => {"
            "  document.addEventListener('securitypolicyviolation', e => done(e.originalPolicy), {once: true});"
            "  const s = document.createElement('style'); s.textContent = 'p {}'; document.head.append(s);"
            "  setTimeout(() => done('none'), 2000);"
            "});");
    }

    // Runs a function body in the page (it may await) and gives its result as text.
    std::string eval(const std::string& script) {
        // On failure the result names the script that went unanswered, so the mismatch shows which
        // evaluation failed.
        return display::run_async_js(view, script).value_or("<no answer to: " + script + ">");
    }

    static inline shell::detail::Runtime* runtime = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    int loads = 0;
};

// The nonce that the header's style-src allows.
std::optional<std::string> style_nonce(const std::string& policy) {
    std::smatch m;
    // Matches only the style-src directive, at the start of the policy or after "; ", and captures
    // the digits of its nonce. For "default-src 'self'; style-src 'self' 'nonce-42'" the capture
    // is "42".
    static const std::regex re("(?:^|; )style-src [^;]*'nonce-([0-9]+)'");
    if (!std::regex_search(policy, m, re)) return std::nullopt;
    return m[1].str();
}

TEST_F(AppScheme, PolicyNonceMatchesTheStyleAndChangesOnEveryLoad) {
    std::vector<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
        load("vantoro://localhost/index.html");
        EXPECT_EQ(status(), 200u);
        const auto policy = enforced_policy();
        // The configured policy is read back from the runtime's context and compared with what the
        // engine enforced.
        const auto& csp = *runtime->context().config.app.security.csp;
        // The configured policy, with the nonce added to style-src and nothing else changed.
        const auto nonce = style_nonce(policy);
        ASSERT_TRUE(nonce) << policy;
        std::string expected = csp;
        const std::string style_dir = "style-src 'self' 'unsafe-inline' https://*.daviruz.com";
        // The expected policy is the configured one with a single nonce source added at the end of
        // style-src.
        expected.replace(expected.find(style_dir), style_dir.size(), style_dir + " 'nonce-" + *nonce + "'");
        EXPECT_EQ(policy, expected);
        EXPECT_EQ(eval("return document.querySelector('style').nonce"), *nonce);
        // A placeholder left anywhere in the served markup would mean the server did not
        // substitute it.
        EXPECT_EQ(eval("return document.documentElement.outerHTML.includes('" + std::string(shell::kStyleNoncePlaceholder) + "')"),
                  "false");
        nonces.push_back(*nonce);
    }
    // Two loads of the same page must get different nonces.
    EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(AppScheme, PageRendersCentredTextOnItsBackground) {
    load("vantoro://localhost/index.html");
    EXPECT_EQ(eval("return document.title"), "Vantoro");
    EXPECT_EQ(eval("return getComputedStyle(document.body).backgroundColor"), "rgb(15, 15, 15)");
    EXPECT_EQ(eval("return getComputedStyle(document.querySelector('p')).color"), "rgb(255, 255, 255)");
    // Centred both ways, to the pixel.
    EXPECT_EQ(eval("return (() => { const r = document.querySelector('p').getBoundingClientRect();"
                   " return Math.abs((r.left + r.right) / 2 - innerWidth / 2) <= 1 &&"
                   "        Math.abs((r.top + r.bottom) / 2 - innerHeight / 2) <= 1; })()"),
              "true");
    // The policy holds: a style without the nonce is refused, so the text stays white.
    EXPECT_EQ(eval("return (() => { const s = document.createElement('style');"
                   " s.textContent = 'p { color: rgb(1, 2, 3) !important }'; document.head.append(s);"
                   " return getComputedStyle(document.querySelector('p')).color; })()"),
              "rgb(255, 255, 255)");

    // What is on screen: the background at a corner, white text in the middle band.
    struct Shot {
        // Filled in by the snapshot callback. The wait below polls done, because the snapshot
        // arrives asynchronously.
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            s->done = true;
        },
        &shot);
    ASSERT_TRUE(display::wait_until([&] { return shot.done; }));
    ASSERT_NE(shot.surface, nullptr);
    cairo_surface_flush(shot.surface);
    const int w = cairo_image_surface_get_width(shot.surface), h = cairo_image_surface_get_height(shot.surface);
    const int stride = cairo_image_surface_get_stride(shot.surface);
    const unsigned char* px = cairo_image_surface_get_data(shot.surface);
    const auto rgb = [&](int x, int y) {
        // Reads one pixel as a 32-bit word, which in cairo's 32-bit formats holds red in bits
        // 16-23, green in bits 8-15 and blue in bits 0-7.
        const auto v = *reinterpret_cast<const std::uint32_t*>(px + y * stride + x * 4);
        return std::array<int, 3>{int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)};
    };
    // The checks sample points two pixels inside opposite corners, to stay clear of any edge.
    EXPECT_EQ(rgb(2, 2), (std::array<int, 3>{15, 15, 15}));
    EXPECT_EQ(rgb(w - 3, h - 3), (std::array<int, 3>{15, 15, 15}));
    // Finds the bounding box of every pixel whose red exceeds 200. Only the white text is that
    // bright on a background of 15.
    int min_x = w, max_x = -1, min_y = h, max_y = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (rgb(x, y)[0] > 200) {
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
        }
    }
    ASSERT_GE(max_x, 0) << "no white text on screen";
    // Allows a few pixels of slack, more vertically than horizontally, because glyph shapes are
    // not centred exactly in their boxes.
    EXPECT_NEAR((min_x + max_x) / 2.0, w / 2.0, 4);
    EXPECT_NEAR((min_y + max_y) / 2.0, h / 2.0, 6);
    // The snapshot surface belongs to the test once the callback has finished, so the test frees
    // it here.
    cairo_surface_destroy(shot.surface);
}

TEST_F(AppScheme, RootFallsBackAndUnknownPathsAreNotFound) {
    load("vantoro://localhost/");
    EXPECT_EQ(status(), 200u);
    EXPECT_EQ(eval("return document.title"), "Vantoro");
    // Each address must be refused: a missing file, a different case, another host, and an encoded
    // NUL after a valid name.
    for (const char* address : {"vantoro://localhost/missing.html", "vantoro://localhost/INDEX.HTML",
                                "vantoro://elsewhere/index.html", "vantoro://localhost/index.html%00"}) {
        load(address);
        EXPECT_EQ(status(), 404u) << address;
    }
}

}  // namespace
