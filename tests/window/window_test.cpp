// Web-view windows on the real GTK and WebKitGTK, under Xvfb with openbox.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "display.hpp"
#include "fakes.hpp"
#include "runtime.hpp"
#include "shell/menu.hpp"
#include "shell/webview_window.hpp"
#include "webview_window_gtk.hpp"
#include "x11_state.hpp"

namespace {

using display::run_js;
using display::wait_until;
using shell::WindowEvent;

// Records what the runtime hands the components.
class Recorder final : public shell::Component {
public:
    std::string_view name() const override { return "recorder"; }
    // Besides the label, records whether the runtime already hands back this very window for its
    // label. This shows that registration comes before the ready call.
    void on_window_ready(shell::AppHandle& app, shell::WebviewWindow& window) override {
        ready.push_back(window.label());
        registered_when_ready = app.get_webview_window(window.label()).get() == &window;
    }
    // Events are kept in arrival order. The recorder is shared by every test through the single
    // runtime, so tests clear `events` before acting.
    void on_window_event(shell::AppHandle&, const WindowEvent& event) override { events.push_back(event); }

    std::vector<std::string> ready;
    bool registered_when_ready = false;
    std::vector<WindowEvent> events;

    bool has(WindowEvent::Kind kind, const std::string& label) const {
        for (const auto& e : events) {
            if (e.kind == kind && e.label == label) return true;
        }
        return false;
    }
};

// Both globals are set once, inside runtime()'s initialiser, and stay null until it first runs;
// WindowTest::SetUp makes sure it has. Neither is ever deleted.
Recorder* g_recorder = nullptr;
std::vector<std::string>* g_menu_events = nullptr;

// One runtime serves the whole test program. It is built on the first call by a function-local
// static, which the language initialises once. It lives on the heap and is never deleted, so it
// outlives every test.
shell::detail::Runtime& runtime() {
    static shell::detail::Runtime* instance = [] {
        // Unlike gtk_init_check, gtk_init ends the process when there is no display. It must run
        // before any widget is made.
        gtk_init(nullptr, nullptr);
        shell::AppContext context;
        context.config.identifier = "com.quillmere.test.window";
        auto recorder = std::make_unique<Recorder>();
        g_recorder = recorder.get();
        std::vector<std::unique_ptr<shell::Component>> components;
        components.push_back(std::move(recorder));
        g_menu_events = new std::vector<std::string>;
        // The braced lambda receives each menu event and appends its id to g_menu_events, which
        // the keyboard tests compare against.
        auto* rt = new shell::detail::Runtime(
            std::move(context), std::move(components),
            {[](shell::AppHandle&, const shell::MenuEvent& e) { g_menu_events->push_back(e.id); }});
        // Keeps the registry from emptying, which would end a main loop the tests do not run.
        (void)rt->add_window(std::make_shared<fakes::FakeWindow>("keeper"));
        return rt;
    }();
    return *instance;
}

// The parse result is dereferenced without a check. It is meant only for literal addresses that
// parse.
shell::Url url(const char* text) { return *shell::Url::parse(text); }

// A small application menu: View > Theater Mode on T, a shortcut without a modifier, and
// View > Always on Top on Ctrl+Shift+T.
void install_menu() {
    // Every item, submenu and menu is created against the shared runtime, then nested as View >
    // items and installed as the application menu.
    auto& app = runtime();
    auto item = shell::menu::MenuItem::create(app, "theater_mode", "Theater Mode", true, "T");
    auto on_top = shell::menu::MenuItem::create(app, "always_on_top", "Always on Top", true, "CmdOrCtrl+Shift+T");
    auto view = shell::menu::Submenu::create(app, "View", true);
    auto menu = shell::menu::Menu::create(app);
    // An ASSERT in a void helper returns only from the helper. The calling test carries on, and
    // its later checks on the menu bar fail instead.
    ASSERT_TRUE(item && on_top && view && menu);
    ASSERT_TRUE((*view)->append(*item));
    ASSERT_TRUE((*view)->append(*on_top));
    ASSERT_TRUE((*menu)->append(*view));
    ASSERT_TRUE((*menu)->set_as_app_menu(app));
}

// Returns the first child of the window's box when that child is a GtkMenuBar, and null otherwise.
// Only the list is freed: the box still holds the widget, so the returned pointer stays valid.
GtkWidget* menu_bar_of(GtkWindow* window) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* first = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return first != nullptr && GTK_IS_MENU_BAR(first) ? first : nullptr;
}

// Counts the key presses that reach a window, whoever sends them.
struct KeyPressCounter {
    // An emission hook on the GtkWidget class's key-press-event sees every emission on every
    // widget, including presses the web view sends back to the window. Only those whose instance,
    // values[0], is this window are counted.
    explicit KeyPressCounter(GtkWindow* window) : window(window) {
        id = g_signal_add_emission_hook(
            g_signal_lookup("key-press-event", GTK_TYPE_WIDGET), 0,
            [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
                auto* self = static_cast<KeyPressCounter*>(data);
                if (g_value_get_object(&values[0]) == self->window) ++self->count;
                // Returning TRUE keeps the hook installed, so every later emission is counted too.
                return TRUE;
            },
            this, nullptr);
    }
    // The hook holds `this`, so it is removed here. Tests scope a counter in a block so that it
    // ends before anything else that presses keys.
    ~KeyPressCounter() { g_signal_remove_emission_hook(g_signal_lookup("key-press-event", GTK_TYPE_WIDGET), id); }
    GtkWindow* window;
    gulong id = 0;
    int count = 0;
};

class WindowTest : public ::testing::Test {
protected:
    // Forces the shared runtime into being before each test, so that g_recorder and g_menu_events
    // are set.
    void SetUp() override { runtime(); }
    // Destroys the native window of every window made through build(), skipping those with no
    // native window. The drain then lets pending events run out before the next test.
    void TearDown() override {
        for (auto& w : windows_) {
            if (GtkWindow* native = shell::detail::native_window(*w)) gtk_widget_destroy(GTK_WIDGET(native));
        }
        display::drain();
    }

