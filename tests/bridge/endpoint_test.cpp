// The native side of the bridge without the engine: messages, the sender check and the commands,
// on fake windows.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "shell/bridge.hpp"
#include "shell/clipboard.hpp"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// Records each written text in order, or fails with "clipboard busy" while failing is set;
// ClipboardWriteText checks that this error reaches the page unchanged.
class FakeClipboard : public shell::clipboard::Clipboard {
public:
    std::vector<std::string> written;
    bool failing = false;
    shell::Result<void> write_text(std::string_view text) override {
        if (failing) return shell::fail("clipboard busy");
        written.emplace_back(text);
        return {};
    }
};

// Default page address of the sender; FullscreenRoundTrip shows it is admitted, and Refusals shows
// that other hosts are not.
constexpr const char* kHome = "https://www.daviruz.com/watch?v=abc";

// Where an endpoint's answer to one message lands; empty until it comes.
using Answer = std::shared_ptr<std::optional<shell::Result<json>>>;

// Hands one message to the endpoint and returns at once. The callback shares ownership of the
// answer, so a reply that comes later, even after the endpoint is gone, still lands where the test
// can read it.
Answer send(shell::bridge::Endpoint& endpoint, const std::string& message, const std::string& label = "main",
            const std::string& uri = kHome) {
    auto answer = std::make_shared<std::optional<shell::Result<json>>>();
    endpoint.handle(message, label, uri, [answer](shell::Result<json> reply) {
        EXPECT_FALSE(answer->has_value()) << "answered twice";
        *answer = std::move(reply);
    });
    return answer;
}

// The answer as JSON text, "error: " and the error, or "<none>" while there is none.
std::string text(const Answer& answer) {
    // An empty optional means the endpoint has not answered yet.
    if (!*answer) return "<none>";
    // A successful Result holds the JSON value, which is dumped; a failed one holds the error
    // message.
    return **answer ? (**answer)->dump() : "error: " + (**answer).error().message;
}
// Shared secret the endpoint is built with; it has the 64-hex-digit form that new_key produces.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class EndpointTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so app and context exist before endpoint is
    // built from them.
    EndpointTest() : context(create_app_context()), endpoint(app, context, kKey) {
        // "main" is the label that call and send use by default.
        window = app.add_window("main");
        // Registers the fake under the clipboard component's name so write_text can find it;
        // ClipboardWriteText clears the registry to test the missing case.
        app.components[std::string(shell::clipboard::kName)] = &clipboard;
    }

    // The reply as JSON text, or "error: " and the error.
    std::string call(const std::string& cmd, json args = json::object(), const std::string& uri = kHome,
                     const std::string& label = "main", const std::string& key = kKey) {
        // The key defaults to kKey, so the sender check passes unless a test passes another key.
        const json message = {{"cmd", cmd}, {"args", std::move(args)}, {"key", key}};
        return text(send(endpoint, message.dump(), label, uri));
    }

    // Declared above context and endpoint on purpose: endpoint keeps using app, so app must be
    // built first and destroyed last.
    fakes::FakeApp app;
    FakeClipboard clipboard;
    shell::AppContext context;
    shell::bridge::Endpoint endpoint;
    std::shared_ptr<fakes::FakeWindow> window;
};

