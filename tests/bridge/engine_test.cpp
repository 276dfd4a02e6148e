// The bridge in a real web view: the page's global object, its calls to the native side, and the
// refusal of everything that does not come from the main frame's own bridge script. The window
// behind the label is a fake here, so that the native side's effect can be read directly.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "display.hpp"
#include "fakes.hpp"
#include "runtime.hpp"

namespace {

// One offscreen toplevel, its web view, and a count of finished loads that show() and load() poll;
// TearDown destroys the toplevel, which also destroys the web view inside it, and deletes the
// View.
struct View {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Counts WEBKIT_LOAD_FINISHED events; a wait compares it with a value saved before the load
    // started, so a finish from an earlier load cannot end the wait.
    int loads = 0;
};

// One runtime and two fake windows, labelled main and other, last for the whole suite; each test
// gets a fresh web view bound to main, with the main fake's state reset first, so one test's
// fullscreen or recorded calls do not carry over into the next.
class BridgeInEngine : public ::testing::Test {
protected:
    // Runs once before all tests; without a display gtk_init_check fails and the suite stops. Both
    // windows are registered with the runtime before any view is attached under their labels.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        runtime = new shell::detail::Runtime(create_app_context(), {}, {});
        main_window = std::make_shared<fakes::FakeWindow>("main");
        other_window = std::make_shared<fakes::FakeWindow>("other");
        ASSERT_TRUE(runtime->add_window(main_window));
        ASSERT_TRUE(runtime->add_window(other_window));
    }

    // Resets the main fake's flags, deferred requests and recorded calls, then opens a fresh page;
    // a test that calls SetUp again adds another view to views, and TearDown destroys them all.
    void SetUp() override {
        main_window->fullscreen = false;
        main_window->always_on_top = false;
        main_window->maximized = false;
        main_window->defer_requests = false;
        main_window->deferred.clear();
        main_window->calls.clear();
        page = open("main");
    }
    void TearDown() override {
        for (auto* v : views) {
            gtk_widget_destroy(v->window);
            delete v;
        }
        views.clear();
    }

    // Builds a web view on the runtime's web context with its own user content manager and
    // attaches the bridge under label before any page is shown; the label, not what a page asks
    // for, decides which window the view's calls reach.
    View* open(const std::string& label) {
        auto* v = new View;
        views.push_back(v);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime->web_context(),
                                               "user-content-manager", content, nullptr));
        shell::detail::attach_bridge(*runtime, v->view, content, label);
        // The web view keeps its own reference to the content manager, so dropping this one leaves
        // the manager alive for as long as the view.
        g_object_unref(content);
        // An offscreen toplevel lets the view realize and load pages without showing anything on
        // screen.
        v->window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->view));
        gtk_widget_show_all(v->window);
        // The unary plus turns the captureless lambda into a plain function pointer that
        // G_CALLBACK can cast; data is the address of this View's loads.
        g_signal_connect(v->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &v->loads);
        return v;
    }

    // Shows `html` as if it had been loaded from `address`.
    void show(View* v, const std::string& html, const std::string& address) {
        // Saving the count first makes the wait end only once this load finishes; address is the
        // base URI, so the page takes on that origin without anything being fetched.
        const int before = v->loads;
        webkit_web_view_load_html(v->view, html.c_str(), address.c_str());
        ASSERT_TRUE(display::wait_until([&] { return v->loads > before; })) << address;
    }
    void load(View* v, const std::string& address) {
        // As in show, but the web view fetches address itself instead of being given the HTML.
        const int before = v->loads;
        webkit_web_view_load_uri(v->view, address.c_str());
        ASSERT_TRUE(display::wait_until([&] { return v->loads > before; })) << address;
    }

    // Runs a function body in the page's main frame (it may await); its result as text.
    std::string eval(View* v, const std::string& script) {
        // When the script gives no answer the result names the script, so a failed expectation
        // shows which call went unanswered.
        return display::run_async_js(v->view, script).value_or("<no answer to: " + script + ">");
    }
    std::string eval(const std::string& script) { return eval(page, script); }

    // The rejection text of a promise, or "resolved: " and its value.
    static std::string settle(const std::string& promise) {
        // A fulfilled promise becomes "resolved: " and its JSON, a rejection only its message, so
        // both outcomes compare as one string; e.g. isFullscreen() fulfilled with false gives
        // "resolved: false".
        return "try { return 'resolved: ' + JSON.stringify(await (" + promise + ")); } catch (e) { return e.message; }";
    }

    // Shared by all tests of the suite and set once in SetUpTestSuite.
    static inline shell::detail::Runtime* runtime = nullptr;
    static inline std::shared_ptr<fakes::FakeWindow> main_window, other_window;
    std::vector<View*> views;
    View* page = nullptr;
};

