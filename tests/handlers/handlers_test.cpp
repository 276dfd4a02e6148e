// The menu-event handler against a fake window and a fake clipboard.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "fakes.hpp"
#include "handlers/view.hpp"
#include "shell/clipboard.hpp"
#include "shell/log.hpp"
#include "site_settings.hpp"

namespace {

using shell::log::Level;
using Record = shell::log::testing::Capture::Record;

// Log targets the handler writes to: navigation commands log under kNav, window and view commands
// under kView, as the failure tables below pin.
constexpr std::string_view kNav = "quillmere::handlers::navigation";
constexpr std::string_view kView = "quillmere::handlers::view";

// Expected script for quick_search, kept byte for byte with its newlines and indentation;
// SearchScriptIsFourLinesOf178Characters also checks its shape, so a whitespace change shows up
// clearly.
const std::string kSearch =
    "(()=>{\n"
    "        const input = document.querySelector('input[name=\"search_query\"], input.ytSearchboxComponentInput');\n"
    "        if (input) { input.focus(); input.select(); }\n"
    "    })()";
const std::string kPip =
    "(()=>{const v=document.querySelector('video');document.pictureInPictureElement?"
    "document.exitPictureInPicture():v?.requestPictureInPicture()})()";
// Prefix of every speed script; each speed case appends the rate exactly as written in its
// identifier, so "speed_1.25" expects "...playbackRate=1.25".
const std::string kSpeed = "document.querySelector('video').playbackRate=";

// Built from site::kHomeUrl so the expected home script follows that constant instead of repeating
// the address.
std::string home_script() { return "location.href = '" + std::string(site::kHomeUrl) + "'"; }

// Clipboard registered as the app's clipboard component; it records each text written and, when
// failing is set, returns an error whose text CopyUrlReportsTheClipboardsError expects verbatim.
class FakeClipboard : public shell::clipboard::Clipboard {
public:
    bool failing = false;
    std::vector<std::string> texts;
    shell::Result<void> write_text(std::string_view text) override {
        // Nothing is recorded on failure, so texts stays empty after a refused write.
        if (failing) return shell::fail("clipboard refused");
        texts.emplace_back(text);
        return {};
    }
};

// Fixture giving each test an app with one window labelled "main", the fake clipboard and a log
// capture that collects every record made during the test.
class Handlers : public ::testing::Test {
protected:
    void SetUp() override {
        // ZOOM_LEVEL is a global, in percent, that the zoom handlers keep between events; it is
        // reset here and in TearDown so no test sees a level another test left behind.
        handlers::view::ZOOM_LEVEL = 100;
        window = app.add_window("main");
        // The handler finds the clipboard by component name;
        // CopyUrlWithoutAClipboardComponentIsTheClipboardsFailure clears this map to make that
        // lookup fail.
        app.components[std::string(shell::clipboard::kName)] = &clipboard;
    }
    void TearDown() override { handlers::view::ZOOM_LEVEL = 100; }

    // Sends a menu event with the given identifier through the same entry point the menu uses, and
    // returns when the handler does.
    void send(std::string_view id) { handle_menu_event(app, shell::MenuEvent{std::string(id)}); }

    fakes::FakeApp app;
    FakeClipboard clipboard;
    std::shared_ptr<fakes::FakeWindow> window;
    shell::log::testing::Capture capture;
};

// ---- every identifier: what reaches the window when all goes well ----

struct CommandCase {
    std::string_view id;
    std::vector<std::string> calls;  // as the fake window records them
};

std::ostream& operator<<(std::ostream& os, const CommandCase& c) { return os << c.id; }

// Parameterised over CommandCase so each identifier runs as its own test, named by the generator
// below.
class EveryCommand : public Handlers, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EveryCommand, HandsTheWindowExactlyItsOperationsAndLogsNothing) {
    const auto& c = GetParam();
    send(c.id);
    EXPECT_EQ(window->calls, c.calls);
    // A successful command logs nothing at any level, so the capture must be empty.
    EXPECT_TRUE(capture.records().empty());
}

// Mirrors the fake window's record of a script evaluation: "eval:" followed by the script.
std::string eval(std::string_view script) { return "eval:" + std::string(script); }