TEST(Decode, Messages) {
    struct Case {
        std::string text;
        std::string error;  // empty: decodes
    };
    // With the message and its arguments: 32 and 33 levels.
    const std::string deep32 = std::string(30, '[') + std::string(30, ']');
    // One more bracket pair than deep32, giving 33 levels, one past the limit.
    const std::string deep33 = std::string(31, '[') + std::string(31, ']');
    // Each error is matched as a substring. A string full of brackets is text, not nesting, so it
    // decodes.
    const Case cases[] = {
        {R"({"cmd":"plugin:window|is_fullscreen","args":{"label":"main"},"key":"k"})", ""},
        {R"({"cmd":"plugin:window|is_fullscreen"})", ""},
        {R"({"cmd":"x","args":null})", ""},
        {R"({"cmd":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", ""},
        {R"({"cmd":"x","args":{"a":)" + deep32 + "}}", ""},
        {R"({"cmd":"x","args":{"a":)" + deep33 + "}}", "nested deeper than 32 levels"},
        {"", "not valid JSON"},
        {"not json", "not valid JSON"},
        {R"({"cmd":"x")", "not valid JSON"},
        {R"({"cmd":"x"} trailing)", "not valid JSON"},
        {"[]", "not an object"},
        {R"("plugin:window|is_fullscreen")", "not an object"},
        {"null", "not an object"},
        {"42", "not an object"},
        {"{}", "names no command"},
        {R"({"cmd":7})", "names no command"},
        {R"({"cmd":""})", "names no command"},
        {R"({"cmd":null})", "names no command"},
        {R"({"cmd":"x","args":[true]})", "the arguments of x are not an object"},
        {R"({"cmd":"x","args":"value"})", "the arguments of x are not an object"},
        {R"({"cmd":"x","key":5})", "key is not a text"},
        {R"({"cmd":"x","page":{}})", "page is not a text"},
        {R"({"cmd":"x","args":{"text":")" + std::string(shell::bridge::kMaxMessageBytes, 'a') + "\"}}",
         "too large"},
    };
    for (const auto& c : cases) {
        auto request = shell::bridge::decode(c.text);
        if (c.error.empty()) {
            // Output is cut to 80 characters because the "too large" case is longer than
            // kMaxMessageBytes.
            EXPECT_TRUE(request) << c.text.substr(0, 80) << ": " << request.error().message;
            if (request) {
                // Every message that decodes has object arguments, including those with no args or
                // with args null.
                EXPECT_TRUE(request->args.is_object());
            }
        } else {
            ASSERT_FALSE(request) << c.text.substr(0, 80);
            EXPECT_NE(request.error().message.find(c.error), std::string::npos) << request.error().message;
        }
    }
}

// All four fields are carried through unchanged: command, arguments, key and page.
TEST(Decode, Fields) {
    auto request = shell::bridge::decode(
        R"({"cmd":"plugin:window|set_fullscreen","args":{"value":true},"key":"abc","page":"p1"})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->cmd, "plugin:window|set_fullscreen");
    EXPECT_EQ(request->args, json({{"value", true}}));
    EXPECT_EQ(request->key, "abc");
    EXPECT_EQ(request->page, "p1");
}

TEST(Key, RandomHexOfThirtyTwoBytes) {
    auto a = shell::bridge::new_key();
    auto b = shell::bridge::new_key();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // 32 bytes written as two lowercase hex digits each make 64 characters.
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two calls must not return the same key.
    EXPECT_NE(*a, *b);
}

TEST(Personalize, FillsBothPlaceholdersAsScriptStrings) {
    const std::string bundle = R"(const K = "@VANTORO_BRIDGE_KEY@"; const L = "@VANTORO_WINDOW_LABEL@";)";
    // Plain values are inserted as they are, each inside the quotes the bundle already has.
    EXPECT_EQ(shell::bridge::personalize(bundle, "abc", "main"), R"(const K = "abc"; const L = "main";)");
    // A label cannot end the string it is put in.
    EXPECT_EQ(shell::bridge::personalize(bundle, "abc", "a\"b\\</script>"),
              R"(const K = "abc"; const L = "a\"b\\</script>";)");
}

TEST_F(EndpointTest, SenderWithoutTheKeyIsRefusedBeforeAnythingRuns) {
    // Refused sender cases, in order: empty key, a wrong key, the right key plus one character,
    // the right length with the last character changed, and no key field at all.
    const std::string refused =
        "error: Command plugin:window|set_fullscreen refused: the call does not come from the page's own bridge";
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}, kHome, "main", ""), refused);
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}, kHome, "main", "wrong"), refused);
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}, kHome, "main", std::string(kKey) + "0"), refused);
    std::string near(kKey);
    near.back() = 'e';
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}, kHome, "main", near), refused);
    EXPECT_EQ(text(send(endpoint, R"({"cmd":"plugin:window|set_fullscreen","args":{"value":true}})")), refused);
    // The refusal comes before the command runs, so the window saw no operation.
    EXPECT_TRUE(window->calls.empty());
    EXPECT_FALSE(window->fullscreen);
}

TEST_F(EndpointTest, AnEndpointWithoutAKeyAdmitsNothing) {
    // An endpoint built with an empty key refuses even a message whose key is also empty.
    shell::bridge::Endpoint keyless(app, context, "");
    const json message = {{"cmd", "plugin:window|is_fullscreen"}, {"key", ""}};
    EXPECT_TRUE(text(send(keyless, message.dump())).starts_with("error: "));
}