// Pages shown under this address are the ones whose window calls are expected to go through; other
// addresses expect refusals.
constexpr const char* kHome = "https://www.daviruz.com/watch?v=abc";

TEST_F(BridgeInEngine, PageScriptSwitchesTheWindowsFullscreenState) {
    show(page, "<p>video</p>", kHome);
    // Checks the round trip: the label is main, fullscreen starts false, setFullscreen resolves to
    // null, and the next read gives true.
    EXPECT_EQ(eval("const w = __VANTORO__.window.getCurrentWindow();"
                   "const before = await w.isFullscreen();"
                   "const set = await w.setFullscreen(true);"
                   "return JSON.stringify([w.label, before, set, await w.isFullscreen()]);"),
              R"(["main",false,null,true])");
    // The fake's own flag shows the native side acted, not just that the page's promise resolved.
    EXPECT_TRUE(main_window->fullscreen);
    EXPECT_EQ(eval("await __VANTORO__.window.getCurrentWindow().setFullscreen(false); return 'ok';"), "ok");
    EXPECT_FALSE(main_window->fullscreen);
}

TEST_F(BridgeInEngine, PageSideWindowAndWebviewCalls) {
    show(page, "<p>video</p>", kHome);
    // Each value differs from what the other cases expect, so an answer can only have come from
    // the fake; e.g. inner {5, 60} must come back as a Physical position 5, 60.
    main_window->focused = true;
    main_window->resizable = false;
    main_window->minimizable = false;
    main_window->inner = {5, 60};
    main_window->frame = {1300, 800};
    main_window->cursor = {7, 8};
    main_window->webview_place = {0, 24};
    struct Case {
        const char* call;
        const char* result;
        // The fake must record exactly this one operation for the call, so each page call maps to
        // one window call.
        const char* operation;  // what the window must see
    };
    const Case cases[] = {
        {"w.isFocused()", "true", "is_focused"},
        {"w.isEnabled()", "true", "is_enabled"},
        {"w.isResizable()", "false", "is_resizable"},
        {"w.isMaximizable()", "true", "is_maximizable"},
        {"w.isMinimizable()", "false", "is_minimizable"},
        {"w.isClosable()", "true", "is_closable"},
        {"w.theme()", R"("dark")", "theme"},
        {"w.innerPosition().then((p) => [p.type, p.x, p.y])", R"(["Physical",5,60])", "inner_position"},
        {"w.outerSize().then((s) => [s.type, s.width, s.height])", R"(["Physical",1300,800])", "outer_size"},
        {"__VANTORO__.window.cursorPosition().then((p) => [p.x, p.y])", "[7,8]", "cursor_position"},
        {"__VANTORO__.webview.getCurrentWebview().position().then((p) => [p.x, p.y])", "[0,24]", "webview_position"},
    };
    for (const auto& c : cases) {
        // Clearing before each case lets each expect a single recorded operation.
        main_window->calls.clear();
        EXPECT_EQ(eval(std::string("const w = __VANTORO__.window.getCurrentWindow(); return JSON.stringify(await ") +
                       c.call + ");"),
                  c.result)
            << c.call;
        EXPECT_EQ(main_window->calls, std::vector<std::string>{c.operation}) << c.call;
    }
    // The webview size is expected as 1280 by 720, not the 1300 by 800 outer size set above.
    EXPECT_EQ(eval("const s = await __VANTORO__.webview.getCurrentWebview().size(); return JSON.stringify([s.width, s.height]);"),
              "[1280,720]");
    // One webview per window registered in SetUpTestSuite, each labelled as its window.
    EXPECT_EQ(eval("const all = await __VANTORO__.webview.getAllWebviews();"
                   "return JSON.stringify(all.map((v) => [v.label, v.window.label]));"),
              R"([["main","main"],["other","other"]])");
}