    // Records the window for TearDown and waits for its first page to finish. On failure it
    // reports a non-fatal error and returns null, so callers ASSERT on the result.
    std::shared_ptr<shell::WebviewWindow> build(shell::WebviewWindowBuilder& builder) {
        auto built = builder.build();
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
        if (!built) return nullptr;
        windows_.push_back(*built);
        // The first page (about:blank) has loaded before a test loads its own.
        EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(view(**built)); }));
        return *built;
    }

    // A 640x400 window on about:blank. Labels must be unique among open windows;
    // DuplicateLabelFails shows a second build fails.
    std::shared_ptr<shell::WebviewWindow> open(const std::string& label) {
        shell::WebviewWindowBuilder builder(runtime(), label, shell::WebviewUrl::external(url("about:blank")));
        builder.inner_size(640, 400);
        return build(builder);
    }

    static WebKitWebView* view(shell::WebviewWindow& w) { return shell::detail::native_webview(w); }
    static GtkWindow* native(shell::WebviewWindow& w) { return shell::detail::native_window(w); }

    // Closes `w` and waits for all of it to go: the registry entry, the web view, and the page's
    // web process, whose end is the last moment at which the engine calls back for the page.
    void expect_close_leaves_no_engine_work(std::shared_ptr<shell::WebviewWindow>& w, const std::string& label) {
        // A weak reference watches the web view without keeping it alive, so its disposal can be
        // observed.
        GWeakRef web_view;
        g_weak_ref_init(&web_view, view(*w));
        // close is skipped on a window already closed, since closing a closed window returns an
        // error.
        if (!w->is_closed()) (void)w->close();
        EXPECT_TRUE(wait_until([&] { return runtime().get_webview_window(label) == nullptr; }));
        EXPECT_TRUE(wait_until([&] { return !alive(web_view); }));
        g_weak_ref_clear(&web_view);
        EXPECT_TRUE(wait_until([] { return display::running_web_processes() == 0; }))
            << display::running_web_processes() << " web processes still run";
        display::drain();
    }

    // g_weak_ref_get returns a strong reference or null. The reference is dropped at once, so
    // checking does not itself keep the object alive.
    static bool alive(GWeakRef& ref) {
        GObject* object = static_cast<GObject*>(g_weak_ref_get(&ref));
        if (object != nullptr) g_object_unref(object);
        return object != nullptr;
    }

    // False when wait_until gives up before the native window exists and is mapped.
    static bool mapped(shell::WebviewWindow& w) {
        return wait_until([&] { return native(w) != nullptr && gtk_widget_get_mapped(GTK_WIDGET(native(w))); });
    }

    std::vector<std::shared_ptr<shell::WebviewWindow>> windows_;
};

// Two scripts run before the page's own script, with the document still loading and pageRan
// undefined. They run in the order given and never in the iframe. Loading a second address shows
// they run again, on a fresh window object, for each new document.
TEST_F(WindowTest, InitialisationScriptsRunAtDocumentStartInOrderInTheMainFrameOnly) {
    shell::WebviewWindowBuilder builder(runtime(), "scripts", shell::WebviewUrl::external(url("about:blank")));
    builder.initialization_script(
               "window.__seen = (window.__seen || []).concat(['first:' + document.readyState + ':' + "
               "(typeof window.pageRan)]);")
        .initialization_script("window.__seen = (window.__seen || []).concat(['second']);");
    auto w = build(builder);
    ASSERT_TRUE(w);
    const std::string page =
        "<html><head><script>window.pageRan = true;</script></head>"
        "<body><iframe srcdoc='<p>inner</p>'></iframe></body></html>";
    for (const char* address : {"https://one.example.test/", "https://two.example.test/next"}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(display::load_html(view(*w), page, address));
        // Waiting for the iframe to complete gives it every chance to run scripts before the test
        // checks that it ran none. run_js answers with serialized values, hence the quoted
        // strings.
        ASSERT_TRUE(wait_until([&] {
            return run_js(view(*w), "frames[0].document.readyState") == std::optional<std::string>("\"complete\"");
        }));
        EXPECT_EQ(run_js(view(*w), "window.__seen"), R"(["first:loading:undefined","second"])");
        EXPECT_EQ(run_js(view(*w), "typeof frames[0].__seen"), "\"undefined\"");
    }
}


TEST_F(WindowTest, ThemeDecidesTheColourSchemePagesSee) {
    struct Case {
        shell::Theme theme;
        const char* expected;
    };
    // Labels come from the expected value, "theme-false" and "theme-true", so the two windows
    // never share one.
    for (const Case& c : {Case{shell::Theme::Light, "false"}, Case{shell::Theme::Dark, "true"}}) {
        SCOPED_TRACE(c.expected);
        shell::WebviewWindowBuilder builder(runtime(), std::string("theme-") + c.expected,
                                            shell::WebviewUrl::external(url("about:blank")));
        // The initialisation script records the colour scheme before any page code runs. The later
        // check then covers the document's start as well as its loaded state.
        builder.theme(c.theme).initialization_script(
            "window.__darkAtStart = matchMedia('(prefers-color-scheme: dark)').matches;");
        auto w = build(builder);
        ASSERT_TRUE(w);
        ASSERT_TRUE(display::load_html(view(*w), "<p>page</p>", "https://theme.example.test/"));
        EXPECT_EQ(run_js(view(*w), "matchMedia('(prefers-color-scheme: dark)').matches"), c.expected);
        EXPECT_EQ(run_js(view(*w), "window.__darkAtStart"), c.expected);
        gtk_widget_destroy(GTK_WIDGET(native(*w)));
    }
}