TEST_F(EndpointTest, FullscreenRoundTrip) {
    // The label may be given or left out; "main" is used when it is left out.
    EXPECT_EQ(call("plugin:window|is_fullscreen", {{"label", "main"}}), "false");
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}}), "null");
    EXPECT_TRUE(window->fullscreen);
    EXPECT_EQ(call("plugin:window|is_fullscreen"), "true");
    // The bare domain without the www prefix is admitted too.
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", false}}, "https://daviruz.com/"), "null");
    EXPECT_FALSE(window->fullscreen);
    // The fake records each operation, with a setter's value appended after a colon.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"is_fullscreen", "set_fullscreen:true", "is_fullscreen",
                                                        "set_fullscreen:false"}));
}

TEST_F(EndpointTest, Refusals) {
    struct Case {
        std::string cmd, uri, label, reply;
    };
    // An unknown command gives "not found", while a known command that is not granted for this
    // label and address gives "not allowed by ACL". The label "other" names no window, yet the ACL
    // refusal comes first, so the grant check runs before any window lookup.
    const Case cases[] = {
        {"do_something", kHome, "main", "error: Command do_something not found"},
        {"plugin:window|set_size", kHome, "main", "error: Command plugin:window|set_size not allowed by ACL"},
        {"plugin:window|set_fullscreen", kHome, "other", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        {"plugin:window|set_fullscreen", "", "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        {"plugin:window|set_fullscreen", "about:blank", "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        {"plugin:window|set_fullscreen", "not an address", "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        {"plugin:window|set_fullscreen", "https://www.orlanto.com/", "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        // A NUL inside the host: the host is not the site's, whatever the text before the NUL says.
        {"plugin:window|set_fullscreen", "https://www.daviruz.com\0.evil.test/"s, "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        // A host the address reader cannot read (it needs IDNA processing), below a granted domain.
        {"plugin:window|set_fullscreen", "https://xn--bcher-kva.daviruz.com/", "main", "error: Command plugin:window|set_fullscreen not allowed by ACL"},
        {"plugin:window-state|save_window_state", "vantoro://localhost/index.html", "main",
         "error: Command plugin:window-state|save_window_state not allowed by ACL"},
        {"plugin:clipboard-manager|read_text", "vantoro://localhost/", "main",
         "error: Command plugin:clipboard-manager|read_text not allowed by ACL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.cmd, {{"value", true}}, c.uri, c.label), c.reply) << c.cmd << " " << c.uri;
    }
    // No refused call reached the window.
    EXPECT_TRUE(window->calls.empty());
    // A local page is admitted.
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}, "vantoro://localhost/index.html"), "null");
}

TEST_F(EndpointTest, ArgumentErrors) {
    struct Case {
        std::string cmd;
        json args;
        std::string reply;
    };
    // Values must have the exact JSON type: 1 is not a boolean, null is not a text, and a missing
    // y or an x of 1e300 is refused before anything runs. Labels are compared with case, so "Main"
    // finds no window.
    const Case cases[] = {
        {"plugin:window|set_fullscreen", json::object(), "error: invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false"},
        {"plugin:window|set_fullscreen", {{"value", "yes"}}, "error: invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false"},
        {"plugin:window|set_fullscreen", {{"value", 1}}, "error: invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false"},
        {"plugin:window|set_always_on_top", {{"value", nullptr}}, "error: invalid arguments of plugin:window|set_always_on_top: 'value' must be true or false"},
        {"plugin:window|is_fullscreen", {{"label", 5}}, "error: invalid arguments of plugin:window|is_fullscreen: 'label' must be a text"},
        {"plugin:window|is_fullscreen", {{"label", "nope"}}, "error: window not found: nope"},
        {"plugin:window|monitor_from_point", {{"x", 1}}, "error: invalid arguments of plugin:window|monitor_from_point: 'y' must be a number"},
        {"plugin:window|monitor_from_point", {{"x", 1e300}, {"y", 0}}, "error: invalid arguments of plugin:window|monitor_from_point: 'x' is out of range"},
        {"plugin:clipboard-manager|write_text", {{"text", 3}}, "error: invalid arguments of plugin:clipboard-manager|write_text: 'text' must be a text"},
        {"plugin:window|theme", {{"label", true}}, "error: invalid arguments of plugin:window|theme: 'label' must be a text"},
        {"plugin:window|cursor_position", {{"label", json::array()}}, "error: invalid arguments of plugin:window|cursor_position: 'label' must be a text"},
        {"plugin:window|is_resizable", {{"label", "Main"}}, "error: window not found: Main"},
        {"plugin:webview|webview_position", {{"label", "nope"}}, "error: window not found: nope"},
        {"plugin:webview|internal_toggle_devtools", {{"label", 0}}, "error: invalid arguments of plugin:webview|internal_toggle_devtools: 'label' must be a text"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.cmd << " " << c.args.dump();
    // Validation and window lookup both fail before any fake operation runs.
    EXPECT_TRUE(window->calls.empty());
    EXPECT_TRUE(clipboard.written.empty());
}

TEST_F(EndpointTest, WindowCommands) {
    window->maximized = false;
    // Each monitor is given as position, size, scale factor, primary. The first is at (0,0),
    // 1920x1080, scale 1; the second is at (1920,0), 2560x1440, scale 2 and primary.
    app.monitor_list = {{{0, 0}, {1920, 1080}, 1.0, false}, {{1920, 0}, {2560, 1440}, 2.0, true}};
    struct Case {
        std::string cmd;
        json args;
        std::string reply;
    };
    // nlohmann::json dumps object keys in sorted order, so height comes before width.
    // internal_toggle_maximize flips the state each time. The window starts at (0,0), on the first
    // monitor. The point (2000,10) lies in x 1920..4479 of the second monitor, and (-5,10) lies on
    // no monitor, giving null.
    const Case cases[] = {
        {"plugin:window|is_always_on_top", {}, "false"},
        {"plugin:window|set_always_on_top", {{"value", true}}, "null"},
        {"plugin:window|is_always_on_top", {}, "true"},
        {"plugin:window|is_maximized", {}, "false"},
        {"plugin:window|maximize", {}, "null"},
        {"plugin:window|is_maximized", {}, "true"},
        {"plugin:window|internal_toggle_maximize", {}, "null"},
        {"plugin:window|is_maximized", {}, "false"},
        {"plugin:window|internal_toggle_maximize", {}, "null"},
        {"plugin:window|is_maximized", {}, "true"},
        {"plugin:window|minimize", {}, "null"},
        {"plugin:window|is_minimized", {}, "true"},
        {"plugin:window|is_visible", {}, "true"},
        {"plugin:window|is_decorated", {}, "true"},
        {"plugin:window|inner_size", {}, R"({"height":720,"width":1280})"},
        {"plugin:window|outer_position", {}, R"({"x":0,"y":0})"},
        {"plugin:window|scale_factor", {}, "1.0"},
        {"plugin:window|title", {}, R"("DavIruz")"},
        {"plugin:window|get_all_windows", {}, R"(["main"])"},
        {"plugin:window|available_monitors", {},
         R"([{"position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920}},)"
         R"({"position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560}}])"},
        {"plugin:window|primary_monitor", {}, R"({"position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560}})"},
        {"plugin:window|current_monitor", {}, R"({"position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920}})"},
        {"plugin:window|monitor_from_point", {{"x", 2000}, {"y", 10}}, R"({"position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560}})"},
        {"plugin:window|monitor_from_point", {{"x", -5}, {"y", 10}}, "null"},
        {"plugin:window|close", {}, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.cmd;
    EXPECT_EQ(window->calls.back(), "close");
    // The window moved onto the second monitor.
    window->position = {3000, 100};
    EXPECT_EQ(call("plugin:window|current_monitor"),
              R"({"position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560}})");
    // No primary monitor named: the first stands in; none at all: null.
    app.monitor_list[1].primary = false;
    EXPECT_EQ(call("plugin:window|primary_monitor"),
              R"({"position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920}})");
    app.monitor_list.clear();
    EXPECT_EQ(call("plugin:window|primary_monitor"), "null");
    // The fake's monitor failure text reaches the page as the error.
    app.monitors_fail = true;
    EXPECT_EQ(call("plugin:window|available_monitors"), "error: no monitors");
}