TEST_F(BridgeInEngine, RefusalsReachThePageAsErrors) {
    show(page, "<p>video</p>", kHome);
    struct Case {
        const char* call;
        const char* text;
    };
    // Covers a command not allowed for this page, an unknown command, two helper calls refused the
    // same way, a bad argument, a command this shell does not offer, and one allowed call as a
    // control.
    const Case cases[] = {
        {"__VANTORO__.core.invoke('plugin:window|set_size', {})", "Command plugin:window|set_size not allowed by ACL"},
        {"__VANTORO__.core.invoke('do_it')", "Command do_it not found"},
        {"__VANTORO__.clipboardManager.readText()", "Command plugin:clipboard-manager|read_text not allowed by ACL"},
        {"__VANTORO__.windowState.saveWindowState()", "Command plugin:window-state|save_window_state not allowed by ACL"},
        {"__VANTORO__.window.getCurrentWindow().setFullscreen('yes')",
         "invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false"},
        {"__VANTORO__.path.join({})", "Command plugin:path|join is not available in this shell"},
        {"__VANTORO__.app.getName()", "resolved: \"Vantoro\""},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(settle(c.call)), c.text) << c.call;
    // None of these reached the window, the call with a bad argument included.
    EXPECT_TRUE(main_window->calls.empty());
}

TEST_F(BridgeInEngine, OriginIsTheEnginesNotTheMessages) {
    // The page script is the same as in the allowed case; only the address the engine shows it
    // under changes, first to another host and then to plain http on the home host.
    show(page, "<p>mail</p>", "https://www.orlanto.com/");
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().setFullscreen(true)")),
              "Command plugin:window|set_fullscreen not allowed by ACL");
    show(page, "<p>plain</p>", "http://www.daviruz.com/");
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().isFullscreen()")),
              "Command plugin:window|is_fullscreen not allowed by ACL");
    // Neither refused call changed the window.
    EXPECT_FALSE(main_window->fullscreen);
}

TEST_F(BridgeInEngine, WindowIsTheOneTheWebViewBelongsTo) {
    View* other = open("other");
    show(other, "<p>video</p>", kHome);
    // The page names the main window, but it is shown in the window labelled other.
    EXPECT_EQ(eval(other, settle("__VANTORO__.core.invoke('plugin:window|set_fullscreen', {label: 'main', value: true})")),
              "Command plugin:window|set_fullscreen not allowed by ACL");
    // The bridge reports the view's own label, whatever label a call names.
    EXPECT_EQ(eval(other, "return __VANTORO__.window.getCurrentWindow().label;"), "other");
    EXPECT_FALSE(main_window->fullscreen);
}