// The inner size given to the builder is the web view's allocation in logical pixels. inner_size()
// reports physical pixels, logical × scale: 1280x720 at scale 1, 2560x1440 at scale 2.
TEST_F(WindowTest, TitleSizeAndMinimumSize) {
    install_menu();
    shell::WebviewWindowBuilder builder(runtime(), "geometry", shell::WebviewUrl::external(url("about:blank")));
    builder.title("DavIruz").inner_size(1280, 720).min_inner_size(480, 360);
    auto w = build(builder);
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    const double scale = *w->scale_factor();
    EXPECT_EQ(w->title(), "DavIruz");
    EXPECT_STREQ(gtk_window_get_title(native(*w)), "DavIruz");
    // The inner size is the web view's area.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(view(*w))) == 720; }));
    EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(view(*w))), 1280);
    EXPECT_EQ(w->inner_size(), (shell::PhysicalSize{static_cast<std::uint32_t>(1280 * scale),
                                                     static_cast<std::uint32_t>(720 * scale)}));
    // The menu bar comes on top of it.
    GtkWidget* bar = menu_bar_of(native(*w));
    ASSERT_NE(bar, nullptr);
    int width = 0, height = 0;
    gtk_window_get_size(native(*w), &width, &height);
    // The GTK window's height is the web view's plus the menu bar's. For example, a 24-pixel bar
    // gives 744.
    EXPECT_EQ(height, 720 + gtk_widget_get_allocated_height(bar));

    // What the window manager is told: the window cannot be made smaller than the minimum.
    Display* x = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(GTK_WIDGET(native(*w))));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native(*w)))), &hints,
                                  &supplied));
    // The min_width and min_height fields are meaningful only when PMinSize is set.
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 480);
    EXPECT_EQ(hints.min_height, 360 + gtk_widget_get_allocated_height(bar));

    // Asking for less gives the minimum.
    ASSERT_TRUE(w->set_inner_size({100, 100}));
    EXPECT_TRUE(wait_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(view(*w))) == 480; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(view(*w))), 360);
    EXPECT_EQ(w->inner_size(), (shell::PhysicalSize{static_cast<std::uint32_t>(480 * scale),
                                                     static_cast<std::uint32_t>(360 * scale)}));
}

TEST_F(WindowTest, StateTogglesReadBackFromTheWindow) {
    auto w = open("toggles");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    // Pointers to members let one loop drive both fullscreen and always-on-top through their
    // setter and getter.
    struct Toggle {
        const char* name;
        shell::Result<void> (shell::WebviewWindow::*set)(bool);
        shell::Result<bool> (shell::WebviewWindow::*get)();
    };
    for (const Toggle& t : {Toggle{"fullscreen", &shell::WebviewWindow::set_fullscreen,
                                   &shell::WebviewWindow::is_fullscreen},
                            Toggle{"always on top", &shell::WebviewWindow::set_always_on_top,
                                   &shell::WebviewWindow::is_always_on_top}}) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(((*w).*t.get)(), false);
        // Each setter has completed when it returns: read, set the opposite, read again.
        for (bool expected : {true, false, true, false}) {
            auto now = ((*w).*t.get)();
            ASSERT_TRUE(now);
            ASSERT_TRUE(((*w).*t.set)(!*now));
            EXPECT_EQ(((*w).*t.get)(), expected);
        }
    }
}

TEST_F(WindowTest, MaximizeAndMinimizeReadBack) {
    auto w = open("maximize");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    EXPECT_EQ(w->is_maximized(), false);
    ASSERT_TRUE(w->maximize());
    EXPECT_EQ(w->is_maximized(), true);
    ASSERT_TRUE(w->unmaximize());
    EXPECT_EQ(w->is_maximized(), false);
    EXPECT_EQ(w->is_minimized(), false);
    ASSERT_TRUE(w->minimize());
    EXPECT_EQ(w->is_minimized(), true);
    // A minimized window still counts as visible.
    EXPECT_EQ(w->is_visible(), true);
}

// Requests return at once and are answered one after another, in order, each once the window
// reports its state; the main loop never runs inside them.
TEST_F(WindowTest, StateRequestsAreAnsweredInOrderWithoutWaiting) {
    auto w = open("requests");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    // Resets the counter read back by deepest_state_wait(), so the final check of zero covers only
    // these four requests.
    shell::detail::testing::reset_deepest_state_wait();
    // The answers may come after a failed assertion has ended the test: they own what they write.
    auto answers = std::make_shared<std::vector<std::string>>();
    // The callback holds the answers by shared_ptr copy and the window by weak_ptr. A late answer
    // neither keeps the window alive nor writes into freed storage. It records the name, "failed"
    // on error, and the state read when the answer comes.
    const auto request = [&](shell::WindowState state, bool on, std::string name) {
        w->request_state(state, on, [answers, weak = std::weak_ptr(w), state, name](shell::Result<void> result) {
            auto window = weak.lock();
            if (!window) return;
            const auto now =
                state == shell::WindowState::Fullscreen ? window->is_fullscreen() : window->is_always_on_top();
            answers->push_back(name + (result ? "" : " failed") + (now == true ? " on" : " off"));
        });
    };
    request(shell::WindowState::Fullscreen, true, "fullscreen");
    request(shell::WindowState::AlwaysOnTop, true, "above");
    request(shell::WindowState::Fullscreen, false, "windowed");
    request(shell::WindowState::AlwaysOnTop, false, "not above");
    // Still empty right after four calls: none was answered before request_state returned.
    EXPECT_TRUE(answers->empty());
    ASSERT_TRUE(wait_until([&] { return answers->size() == 4; }));
    // Each answer reflects its own request having taken effect, and they arrive in the order the
    // requests were made.
    EXPECT_EQ(*answers, (std::vector<std::string>{"fullscreen on", "above on", "windowed off", "not above off"}));
    EXPECT_EQ(shell::detail::testing::deepest_state_wait(), 0);
}