TEST_F(EndpointTest, WindowQueriesReadTheirOwnOperation) {
    auto second = app.add_window("second");
    window->focused = true;
    window->enabled = false;
    window->resizable = false;
    window->maximizable = true;
    window->minimizable = false;
    window->closable = true;
    // Negative positions and large cursor coordinates pass through unchanged.
    window->inner = {-15, 40};
    window->frame = {1300, 790};
    window->cursor = {-3, 2000};
    window->webview_place = {0, 28};
    window->size = {1280, 720};
    // Only the second window is light; main gives "dark".
    second->colours = shell::Theme::Light;
    struct Case {
        std::string cmd;
        json args;
        std::string reply;
        std::shared_ptr<fakes::FakeWindow> on;
        // webview_size and get_all_webviews answer without recording any window operation;
        // webview_size returns the window's size field.
        std::string operation;  // the one operation the fake must see; empty: it records none
    };
    const Case cases[] = {
        {"plugin:window|is_focused", {}, "true", window, "is_focused"},
        {"plugin:window|is_focused", {{"label", "second"}}, "false", second, "is_focused"},
        {"plugin:window|is_enabled", {}, "false", window, "is_enabled"},
        {"plugin:window|is_resizable", {}, "false", window, "is_resizable"},
        {"plugin:window|is_maximizable", {}, "true", window, "is_maximizable"},
        {"plugin:window|is_minimizable", {}, "false", window, "is_minimizable"},
        {"plugin:window|is_closable", {{"label", nullptr}}, "true", window, "is_closable"},
        {"plugin:window|inner_position", {}, R"({"x":-15,"y":40})", window, "inner_position"},
        {"plugin:window|outer_size", {}, R"({"height":790,"width":1300})", window, "outer_size"},
        {"plugin:window|cursor_position", {}, R"({"x":-3,"y":2000})", window, "cursor_position"},
        {"plugin:window|theme", {}, R"("dark")", window, "theme"},
        {"plugin:window|theme", {{"label", "second"}}, R"("light")", second, "theme"},
        {"plugin:webview|webview_position", {}, R"({"x":0,"y":28})", window, "webview_position"},
        {"plugin:webview|webview_size", {}, R"({"height":720,"width":1280})", window, ""},
        {"plugin:webview|internal_toggle_devtools", {}, "null", window, "toggle_devtools"},
        {"plugin:webview|get_all_webviews", {},
         R"([{"label":"main","windowLabel":"main"},{"label":"second","windowLabel":"second"}])", window, ""},
    };
    for (const auto& c : cases) {
        window->calls.clear();
        second->calls.clear();
        EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.cmd;
        // Each query must reach exactly one operation, on the window its label picks.
        const auto expected = c.operation.empty() ? std::vector<std::string>{} : std::vector{c.operation};
        EXPECT_EQ(c.on->calls, expected) << c.cmd;
        // The other window must see nothing.
        EXPECT_TRUE((c.on == window ? second : window)->calls.empty()) << c.cmd;
        if (c.operation.empty()) continue;
        // The operation's failure reaches the page as it is.
        c.on->failing = {c.operation};
        EXPECT_EQ(call(c.cmd, c.args), "error: fake failure") << c.cmd;
        c.on->failing.clear();
    }
    // The devtools were toggled once with success; the second, failing call left them open.
    EXPECT_TRUE(window->devtools_open);
}

