// The component's life: the file read at start, the window restored or recorded when it is built,
// its events recorded, the file written at exit.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "shell/window_state.hpp"

namespace fs = std::filesystem;
namespace ws = shell::window_state;
using shell::WindowEvent;
using Calls = std::vector<std::string>;

namespace {

// Gives each test a fresh folder of its own under the system's temporary directory, so every count
// of folder entries sees only what that test made. The folder and everything in it go when the
// object is destroyed.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six trailing X in place, so the name must be a writable buffer that
        // ends in them; the string's own data serves as that buffer.
        std::string name = (fs::temp_directory_path() / "window-state-XXXXXX").string();
        // A constructor cannot fail through the test macros, and every later step would work on a
        // folder that does not exist, so the run stops at once.
        if (mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name;
    }
    // remove_all removes a symbolic link, not what it points to, so the links that tests plant to
    // device files or to files elsewhere leave their targets alone.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, so a test can plant a state file before any component has made
// the folder. The stream is a temporary that closes at the end of the statement, so the bytes are
// on disk before the next line reads them.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Read through the calls its restore makes: an inner size of 1600x900 at 100,100, with 40,50 as
// the earlier normal place in the fifth and sixth fields, not maximized, visible, decorated and
// not fullscreen.
const ws::Record kSaved{1600, 900, 100, 100, 40, 50, false, true, true, false};

// Each test gets a new fixture: its own folder, a fake app, and one window labelled "main" that
// the app lists.
class Lifecycle : public ::testing::Test {
protected:
    // The folder does not exist until the first save.
    fs::path folder() const { return temp_.path() / "com.example.app"; }
    fs::path file() const { return folder() / ".window-state.json"; }

    // The folder callback hands every component the same folder, so a second component in the same
    // test reads what the first one wrote. The file is read in initialize, so the cache is loaded
    // by the time this returns.
    std::unique_ptr<ws::WindowStateComponent> make(ws::Options options = {}) {
        auto component = std::make_unique<ws::WindowStateComponent>(
            std::move(options), [this](shell::AppHandle&) { return std::optional(folder()); });
        EXPECT_TRUE(component->initialize(app_));
        return component;
    }
    // A component that has loaded `cache` and made the main window ready.
    std::unique_ptr<ws::WindowStateComponent> ready(const ws::Cache& cache) {
        // The file must be on disk before make, because the component reads it only in initialize;
        // on_window_ready then applies the loaded record to the window.
        write(file(), ws::serialize(cache));
        auto component = make();
        component->on_window_ready(app_, *window_);
        return component;
    }
    // A move carries only a place and a resize only a size; the other part stays empty.
    static WindowEvent moved(std::int32_t x, std::int32_t y) {
        return {WindowEvent::Kind::Moved, "main", {x, y}, {}};
    }
    static WindowEvent resized(std::uint32_t w, std::uint32_t h) {
        return {WindowEvent::Kind::Resized, "main", {}, {w, h}};
    }
    static WindowEvent close_requested() { return {WindowEvent::Kind::CloseRequested, "main", {}, {}}; }

    // Closes the main window, which ends the program, and starts it again: the calls with which
    // the new main window is restored.
    Calls close_and_restart(ws::WindowStateComponent& component) {
        // The close is what records the window's last state. Clearing the app's window list before
        // on_exit leaves the exit no open window to read, as when the close ended the program.
        component.on_window_event(app_, close_requested());
        app_.windows.clear();
        component.on_exit(app_);
        // A new app and window, so the returned calls hold only what the restarted component does
        // to restore. It uses the same folder and so reads the file that on_exit just wrote.
        fakes::FakeApp next;
        auto window = next.add_window("main");
        auto restarted = std::make_unique<ws::WindowStateComponent>(
            ws::Options{}, [this](shell::AppHandle&) { return std::optional(folder()); });
        EXPECT_TRUE(restarted->initialize(next));
        restarted->on_window_ready(next, *window);
        return window->calls;
    }

