// The menu commands on the real web engine: a fixture page in a real window, a real clip.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "display.hpp"
#include "fakes.hpp"
#include "handlers/view.hpp"
#include "runtime.hpp"
#include "shell/clipboard.hpp"
#include "shell/log.hpp"
#include "shell/webview_window.hpp"
#include "site_settings.hpp"
#include "webview_window_gtk.hpp"

namespace {

using Record = shell::log::testing::Capture::Record;

// Turns the main loop until `done` holds or the time is up.
bool wait_until(const std::function<bool()>& done) { return display::wait_until(done, std::chrono::seconds(30)); }

void write_file(const std::string& path, const std::string& text) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr)) << path;
}

constexpr std::string_view kPlayerPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>player</title></head><body>
<input name="search_query" value="kittens">
<video src="clip.webm" loop width="160" height="120"></video>
<button class="ytp-size-button" onclick="window.sizeClicks=(window.sizeClicks||0)+1">size</button>
<button class="ytp-next-button" onclick="window.nextClicks=(window.nextClicks||0)+1">next</button>
</body></html>)";

constexpr std::string_view kOtherPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>other</title></head><body><p>other</p></body></html>)";

constexpr std::string_view kPlainPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>plain</title></head><body><p>no video here</p>
<button class="other">x</button></body></html>)";

// The fixture pages and clip in a folder of their own, and one runtime for every test: each
// test opens the main window and closes it again.
class Pages : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        gchar* dir = g_dir_make_tmp("vantoro-handlers-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        folder = dir;
        g_free(dir);
        write_file(folder + "/player.html", std::string(kPlayerPage));
        write_file(folder + "/other.html", std::string(kOtherPage));
        write_file(folder + "/plain.html", std::string(kPlainPage));
        // A short real clip, VP8 in WebM, made here rather than shipped.
        const std::string clip = folder + "/clip.webm";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=duration=4:size=160x120:rate=15 "
                                    "-c:v libvpx -b:v 100k '" + clip + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make the clip";

        std::vector<std::unique_ptr<shell::Component>> components;
        components.push_back(shell::clipboard::component());
        runtime = new shell::detail::Runtime(create_app_context(), std::move(components),
                                             {shell::MenuListener(handle_menu_event)});
        // Keeps the registry from emptying between tests, which would end a main loop that the
        // tests do not run.
        ASSERT_TRUE(runtime->add_window(std::make_shared<fakes::FakeWindow>("keeper")));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    static inline std::string folder;
    static inline shell::detail::Runtime* runtime = nullptr;
};

const auto* const kPages = ::testing::AddGlobalTestEnvironment(new Pages);

class RealEngine : public ::testing::Test {
protected:
    void TearDown() override {
        if (window_ == nullptr) return;
        if (GtkWindow* native = shell::detail::native_window(*window_)) gtk_widget_destroy(GTK_WIDGET(native));
        EXPECT_TRUE(wait_until([] { return runtime_->get_webview_window("main") == nullptr; }))
            << "the main window did not close";
    }

    static std::string page(std::string_view name) { return "file://" + Pages::folder + "/" + std::string(name); }

    // Opens the main window on `name` and waits until the page has loaded.
    void open(std::string_view name) {
        auto url = shell::Url::parse(page(name));
        ASSERT_TRUE(url) << url.error().message;
        auto built = shell::WebviewWindowBuilder(*runtime_, "main", shell::WebviewUrl::external(*url))
                         .title("DavIruz")
                         .inner_size(640, 480)
                         .build();
        ASSERT_TRUE(built) << built.error().message;
        window_ = *built;
        webview_ = shell::detail::native_webview(*window_);
        ASSERT_NE(webview_, nullptr);
        wait_loaded(page(name));
    }

    void wait_loaded(const std::string& uri) {
        ASSERT_TRUE(wait_until([&] {
            const gchar* now = webkit_web_view_get_uri(webview_);
            return !webkit_web_view_is_loading(webview_) && now != nullptr && uri == now &&
                   js("document.readyState") == "complete";
        })) << "page did not load: " << uri;
    }

    // The page's value of `expression`, as text.
    std::string js(const std::string& expression) {
        return display::run_async_js(webview_, "return String(" + expression + ")").value_or("<no answer>");
    }

    bool page_reaches(const std::string& expression, const std::string& value) {
        return wait_until([&] { return js(expression) == value; });
    }

    void send(std::string_view id) { handle_menu_event(*runtime_, shell::MenuEvent{std::string(id)}); }

    // Records of the program's own targets: the handlers'.
    std::vector<Record> program_lines() const {
        std::vector<Record> out;
        for (auto& r : capture_.records()) {
            if (r.target.starts_with("quillmere")) out.push_back(r);
        }
        return out;
    }