// openbox neither maximizes nor unmaximizes a fullscreen window, and reads it as not maximized
// until it leaves fullscreen: such a request is answered before request_state returns, without a
// wait that could only run out; what the window reads afterwards and where it comes back to are
// the window manager's.
TEST_F(WindowTest, MaximizingAFullscreenWindowIsAnsweredAtOnceWhereTheWindowManagerRefusesIt) {
    struct Case {
        const char* name;
        bool maximized_before;  // when it enters fullscreen
        bool maximize;          // the request while fullscreen
    };
    const Case cases[] = {
        {"maximize a windowed one", false, true},
        {"maximize a maximized one", true, true},
        {"unmaximize a maximized one", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Distinct labels per case, for example "refused-max-on" for maximized before and a
        // maximize request, or "refused-off" for a windowed one asked to unmaximize.
        auto w = open(std::string("refused-") + (c.maximized_before ? "max-" : "") + (c.maximize ? "on" : "off"));
        ASSERT_TRUE(w);
        ASSERT_TRUE(mapped(*w));
        if (c.maximized_before) {
            ASSERT_TRUE(w->maximize());
        }
        ASSERT_EQ(w->is_maximized(), c.maximized_before);
        ASSERT_TRUE(w->set_fullscreen(true));
        ASSERT_EQ(w->is_fullscreen(), true);
        // The setter returns at the first state the window manager writes. From maximized, openbox
        // then takes the maximize actions away and clears the maximized state: the case is about
        // a window it has finished making fullscreen.
        ASSERT_TRUE(wait_until([&] {
            // x11_allows_maximize going false shows the window manager has taken the maximize
            // action away. That is the state the refused request is made in.
            return w->is_fullscreen() == true && w->is_maximized() == false &&
                   shell::detail::x11_allows_maximize(GTK_WIDGET(native(*w))) == false;
        })) << "the window manager did not finish making the window fullscreen";

        // Owned by the answer: a request that does wait outlives a failed assertion.
        auto answer = std::make_shared<std::optional<shell::Result<void>>>();
        w->request_state(shell::WindowState::Maximized, c.maximize,
                         [answer](shell::Result<void> result) { *answer = std::move(result); });
        // Having a value immediately after request_state shows the request was answered
        // synchronously.
        ASSERT_TRUE(answer->has_value()) << "the request waits for a change that does not come";
        EXPECT_TRUE(**answer);
        // The request succeeded, yet nothing changed: the window is still fullscreen and not
        // maximized.
        EXPECT_EQ(w->is_maximized(), false);
        EXPECT_EQ(w->is_fullscreen(), true);

        ASSERT_TRUE(w->set_fullscreen(false));
        // The window manager handles the requests in order: once a later one has been carried out,
        // whatever leaving fullscreen did to the window has been done.
        ASSERT_TRUE(w->set_always_on_top(true));
        ASSERT_TRUE(w->set_always_on_top(false));
        // After fullscreen ends, the window returns to its maximized state from before fullscreen.
        EXPECT_TRUE(wait_until([&] { return w->is_maximized() == c.maximized_before; }));
        EXPECT_EQ(w->is_maximized(), c.maximized_before);
        gtk_widget_destroy(GTK_WIDGET(native(*w)));
    }
}

// Destroying the native window fails both pending requests with the closed-window message, already
// present right after gtk_widget_destroy. A request on a window already closed is answered at once
// with a failure.
TEST_F(WindowTest, RequestsOfAWindowThatClosesFail) {
    auto w = open("closed-requests");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    auto answers = std::make_shared<std::vector<std::string>>();
    for (bool on : {true, false}) {
        w->request_state(shell::WindowState::Fullscreen, on, [answers](shell::Result<void> result) {
            answers->push_back(result ? "done" : result.error().message);
        });
    }
    gtk_widget_destroy(GTK_WIDGET(native(*w)));
    EXPECT_EQ(*answers, (std::vector<std::string>(2, "the window \"closed-requests\" is closed")));
    w->request_state(shell::WindowState::Maximized, true, [answers](shell::Result<void> result) {
        answers->push_back(result ? "done" : "failed");
    });
    ASSERT_EQ(answers->size(), 3u);
    EXPECT_EQ(answers->back(), "failed");
}

// Each getter reads true on a fresh window and false once its GTK property is changed. Maximizable
// reads false when the window is not resizable. Minimizable has no switch here.
TEST_F(WindowTest, AbilitiesReadBackFromTheWindow) {
    auto w = open("abilities");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    using Get = shell::Result<bool> (shell::WebviewWindow::*)();
    struct Case {
        const char* name;
        Get get;
        std::function<void(GtkWindow*)> change;  // what takes the ability away; null: nothing can
    };
    const Case cases[] = {
        {"enabled", &shell::WebviewWindow::is_enabled, [](GtkWindow* g) { gtk_widget_set_sensitive(GTK_WIDGET(g), FALSE); }},
        {"resizable", &shell::WebviewWindow::is_resizable, [](GtkWindow* g) { gtk_window_set_resizable(g, FALSE); }},
        {"maximizable", &shell::WebviewWindow::is_maximizable, [](GtkWindow* g) { gtk_window_set_resizable(g, FALSE); }},
        {"closable", &shell::WebviewWindow::is_closable, [](GtkWindow* g) { gtk_window_set_deletable(g, FALSE); }},
        {"minimizable", &shell::WebviewWindow::is_minimizable, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(((*w).*c.get)(), true);
        if (!c.change) continue;
        c.change(native(*w));
        EXPECT_EQ(((*w).*c.get)(), false);
        // All three properties are restored after every case, whatever was changed, because the
        // next case expects true.
        gtk_widget_set_sensitive(GTK_WIDGET(native(*w)), TRUE);
        gtk_window_set_resizable(native(*w), TRUE);
        gtk_window_set_deletable(native(*w), TRUE);
    }
}

// set_focus only asks; the window manager decides. The test waits until the focus has moved,
// across three rounds that alternate the two windows.
TEST_F(WindowTest, FocusIsTheWindowManagers) {
    auto a = open("focus-a");
    auto b = open("focus-b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(mapped(*a) && mapped(*b));
    for (auto [on, off] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, b}}) {
        SCOPED_TRACE(on->label());
        ASSERT_TRUE(on->set_focus());
        EXPECT_TRUE(wait_until([&] { return on->is_focused() == true && off->is_focused() == false; }));
    }
}

TEST_F(WindowTest, InnerAndOuterGeometryOnTheScreen) {
    install_menu();
    auto w = open("geometry-screen");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    // 200,150 is the outer position, the frame's origin. The wait below ends only when that reads
    // back and the client origin differs, meaning the window manager has put its frame around the
    // window.
    ASSERT_TRUE(w->set_outer_position({200, 150}));
    GtkWidget* bar = menu_bar_of(native(*w));
    ASSERT_NE(bar, nullptr);
    // GTK 3 gives a widget not yet allocated a height of 1, so a larger value means the bar has
    // its real size.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_allocated_height(bar) > 1; }));
    const int scale = static_cast<int>(*w->scale_factor());
    Display* x = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(GTK_WIDGET(native(*w))));
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native(*w))));

    // The client window's place on the screen and the frame the window manager put around it.
    auto client_origin = [&] {
        int cx = 0, cy = 0;
        Window child = 0;
        // XTranslateCoordinates maps the client window's (0,0) to root-window coordinates, the
        // client's place on the screen.
        XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
        return std::pair{cx, cy};
    };
    auto frame_extents = [&]() -> std::optional<std::array<long, 4>> {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib returns format-32 property data as an array of C long, whatever long's size. That
        // is why it is read through a long pointer.
        if (XGetWindowProperty(x, xid, XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) != Success || data == nullptr) {
            return std::nullopt;
        }
        std::optional<std::array<long, 4>> out;
        // Any other count gives nullopt, but the data is still freed.
        if (count == 4) {
            const long* v = reinterpret_cast<const long*>(data);
            out = std::array<long, 4>{v[0], v[1], v[2], v[3]};  // left, right, top, bottom
        }
        XFree(data);
        return out;
    };
    ASSERT_TRUE(wait_until([&] {
        const auto [cx, cy] = client_origin();
        return w->outer_position() == shell::PhysicalPosition{200, 150} && (cx != 200 || cy != 150);
    })) << "the window manager did not frame the window at its new place";
    const auto [cx, cy] = client_origin();
    const int bar_height = gtk_widget_get_allocated_height(bar);
    // The inner area begins below the menu bar. For example, a client origin of (201,172), a
    // 24-pixel bar and scale 1 give (201,196).
    EXPECT_EQ(w->inner_position(), (shell::PhysicalPosition{cx * scale, (cy + bar_height) * scale}));
    // The web view's position is relative to the window's client area, so only the bar's height
    // offsets it.
    EXPECT_EQ(w->webview_position(), (shell::PhysicalPosition{0, bar_height * scale}));

    const auto extents = frame_extents();
    ASSERT_TRUE(extents) << "openbox sets _NET_FRAME_EXTENTS";
    const auto [left, right, top, bottom] = *extents;
    EXPECT_GT(top, 0);
    int width = 0, height = 0;
    gtk_window_get_size(native(*w), &width, &height);
    // The outer size is the client size plus the frame. For example, 640x424 with extents 1,1,20,1
    // gives 642x445 at scale 1.
    EXPECT_EQ(w->outer_size(), (shell::PhysicalSize{static_cast<std::uint32_t>((width + left + right) * scale),
                                                     static_cast<std::uint32_t>((height + top + bottom) * scale)}));
}

