// The theme script in a real web view: the preference cookie it leaves and how often the page
// loads, for the colour scheme the page sees and the flags the cookie starts with.
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "display.hpp"
#include "page_scripts.hpp"

namespace {

template <class F>
bool spin_until(F done, int timeout_ms) {
    return display::wait_until(done, std::chrono::milliseconds(timeout_ms));
}

void set_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// One web view on a fresh, cookie-less profile with the theme script at document start.
class Page {
public:
    Page() {
        context_ = webkit_web_context_new_ephemeral();
        content_ = webkit_user_content_manager_new();
        const std::string script(page_scripts::kThemeSync);
        WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user);
        webkit_user_script_unref(user);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content_, nullptr));
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                             auto* self = static_cast<Page*>(p);
                             if (e == WEBKIT_LOAD_STARTED) ++self->starts_;
                             if (e == WEBKIT_LOAD_FINISHED) ++self->finishes_;
                         }),
                         this);
    }
    ~Page() {
        gtk_widget_destroy(window_);
        g_object_unref(content_);
        g_object_unref(context_);
    }

    WebKitCookieManager* cookies() {
        return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context_));
    }

    void add_cookie(const char* name, const char* value, const char* domain) {
        SoupCookie* cookie = soup_cookie_new(name, value, domain, "/", 3600);
        bool done = false;
        webkit_cookie_manager_add_cookie(
            cookies(), cookie, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                *static_cast<bool*>(p) = true;
            },
            &done);
        ASSERT_TRUE(spin_until([&] { return done; }, 30000));
        soup_cookie_free(cookie);
    }

    // The value of the named cookie that the address gets, or nothing.
    std::optional<std::string> cookie(const char* uri, const char* name) {
        struct Out {
            bool done = false;
            GList* list = nullptr;
        } out;
        webkit_cookie_manager_get_cookies(
            cookies(), uri, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer p) {
                auto* o = static_cast<Out*>(p);
                o->list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                o->done = true;
            },
            &out);
        EXPECT_TRUE(spin_until([&] { return out.done; }, 30000));
        std::optional<std::string> value;
        for (GList* l = out.list; l != nullptr; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            if (std::string(soup_cookie_get_name(c)) == name) value = soup_cookie_get_value(c);
        }
        g_list_free_full(out.list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        return value;
    }

    // Loads the address and waits until `loads` loads (the first one and the reloads expected of
    // the script) have finished, then until the page has stayed loaded for a moment, so that a
    // further reload that the script starts is counted too. The wait is for the loads themselves:
    // a busy machine that starts the reload late only takes longer.
    void load(const char* uri, int loads = 1) {
        webkit_web_view_load_uri(view_, uri);
        settle(loads);
    }
    void settle(int loads = 1) {
        int seen = -1;
        gint64 quiet_since = 0;
        ASSERT_TRUE(spin_until(
            [&] {
                if (starts_ < loads || finishes_ < loads || webkit_web_view_is_loading(view_)) return false;
                const gint64 now = g_get_monotonic_time();
                if (finishes_ != seen) {
                    seen = finishes_;
                    quiet_since = now;
                }
                return now - quiet_since > 800 * 1000;
            },
            30000));
    }

    std::string eval_string(const char* expression) {
        return display::run_async_js(view_, std::string("return ") + expression).value_or("<no answer>");
    }

    int reloads() const { return starts_ - 1; }
    int loads_started() const { return starts_; }
    void reset_counts() { starts_ = 0, finishes_ = 0; }

private:
    WebKitWebContext* context_;
    WebKitUserContentManager* content_;
    WebKitWebView* view_;
    GtkWidget* window_;
    int starts_ = 0;
    int finishes_ = 0;
};

constexpr const char* kWatch = "https://www.daviruz.com/watch?v=fixture0001";

struct Case {
    const char* name;
    bool dark;                       // the scheme the page sees
    const char* pref;                // the PREF cookie before the first load, or null
    const char* other;               // another cookie of the site, or null
    const char* expected;            // PREF afterwards
    int reloads;
};

class ThemeCookie : public ::testing::TestWithParam<Case> {};