    // The scripts run later in the page: a round trip through the page lets every earlier one run.
    void settle() { (void)js("0"); }

    static inline shell::detail::Runtime*& runtime_ = Pages::runtime;
    std::shared_ptr<shell::WebviewWindow> window_;
    WebKitWebView* webview_ = nullptr;
    shell::log::testing::Capture capture_;
};

TEST_F(RealEngine, BackForwardAndReloadChangeThePage) {
    open("player.html");
    webkit_web_view_load_uri(webview_, page("other.html").c_str());
    wait_loaded(page("other.html"));

    send("back");
    wait_loaded(page("player.html"));
    send("forward");
    wait_loaded(page("other.html"));

    ASSERT_EQ(js("window.marker = 'before reload'"), "before reload");
    send("reload");
    EXPECT_TRUE(page_reaches("typeof window.marker + ' ' + document.readyState", "undefined complete"));
    EXPECT_EQ(js("location.href"), page("other.html"));
    EXPECT_TRUE(program_lines().empty());
}

TEST_F(RealEngine, HomeGoesToTheHomePageAddress) {
    open("player.html");
    // The site is not reachable here: note where the page wants to go and stay put.
    std::vector<std::string> asked;
    const gulong id = g_signal_connect(
        webview_, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (g_str_has_prefix(uri, "file://")) return FALSE;
            static_cast<std::vector<std::string>*>(data)->push_back(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        &asked);
    send("home");
    EXPECT_TRUE(wait_until([&] { return !asked.empty(); }));
    g_signal_handler_disconnect(webview_, id);
    ASSERT_EQ(asked.size(), 1u);
    auto home = shell::Url::parse(site::kHomeUrl);
    auto went = shell::Url::parse(asked[0]);
    ASSERT_TRUE(home && went) << asked[0];
    EXPECT_EQ(went->scheme(), home->scheme());
    EXPECT_EQ(went->host(), home->host());
    EXPECT_EQ(went->path().empty() ? "/" : went->path(), home->path().empty() ? "/" : home->path());
}

TEST_F(RealEngine, SearchFocusesAndSelectsTheSearchBox) {
    open("player.html");
    ASSERT_EQ(js("document.activeElement === document.querySelector('input')"), "false");
    GtkWindow* window = shell::detail::native_window(*window_);
    ASSERT_EQ(gtk_window_get_focus(window), nullptr);
    send("quick_search");
    EXPECT_TRUE(page_reaches("document.activeElement.name", "search_query"));
    // The page has the keyboard focus along with its search box: what is typed next lands there.
    EXPECT_TRUE(wait_until([&] { return gtk_window_get_focus(window) == GTK_WIDGET(webview_); }));
    EXPECT_EQ(js("(() => { const i = document.querySelector('input'); return i.selectionStart + ',' + i.selectionEnd })()"),
              "0,7");
}

TEST_F(RealEngine, PlayPausePlaysAndPausesTheClip) {
    open("player.html");
    ASSERT_TRUE(page_reaches("document.querySelector('video').readyState >= 2", "true")) << "the clip did not load";
    ASSERT_EQ(js("document.querySelector('video').paused"), "true");
    send("play_pause");
    EXPECT_TRUE(page_reaches("(() => { const v = document.querySelector('video'); return !v.paused && v.currentTime > 0 })()",
                             "true"));
    send("play_pause");
    EXPECT_TRUE(page_reaches("document.querySelector('video').paused", "true"));
    EXPECT_TRUE(program_lines().empty());
}

TEST_F(RealEngine, MuteVolumeAndSpeedChangeTheVideo) {
    open("player.html");
    const std::string v = "document.querySelector('video')";
    send("mute_toggle");
    EXPECT_TRUE(page_reaches(v + ".muted", "true"));
    send("mute_toggle");
    EXPECT_TRUE(page_reaches(v + ".muted", "false"));

    struct VolumeCase {
        double start;
        std::string_view id;
        double expected;
    };
    for (const auto& c : {VolumeCase{1.0, "volume_up", 1.0}, VolumeCase{0.0, "volume_down", 0.0},
                          VolumeCase{0.5, "volume_up", 0.6}, VolumeCase{0.5, "volume_down", 0.4},
                          VolumeCase{0.95, "volume_up", 1.0}, VolumeCase{0.05, "volume_down", 0.0}}) {
        js(v + ".volume = " + std::to_string(c.start));
        send(c.id);
        settle();
        // The element keeps its volume in single precision.
        EXPECT_NEAR(std::stod(js(v + ".volume")), c.expected, 1e-6) << c.id << " from " << c.start;
    }

    for (const auto& [id, rate] : std::vector<std::pair<std::string_view, std::string>>{
             {"speed_0.5", "0.5"}, {"speed_1.25", "1.25"}, {"speed_1.5", "1.5"}, {"speed_2", "2"}, {"speed_1", "1"}}) {
        js(v + ".playbackRate = 3");
        send(id);
        EXPECT_TRUE(page_reaches(v + ".playbackRate", rate)) << id;
    }
    EXPECT_TRUE(program_lines().empty());
}

TEST_F(RealEngine, TheaterAndNextClickThePlayersButtons) {
    open("player.html");
    send("theater_mode");
    EXPECT_TRUE(page_reaches("window.sizeClicks", "1"));
    send("next_video");
    EXPECT_TRUE(page_reaches("window.nextClicks", "1"));
    EXPECT_EQ(js("window.sizeClicks"), "1");
}

TEST_F(RealEngine, WithoutAVideoThePlaybackCommandsChangeNothing) {
    open("plain.html");
    const std::string before = js("document.documentElement.outerHTML");
    for (std::string_view id : {"play_pause", "mute_toggle", "volume_up", "volume_down", "speed_0.5", "speed_1",
                                "speed_1.25", "speed_1.5", "speed_2", "theater_mode", "next_video", "pip"}) {
        send(id);
    }
    settle();
    EXPECT_EQ(js("document.documentElement.outerHTML"), before);
    EXPECT_EQ(js("location.href"), page("plain.html"));
    EXPECT_TRUE(program_lines().empty());
}

TEST_F(RealEngine, ZoomFactorFollowsTheZoomLevel) {
    open("plain.html");
    handlers::view::ZOOM_LEVEL = 100;
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(webview_), 1.0);
    const int width_at_100 = std::stoi(js("window.innerWidth"));
    struct Step {
        std::string_view id;
        int times;
        double factor;
    };
    for (const auto& s : {Step{"zoom_in", 3, 1.3}, Step{"zoom_in", 10, 2.0}, Step{"zoom_out", 20, 0.5},
                          Step{"zoom_reset", 1, 1.0}, Step{"zoom_out", 1, 0.9}}) {
        for (int i = 0; i < s.times; ++i) send(s.id);
        EXPECT_NEAR(webkit_web_view_get_zoom_level(webview_), s.factor, 1e-9) << s.id;
        EXPECT_EQ(handlers::view::ZOOM_LEVEL, static_cast<std::uint32_t>(std::lround(s.factor * 100)));
    }
    // The page sees the zoom too: at 90 % its viewport is wider in CSS pixels.
    EXPECT_TRUE(wait_until([&] { return std::stoi(js("window.innerWidth")) > width_at_100; }));
    EXPECT_TRUE(program_lines().empty());
}