TEST_F(EndpointTest, EveryGrantedWindowAndWebviewCommandIsCarriedOut) {
    app.add_window("second");
    // Arguments that every one of them takes.
    const json args = {{"label", "second"}, {"value", false}, {"x", 0}, {"y", 0}};
    int seen = 0;
    for (const auto& [key, list] : context.authority.allowed) {
        if (!key.starts_with("plugin:window|") && !key.starts_with("plugin:webview|")) continue;
        ++seen;
        const std::string reply = call(key, args);
        EXPECT_FALSE(reply.starts_with("error:")) << key << ": " << reply;
    }
    // The authority grants exactly 35 window and webview commands; granting or removing one
    // changes this count.
    EXPECT_EQ(seen, 35);
}

TEST_F(EndpointTest, WindowFailuresReachThePage) {
    window->failing = {"set_fullscreen", "is_maximized", "inner_size"};
    window->error_text = "the window manager said no";
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}), "error: the window manager said no");
    // Toggling fails when it cannot read the maximized state, and the state stays unchanged.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), "error: the window manager said no");
    EXPECT_EQ(call("plugin:window|inner_size"), "error: the window manager said no");
    EXPECT_FALSE(window->fullscreen);
    EXPECT_FALSE(window->maximized);
}

// A message of the page's own bridge, of the page `page` when one is named.
std::string message(const std::string& cmd, json args = json::object(), const std::string& page = "") {
    // Carries kKey, so the sender check passes.
    json out = {{"cmd", cmd}, {"args", std::move(args)}, {"key", kKey}};
    // An empty page leaves the field out entirely.
    if (!page.empty()) out["page"] = page;
    return out.dump();
}