TEST_F(BridgeInEngine, FramesInsideThePageAreRefused) {
    // A frame of another origin and a frame of the page's own origin both post straight to the
    // handler; neither holds the bridge key.
    const std::string html =
        "<script>window.reports = []; addEventListener('message', (e) => reports.push(String(e.data)));</script>"
        "<iframe src=\"data:text/html," +
        std::string(g_uri_escape_string(
            "<script>const report = (what) => parent.postMessage(what, '*');"
            "let reach; try { reach = typeof parent.__VANTORO__; } catch (e) { reach = 'blocked'; }"
            "const own = typeof window.__VANTORO__;"
            "window.webkit.messageHandlers.vantoro.postMessage("
            "{cmd: 'plugin:window|set_fullscreen', args: {label: 'main', value: true}, key: 'guess'})"
            ".then(() => report(['resolved', own, reach].join(' ')), (e) => report([e.message, own, reach].join(' ')));"
            "</script>",
            nullptr, FALSE)) +
        "\"></iframe>"
        "<iframe srcdoc=\"<script>"
        "window.webkit.messageHandlers.vantoro.postMessage({cmd: 'plugin:window|set_fullscreen', args: {value: true}})"
        ".then(() => parent.reports.push('same-origin resolved'), (e) => parent.reports.push('same-origin ' + e.message));"
        "</script>\"></iframe>";
    // The page collects the frames' reports in window.reports; a frame reports only after the
    // handler has settled its call.
    show(page, html, kHome);
    // Polls every 10 ms until both frames have reported; the 30 s limit ends the wait so a missing
    // report fails the comparison instead of hanging.
    const std::string reports = eval(
        "await new Promise((done) => { const t = setInterval(() => { if (reports.length >= 2) { clearInterval(t); done(); } }, 10);"
        "  setTimeout(done, 30000); });"
        "return JSON.stringify(reports.sort());");
    // Sorting fixes the order, since the frames may report either way round; the data: frame has
    // no global of its own, cannot read its parent's, and its guessed key is refused, as is the
    // same-origin srcdoc frame that sends none.
    EXPECT_EQ(reports,
              "[\"Command plugin:window|set_fullscreen refused: the call does not come from the page's own bridge "
              "undefined blocked\","
              "\"same-origin Command plugin:window|set_fullscreen refused: the call does not come from the page's own "
              "bridge\"]");
    // Neither frame changed the window or reached it at all.
    EXPECT_FALSE(main_window->fullscreen);
    EXPECT_TRUE(main_window->calls.empty());
    // The main frame itself still gets through.
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().isFullscreen()")), "resolved: false");
}

TEST_F(BridgeInEngine, MalformedMessagesGetErrorsAndNothingBreaks) {
    show(page, "<p>video</p>", kHome);
    // Posted straight to the handler, bypassing the page's global: non-objects, null, an array,
    // objects with no or a non-string command, a cycle, non-object arguments, a 2 MiB text and a
    // bigint.
    const char* messages[] = {
        "5", "'plugin:window|is_fullscreen'", "null", "[1, 2]", "{}", "{cmd: 7}",
        "{cmd: 'plugin:window|is_fullscreen'}",
        "(() => { const o = {cmd: 'plugin:window|is_fullscreen'}; o.self = o; return o; })()",
        "{cmd: 'plugin:window|is_fullscreen', args: 'x'}",
        "{cmd: 'plugin:clipboard-manager|write_text', args: {text: 'x'.repeat(2 * 1024 * 1024)}}",
        "{cmd: 'plugin:window|is_fullscreen', args: {n: 10n}}",
    };
    for (const char* m : messages) {
        const std::string reply = eval(settle(std::string("window.webkit.messageHandlers.vantoro.postMessage(") + m + ")"));
        // rfind with position 0 tests the prefix: no message may resolve.
        EXPECT_EQ(reply.rfind("resolved", 0), std::string::npos) << m << ": " << reply;
        // Each must still settle with some error text.
        EXPECT_FALSE(reply.empty()) << m;
    }
    // After all of these the bridge still answers the main frame.
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().isFullscreen()")), "resolved: false");
}

