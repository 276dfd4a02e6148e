// The set-up hook on the real shell: the menu, the main window, the log lines; and a failing
// set-up hook, which ends the process through the fail-fast path.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app.hpp"
#include "display.hpp"
#include "fakes.hpp"
#include "runtime.hpp"
#include "shell/builder.hpp"
#include "shell/log.hpp"
#include "webview_window_gtk.hpp"
// Last: the X11 headers define macros (Always, None) that clash with ordinary names.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

using display::wait_until;

class Readiness final : public shell::Component {
public:
    std::string_view name() const override { return "readiness"; }
    void on_window_ready(shell::AppHandle&, shell::WebviewWindow& window) override { ready.push_back(window.label()); }
    std::vector<std::string> ready;
};

std::vector<std::string> menu_titles(GtkWindow* window) {
    std::vector<std::string> titles;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    if (rows != nullptr && GTK_IS_MENU_BAR(rows->data)) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(rows->data));
        for (GList* i = items; i != nullptr; i = i->next) titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
        g_list_free(items);
    }
    g_list_free(rows);
    return titles;
}

// Runs setup_application on a runtime whose only component is Readiness. It then checks the two
// log lines, the "main" window's title, menu, focus and address, the dark-theme preference, and
// the window's size and minimum size as the X server holds them.
TEST(SetupApplication, BuildsTheMenuAndTheMainWindow) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    shell::AppContext context;
    context.config.identifier = "com.quillmere.test.setup";
    auto readiness = std::make_unique<Readiness>();
    Readiness* ready = readiness.get();
    std::vector<std::unique_ptr<shell::Component>> components;
    components.push_back(std::move(readiness));
    // The runtime holds the context and takes ownership of the components. The raw pointer `ready`
    // stays valid for as long as `runtime` lives.
    shell::detail::Runtime runtime(std::move(context), std::move(components), {});
    // Keeps the registry from emptying, which would end a main loop the test does not run.
    ASSERT_TRUE(runtime.add_window(std::make_shared<fakes::FakeWindow>("keeper")));
    // The dark preference is cleared first. Reading it back as TRUE later then shows that setup
    // set it, and that it is not left over from the environment.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);

    // The capture is made before setup runs, so both of setup's log lines fall inside it.
    shell::log::testing::Capture log;
    auto done = setup_application(runtime);
    ASSERT_TRUE(done) << done.error().message;

    std::vector<shell::log::testing::Capture::Record> ours;
    // Only records under the application's own target are compared. Lines other targets log during
    // setup cannot break the equality below.
    for (const auto& r : log.records()) {
        if (r.target == "quillmere") ours.push_back(r);
    }
    using Record = shell::log::testing::Capture::Record;
    EXPECT_EQ(ours, (std::vector<Record>{{shell::log::Level::Info, "quillmere", "Setting up application menus and window"},
                                         {shell::log::Level::Info, "quillmere", "Application setup complete"}}));

    auto main = runtime.get_webview_window("main");
    ASSERT_TRUE(main);
    // Exactly one ready window, "main". The keeper was added straight to the registry and is not
    // expected in this list.
    EXPECT_EQ(ready->ready, std::vector<std::string>{"main"});
    GtkWindow* window = shell::detail::native_window(*main);
    WebKitWebView* view = shell::detail::native_webview(*main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(main->title(), "DavIruz");
    EXPECT_EQ(menu_titles(window), (std::vector<std::string>{"View", "Playback", "Navigation"}));
    // The window has the keyboard focus itself, so that the menu's shortcuts act.
    EXPECT_EQ(gtk_window_get_focus(window), nullptr);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "https://www.daviruz.com/");
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);

    // GTK allocates widget sizes only once the window is mapped, so the waits must come before any
    // allocation is read.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(view)) == 720; }));
    EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(view)), 1280);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(GTK_WIDGET(window))),
                                  GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), &hints, &supplied));
    EXPECT_EQ(hints.min_width, 480);
    // The hinted minimum is for the whole window, menu bar included, so the bar's height is taken
    // off. For example, with a 24-pixel bar the window is 744 tall and the hint 384: 384 - (744 -
    // 720) = 360.
    EXPECT_EQ(hints.min_height - (gtk_widget_get_allocated_height(GTK_WIDGET(window)) - 720), 360);

    gtk_widget_destroy(GTK_WIDGET(window));
    display::drain();
}

TEST(SetupHookDeath, AFailingHookEndsTheProcessThroughFailFast) {
    // With the "threadsafe" style the death test's child re-executes the test binary and runs only
    // this test. It does not fork the current process, which may already hold GLib threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. run calls the setup hook, whose error must end the process with
    // SIGABRT and a stderr matching the given regular expression.
    EXPECT_EXIT(
        {
            shell::Builder builder;
            builder.setup([](shell::AppHandle&) -> shell::Result<void> { return shell::fail("no menu today"); });
            shell::AppContext context;
            context.config.identifier = "com.quillmere.test.setup";
            (void)std::move(builder).run(std::move(context));
        },
        testing::KilledBySignal(SIGABRT), "Failed to setup app: error encountered during setup hook: no menu today");
}

}  // namespace