TEST_F(WindowTest, CursorPositionIsThePointersOnTheScreen) {
    auto w = open("cursor");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    GdkDisplay* gdk_display = gtk_widget_get_display(GTK_WIDGET(native(*w)));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display));
    const int scale = static_cast<int>(*w->scale_factor());
    // The points include the screen's corner and one near its top edge. Each must read back in
    // physical pixels, logical × scale.
    for (auto [px, py] : {std::pair{123, 234}, std::pair{1900, 5}, std::pair{0, 0}}) {
        SCOPED_TRACE(testing::Message() << px << "," << py);
        gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(native(*w))), px, py);
        EXPECT_TRUE(wait_until([&] { return w->cursor_position() == shell::PhysicalPosition{px * scale, py * scale}; }));
    }
}

TEST_F(WindowTest, ThemeIsTheOneTheWindowIsDrawnIn) {
    GtkSettings* settings = gtk_settings_get_default();
    gchar* original = nullptr;
    // g_object_get copies the name out; it is restored and freed after the cases.
    g_object_get(settings, "gtk-theme-name", &original, nullptr);
    struct Case {
        shell::Theme built;
        const char* theme_name;
        shell::Theme expected;
    };
    const Case cases[] = {
        {shell::Theme::Dark, "Adwaita", shell::Theme::Dark},
        {shell::Theme::Light, "Adwaita", shell::Theme::Light},
        // A dark theme of its own is dark whatever the preference.
        {shell::Theme::Light, "Adwaita-dark", shell::Theme::Dark},
    };
    // The counter gives each case its own label.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme_name);
        g_object_set(settings, "gtk-theme-name", c.theme_name, nullptr);
        shell::WebviewWindowBuilder builder(runtime(), "theme-window-" + std::to_string(n++),
                                            shell::WebviewUrl::external(url("about:blank")));
        builder.theme(c.built);
        auto w = build(builder);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->theme(), c.expected);
    }
    g_object_set(settings, "gtk-theme-name", original, nullptr);
    g_free(original);
}

// With developer extras off, toggling fails with a message naming the window. Once they are on,
// each toggle opens or closes the inspector, seen as its web view appearing or going.
TEST_F(WindowTest, DevtoolsOnlyWithTheDeveloperExtras) {
    auto w = open("devtools");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    auto off = w->toggle_devtools();
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().message, "the web view of window \"devtools\" has no inspector: the developer extras are off");

    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view(*w)), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view(*w));
    ASSERT_TRUE(w->toggle_devtools());
    EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
    ASSERT_TRUE(w->toggle_devtools());
    EXPECT_TRUE(wait_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));
}