// Toggles expect a read of the window state and then a set to its negation, so with the fake
// starting false the set carries true; zoom steps of ten percent from 100 pass level/100, e.g. 110
// gives 1.100000; copy_url expects no window calls recorded.
INSTANTIATE_TEST_SUITE_P(
    Menu, EveryCommand,
    ::testing::Values(
        CommandCase{"back", {eval("history.back()")}},
        CommandCase{"forward", {eval("history.forward()")}},
        CommandCase{"reload", {eval("location.reload()")}},
        CommandCase{"home", {eval(home_script())}},
        CommandCase{"quick_search", {eval(kSearch)}},
        CommandCase{"copy_url", {}},
        CommandCase{"always_on_top", {"is_always_on_top", "set_always_on_top:true"}},
        CommandCase{"fullscreen", {"is_fullscreen", "set_fullscreen:true"}},
        CommandCase{"pip", {eval(kPip)}},
        CommandCase{"zoom_in", {"set_zoom:1.100000"}},
        CommandCase{"zoom_out", {"set_zoom:0.900000"}},
        CommandCase{"zoom_reset", {"set_zoom:1.000000"}},
        CommandCase{"theater_mode", {eval("document.querySelector('.ytp-size-button')?.click()")}},
        CommandCase{"play_pause",
                    {eval("(()=>{const v=document.querySelector('video');v.paused?v.play():v.pause()})()")}},
        CommandCase{"next_video", {eval("document.querySelector('.ytp-next-button')?.click()")}},
        CommandCase{"mute_toggle", {eval("(()=>{const v=document.querySelector('video');v.muted=!v.muted})()")}},
        CommandCase{"volume_up",
                    {eval("(()=>{const v=document.querySelector('video');v.volume=Math.min(1,v.volume+0.1)})()")}},
        CommandCase{"volume_down",
                    {eval("(()=>{const v=document.querySelector('video');v.volume=Math.max(0,v.volume-0.1)})()")}},
        CommandCase{"speed_0.5", {eval(kSpeed + "0.5")}},
        CommandCase{"speed_1", {eval(kSpeed + "1")}},
        CommandCase{"speed_1.25", {eval(kSpeed + "1.25")}},
        CommandCase{"speed_1.5", {eval(kSpeed + "1.5")}},
        CommandCase{"speed_2", {eval(kSpeed + "2")}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so each '.' becomes '_':
        // "speed_1.25" is named "speed_1_25".
        std::string name(info.param.id);
        for (char& ch : name) {
            if (ch == '.') ch = '_';
        }
        return name;
    });

TEST_F(Handlers, SearchScriptIsFourLinesOf178Characters) {
    send("quick_search");
    ASSERT_EQ(window->scripts.size(), 1u);
    const std::string& s = window->scripts[0];
    EXPECT_EQ(s.size(), 178u);
    // Three newlines means four lines; the prefix and suffix pin the eight- and four-space
    // indentation of the second and last lines.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3);
    EXPECT_TRUE(s.starts_with("(()=>{\n        const input"));
    EXPECT_TRUE(s.ends_with("}\n    })()"));
}

TEST_F(Handlers, CopyUrlPutsTheFullAddressOnTheClipboard) {
    // The query, the ampersand and the fragment must all reach the clipboard unchanged.
    window->address = "https://www.daviruz.com/watch?v=abc&t=42#comments";
    send("copy_url");
    EXPECT_EQ(clipboard.texts, std::vector<std::string>{"https://www.daviruz.com/watch?v=abc&t=42#comments"});
    EXPECT_TRUE(capture.records().empty());
}

// ---- failures: one error line with the error in place of "{}", or silence ----

struct FailureCase {
    std::string_view id;
    std::string_view failing;             // the fake window's operation that fails
    std::optional<Record> line;           // the one line expected, or none at all
    std::vector<std::string> calls = {};  // checked when not empty
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.id << " / " << c.failing; }

class FailingCommand : public Handlers, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingCommand, LogsOneLineOrNothing) {
    const auto& c = GetParam();
    // The named operation of the fake window fails, and error_text becomes the error, which the
    // handler must put after the colon of its message.
    window->failing.insert(std::string(c.failing));
    window->error_text = "window is gone";
    send(c.id);
    std::vector<Record> expected;
    // An empty optional expects no records at all, not merely no error.
    if (c.line) expected.push_back(*c.line);
    EXPECT_EQ(capture.records(), expected);
    // calls is checked only where given: for a failed state read it shows the handler stops there
    // and never attempts the set.
    if (!c.calls.empty()) {
        EXPECT_EQ(window->calls, c.calls);
    }
}

// Builds an expected error record for a log target and message.
Record err(std::string_view target, std::string text) {
    return Record{Level::Error, std::string(target), std::move(text)};
}