    TempDir temp_;
    fakes::FakeApp app_;
    // Initialized from app_, which is declared earlier and so built first.
    std::shared_ptr<fakes::FakeWindow> window_ = app_.add_window("main");
};

// With no file, the component reads the window's state instead of setting it, then shows and
// focuses the window.
TEST_F(Lifecycle, FirstStartShowsTheWindowAndWritesOneEntryOnClose) {
    window_->visible = false;
    window_->size = {1280, 720};
    window_->position = {60, 70};
    auto component = make();
    EXPECT_TRUE(component->cache().empty());

    component->on_window_ready(app_, *window_);
    EXPECT_EQ(window_->calls, (Calls{"is_maximized", "is_visible", "is_decorated", "is_fullscreen", "show", "set_focus"}));
    // The eighth field is false because the window was read while still hidden. The fifth and
    // sixth start at zero, as no earlier place is known.
    EXPECT_EQ(component->cache().at("main"), (ws::Record{1280, 720, 60, 70, 0, 0, false, false, true, false}));

    window_->size = {1300, 750};
    window_->position = {80, 90};
    // The close reads the window again: 1300x750 at 80,90, and now visible, since on_window_ready
    // showed it.
    component->on_window_event(app_, close_requested());
    app_.windows.clear();  // the close ended the program: the window is gone at exit
    component->on_exit(app_);

    EXPECT_EQ(read(file()), ws::serialize({{"main", {1300, 750, 80, 90, 0, 0, false, true, true, false}}}));
    // One entry in the folder: the state file, with no temporary file left by the save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// The restore sets decorations, place, size and fullscreen in that order before showing and
// focusing. It makes no maximize call, because the record is not maximized, and the cache keeps
// the record as loaded.
TEST_F(Lifecycle, RestoresTheSavedRecord) {
    auto component = ready({{"main", kSaved}});
    EXPECT_EQ(window_->calls, (Calls{"set_decorations:true", "set_outer_position:100,100", "set_inner_size:1600x900",
                                     "set_fullscreen:false", "show", "set_focus"}));
    EXPECT_EQ(component->cache().at("main"), kSaved);
}

// An all-default record is handled as no record at all: the window is read as on a first start,
// and what was read replaces the record.
TEST_F(Lifecycle, TreatsTheDefaultRecordAsNone) {
    window_->size = {1280, 720};
    window_->position = {5, 6};
    auto component = ready({{"main", ws::Record{}}});
    EXPECT_EQ(window_->calls, (Calls{"is_maximized", "is_visible", "is_decorated", "is_fullscreen", "show", "set_focus"}));
    EXPECT_EQ(component->cache().at("main"), (ws::Record{1280, 720, 5, 6, 0, 0, false, true, true, false}));
}

// The restore stops at the first setter that fails, so the window is neither set fullscreen nor
// shown. The cache keeps the saved record rather than what the half-restored window would report.
TEST_F(Lifecycle, KeepsTheRecordWhenTheRestoreStops) {
    window_->failing = {"set_inner_size"};
    auto component = ready({{"main", kSaved}});
    EXPECT_EQ(window_->calls, (Calls{"set_decorations:true", "set_outer_position:100,100", "set_inner_size:1600x900"}));
    EXPECT_EQ(component->cache().at("main"), kSaved);
}

// When the window's size cannot be read, the label gets an all-default record, which the next
// start treats as none.
TEST_F(Lifecycle, StoresTheDefaultRecordWhenTheStateCannotBeRead) {
    window_->failing = {"inner_size"};
    auto component = ready({});
    EXPECT_EQ(component->cache(), (ws::Cache{{"main", ws::Record{}}}));
}

// The only monitor spans x from 1920 to 3840, so the saved place 100,100 lies on no monitor. The
// place is skipped, while size, decorations and fullscreen are still applied.
TEST_F(Lifecycle, KeepsTheSystemsPlaceForAWindowOnAMonitorThatIsGone) {
    app_.monitor_list = {{{1920, 0}, {1920, 1080}, 1.0}};
    auto component = ready({{"main", kSaved}});
    EXPECT_EQ(window_->calls,
              (Calls{"set_decorations:true", "set_inner_size:1600x900", "set_fullscreen:false", "show", "set_focus"}));
}

TEST_F(Lifecycle, KeepsTheSystemsPlaceWithoutAMonitorList) {
    // With no monitor list the place cannot be checked, so it is skipped the same way.
    app_.monitors_fail = true;
    auto component = ready({{"main", kSaved}});
    EXPECT_EQ(window_->calls,
              (Calls{"set_decorations:true", "set_inner_size:1600x900", "set_fullscreen:false", "show", "set_focus"}));
}

// The file is ignored as a whole and replaced at the next normal exit.
TEST_F(Lifecycle, ReplacesABadFileAtExit) {
    // The four contents are a cut-off document, a well-formed one whose record lacks fields, two
    // raw bytes, and an empty file. Each must give an empty cache, and the exit must then write a
    // file that parses to a single record for "main". Each round plants its content over what the
    // previous round saved.
    for (const char* bad : {"{\"main\": {\"width\": 1", "{\"main\": {\"width\": 1, \"height\": 2}}", "\xff\xfe", ""}) {
        write(file(), bad);
        window_->calls.clear();
        auto component = make();
        EXPECT_TRUE(component->cache().empty()) << bad;
        component->on_window_ready(app_, *window_);
        component->on_exit(app_);
        const auto saved = ws::parse(read(file()));
        ASSERT_TRUE(saved) << bad;
        EXPECT_EQ(saved->size(), 1u);
        EXPECT_TRUE(saved->contains("main"));
    }
}

TEST_F(Lifecycle, WritesOtherLabelsBack) {
    // Every flag differs from kSaved, so a field mixed up between the two records would show.
    const ws::Record other{1, 2, 3, 4, 5, 6, true, false, false, true};
    // Only "main" has a window in this run; "other" is carried unchanged from the file read at
    // start to the file written at exit.
    auto component = ready({{"main", kSaved}, {"other", other}});
    component->on_exit(app_);
    const auto saved = ws::parse(read(file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("other"), other);
}

TEST_F(Lifecycle, UpdatesTheWindowsStillOpenAtExit) {
    auto component = ready({{"main", kSaved}});
    window_->position = {300, 310};
    window_->size = {1000, 800};
    // on_exit reads the windows still open, and their new place and size replace the record's. The
    // fifth and sixth fields keep 40,50, unlike a move event, which shifts the old place there.
    component->on_exit(app_);
    EXPECT_EQ(ws::parse(read(file()))->at("main"), (ws::Record{1000, 800, 300, 310, 40, 50, false, true, true, false}));
}

TEST_F(Lifecycle, WritesNothingWithoutAFolder) {
    // Without a folder, nothing is read or written; initialize still succeeds and the window is
    // still handled.
    auto component = std::make_unique<ws::WindowStateComponent>(
        ws::Options{}, [](shell::AppHandle&) { return std::optional<fs::path>(); });
    ASSERT_TRUE(component->initialize(app_));
    component->on_window_ready(app_, *window_);
    component->on_exit(app_);
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Lifecycle, LeavesTheFileAsItWasWhenTheFolderCannotBeMade) {
    // A regular file stands where a folder must be made, so creating the folder fails and the save
    // gives up. The blocker keeps its one byte.
    write(temp_.path() / "blocker", "x");
    auto component = std::make_unique<ws::WindowStateComponent>(
        ws::Options{}, [this](shell::AppHandle&) { return std::optional(temp_.path() / "blocker" / "app"); });
    ASSERT_TRUE(component->initialize(app_));
    component->on_window_ready(app_, *window_);
    component->on_exit(app_);
    EXPECT_EQ(read(temp_.path() / "blocker"), "x");
}

TEST_F(Lifecycle, IgnoresADeniedWindow) {
    // A denied label is neither restored nor read, its events are ignored, and it gets no record.
    auto component = make({.denylist = {"main"}});
    component->on_window_ready(app_, *window_);
    component->on_window_event(app_, moved(5, 5));
    EXPECT_TRUE(window_->calls.empty());
    EXPECT_TRUE(component->cache().empty());
}

TEST_F(Lifecycle, IgnoresEventsOfAWindowThatWasNeverReady) {
    // Events for a label that never passed on_window_ready add no record, the close included.
    auto component = make();
    component->on_window_event(app_, moved(5, 5));
    component->on_window_event(app_, close_requested());
    EXPECT_TRUE(component->cache().empty());
}

// A window whose setters report the move and resize they cause at once, as a window system may.
class ReportingWindow : public fakes::FakeWindow {
public:
    // The test sets both before any setter is called; the overrides use them without a check.
    ws::WindowStateComponent* component = nullptr;
    shell::AppHandle* app = nullptr;

    // The base setter runs first, so the window already holds the new place when the event is
    // reported from inside the call that caused it.
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override {
        auto result = FakeWindow::set_outer_position(p);
        component->on_window_event(*app, {WindowEvent::Kind::Moved, label(), p, {}});
        return result;
    }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override {
        auto result = FakeWindow::set_inner_size(s);
        component->on_window_event(*app, {WindowEvent::Kind::Resized, label(), {}, s});
        return result;
    }
};

// A window built again under a label that is already listened to: the moves and resizes its
// restore reports are not recorded, those after it are.
TEST_F(Lifecycle, RecordsNothingThatTheRestoreCauses) {
    // The component has already made "main" ready once, so the second on_window_ready restores a
    // window whose setters report back into the component while the restore runs.
    auto component = ready({{"main", kSaved}});
    auto reporting = std::make_shared<ReportingWindow>();
    reporting->component = component.get();
    reporting->app = &app_;
    // The app now lists only the reporting window under "main".
    app_.windows = {reporting};
    component->on_window_ready(app_, *reporting);
    EXPECT_EQ(reporting->position, (shell::PhysicalPosition{100, 100}));
    EXPECT_EQ(reporting->size, (shell::PhysicalSize{1600, 900}));
    // The restore moved and resized the window, yet the cache still equals the loaded record: the
    // events it caused were not taken as the user's.
    EXPECT_EQ(component->cache().at("main"), kSaved);

    ASSERT_TRUE(reporting->set_outer_position({200, 210}));
    ASSERT_TRUE(reporting->set_inner_size({1200, 700}));
    // After the restore, the move to 200,210 shifts the old place 100,100 into the fifth and sixth
    // fields, and the resize sets 1200x700.
    EXPECT_EQ(component->cache().at("main"), (ws::Record{1200, 700, 200, 210, 100, 100, false, true, true, false}));
}

// The three flags are set on the window before the event is sent; failing names the window queries
// that return an error.
struct EventCase {
    std::string name;
    WindowEvent event;
    bool maximized, minimized, fullscreen;
    std::set<std::string> failing;
    ws::Record expected;
};

// gtest prints the parameter through this in failure messages, by its name alone.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class Recording : public Lifecycle, public ::testing::WithParamInterface<EventCase> {};

TEST_P(Recording, Event) {
    const auto& c = GetParam();
    auto component = ready({{"main", kSaved}});
    window_->maximized = c.maximized;
    window_->minimized = c.minimized;
    window_->fullscreen = c.fullscreen;
    window_->failing = c.failing;
    component->on_window_event(app_, c.event);
    EXPECT_EQ(component->cache().at("main"), c.expected);
}

const WindowEvent kMove{WindowEvent::Kind::Moved, "main", {-30, 20}, {}};
const WindowEvent kResize{WindowEvent::Kind::Resized, "main", {}, {800, 500}};
const WindowEvent kClose{WindowEvent::Kind::CloseRequested, "main", {}, {}};
// A move keeps the size and shifts the place it replaces, 100,100, into the fifth and sixth
// fields, so the saved 40,50 is gone.
const ws::Record kMovedRecord{1600, 900, -30, 20, 100, 100, false, true, true, false};
// A resize changes only the size; the place and the earlier place stay as saved.
const ws::Record kResizedRecord{800, 500, 100, 100, 40, 50, false, true, true, false};

// Moves are recorded while maximized but not while minimized or fullscreen, and resizes only in
// the normal state. A state that cannot be read counts as not set. A close sets the maximized or
// fullscreen flag from the window and leaves size and place alone, and a query that fails at close
// keeps the record as it was. Destroyed changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, Recording,
    ::testing::Values(
        EventCase{"move", kMove, false, false, false, {}, kMovedRecord},
        EventCase{"move_while_maximized", kMove, true, false, false, {}, kMovedRecord},
        EventCase{"move_while_minimized", kMove, false, true, false, {}, kSaved},
        EventCase{"move_while_fullscreen", kMove, false, false, true, {}, kSaved},
        EventCase{"move_minimized_unreadable", kMove, false, true, false, {"is_minimized"}, kMovedRecord},
        EventCase{"move_fullscreen_unreadable", kMove, false, false, true, {"is_fullscreen"}, kMovedRecord},
        EventCase{"resize", kResize, false, false, false, {}, kResizedRecord},
        EventCase{"resize_while_maximized", kResize, true, false, false, {}, kSaved},
        EventCase{"resize_while_minimized", kResize, false, true, false, {}, kSaved},
        EventCase{"resize_while_fullscreen", kResize, false, false, true, {}, kSaved},
        EventCase{"resize_states_unreadable", kResize, true, true, true, {"is_maximized", "is_minimized", "is_fullscreen"},
                  kResizedRecord},
        EventCase{"close_while_maximized", kClose, true, false, false, {},
                  {1600, 900, 100, 100, 40, 50, true, true, true, false}},
        EventCase{"close_while_fullscreen", kClose, false, false, true, {},
                  {1600, 900, 100, 100, 40, 50, false, true, true, true}},
        EventCase{"close_with_a_failing_query", kClose, false, false, false, {"is_maximized"}, kSaved},
        EventCase{"destroyed", {WindowEvent::Kind::Destroyed, "main", {}, {}}, false, false, false, {}, kSaved}),
    [](const auto& info) { return info.param.name; });

// A window closed while maximized comes back maximized at its normal place and size.
TEST_F(Lifecycle, RemembersAMaximizedWindowsNormalPlaceAndSize) {
    // Only the first move while maximized shifts 100,100 into the earlier place. The second does
    // not overwrite it with -1,-1, and the resize to 1920x1050 is not recorded.
    auto component = ready({{"main", kSaved}});
    window_->maximized = true;
    // The window manager may report a maximized window at more than one place.
    component->on_window_event(app_, moved(-1, -1));
    component->on_window_event(app_, resized(1920, 1050));
    component->on_window_event(app_, moved(0, 0));
    // The record's place is 0,0, yet the restore sets 100,100: a maximized record puts the window
    // at its earlier normal place and size, then maximizes it before fullscreen is set.
    EXPECT_EQ(close_and_restart(*component),
              (Calls{"set_decorations:true", "set_outer_position:100,100", "set_inner_size:1600x900", "maximize",
                     "set_fullscreen:false", "show", "set_focus"}));
}

// Closed fullscreen, alone or over maximized: the next start enters fullscreen over the size and
// place the window had before, so that leaving fullscreen (and maximized) gives them back. A window
// manager may report a maximized window that went fullscreen as not maximized (openbox does).
struct FullscreenCase {
    std::string name;
    std::vector<bool> maximized_before;  // the window's moves and resizes before fullscreen
    // Whether the window still reports itself maximized once fullscreen.
    bool reported_maximized_in_fullscreen;
    // The calls expected when the closed window is started again.
    Calls restore;
};

void PrintTo(const FullscreenCase& c, std::ostream* os) { *os << c.name; }

class ClosedFullscreen : public Lifecycle, public ::testing::WithParamInterface<FullscreenCase> {};

TEST_P(ClosedFullscreen, ComesBackOverTheNormalPlaceAndSize) {
    const auto& c = GetParam();
    auto component = ready({{"main", kSaved}});
    // Maximized steps move to 0,0 and resize to 1920x1050, which is not recorded. Normal steps
    // return to 100,100 at 1600x900, the saved values, so the normal size and place stay those of
    // kSaved throughout.
    for (const bool maximized : c.maximized_before) {
        window_->maximized = maximized;
        component->on_window_event(app_, maximized ? moved(0, 0) : moved(100, 100));
        component->on_window_event(app_, maximized ? resized(1920, 1050) : resized(1600, 900));
    }
    window_->fullscreen = true;
    // The window stays maximized in fullscreen only if it was maximized before and the case has it
    // reported that way.
    window_->maximized = window_->maximized && c.reported_maximized_in_fullscreen;
    window_->position = {0, 0};
    window_->size = {1920, 1080};
    // These events arrive while fullscreen and are not recorded, so the record keeps the size and
    // place from before.
    component->on_window_event(app_, moved(0, 0));
    component->on_window_event(app_, resized(1920, 1080));
    // A maximize call in the restore, even where the window reported not maximized in fullscreen,
    // shows that the component kept the maximized state from the events before fullscreen.
    EXPECT_EQ(close_and_restart(*component), c.restore);
}

// Not maximized before fullscreen: no maximize call between the size and fullscreen.
const Calls kRestoreFullscreen{"set_decorations:true", "set_outer_position:100,100", "set_inner_size:1600x900",
                               "set_fullscreen:true", "show", "set_focus"};
const Calls kRestoreMaximizedFullscreen{"set_decorations:true", "set_outer_position:100,100",
                                        "set_inner_size:1600x900", "maximize", "set_fullscreen:true", "show",
                                        "set_focus"};

INSTANTIATE_TEST_SUITE_P(
    States, ClosedFullscreen,
    ::testing::Values(
        FullscreenCase{"fullscreen", {}, false, kRestoreFullscreen},
        FullscreenCase{"maximized_then_fullscreen", {true}, true, kRestoreMaximizedFullscreen},
        FullscreenCase{"maximized_then_fullscreen_reported_as_not_maximized", {true}, false,
                       kRestoreMaximizedFullscreen},
        FullscreenCase{"maximized_and_back_then_fullscreen", {true, false}, false, kRestoreFullscreen}),
    [](const auto& info) { return info.param.name; });

// What stands in place of the file when it is not one: the start goes on at once with an empty
// cache, and the next save puts a valid file there; a directory stays and the save fails.
TEST_F(Lifecycle, RefusesWhatIsNotARegularFileOfAtMostTheBound) {
    // plant puts something at the state file's path; replaced tells whether the next save leaves a
    // regular file there instead.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool replaced;
    };
    // It lies outside the component's folder, so the folder's removal in each round leaves it, and
    // its size can be checked at the end.
    const fs::path elsewhere = temp_.path() / "elsewhere.json";
    const Case cases[] = {
        {"symlink_to_dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
        {"symlink_to_dev_urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }, true},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, false},
        // Valid JSON, a record and blanks, one byte beyond the bound.
        {"larger_than_the_bound",
         [](const fs::path& p) {
             // Pads the record with blanks to one byte past the bound. A 200-byte record, for
             // example, gets kMaxFileBytes - 199 blanks, for kMaxFileBytes + 1 bytes in all.
             const std::string record = ws::serialize({{"main", kSaved}});
             write(p, record + std::string(ws::kMaxFileBytes + 1 - record.size(), ' '));
         },
         true},
        {"symlink_to_a_big_file",
         [&](const fs::path& p) {
             write(elsewhere, std::string(ws::kMaxFileBytes + 1, ' '));
             fs::create_symlink(elsewhere, p);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a new empty folder, so the single-entry count below sees only
        // this round's result.
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.plant(file());
        // A reader that waits for a writer would stop here for good: the alarm ends the test.
        alarm(10);
        auto component = make();
        alarm(0);
        EXPECT_TRUE(component->cache().empty());
        window_->calls.clear();
        component->on_window_ready(app_, *window_);
        component->on_exit(app_);
        if (c.replaced) {
            // symlink_status looks at the entry itself, so a link left in place fails here even if
            // its target is a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
            const auto saved = ws::parse(read(file()));
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->size(), 1u);
            EXPECT_TRUE(saved->contains("main"));
        } else {
            // A file cannot be renamed over a directory, so the directory stays and the save
            // fails; the exit still returns normally.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(file())));
        }
        // Nothing else, such as a temporary file, stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
    }
    // The save replaced the link rather than writing through it, so the big file keeps its size.
    EXPECT_EQ(fs::file_size(elsewhere), ws::kMaxFileBytes + 1);
}

// A symbolic link to a real state file is read like the file; the save replaces the link.
TEST_F(Lifecycle, ReadsThroughALinkToARegularFileAndReplacesTheLink) {
    const fs::path elsewhere = temp_.path() / "elsewhere.json";
    write(elsewhere, ws::serialize({{"main", kSaved}}));
    fs::create_directories(folder());
    fs::create_symlink(elsewhere, file());
    auto component = make();
    // initialize reads through the link.
    EXPECT_EQ(component->cache(), (ws::Cache{{"main", kSaved}}));
    component->on_window_ready(app_, *window_);
    window_->size = {1000, 800};
    component->on_exit(app_);
    // The renamed file took the link's place, so the entry is now a regular file rather than a
    // link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(ws::parse(read(file()))->at("main").width, 1000u);
    EXPECT_EQ(read(elsewhere), ws::serialize({{"main", kSaved}}));
}

TEST(ReadFile, ReadsUpToTheBoundAndNoFurther) {
    TempDir dir;
    const auto path = dir.path() / "state.json";
    write(path, std::string(100, 'x'));
    // The bound is inclusive: 100 bytes are read with a bound of 100 but not with 99. With the
    // bound left out, a missing file gives no result either.
    EXPECT_EQ(ws::read_file(path, 100), std::string(100, 'x'));
    EXPECT_FALSE(ws::read_file(path, 99));
    EXPECT_FALSE(ws::read_file(dir.path() / "missing.json"));
}

// A save killed after it wrote its temporary file, before the rename: the file keeps its old
// content, the next start reads it, and the next save removes what the killed one left.
TEST_F(Lifecycle, ASaveRemovesWhatAKilledSaveLeft) {
    auto component = ready({{"main", kSaved}});
    window_->size = {1000, 800};
    // EXPECT_EXIT runs the block in a child process, so the hook is set and the kill happens only
    // there. The child's files stay on the shared disk, while the parent's component goes on
    // unchanged.
    EXPECT_EXIT(
        {
            ws::testing::before_rename = [] { raise(SIGKILL); };
            component->on_exit(app_);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 2u);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left[0], ".window-state.json");
    // ".window-state.json." has 19 characters, so a length of 25 means a suffix of six.
    EXPECT_TRUE(left[1].starts_with(".window-state.json.") && left[1].size() == 25) << left[1];
    // The killed save never renamed, so the state file still parses to the saved record.
    EXPECT_EQ(ws::parse(read(file())), (ws::Cache{{"main", kSaved}}));

    // Names that only look alike, and a directory and a link that match, are not the save's own.
    const std::vector<std::string> others = {".window-state.json.bak", ".window-state.json.ABC12",
                                             ".window-state.json.ABC1234", "other.json.ABCDEF",
                                             ".window-state.json.A-B_CD", ".window-state.json.DIRECT",
                                             ".window-state.json.LINKED"};
    // The first five are regular files with names near the temporary's pattern, the sixth is a
    // directory, and the seventh is a link to a path that does not exist. All seven must survive
    // the next save.
    for (std::size_t i = 0; i < 5; ++i) write(folder() / others[i], "keep");
    fs::create_directory(folder() / others[5]);
    fs::create_symlink(temp_.path() / "nowhere", folder() / others[6]);

    // Starting again reads the old state file, not the leftover temporary.
    auto restarted = make();
    EXPECT_EQ(restarted->cache(), (ws::Cache{{"main", kSaved}}));
    restarted->on_window_ready(app_, *window_);
    window_->size = {1000, 800};
    restarted->on_exit(app_);
    std::vector<std::string> now;
    for (const auto& entry : fs::directory_iterator(folder())) now.push_back(entry.path().filename().string());
    std::sort(now.begin(), now.end());
    // Afterwards the folder holds exactly the seven others and the state file: the killed save's
    // temporary is gone, and the new save left none.
    std::vector<std::string> expected = others;
    expected.push_back(".window-state.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(ws::parse(read(file()))->at("main").width, 1000u);
}

struct MovesCase {
    std::string name;
    ws::Record saved;
    std::vector<std::pair<bool, shell::PhysicalPosition>> moves;  // maximized at the move, the place
    ws::Record expected;
};

void PrintTo(const MovesCase& c, std::ostream* os) { *os << c.name; }

class Moves : public Lifecycle, public ::testing::WithParamInterface<MovesCase> {};

TEST_P(Moves, KeepTheNormalPlaceInPrev) {
    // Each move sets the window's maximized flag first, because the component reads it at the
    // event.
    auto component = ready({{"main", GetParam().saved}});
    for (const auto& [maximized, at] : GetParam().moves) {
        window_->maximized = maximized;
        component->on_window_event(app_, moved(at.x, at.y));
    }
    EXPECT_EQ(component->cache().at("main"), GetParam().expected);
}

// A record saved maximized: its place is 0,0 and its earlier normal place 100,100.
const ws::Record kSavedMaximized{1600, 900, 0, 0, 100, 100, true, true, true, false};

// Each normal move shifts the old place into the earlier place. A maximized move does so only when
// the one before was not maximized, so 0,0 after 150,160 keeps 150,160. A record loaded maximized
// keeps its earlier place through maximized moves, and no move clears its maximized flag.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Moves,
    ::testing::Values(
        MovesCase{"normal_moves", kSaved, {{false, {200, 200}}, {false, {300, 300}}},
                  {1600, 900, 300, 300, 200, 200, false, true, true, false}},
        MovesCase{"maximized_at_two_places", kSaved, {{true, {-1, -1}}, {true, {0, 0}}},
                  {1600, 900, 0, 0, 100, 100, false, true, true, false}},
        MovesCase{"maximized_again_after_a_normal_move", kSaved,
                  {{true, {0, 0}}, {false, {150, 160}}, {true, {0, 0}}},
                  {1600, 900, 0, 0, 150, 160, false, true, true, false}},
        MovesCase{"restored_maximized", kSavedMaximized, {{true, {0, 0}}, {true, {1920, 0}}},
                  {1600, 900, 1920, 0, 100, 100, true, true, true, false}},
        MovesCase{"restored_maximized_then_normal", kSavedMaximized, {{false, {100, 100}}, {true, {0, 0}}},
                  {1600, 900, 0, 0, 100, 100, true, true, true, false}}),
    [](const auto& info) { return info.param.name; });

// The old content is longer than the new, so any leftover tail would show: the file is replaced
// whole, not written over in place.
TEST(ReplaceFile, ReplacesTheContentWholeAndLeavesNoOtherFile) {
    TempDir dir;
    const auto path = dir.path() / "state.json";
    write(path, "old content that is longer than the new one");
    ASSERT_TRUE(ws::replace_file(path, "new"));
    EXPECT_EQ(read(path), "new");
    // One entry, so the temporary file was renamed into place, not left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, CleansUpWhenTheRenameFails) {
    TempDir dir;
    const auto path = dir.path() / "state.json";
    // The path is a non-empty directory, and no file can be renamed over it.
    fs::create_directories(path / "in-the-way");
    EXPECT_FALSE(ws::replace_file(path, "new"));
    EXPECT_TRUE(fs::is_directory(path));
    // Only the directory remains: the failed save removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The child's hook lambda captures nothing, so it reaches the pipe ends through these.
int g_ready_fd = -1, g_go_fd = -1;

// Whether some process waits for an flock of the file or folder `inode`: the kernel lists each
// waiter in /proc/locks on a line of its own marked "->", naming the inode after the device.
bool someone_waits_for_flock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    // The leading colon and trailing blank tie the number to the inode field. Inode 123 gives
    // ":123 ", which matches neither ":1234 " nor a device number followed by a colon.
    const std::string id = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        // "->" marks a waiter rather than a holder, and FLOCK leaves out POSIX record locks on the
        // same inode.
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(id) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Two processes saving at once: the second waits for the first, so that it does not take the
// first one's temporary file for a killed save's.
TEST(ReplaceFile, LeavesTheTemporaryFileOfAWriteStillUnderWay) {
    TempDir dir;
    const auto path = dir.path() / "state.json";
    // ready tells the parent the child has written its temporary file; go releases the child.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        g_ready_fd = ready[1];
        g_go_fd = go[0];
        // Holds between the write and the rename until the parent says go.
        ws::testing::before_rename = [] {
            char c = 1;
            (void)!::write(g_ready_fd, &c, 1);
            (void)!::read(g_go_fd, &c, 1);
        };
        // _exit ends the child without running the exit handlers and stream flushes it shares with
        // the test runner. The exit status reports only whether the save succeeded.
        _exit(ws::replace_file(path, "first") ? 0 : 1);
    }
    char c = 0;
    // Blocks until the child's save is held with its temporary file on disk.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    shell::Result<void> second_result;
    // The second save runs on a thread in the parent's process, so the parent can watch it wait.
    std::thread second([&] { second_result = ws::replace_file(path, "second"); });
    // The first save goes on only once the second one waits at the folder's lock, however long
    // the machine takes to get it there.
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    bool waiting = false;
    // Up to 3000 checks 10 ms apart, about 30 seconds in all, stopping at the first that finds a
    // waiter.
    for (int i = 0; i < 3000 && !(waiting = someone_waits_for_flock(folder.st_ino)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Let both go on either way, so that a failure here ends the test instead of hanging it.
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    EXPECT_TRUE(waiting) << "the second save never waited for the folder's lock";
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    second.join();
    // A zero exit means the first save still found its temporary file at the rename, so the second
    // save did not remove it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first save lost its temporary file";
    EXPECT_TRUE(second_result);
    // The second save got the lock only after the first finished, so its content is what stays.
    EXPECT_EQ(read(path), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // The parent closes all four ends; the child's copies closed when it exited.
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST(ReplaceFile, FailsWithoutTheFolder) {
    TempDir dir;
    // replace_file does not make a missing parent folder; the save fails instead.
    EXPECT_FALSE(ws::replace_file(dir.path() / "missing" / "state.json", "new"));
}

}  // namespace