// The page's requestFullscreen and exitFullscreen switch the native window. The native side
// leaving fullscreen also ends the page's fullscreen.
TEST_F(WindowTest, PageFullscreenRequestsSwitchTheWindow) {
    auto w = open("page-fullscreen");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    ASSERT_TRUE(display::load_html(view(*w), "<div id=player>video</div>", "https://fs.example.test/"));
    run_js(view(*w), "document.getElementById('player').requestFullscreen(); 0");
    EXPECT_TRUE(wait_until([&] { return w->is_fullscreen() == true; }));
    run_js(view(*w), "document.exitFullscreen(); 0");
    EXPECT_TRUE(wait_until([&] { return w->is_fullscreen() == false; }));

    // Leaving fullscreen from the native side also ends the page's fullscreen.
    ASSERT_TRUE(wait_until([&] { return run_js(view(*w), "document.fullscreenElement === null") == "true"; }));
    // The catch sends a rejected request to the console rather than leaving it unhandled.
    run_js(view(*w), "document.getElementById('player').requestFullscreen().catch(e => console.error(String(e))); 0");
    ASSERT_TRUE(wait_until([&] { return w->is_fullscreen() == true; }));
    // The window is fullscreen before the engine has given the page its fullscreen; an exit asked
    // for in between finds nothing to end.
    ASSERT_TRUE(wait_until([&] { return run_js(view(*w), "document.fullscreenElement !== null") == "true"; }));
    ASSERT_TRUE(w->set_fullscreen(false));
    EXPECT_TRUE(wait_until([&] { return run_js(view(*w), "document.fullscreenElement === null") == "true"; }));

    // Closing the window at once, while the engine may still be finishing the page's last
    // entry, must not bring the program down.
    expect_close_leaves_no_engine_work(w, "page-fullscreen");
}

// A close that comes while the engine is entering the page's fullscreen: the window leaves the
// screen at once, its web view stays until the engine is done with it, and the process lives on
// once the page's web process has ended. The close comes as the engine begins the entry, or as
// the page sees its fullscreen, when the engine still waits for the page's next frame.
TEST_F(WindowTest, AWindowClosedWhileThePageEntersFullscreenLeavesAtOnceAndOutlivesNothingOfTheEngine) {
    struct Case {
        const char* name;
        const char* signal;  // the close comes with this signal of the web view or its content manager
    };
    const Case cases[] = {
        {"as the engine begins", "enter-fullscreen"},
        {"as the page sees it", "script-message-received::fullscreenSeen"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = "closed-entering-" + std::to_string(n++);
        auto w = open(label);
        ASSERT_TRUE(w);
        ASSERT_TRUE(mapped(*w));
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view(*w));
        // The signal detail script-message-received::fullscreenSeen is emitted only for a
        // registered name. Registering also lets the page post to it.
        webkit_user_content_manager_register_script_message_handler(content, "fullscreenSeen");
        ASSERT_TRUE(display::load_html(view(*w),
                                       "<div id=player>video</div><script>document.addEventListener("
                                       "'fullscreenchange', () => webkit.messageHandlers.fullscreenSeen.postMessage(0));"
                                       "</script>",
                                       "https://fs-close.example.test/"));
        struct Seen {
            std::weak_ptr<shell::WebviewWindow> window;
            bool closed = false;
        };
        // Seen holds the window weakly, so the handler does not keep it alive. `closed` makes sure
        // close is called once even if the signal comes again.
        auto seen = std::make_shared<Seen>(Seen{w});
        // The script-message signal belongs to the content manager; enter-fullscreen belongs to
        // the web view.
        GObject* source = std::string_view(c.signal).starts_with("script") ? G_OBJECT(content) : G_OBJECT(view(*w));
        // Swapped, the data comes first: one handler serves both signals.
        g_signal_connect_data(
            source, c.signal, G_CALLBACK(+[](gpointer data) -> gboolean {
                auto& seen = **static_cast<std::shared_ptr<Seen>*>(data);
                if (auto window = seen.window.lock(); window && !seen.closed) seen.closed = window->close().has_value();
                return FALSE;
            }),
            new std::shared_ptr<Seen>(seen),
            [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Seen>*>(data); }, G_CONNECT_SWAPPED);
        // The extra reference keeps the GdkWindow valid to query after the GtkWindow is destroyed.
        GdkWindow* gdk = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(native(*w)))));
        GWeakRef web_view;
        g_weak_ref_init(&web_view, view(*w));
        run_js(view(*w), "document.getElementById('player').requestFullscreen().catch(() => {}); 0");
        EXPECT_TRUE(wait_until([&] { return seen->closed; }));
        // Waits for either to happen. The two checks below then require that the window left the
        // screen while the web view still lived.
        EXPECT_TRUE(wait_until([&] { return !gdk_window_is_viewable(gdk) || !alive(web_view); }));
        EXPECT_TRUE(alive(web_view)) << "the web view went with the window, before the engine was done";
        EXPECT_FALSE(gdk_window_is_viewable(gdk)) << "the window stayed on the screen";
        g_object_unref(gdk);
        g_weak_ref_clear(&web_view);
        expect_close_leaves_no_engine_work(w, label);
    }
}

TEST_F(WindowTest, EvalZoomAndAddressOnALoadedPage) {
    auto w = open("page");
    ASSERT_TRUE(w);
    ASSERT_TRUE(display::load_html(view(*w), "<title>before</title>", "https://www.example.test/watch?v=abc"));
    // eval only delivers the script, so the new title is waited for.
    ASSERT_TRUE(w->eval("document.title = 'after'"));
    EXPECT_TRUE(wait_until([&] { return run_js(view(*w), "document.title") == "\"after\""; }));
    // A script that throws is still delivered; nothing comes back.
    EXPECT_TRUE(w->eval("throw new Error('ignored')"));

    ASSERT_TRUE(w->set_zoom(1.5));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view(*w)), 1.5);
    // A factor the engine cannot take is reported in the log and changes nothing.
    EXPECT_TRUE(w->set_zoom(0));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view(*w)), 1.5);

    auto address = w->url();
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_EQ(address->str(), "https://www.example.test/watch?v=abc");
}

// A second build under an open window's label fails with "already exists". The registry keeps the
// first window, and its native window stays.
TEST_F(WindowTest, DuplicateLabelFails) {
    auto first = open("twice");
    ASSERT_TRUE(first);
    shell::WebviewWindowBuilder builder(runtime(), "twice", shell::WebviewUrl::external(url("about:blank")));
    auto second = builder.build();
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("already exists"), std::string::npos) << second.error().message;
    EXPECT_EQ(runtime().get_webview_window("twice"), first);
    EXPECT_NE(native(*first), nullptr);
}