struct ToggleCase {
    std::string_view id;
    shell::Result<bool> (shell::WebviewWindow::*state)();
};

std::ostream& operator<<(std::ostream& os, const ToggleCase& c) { return os << c.id; }

class RealToggle : public RealEngine, public ::testing::WithParamInterface<ToggleCase> {};

// Needs a window manager (openbox in the tests): without one the state never changes.
TEST_P(RealToggle, TwiceReturnsTheWindowToItsFirstState) {
    const auto& c = GetParam();
    open("plain.html");
    GtkWindow* native = shell::detail::native_window(*window_);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    // The window's own report, which it reads from the window manager's record.
    const auto state = [&] { return ((*window_).*c.state)(); };
    const auto first = state();
    ASSERT_TRUE(first) << first.error().message;
    send(c.id);
    EXPECT_TRUE(wait_until([&] { return state() == !*first; })) << c.id << ": the window did not change";
    send(c.id);
    EXPECT_TRUE(wait_until([&] { return state() == *first; })) << c.id << ": the window did not come back";
    EXPECT_TRUE(program_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Window, RealToggle,
                         ::testing::Values(ToggleCase{"fullscreen", &shell::WebviewWindow::is_fullscreen},
                                           ToggleCase{"always_on_top", &shell::WebviewWindow::is_always_on_top}),
                         [](const auto& info) { return std::string(info.param.id); });

// The window closes while a toggle from the menu waits for the window manager, as a close that
// comes together with the command does when the program ends: that is no fault, and no error line.
TEST_P(RealToggle, AWindowThatClosesWhileTheToggleWaitsLogsNoError) {
    const auto& c = GetParam();
    open("plain.html");
    GtkWindow* native = shell::detail::native_window(*window_);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    // Runs first in the wait's first turn of the main loop, before the window manager can answer.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(data));
            return G_SOURCE_REMOVE;
        },
        native, nullptr);
    send(c.id);
    EXPECT_TRUE(window_->is_closed());
    for (const auto& line : program_lines()) {
        EXPECT_NE(line.level, shell::log::Level::Error) << line.message;
    }
    ASSERT_EQ(program_lines().size(), 1u) << c.id << ": the command did not wait for the window";
    EXPECT_EQ(program_lines()[0].level, shell::log::Level::Debug);
}