// Navigation and view commands each log one error naming the action, while the playback commands
// (theater mode, play/pause, next, mute, volume and speed) fail without any log line.
INSTANTIATE_TEST_SUITE_P(
    Menu, FailingCommand,
    ::testing::Values(
        FailureCase{"back", "eval", err(kNav, "Failed to navigate back: window is gone")},
        FailureCase{"forward", "eval", err(kNav, "Failed to navigate forward: window is gone")},
        FailureCase{"reload", "eval", err(kNav, "Failed to reload page: window is gone")},
        FailureCase{"home", "eval", err(kNav, "Failed to navigate home: window is gone")},
        FailureCase{"quick_search", "eval", err(kNav, "Failed to focus search: window is gone")},
        FailureCase{"copy_url", "url", err(kNav, "Failed to get current URL: window is gone")},
        FailureCase{"always_on_top", "is_always_on_top",
                    err(kView, "Failed to get always on top state: window is gone"), {"is_always_on_top"}},
        FailureCase{"always_on_top", "set_always_on_top",
                    err(kView, "Failed to toggle always on top: window is gone")},
        FailureCase{"fullscreen", "is_fullscreen", err(kView, "Failed to get fullscreen state: window is gone"),
                    {"is_fullscreen"}},
        FailureCase{"fullscreen", "set_fullscreen", err(kView, "Failed to toggle fullscreen: window is gone")},
        FailureCase{"pip", "eval", err(kView, "Failed to activate Picture-in-Picture: window is gone")},
        FailureCase{"zoom_in", "set_zoom", err(kView, "Failed to zoom in: window is gone")},
        FailureCase{"zoom_out", "set_zoom", err(kView, "Failed to zoom out: window is gone")},
        FailureCase{"zoom_reset", "set_zoom", err(kView, "Failed to reset zoom: window is gone")},
        FailureCase{"theater_mode", "eval", std::nullopt},
        FailureCase{"play_pause", "eval", std::nullopt},
        FailureCase{"next_video", "eval", std::nullopt},
        FailureCase{"mute_toggle", "eval", std::nullopt},
        FailureCase{"volume_up", "eval", std::nullopt},
        FailureCase{"volume_down", "eval", std::nullopt},
        FailureCase{"speed_0.5", "eval", std::nullopt},
        FailureCase{"speed_1", "eval", std::nullopt},
        FailureCase{"speed_1.25", "eval", std::nullopt},
        FailureCase{"speed_1.5", "eval", std::nullopt},
        FailureCase{"speed_2", "eval", std::nullopt}));

// Builds an expected debug record, the level used when the window was closed under a command.
Record debug(std::string_view target, std::string text) {
    return Record{Level::Debug, std::string(target), std::move(text)};
}

// A close that comes together with a command, as the program ends, is no fault: the command finds
// its window closed, or the window closes while the command waits for it, and the line is a
// debug line, never an error.
TEST(HandlersAtClose, AWindowClosedUnderACommandIsNoError) {
    // Each case runs on its own app and capture, because its window ends up closed and cannot be
    // reused.
    struct Case {
        std::string_view id;
        std::string closes_on;  // the operation during which the window closes; empty: closed before
        std::optional<Record> line;
    };
    // The error text the fake reports for the closed window labelled "main".
    const std::string closed = "the window \"main\" is closed";
    const Case cases[] = {
        {"always_on_top", "set_always_on_top", debug(kView, "Failed to toggle always on top: " + closed)},
        {"fullscreen", "set_fullscreen", debug(kView, "Failed to toggle fullscreen: " + closed)},
        {"always_on_top", "", debug(kView, "Failed to get always on top state: " + closed)},
        {"fullscreen", "", debug(kView, "Failed to get fullscreen state: " + closed)},
        {"reload", "", debug(kNav, "Failed to reload page: " + closed)},
        {"home", "", debug(kNav, "Failed to navigate home: " + closed)},
        {"back", "", debug(kNav, "Failed to navigate back: " + closed)},
        {"copy_url", "", debug(kNav, "Failed to get current URL: " + closed)},
        {"pip", "", debug(kView, "Failed to activate Picture-in-Picture: " + closed)},
        {"zoom_in", "", debug(kView, "Failed to zoom in: " + closed)},
        {"play_pause", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.closes_on);
        fakes::FakeApp app;
        auto window = app.add_window("main");
        // An empty closes_on means the window is already closed when the event arrives; otherwise
        // it closes during that operation, after the state read has succeeded.
        window->closed = c.closes_on.empty();
        window->closes_on = c.closes_on;
        shell::log::testing::Capture capture;
        handle_menu_event(app, shell::MenuEvent{std::string(c.id)});
        std::vector<Record> expected;
        if (c.line) expected.push_back(*c.line);
        EXPECT_EQ(capture.records(), expected);
        // Confirms the case really ran against a closed window.
        EXPECT_TRUE(window->closed);
    }
    // This test has no fixture TearDown, so the global zoom level is reset here in case the
    // zoom_in case moved it.
    handlers::view::ZOOM_LEVEL = 100;
}