TEST_F(WindowTest, InvalidSizesFail) {
    struct Case {
        double width, height;
    };
    // Zero, negative, far too large and NaN sizes are each refused at build, and nothing is
    // registered under the label.
    for (const Case& c : {Case{0, 720}, Case{1280, -1}, Case{1e9, 720}, Case{NAN, 720}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        shell::WebviewWindowBuilder builder(runtime(), "bad-size", shell::WebviewUrl::external(url("about:blank")));
        builder.inner_size(c.width, c.height);
        EXPECT_FALSE(builder.build());
        EXPECT_EQ(runtime().get_webview_window("bad-size"), nullptr);
    }
    auto w = open("bad-request");
    ASSERT_TRUE(w);
    // Zero sides and a width near the top of uint32_t are refused, as is a far-off position.
    for (shell::PhysicalSize size : {shell::PhysicalSize{0, 100}, shell::PhysicalSize{100, 0},
                                     shell::PhysicalSize{4000000000u, 100}}) {
        EXPECT_FALSE(w->set_inner_size(size));
    }
    EXPECT_FALSE(w->set_outer_position({100000, 0}));
}

// By the time build returns, the window is registered, visible, and has been reported ready
// exactly once.
TEST_F(WindowTest, BuildRegistersAndRunsWindowReadyBeforeReturning) {
    g_recorder->ready.clear();
    auto w = open("ready");
    ASSERT_TRUE(w);
    EXPECT_EQ(g_recorder->ready, std::vector<std::string>{"ready"});
    EXPECT_TRUE(g_recorder->registered_when_ready);
    EXPECT_EQ(runtime().get_webview_window("ready"), w);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native(*w))));
}

TEST_F(WindowTest, MovesAndResizesAreReportedInPhysicalPixels) {
    auto w = open("events");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    const double scale = *w->scale_factor();
    g_recorder->events.clear();
    // Logical (120,90) and 700x500 converted to physical pixels; at scale 2 they become (240,180)
    // and 1400x1000.
    const shell::PhysicalPosition place{static_cast<std::int32_t>(120 * scale), static_cast<std::int32_t>(90 * scale)};
    const shell::PhysicalSize size{static_cast<std::uint32_t>(700 * scale), static_cast<std::uint32_t>(500 * scale)};
    ASSERT_TRUE(w->set_outer_position(place));
    ASSERT_TRUE(w->set_inner_size(size));
    // Takes the latest event of the kind for this label. Earlier events may report intermediate
    // places and sizes on the way.
    auto last = [&](WindowEvent::Kind kind) -> const WindowEvent* {
        const WindowEvent* found = nullptr;
        for (const auto& e : g_recorder->events) {
            if (e.kind == kind && e.label == "events") found = &e;
        }
        return found;
    };
    ASSERT_TRUE(wait_until([&] {
        auto* moved = last(WindowEvent::Kind::Moved);
        auto* resized = last(WindowEvent::Kind::Resized);
        return moved && moved->position == place && resized && resized->size == size;
    }));
    EXPECT_EQ(w->outer_position(), place);
    EXPECT_EQ(w->inner_size(), size);
}

TEST_F(WindowTest, ClosingReportsTheRequestThenTheEndAndUnregisters) {
    auto w = open("closing");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    g_recorder->events.clear();
    ASSERT_TRUE(w->close());
    ASSERT_TRUE(wait_until([&] { return runtime().get_webview_window("closing") == nullptr; }));
    std::vector<WindowEvent::Kind> kinds;
    // Events are filtered by label, since other windows may report too. The two kinds must come in
    // the order close request, then destruction.
    for (const auto& e : g_recorder->events) {
        if (e.label == "closing" && (e.kind == WindowEvent::Kind::CloseRequested || e.kind == WindowEvent::Kind::Destroyed))
            kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::Destroyed}));

    // Every operation on a closed window is an error, never a crash.
    EXPECT_FALSE(w->eval("1"));
    EXPECT_FALSE(w->set_zoom(1.0));
    EXPECT_FALSE(w->url());
    EXPECT_FALSE(w->is_fullscreen());
    EXPECT_FALSE(w->set_fullscreen(true));
    EXPECT_FALSE(w->is_always_on_top());
    EXPECT_FALSE(w->inner_size());
    EXPECT_FALSE(w->outer_position());
    EXPECT_FALSE(w->set_inner_size({800, 600}));
    EXPECT_FALSE(w->maximize());
    EXPECT_FALSE(w->show());
    EXPECT_FALSE(w->close());
    EXPECT_FALSE(w->title());
    EXPECT_FALSE(w->is_focused());
    EXPECT_FALSE(w->is_resizable());
    EXPECT_FALSE(w->is_minimizable());
    EXPECT_FALSE(w->theme());
    EXPECT_FALSE(w->inner_position());
    EXPECT_FALSE(w->outer_size());
    EXPECT_FALSE(w->cursor_position());
    EXPECT_FALSE(w->webview_position());
    EXPECT_FALSE(w->toggle_devtools());
    // A label that was closed can be used again.
    EXPECT_TRUE(open("closing"));
}


TEST_F(WindowTest, TheWindowIsShownWithTheKeyboardFocusOnItself) {
    auto w = open("focus-start");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    EXPECT_EQ(gtk_window_get_focus(native(*w)), nullptr);
    // As the window-state component restores it: shown, then given the keyboard focus.
    ASSERT_TRUE(w->show());
    ASSERT_TRUE(w->set_focus());
    display::drain();
    EXPECT_EQ(gtk_window_get_focus(native(*w)), nullptr);

    // Once the page has the focus, showing the window again leaves it there.
    ASSERT_TRUE(display::load_html(view(*w), "<input id=field>", "https://focus.example.test/"));
    run_js(view(*w), "document.getElementById('field').focus(); 0");
    ASSERT_TRUE(wait_until([&] { return gtk_window_get_focus(native(*w)) == GTK_WIDGET(view(*w)); }));
    // Hiding, then set_focus: the window is shown again and the web view keeps the focus it had.
    gtk_widget_hide(GTK_WIDGET(native(*w)));
    ASSERT_TRUE(w->set_focus());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native(*w))));
    EXPECT_EQ(gtk_window_get_focus(native(*w)), GTK_WIDGET(view(*w)));
}