// Arguments that a message cannot carry: each call still settles, at once, with an error that
// says why, and nothing reaches the window.
TEST_F(BridgeInEngine, ArgumentsThatCannotBeSentRejectAtOnce) {
    show(page, "<p>video</p>", kHome);
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"{value: () => true}", "args.value is a function"},
        {"{value: Symbol('on')}", "args.value is a symbol"},
        {"{value: 10n}", "args.value is a bigint"},
        {"{value: NaN}", "args.value is NaN, not a finite number"},
        {"{value: -Infinity}", "args.value is -Infinity, not a finite number"},
        {"(() => { const o = {value: true}; o.self = {o}; return o; })()", "args.self.o makes a cycle"},
        {"{value: [1, undefined]}", "args.value[1] is undefined"},
        {"{value: new Date(0)}", "args.value is not a plain object"},
        {"{value: document.body}", "args.value is not a plain object"},
        {"{get value() { throw new Error('no reading this'); }}", "no reading this"},
        {"new Proxy({value: true}, {})", "the arguments hold an object that cannot be copied, such as a Proxy"},
        {"{value: new Proxy({}, {})}", "the arguments hold an object that cannot be copied, such as a Proxy"},
        {"(() => { const r = Proxy.revocable({}, {}); r.revoke(); return r.proxy; })()", "revoked"},
        {"new Proxy({}, {ownKeys() { throw new Error('trap'); }})", "trap"},
    };
    for (const auto& c : cases) {
        // Races each call against a 1 s timer, so one that never settles reads "pending after 1
        // s"; a rejection that is not an Error gets a prefix and fails the check below.
        const std::string reply = eval(
            "const call = __VANTORO__.core.invoke('plugin:window|set_fullscreen', " + std::string(c.args) + ");"
            "const late = new Promise((done) => setTimeout(() => done('pending after 1 s'), 1000));"
            "return await Promise.race([call.then((v) => 'resolved: ' + JSON.stringify(v),"
            "                                     (e) => (e instanceof Error ? '' : 'not an Error: ') + e.message), late]);");
        // The common prefix shows the refusal came from the page side before sending, and the
        // second check finds the reason in it.
        EXPECT_TRUE(reply.starts_with("Command plugin:window|set_fullscreen was not sent: ")) << c.args << ": " << reply;
        EXPECT_NE(reply.find(c.error), std::string::npos) << c.args << ": " << reply;
    }
    // No refused call reached the window.
    EXPECT_TRUE(main_window->calls.empty());
    // Plain data goes through: an object met twice without a cycle, a property left undefined.
    EXPECT_EQ(eval(settle("__VANTORO__.core.invoke('plugin:window|is_fullscreen', "
                          "(() => { const shared = {a: [1, 'x', null, false]}; "
                          "return {label: 'main', one: shared, two: shared, none: undefined}; })())")),
              "resolved: false");
    // A property left undefined is dropped, so this call is sent and then refused for its missing
    // value rather than refused before sending.
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().setFullscreen(undefined)")),
              "invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false");
    // The page cannot change how its calls are sent.
    EXPECT_EQ(eval("JSON.stringify = () => { throw new Error('replaced'); }; structuredClone = undefined;"
                   "return String(await __VANTORO__.window.getCurrentWindow().isFullscreen());"),
              "false");
}

TEST_F(BridgeInEngine, GlobalObjectMembersAndNoReachableKey) {
    show(page, "<p>video</p>", kHome);
    // Lists the global's own keys, sorted so the order of definition does not matter.
    EXPECT_EQ(eval("return Object.keys(__VANTORO__).sort().join(' ');"),
              "app clipboardManager core dpi event image menu mocks path tray webview webviewWindow window windowState");
    // No text that looks like the key hangs anywhere off the global object or the window.
    EXPECT_EQ(eval("const seen = new Set(); const found = [];"
                   "const walk = (o, depth) => {"
                   "  if (o === null || (typeof o !== 'object' && typeof o !== 'function') || seen.has(o) || depth > 6) return;"
                   "  seen.add(o);"
                   "  for (const k of Object.getOwnPropertyNames(o)) {"
                   "    let v; try { v = o[k]; } catch (e) { continue; }"
                   "    if (typeof v === 'string' && /^[0-9a-f]{64}$/.test(v)) found.push(k);"
                   "    else walk(v, depth + 1);"
                   "  }"
                   "};"
                   "walk(__VANTORO__, 0); walk(window, 4);"
                   "return found.length === 0 ? 'none' : found.join(',');"),
              "none");
}