// A page of the site that asks for fullscreen 5,000 times at once and then whether the window is
// fullscreen, while menu commands wait for the window manager meanwhile: every call settles, the
// answer is the window's state, and no wait for the window manager ever runs inside another.
TEST_F(RealEngine, AFloodOfFullscreenCallsSettlesWithoutNestedWaits) {
    open("plain.html");
    ASSERT_TRUE(display::load_html(webview_, "<p>flood</p>", std::string(site::kHomeUrl) + "/watch?v=flood"));
    GtkWindow* native = shell::detail::native_window(*window_);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    const auto always_on_top = window_->is_always_on_top();
    ASSERT_TRUE(always_on_top);

    // The menu's keep-above toggle, delivered as a click on it would be, twice while the page's
    // calls come in.
    int messages = 0;
    const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
            const int seen = ++*static_cast<int*>(data);
            if (seen == 100 || seen == 2500) runtime_->deliver_menu_event("always_on_top");
            return TRUE;
        },
        &messages, nullptr);
    // How often the window went in or out of fullscreen meanwhile.
    int switches = 0;
    const gulong watch = g_signal_connect(
        native, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
            if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) ++*static_cast<int*>(data);
            return FALSE;
        }),
        &switches);
    shell::detail::testing::reset_deepest_state_wait();
    const std::string result = display::run_async_js(
        webview_,
        "const w = __VANTORO__.window.getCurrentWindow();"
        "const started = performance.now();"
        "const calls = [];"
        "for (let i = 0; i < 5000; i++) calls.push(w.setFullscreen(i % 2 === 1));"
        "const last = w.isFullscreen();"
        "const settled = await Promise.allSettled(calls);"
        "const answer = await last;"
        "const flood = performance.now() - started;"
        "const one = performance.now();"
        "await w.setFullscreen(false);"
        "const confirmed = performance.now() - one;"
        "await w.setFullscreen(true);"
        "return JSON.stringify({settled: settled.length,"
        "  rejected: settled.filter((s) => s.status !== 'fulfilled').length, answer,"
        "  flood: Math.round(flood), confirmed: Math.round(confirmed)});").value_or("<no answer>");
    g_signal_remove_emission_hook(signal, hook);
    g_signal_handler_disconnect(native, watch);
    display::drain();
    std::cout << "5,000 calls and the query: " << result << ", messages seen " << messages << ", fullscreen switches "
              << switches << ", deepest wait " << shell::detail::testing::deepest_state_wait() << "\n";

    const auto answer = nlohmann::json::parse(result, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result;
    EXPECT_EQ(answer["settled"], 5000);
    EXPECT_EQ(answer["rejected"], 0);
    EXPECT_EQ(answer["answer"], true);
    EXPECT_EQ(window_->is_fullscreen(), true);
    // Both toggles ran, each waiting for the window manager, one after the other.
    ASSERT_GE(messages, 2500);
    EXPECT_TRUE(wait_until([&] { return window_->is_always_on_top() == *always_on_top; }));
    EXPECT_EQ(shell::detail::testing::deepest_state_wait(), 1);
    EXPECT_TRUE(program_lines().empty());
}

// Owns the X clipboard: run one at a time with the other clipboard tests.
class RealEngineClipboard : public RealEngine {};

TEST_F(RealEngineClipboard, CopyUrlPutsThePagesFullAddressOnTheClipboard) {
    open("player.html");
    const std::string address = page("player.html") + "?t=42&list=a%20b#comments";
    webkit_web_view_load_uri(webview_, address.c_str());
    wait_loaded(address);
    send("copy_url");
    EXPECT_TRUE(program_lines().empty());

    // Read back by another program, the way a user's paste would.
    // The answer may come after a failed wait has ended the test: it owns what it writes.
    struct Read {
        std::string out;
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    const char* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
    GSubprocess* xclip = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    ASSERT_NE(xclip, nullptr);
    g_subprocess_communicate_utf8_async(
        xclip, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Read>> holder(static_cast<std::shared_ptr<Read>*>(data));
            char* text = nullptr;
            if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, nullptr) && text) {
                (*holder)->out = text;
            }
            g_free(text);
            (*holder)->done = true;
        },
        new std::shared_ptr<Read>(read));
    const bool finished = wait_until([&] { return read->done; });
    if (!finished) g_subprocess_force_exit(xclip);
    g_object_unref(xclip);
    ASSERT_TRUE(finished) << "xclip did not answer";
    EXPECT_EQ(read->out, address);
}

}  // namespace