// While the window manager takes its time, later calls wait for the change, and are answered in
// the order they came.
TEST_F(EndpointTest, CallsAfterAChangeWaitForItAndAreAnsweredInOrder) {
    // The fake holds each operation until finish_deferred.
    window->defer_requests = true;
    const std::vector<Answer> answers = {
        send(endpoint, message("plugin:window|set_fullscreen", {{"value", true}})),
        send(endpoint, message("plugin:window|is_fullscreen")),
        send(endpoint, message("plugin:app|name")),
        send(endpoint, "not json"),
        send(endpoint, message("plugin:window|maximize")),
        send(endpoint, message("plugin:window|is_maximized")),
    };
    // Everything after the pending change waits behind it, even the app name and the invalid JSON,
    // so answers keep the order the messages came in.
    for (const auto& a : answers) EXPECT_EQ(text(a), "<none>");
    // Even is_fullscreen is not issued before the change it follows.
    EXPECT_TRUE(window->calls.empty());
    window->finish_deferred();
    std::vector<std::string> texts;
    for (const auto& a : answers) texts.push_back(text(a));
    // is_fullscreen reads true because it ran after the change finished.
    EXPECT_EQ(texts, (std::vector<std::string>{"null", "true", R"("Vantoro")", "error: the bridge message is not valid JSON",
                                               "null", "true"}));
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"set_fullscreen:true", "is_fullscreen", "maximize", "is_maximized"}));
}

// Calls that set one state of one window one after another come to one change, the last value;
// each still gets its answer. Anything else between them keeps them apart.
TEST_F(EndpointTest, SettersOneAfterAnotherComeToOneChange) {
    app.add_window("other");
    window->defer_requests = true;
    // windows[1] is the "other" window just added.
    app.windows[1]->defer_requests = true;
    struct Step {
        std::string message;
        std::string answer;
    };
    const auto fullscreen = [](bool on, json more = json::object()) {
        more["value"] = on;
        return message("plugin:window|set_fullscreen", more);
    };
    // Expected window calls: step 0 runs alone; steps 1 to 3 merge into true; always_on_top
    // splits; steps 5 and 6 merge into true; the other window's call and the bad argument split;
    // step 9 sends false; the forged call splits; step 11 sends true. The two maximize calls merge
    // into one, but each toggle reads is_maximized first, giving unmaximize and then maximize.
    const std::vector<Step> steps = {
        {fullscreen(true), "null"},   // under way while the others come
        {fullscreen(false), "null"},  // these three: one change to true
        {fullscreen(true), "null"},
        {fullscreen(true), "null"},
        {message("plugin:window|set_always_on_top", {{"value", true}}), "null"},
        {fullscreen(false), "null"},  // these two: one change to true
        {fullscreen(true), "null"},
        {fullscreen(false, {{"label", "other"}}), "null"},  // another window
        {message("plugin:window|set_fullscreen", {{"value", "no"}}),
         "error: invalid arguments of plugin:window|set_fullscreen: 'value' must be true or false"},
        {fullscreen(false), "null"},
        {json({{"cmd", "plugin:window|set_fullscreen"}, {"args", {{"value", true}}}, {"key", "forged"}}).dump(),
         "error: Command plugin:window|set_fullscreen refused: the call does not come from the page's own bridge"},
        {fullscreen(true), "null"},
        {message("plugin:window|maximize"), "null"},
        {message("plugin:window|maximize"), "null"},
        {message("plugin:window|internal_toggle_maximize"), "null"},
        {message("plugin:window|internal_toggle_maximize"), "null"},
        {message("plugin:window|is_fullscreen"), "true"},
    };
    std::vector<Answer> answers;
    for (const auto& step : steps) answers.push_back(send(endpoint, step.message));
    // Finishing one operation can start the next queued one, which is deferred again, so both
    // windows are drained until neither holds any.
    while (!window->deferred.empty() || !app.windows[1]->deferred.empty()) {
        window->finish_deferred();
        app.windows[1]->finish_deferred();
    }
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(text(answers[i]), steps[i].answer) << i;
    EXPECT_EQ(window->calls, (std::vector<std::string>{"set_fullscreen:true", "set_fullscreen:true",
                                                        "set_always_on_top:true", "set_fullscreen:true",
                                                        "set_fullscreen:false", "set_fullscreen:true", "maximize",
                                                        "is_maximized", "unmaximize", "is_maximized", "maximize",
                                                        "is_fullscreen"}));
    // The other window saw its one change only.
    EXPECT_EQ(app.windows[1]->calls, std::vector<std::string>{"set_fullscreen:false"});
}