TEST_F(Handlers, CopyUrlCopiesTheAddressExactlyAsTheEngineReportsIt) {
    // Addresses with a stray percent sign, a port of zero and a fragment; each must reach the
    // clipboard exactly as the window reports it, with no parsing or re-encoding.
    for (const char* address : {"https://www.daviruz.com/?q=100%", "https://www.daviruz.com:0/watch?v=a#t=1",
                                "https://www.daviruz.com/results?search_query=a%20b%",
                                // A host that the reader cannot read: kept as written.
                                "https://xn--bcher-kva.example/?q=100%"}) {
        window->address = address;
        // Cleared for each address so each iteration checks a single write.
        clipboard.texts.clear();
        send("copy_url");
        EXPECT_EQ(clipboard.texts, std::vector<std::string>{address});
    }
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(Handlers, CopyUrlReportsTheClipboardsError) {
    // The window part succeeds, so the only failure is the clipboard's, and its text follows the
    // colon.
    clipboard.failing = true;
    send("copy_url");
    EXPECT_EQ(capture.records(), std::vector<Record>{err(kNav, "Failed to copy URL to clipboard: clipboard refused")});
}

TEST_F(Handlers, CopyUrlWithoutAClipboardComponentIsTheClipboardsFailure) {
    // With no clipboard component registered the error text comes from the lookup, so only the
    // prefix and the presence of some text after it are checked.
    app.components.clear();
    send("copy_url");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].target, kNav);
    EXPECT_TRUE(records[0].message.starts_with("Failed to copy URL to clipboard: ")) << records[0].message;
    EXPECT_GT(records[0].message.size(), std::string_view("Failed to copy URL to clipboard: ").size());
}

// ---- zoom ----

TEST_F(Handlers, ZoomInStopsAt200) {
    // From 100, ten steps of ten reach exactly 200, so every press so far moves the level; the
    // first sends 1.1 and the tenth 2.0.
    for (int i = 0; i < 10; ++i) send("zoom_in");
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 200u);
    ASSERT_EQ(window->zooms.size(), 10u);
    EXPECT_DOUBLE_EQ(window->zooms.front(), 1.1);
    EXPECT_EQ(window->zooms.back(), 2.0);
    // An eleventh press is clamped at 200 but still sends 2.0 to the window, so the call count
    // rises to 11.
    send("zoom_in");
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 200u);
    ASSERT_EQ(window->zooms.size(), 11u);
    EXPECT_EQ(window->zooms.back(), 2.0);
}

TEST_F(Handlers, ZoomOutStopsAt50) {
    // Five steps from 100 reach 50; the sixth is clamped and sends 0.5 again.
    const std::vector<double> expected{0.9, 0.8, 0.7, 0.6, 0.5, 0.5};
    for (int i = 0; i < 6; ++i) send("zoom_out");
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 50u);
    ASSERT_EQ(window->zooms.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(window->zooms[i], expected[i]) << i;
}

TEST_F(Handlers, ZoomResetAfterAnySequenceGives100) {
    // Sequences run one after another on the same fixture, each starting from the 100 the previous
    // reset left; three zoom_ins reach 130 and six zoom_outs reach the clamped 50 before the
    // reset.
    for (auto seq : {std::vector<std::string_view>{"zoom_in", "zoom_in", "zoom_in"},
                     std::vector<std::string_view>{"zoom_out", "zoom_out", "zoom_out", "zoom_out", "zoom_out", "zoom_out"},
                     std::vector<std::string_view>{}}) {
        for (auto id : seq) send(id);
        send("zoom_reset");
        EXPECT_EQ(handlers::view::ZOOM_LEVEL, 100u);
        EXPECT_EQ(window->zooms.back(), 1.0);
    }
}