// A page's calls live as long as the page: when another document takes its place, those that
// wait for a change under way are dropped and the next page's first call waits for that change
// alone; a navigation within the document keeps the page, and its calls are carried out.
TEST_F(BridgeInEngine, APagesWaitingCallsGoWithThePageButNotWithASameDocumentNavigation) {
    // leave is null when the test shows another document itself; new_document says whether leaving
    // replaces the page.
    struct Case {
        const char* name;
        const char* leave;  // page script; null: another document is loaded into the web view
        bool new_document;
    };
    const Case cases[] = {
        {"another document", nullptr, true},
        {"a reload", "location.reload()", true},
        {"a new hash", "location.hash = 'later'", false},
        {"history.pushState", "history.pushState({}, '', '/watch?v=other')", false},
    };
    // The order the fake records the four calls when the page stays.
    const std::vector<std::string> all = {"set_fullscreen:true", "set_always_on_top:true", "is_fullscreen",
                                          "maximize"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh page and fake, but TearDown runs only after the whole test.
        SetUp();
        // With defer_requests set, the fake holds the first request in deferred instead of
        // answering it.
        main_window->defer_requests = true;
        show(page, "<p>video</p>", kHome);
        // The first call's change is under way while the other three wait for it.
        ASSERT_EQ(eval("const w = __VANTORO__.window.getCurrentWindow(); window.results = [];"
                       "[w.setFullscreen(true), w.setAlwaysOnTop(true), w.isFullscreen(), w.maximize()].forEach("
                       "  (p, i) => p.then(() => results.push(i), (e) => results.push(i + ' ' + e.message)));"
                       "return 'fired';"),
                  "fired");
        // Only the first call is held in the fake; the other three wait on the page's side for it
        // to finish.
        ASSERT_EQ(main_window->deferred.size(), 1u);

        const int loads = page->loads;
        if (c.leave == nullptr) {
            show(page, "<p>next</p>", "https://www.daviruz.com/watch?v=next");
        } else {
            ASSERT_EQ(eval(std::string(c.leave) + "; return 'left';"), "left");
            if (c.new_document) {
                // Waits for both a finished load and window.results gone, which shows the new
                // document is the one answering.
                ASSERT_TRUE(display::wait_until([&] {
                    return page->loads > loads && eval("return typeof window.results;") == "undefined";
                }));
            }
        }
        // A call of the page that is shown now, left to wait for the change under way.
        ASSERT_EQ(eval("window.first = __VANTORO__.window.getCurrentWindow().isFullscreen(); return 'asked';"),
                  "asked");
        if (c.new_document) {
            // The new document's call waits behind the held request without being sent to the
            // fake.
            EXPECT_EQ(main_window->deferred.size(), 1u);
        }
        main_window->finish_deferred();
        // Resolves true because the held setFullscreen(true) is applied before the new call runs.
        EXPECT_EQ(eval("return String(await window.first);"), "true");
        if (c.new_document) {
            // The old page's three waiting calls were dropped, so only the held request and the
            // new call reach the fake.
            EXPECT_EQ(main_window->calls, (std::vector<std::string>{"set_fullscreen:true", "is_fullscreen"}));
        } else {
            std::vector<std::string> expected = all;
            expected.push_back("is_fullscreen");
            // The page stayed, so all four calls and then the new one reach the fake in order.
            EXPECT_EQ(main_window->calls, expected);
            // The zero timeout lets the pending then callbacks run first; all four resolved, in
            // the order they were made.
            EXPECT_EQ(eval("await new Promise((done) => setTimeout(done, 0)); return JSON.stringify(results);"),
                      "[0,1,2,3]");
        }
    }
}

TEST_F(BridgeInEngine, LocalPageMayCallTheAppCommands) {
    // The page is fetched from the runtime's own local address rather than shown under a remote
    // one.
    load(page, "vantoro://localhost/index.html");
    EXPECT_EQ(eval("const a = __VANTORO__.app;"
                   "return JSON.stringify([await a.getName(), await a.getVersion(), await a.getIdentifier(),"
                   "  await a.getBundleType(), await a.getShellVersion()]);"),
              R"(["Vantoro","1.0.0","com.quillmere.desktop","deb","1.0.0"])");
    // The local page may also change the window.
    EXPECT_EQ(eval(settle("__VANTORO__.window.getCurrentWindow().setFullscreen(true)")), "resolved: null");
    EXPECT_TRUE(main_window->fullscreen);
}

}  // namespace