// The window that answers after its endpoint has gone still reaches the page's call.
TEST_F(EndpointTest, AChangeOutlivesItsEndpoint) {
    window->defer_requests = true;
    // A separate endpoint, so it can be destroyed while the fixture's endpoint lives on.
    auto own = std::make_unique<shell::bridge::Endpoint>(app, context, kKey);
    const auto changed = send(*own, message("plugin:window|set_fullscreen", {{"value", true}}));
    // The endpoint goes while the window still holds its change.
    own.reset();
    // The answer still reaches the shared Answer and the window state changes.
    window->finish_deferred();
    EXPECT_EQ(text(changed), "null");
    EXPECT_TRUE(window->fullscreen);
}

constexpr const char* kDropped = "error: the call was dropped: its page has gone";

// The page goes while one of its changes is under way and others wait: those that wait are
// answered at once and never reach the window, the change under way finishes, and the next page's
// calls wait for it alone. A late message of the page that went is answered at once too.
TEST_F(EndpointTest, ThePageThatGoesTakesItsWaitingCallsWithIt) {
    window->defer_requests = true;
    // page_start needs no window, so it is answered at once even while operations are deferred.
    EXPECT_EQ(text(send(endpoint, message("page_start", json::object(), "a"))), "null");
    const auto under_way = send(endpoint, message("plugin:window|set_fullscreen", {{"value", true}}, "a"));
    const std::vector<Answer> waiting = {
        send(endpoint, message("plugin:window|set_always_on_top", {{"value", true}}, "a")),
        send(endpoint, message("plugin:window|is_fullscreen", json::object(), "a")),
        send(endpoint, message("plugin:window|maximize", json::object(), "a")),
        send(endpoint, "not json"),
    };
    for (const auto& a : waiting) EXPECT_EQ(text(a), "<none>");

    endpoint.end_page();
    // end_page drops the waiting calls, the invalid JSON among them, but not the change already
    // under way.
    for (const auto& a : waiting) EXPECT_EQ(text(a), kDropped);
    EXPECT_EQ(text(under_way), "<none>");

    EXPECT_EQ(text(send(endpoint, message("page_start", json::object(), "b"))), "null");
    const auto first = send(endpoint, message("plugin:window|is_fullscreen", json::object(), "b"));
    // A message of the page that went is dropped at once.
    const auto late = send(endpoint, message("plugin:window|set_always_on_top", {{"value", false}}, "a"));
    EXPECT_EQ(text(late), kDropped);
    EXPECT_EQ(text(first), "<none>");
    // Only the change under way reached the window; the dropped calls never did.
    EXPECT_EQ(window->deferred.size(), 1u);

    window->finish_deferred();
    EXPECT_EQ(text(under_way), "null");
    // The next page's first call ran after the change finished, so it reads true.
    EXPECT_EQ(text(first), "true");
    EXPECT_EQ(window->calls, (std::vector<std::string>{"set_fullscreen:true", "is_fullscreen"}));
}

// Which page's calls are taken: the first page to speak, and after a page went the first other
// than that one; every other page's calls are answered at once without reaching the window. A
// page that comes back (from the history's cache, with its own token) is taken again.
TEST_F(EndpointTest, AfterAPageGoesTheFirstOtherPageToSpeakIsThePage) {
    struct Step {
        const char* page;  // nullptr: the page goes
        std::string answer;
    };
    // A page-less step ends the current page. Page a speaks first and is taken, and b is dropped.
    // After a goes, b is the first other page to speak and is taken. After b goes (twice), a comes
    // back and is taken. A message without a page field is dropped while a page is taken.
    const Step steps[] = {
        {"a", "true"},      {"a", "true"},    {"b", kDropped}, {nullptr, ""}, {"a", kDropped},
        {"b", "true"},      {"c", kDropped},  {"b", "true"},   {nullptr, ""}, {nullptr, ""},
        {"b", kDropped},    {"a", "true"},    {"a", "true"},   {"", kDropped},
    };
    window->always_on_top = true;
    int taken = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (steps[i].page == nullptr) {
            endpoint.end_page();
            continue;
        }
        EXPECT_EQ(text(send(endpoint, message("plugin:window|is_always_on_top", json::object(), steps[i].page))),
                  steps[i].answer)
            << "step " << i << ", page " << steps[i].page;
        if (steps[i].answer == "true") ++taken;
    }
    // Six steps are answered "true", so the window saw six queries.
    EXPECT_EQ(window->calls, std::vector<std::string>(taken, "is_always_on_top"));
}