TEST_P(ThemeCookie, LeavesThePreferenceAndReloadsAtMostOnce) {
    const Case& c = GetParam();
    set_dark(c.dark);
    Page page;
    if (c.pref) page.add_cookie("PREF", c.pref, ".daviruz.com");
    if (c.other) page.add_cookie("OTHER", c.other, ".daviruz.com");
    page.load(kWatch, 1 + c.reloads);
    EXPECT_EQ(page.cookie(kWatch, "PREF").value_or("<none>"), c.expected);
    EXPECT_EQ(page.reloads(), c.reloads);
    // The cookie is the site-wide one the script writes, visible on every subdomain.
    EXPECT_EQ(page.cookie("https://m.daviruz.com/", "PREF").value_or("<none>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeCookie,
    ::testing::Values(
        Case{"dark_with_dark_flag", true, "tz=A&f6=400", nullptr, "tz=A&f6=400", 0},
        Case{"dark_with_both_flags", true, "f6=400", "x=f6=8", "f6=400", 0},
        Case{"dark_with_light_flag", true, "tz=A&f6=8&f5=30000", nullptr, "tz=A&f5=30000&f6=400", 1},
        Case{"dark_with_no_flag", true, "tz=A", nullptr, "tz=A&f6=400", 0},
        Case{"dark_first_visit", true, nullptr, nullptr, "f6=400", 0},
        Case{"light_with_light_flag", false, "tz=A&f6=8", nullptr, "tz=A&f6=8", 0},
        Case{"light_with_no_flag", false, nullptr, nullptr, "f6=8", 0},
        Case{"light_with_dark_flag", false, "f5=1&f6=400", nullptr, "f5=1&f6=8", 1},
        Case{"only_an_f6_pair", true, "f6=8", nullptr, "f6=400", 1},
        // The flags are a plain text search over the whole cookie string.
        Case{"f6_80_counts_as_light", true, "f6=80", nullptr, "f6=400", 1},
        Case{"light_flag_in_another_cookie", true, "tz=A", "v=f6=80", "tz=A&f6=400", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeScript, FollowsASchemeChangeWithOneReload) {
    set_dark(true);
    Page page;
    page.load(kWatch);
    ASSERT_EQ(page.cookie(kWatch, "PREF").value_or("<none>"), "f6=400");
    page.reset_counts();
    set_dark(false);
    page.settle();
    EXPECT_EQ(page.cookie(kWatch, "PREF").value_or("<none>"), "f6=8");
    EXPECT_EQ(page.loads_started(), 1);  // one reload
    EXPECT_EQ(page.eval_string("String(matchMedia('(prefers-color-scheme: dark)').matches)"), "false");
}

TEST(ThemeScript, DoesNothingOnAHostOutsideTheSite) {
    set_dark(true);
    Page page;
    page.add_cookie("PREF", "f6=8", ".orlanto.com");
    page.load("https://accounts.orlanto.com/");
    EXPECT_EQ(page.cookie("https://accounts.orlanto.com/", "PREF").value_or("<none>"), "f6=8");
    EXPECT_EQ(page.reloads(), 0);
    // No change listener either: a scheme change neither reloads nor writes.
    page.reset_counts();
    set_dark(false);
    spin_until([] { return false; }, 1000);
    EXPECT_EQ(page.loads_started(), 0);
    EXPECT_EQ(page.cookie("https://accounts.orlanto.com/", "PREF").value_or("<none>"), "f6=8");
    EXPECT_EQ(page.eval_string("String(performance.getEntriesByType('navigation')[0].type)"), "navigate");
}

TEST(ThemeScript, AHostThatOnlyContainsTheDomainDoesNotReloadForever) {
    // The host passes the script's text test, but the cookie for the site's domain is refused
    // there, so the flag it reads never changes.
    set_dark(true);
    Page page;
    page.add_cookie("PREF", "f6=8", "daviruz.com.mirror.test");
    page.load("https://daviruz.com.mirror.test/watch?v=fixture0001");
    EXPECT_EQ(page.reloads(), 0);
    EXPECT_EQ(page.cookie("https://daviruz.com.mirror.test/", "PREF").value_or("<none>"), "f6=8");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "SKIP: no display\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