// The level changes before set_zoom is called, so a failed call still moves it: in to 110, then
// out twice to 90.
TEST_F(Handlers, FailedZoomCallKeepsTheNewLevel) {
    window->failing.insert("set_zoom");
    send("zoom_in");
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 110u);
    send("zoom_out");
    send("zoom_out");
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 90u);
    window->failing.clear();
    // From 90 the next zoom_in reaches 100 and sends 1.0; failed calls were not recorded, so this
    // is the only entry in zooms.
    send("zoom_in");
    ASSERT_EQ(window->zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(window->zooms[0], 1.0);
}

TEST_F(Handlers, ZoomIsNotReadBackFromTheWebView) {
    // Another level set on the web view directly is not seen: the next command starts from ours.
    send("zoom_in");
    // Sets the web view directly, bypassing the handler, so ZOOM_LEVEL stays at 110.
    ASSERT_TRUE(window->set_zoom(1.7));
    send("zoom_in");
    // The handler steps from its own 110 to 120 and sends 1.2, not a step from 1.7.
    EXPECT_DOUBLE_EQ(window->zooms.back(), 1.2);
}

// ---- toggles read the window's own state ----

struct ToggleCase {
    std::string_view id;
    // Pointer to the fake window's field that the command flips, so one test body serves both
    // toggles.
    bool fakes::FakeWindow::*state;
};

std::ostream& operator<<(std::ostream& os, const ToggleCase& c) { return os << c.id; }

class Toggle : public Handlers, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, FlipsTheWindowsStateAndTwiceRestoresIt) {
    const auto& c = GetParam();
    // Runs from both starting states, so the handler must read the window each time instead of
    // keeping its own flag.
    for (bool initial : {false, true}) {
        (*window).*c.state = initial;
        send(c.id);
        EXPECT_EQ((*window).*c.state, !initial);
        send(c.id);
        EXPECT_EQ((*window).*c.state, initial);
    }
    EXPECT_TRUE(capture.records().empty());
}

TEST_P(Toggle, StateChangedBehindTheMenusBackIsSeen) {
    const auto& c = GetParam();
    send(c.id);                      // on
    (*window).*c.state = false;      // the window left the state by other means
    send(c.id);                      // the menu mark says "on", the window says "off": goes on
    EXPECT_TRUE((*window).*c.state);
}

INSTANTIATE_TEST_SUITE_P(Menu, Toggle,
                         ::testing::Values(ToggleCase{"fullscreen", &fakes::FakeWindow::fullscreen},
                                           ToggleCase{"always_on_top", &fakes::FakeWindow::always_on_top}),
                         [](const auto& info) { return std::string(info.param.id); });

// ---- identifiers that name no command ----

TEST_F(Handlers, UnknownOrMiscasedIdentifiersDoNothing) {
    // Identifiers match only exactly: different case, a trailing ".0", a rate the menu lacks,
    // surrounding spaces, an embedded nul byte (the string is built with length 5) and the empty
    // string all count as unknown.
    for (std::string id : {std::string("Back"), std::string("ZOOM_IN"), std::string("Zoom_in"),
                           std::string("Speed_1"), std::string("speed_1.0"), std::string("speed_3"),
                           std::string("back "), std::string(" back"), std::string("back\0", 5),
                           std::string(""), std::string("copy_URL"), std::string("PIP"),
                           std::string("view"), std::string("quit")}) {
        send(id);
        // An unknown identifier reaches no window operation; the clipboard, zoom level and log are
        // checked after the loop.
        EXPECT_TRUE(window->calls.empty()) << id;
    }
    EXPECT_TRUE(clipboard.texts.empty());
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 100u);
    EXPECT_TRUE(capture.records().empty());
}

// ---- no main window ----

TEST_F(Handlers, WithoutTheMainWindowOnlyTheWarningIsLogged) {
    // Removes the "main" window; the "settings" window is added to show that another window is not
    // used in its place.
    app.windows.clear();
    auto other = app.add_window("settings");
    const std::vector<Record> warning{{Level::Warn, "quillmere::handlers", "Main window not found for menu event"}};
    // The warning appears even for an unknown or empty identifier, so the main window is looked up
    // before the identifier is matched.
    for (std::string_view id : {"back", "zoom_in", "copy_url", "fullscreen", "speed_2", "no_such_item", ""}) {
        // Cleared each time so each identifier must produce exactly one warning.
        capture.clear();
        send(id);
        EXPECT_EQ(capture.records(), warning) << id;
    }
    EXPECT_TRUE(other->calls.empty());
    EXPECT_EQ(handlers::view::ZOOM_LEVEL, 100u);
    EXPECT_TRUE(clipboard.texts.empty());
}

}  // namespace