// Only the page's own bridge names a page: a message without the key, say from a frame inside
// the page, neither claims the page nor is dropped as another page's; it waits its turn for its
// refusal as before.
TEST_F(EndpointTest, OnlyThePagesOwnBridgeNamesAPage) {
    const std::string refusal =
        "error: Command plugin:window|is_fullscreen refused: the call does not come from the page's own bridge";
    const auto forged = [](const char* page) {
        return json({{"cmd", "plugin:window|is_fullscreen"}, {"key", "forged"}, {"page", page}}).dump();
    };
    window->defer_requests = true;
    // With nothing under way, a forged message is refused at once.
    EXPECT_EQ(text(send(endpoint, forged("x"))), refusal);
    const auto under_way = send(endpoint, message("plugin:window|set_fullscreen", {{"value", true}}, "p"));
    // The forged message names page y, but it is not dropped as another page's; it waits behind
    // the change.
    const auto refused = send(endpoint, forged("y"));
    const auto next = send(endpoint, message("plugin:window|is_fullscreen", json::object(), "p"));
    // Its refusal waits its turn like any other call.
    EXPECT_EQ(text(refused), "<none>");
    window->finish_deferred();
    EXPECT_EQ(text(under_way), "null");
    EXPECT_EQ(text(refused), refusal);
    // The forged message did not claim page y, so p's call still runs.
    EXPECT_EQ(text(next), "true");
}

TEST_F(EndpointTest, AppCommands) {
    // These values come from the context made by create_app_context.
    EXPECT_EQ(call("plugin:app|name"), R"("Vantoro")");
    EXPECT_EQ(call("plugin:app|version"), R"("1.0.0")");
    EXPECT_EQ(call("plugin:app|identifier"), R"("com.quillmere.desktop")");
    EXPECT_EQ(call("plugin:app|bundle_type"), R"("deb")");
    EXPECT_EQ(call("plugin:app|shell_version"), R"("1.0.0")");
}

TEST_F(EndpointTest, ClipboardWriteText) {
    // Non-ASCII text reaches the clipboard as the same UTF-8 bytes.
    EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "héllo"}}), "null");
    EXPECT_EQ(clipboard.written, std::vector<std::string>{"héllo"});
    clipboard.failing = true;
    EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "x"}}), "error: clipboard busy");
    app.components.clear();
    // With no clipboard registered, the call fails with its own error instead of crashing.
    EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "x"}}),
              "error: the clipboard component is not registered");
}

TEST_F(EndpointTest, GrantedCommandsTheShellDoesNotCarryOut) {
    EXPECT_EQ(call("plugin:path|join"), "error: Command plugin:path|join is not available in this shell");
    EXPECT_EQ(call("plugin:event|listen"), "error: Command plugin:event|listen is not available in this shell");
    EXPECT_EQ(call("plugin:image|from_bytes"),
              "error: Command plugin:image|from_bytes needs a built-in image format, and this shell has none");
    // Every granted command answers, with a value or an error, also without arguments.
    for (const auto& [key, list] : context.authority.allowed) {
        // Two argument sets: none, and every common name with a wrong or empty value. From the
        // local page no granted command may be refused by the ACL or answer with an empty error.
        for (const json& args : {json::object(), json({{"label", ""}, {"value", "x"}, {"x", nullptr}, {"text", 1}})}) {
            const std::string reply = call(key, args, "vantoro://localhost/index.html");
            EXPECT_FALSE(reply.empty()) << key;
            EXPECT_NE(reply, "error: ") << key;
            EXPECT_EQ(reply.find("not allowed by ACL"), std::string::npos) << key;
        }
    }
}

}  // namespace