TEST_F(WindowTest, KeysTypedIntoThePageNeverReachTheMenu) {
    install_menu();
    auto w = open("keys");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    ASSERT_TRUE(display::load_html(view(*w),
                                   "<input id=field><script>window.keys = [];"
                                   "addEventListener('keydown', e => keys.push(e.key));</script>",
                                   "https://keys.example.test/"));
    g_menu_events->clear();

    // As the window starts, the focus is on the window itself: its shortcuts apply.
    ASSERT_EQ(gtk_window_get_focus(native(*w)), nullptr);
    // With the focus on the window, a plain t matches the modifier-free T accelerator. It fires
    // theater_mode, and the page sees no keydown.
    display::send_key(native(*w), GDK_KEY_t);
    EXPECT_TRUE(wait_until([&] { return !g_menu_events->empty(); }));
    EXPECT_EQ(*g_menu_events, std::vector<std::string>{"theater_mode"});
    EXPECT_EQ(run_js(view(*w), "keys.join()"), "\"\"");
    g_menu_events->clear();

    // The page focuses its text field, which gives it the keyboard focus: the letter lands there.
    run_js(view(*w), "document.getElementById('field').focus(); 0");
    ASSERT_TRUE(wait_until([&] { return gtk_window_get_focus(native(*w)) == GTK_WIDGET(view(*w)); }));
    display::send_key(native(*w), GDK_KEY_t);
    EXPECT_TRUE(wait_until([&] { return run_js(view(*w), "document.getElementById('field').value") == "\"t\""; }));

    // The focus on the page but in no field: the page does not use the key, the web view hands
    // it back to the window, and it still must not reach the menu.
    run_js(view(*w), "document.activeElement.blur(); keys.length = 0; 0");
    {
        // Two presses reach the window: the one sent and the one the web view hands back. The
        // message reports how many times it was handed back.
        KeyPressCounter presses(native(*w));
        display::send_key(native(*w), GDK_KEY_t);
        EXPECT_TRUE(wait_until([&] { return run_js(view(*w), "keys.join()") == "\"t\""; }));
        EXPECT_TRUE(wait_until([&] { return presses.count == 2; })) << "the key was handed back " << presses.count - 1
                                                                     << " times";
    }
    display::drain();
    EXPECT_TRUE(g_menu_events->empty());
}

TEST_F(WindowTest, CtrlShortcutsThatThePageLeavesUnusedReachTheMenu) {
    install_menu();
    auto w = open("ctrl-keys");
    ASSERT_TRUE(w);
    ASSERT_TRUE(mapped(*w));
    ASSERT_TRUE(display::load_html(view(*w),
                                   "<input id=field><script>window.keys = []; window.prevent = false;"
                                   "addEventListener('keydown', e => { keys.push(e.key);"
                                   " if (prevent && e.ctrlKey) e.preventDefault(); });</script>",
                                   "https://ctrl-keys.example.test/"));
    run_js(view(*w), "document.getElementById('field').focus(); 0");
    ASSERT_TRUE(wait_until([&] { return gtk_window_get_focus(native(*w)) == GTK_WIDGET(view(*w)); }));
    // Ctrl+Shift matches the "CmdOrCtrl+Shift+T" item here. The key is the upper-case T that Shift
    // produces.
    const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

    struct Case {
        const char* name;
        const char* prepare;  // page script before the key
        std::vector<std::string> menu;
    };
    const Case cases[] = {
        // Typed into the text field, the chord types nothing: the page hands it back.
        {"in the field", "0", {"always_on_top"}},
        {"on the page", "document.activeElement.blur(); 0", {"always_on_top"}},
        // A page that handles the key itself keeps it.
        {"prevented", "prevent = true; 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_js(view(*w), std::string(c.prepare) + "; keys.length = 0; 0");
        g_menu_events->clear();
        KeyPressCounter presses(native(*w));
        display::send_key(native(*w), GDK_KEY_T, ctrl_shift);
        EXPECT_TRUE(wait_until([&] { return run_js(view(*w), "keys.join()") == "\"T\""; }));
        // Handed back at most once, and never delivered again.
        EXPECT_TRUE(wait_until([&] { return presses.count == (c.menu.empty() ? 1 : 2); }));
        EXPECT_TRUE(wait_until([&] { return *g_menu_events == c.menu; }));
        display::drain();
        EXPECT_EQ(*g_menu_events, c.menu);
        EXPECT_EQ(presses.count, c.menu.empty() ? 1 : 2);
    }
    // Across every case the chord typed nothing into the field.
    EXPECT_EQ(run_js(view(*w), "document.getElementById('field').value"), "\"\"");
}

// The window's url() is the address the engine reports. A literal % and port 0 read as parsed. A
// non-ASCII host comes back in Punycode, which the reader does not parse.
TEST_F(WindowTest, TheAddressIsTheOneTheEngineReports) {
    auto w = open("address");
    ASSERT_TRUE(w);
    struct Case {
        const char* base;
        const char* reported;  // what the engine makes of it
        bool parsed;
    };
    const Case cases[] = {
        {"https://www.daviruz.com/?q=100%", "https://www.daviruz.com/?q=100%", true},
        {"https://www.daviruz.com:0/watch?v=a", "https://www.daviruz.com:0/watch?v=a", true},
        // The engine writes the host in Punycode, which the reader leaves to IDNA processing.
        {"https://b\xC3\xBC" "cher.example/x", "https://xn--bcher-kva.example/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        webkit_web_view_load_html(view(*w), "<p>page</p>", c.base);
        ASSERT_TRUE(wait_until([&] {
            const gchar* uri = webkit_web_view_get_uri(view(*w));
            // The wait requires loading to have finished and the URI to match, so url() reads the
            // new page's address, not the previous one's.
            return !webkit_web_view_is_loading(view(*w)) && uri != nullptr && std::string(uri) == c.reported;
        })) << webkit_web_view_get_uri(view(*w));
        auto address = w->url();
        ASSERT_TRUE(address) << address.error().message;
        EXPECT_EQ(address->str(), c.reported);
        EXPECT_EQ(address->parsed(), c.parsed);
    }
}

}  // namespace

