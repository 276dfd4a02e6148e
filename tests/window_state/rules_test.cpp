// Restoring a window from its record, reading and updating a record from a window.
#include <limits>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "shell/window_state.hpp"

namespace ws = shell::window_state;
using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using Calls = std::vector<std::string>;

namespace {

// The edge cases below show this monitor spans x 0 to 1919 and y 0 to 1079: a corner at 1920 or
// 1080 is outside.
const Monitor kScreen{{0, 0}, {1920, 1080}, 1.0};

// at is the window's top-left corner and size its extent; touches is the expected result of
// ws::touches.
struct TouchCase {
    std::string name;
    Monitor monitor;
    PhysicalPosition at;
    PhysicalSize size;
    bool touches;
};

void PrintTo(const TouchCase& c, std::ostream* os) { *os << c.name; }

class FourCorners : public ::testing::TestWithParam<TouchCase> {};

// A window counts when any of its four corners lies on the monitor, and a far corner is at + size.
// right_edge_on_the_left_edge gives -800 + 800 = 0, which is on the screen. At -801 the corner is
// at -1, which is off. A window covering the monitor with every corner outside does not count.
TEST_P(FourCorners, Test) {
    const auto& c = GetParam();
    EXPECT_EQ(ws::touches(c.monitor, c.at, c.size), c.touches);
}

// At these maxima the far corner, 2147483647 + 4294967295, needs more than 32 bits, so the sum
// must not be done in 32-bit arithmetic.
constexpr auto kMaxX = std::numeric_limits<std::int32_t>::max();
constexpr auto kMaxW = std::numeric_limits<std::uint32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Rectangles, FourCorners,
    ::testing::Values(TouchCase{"inside", kScreen, {100, 100}, {800, 600}, true},
                      TouchCase{"top_left_on_the_left_and_top_edges", kScreen, {0, 0}, {800, 600}, true},
                      TouchCase{"only_the_bottom_right_corner", kScreen, {-790, -590}, {800, 600}, true},
                      TouchCase{"right_edge_on_the_left_edge", kScreen, {-800, 100}, {800, 600}, true},
                      TouchCase{"left_of_the_monitor", kScreen, {-801, 100}, {800, 600}, false},
                      TouchCase{"at_the_right_edge", kScreen, {1920, 100}, {800, 600}, false},
                      TouchCase{"at_the_bottom_edge", kScreen, {100, 1080}, {800, 600}, false},
                      TouchCase{"covering_it_with_every_corner_outside", kScreen, {-10, -10}, {2000, 1200}, false},
                      TouchCase{"on_a_second_monitor", {{1920, 0}, {2560, 1440}, 2.0}, {2000, 50}, {800, 600}, true},
                      TouchCase{"beside_a_second_monitor", {{1920, 0}, {2560, 1440}, 2.0}, {100, 50}, {800, 600}, false},
                      TouchCase{"far_corner_beyond_32_bits", kScreen, {kMaxX, kMaxX}, {kMaxW, kMaxW}, false}),
    [](const auto& info) { return info.param.name; });

// kPlaced is an undecorated fullscreen window at 100,100. kMaximized is maximized with x, y at 0,0
// and its normal place in prev_x, prev_y at 40,50.
const ws::Record kPlaced{1600, 900, 100, 100, 40, 50, false, true, false, true};
const ws::Record kMaximized{1600, 900, 0, 0, 40, 50, true, true, true, false};

// kAll selects every aspect. The order is decorations, position, size, maximize when set,
// fullscreen, then show and focus for a visible record.
TEST(Apply, SetsEachAspectInOrder) {
    fakes::FakeWindow window;
    ASSERT_TRUE(ws::apply(window, kPlaced, ws::kAll, std::vector{kScreen}));
    EXPECT_EQ(window.calls, (Calls{"set_decorations:false", "set_outer_position:100,100", "set_inner_size:1600x900",
                                   "set_fullscreen:true", "show", "set_focus"}));
    EXPECT_EQ(window.position, (PhysicalPosition{100, 100}));
    EXPECT_EQ(window.size, (PhysicalSize{1600, 900}));
}

// A maximized record is positioned at prev_x, prev_y (40,50), not at x, y (0,0). maximize comes
// only after the size is set, so the window's normal place and size are in place before it is
// maximized.
TEST(Apply, PlacesAMaximizedWindowAtItsNormalPositionBeforeMaximizing) {
    fakes::FakeWindow window;
    ASSERT_TRUE(ws::apply(window, kMaximized, ws::kAll, std::vector{kScreen}));
    EXPECT_EQ(window.calls, (Calls{"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900",
                                   "maximize", "set_fullscreen:false", "show", "set_focus"}));
}

// At x 4000 no corner of a 1600-wide window is on the 1920-wide screen, so set_outer_position is
// skipped and the window keeps 7,8. An empty monitor list is handled the same way. The size is
// still applied.
TEST(Apply, KeepsTheSystemsPlaceWhenNoMonitorHoldsACornerButTakesTheSize) {
    const ws::Record gone{1600, 900, 4000, 100, 0, 0, false, true, true, false};
    for (const auto& monitors : {std::vector<Monitor>{kScreen}, std::vector<Monitor>{}}) {
        fakes::FakeWindow window;
        window.position = {7, 8};
        ASSERT_TRUE(ws::apply(window, gone, ws::kAll, monitors));
        EXPECT_EQ(window.calls,
                  (Calls{"set_decorations:true", "set_inner_size:1600x900", "set_fullscreen:false", "show", "set_focus"}));
        EXPECT_EQ(window.position, (PhysicalPosition{7, 8}));
    }
}

// The window spans 1800 to 2600 and touches both monitors, yet it is placed exactly once.
TEST(Apply, PlacesTheWindowOnceWhenItTouchesSeveralMonitors) {
    fakes::FakeWindow window;
    const ws::Record across{800, 600, 1800, 100, 0, 0, false, true, true, false};
    ASSERT_TRUE(ws::apply(window, across, ws::kAll, std::vector{kScreen, Monitor{{1920, 0}, {1920, 1080}, 1.0}}));
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "set_outer_position:1800,100"), 1);
}

// With visible false, neither show nor set_focus is called.
TEST(Apply, LeavesAHiddenWindowHidden) {
    fakes::FakeWindow window;
    ws::Record hidden = kPlaced;
    hidden.visible = false;
    ASSERT_TRUE(ws::apply(window, hidden, ws::kAll, std::vector{kScreen}));
    EXPECT_EQ(window.calls, (Calls{"set_decorations:false", "set_outer_position:100,100", "set_inner_size:1600x900",
                                   "set_fullscreen:true"}));
}

// Aspects combine with |. Size and visible alone skip decorations, position, maximize and
// fullscreen, even though kMaximized is maximized and decorated.
TEST(Apply, AppliesOnlyTheSelectedAspects) {
    fakes::FakeWindow window;
    ASSERT_TRUE(ws::apply(window, kMaximized, ws::kSize | ws::kVisible, std::vector{kScreen}));
    EXPECT_EQ(window.calls, (Calls{"set_inner_size:1600x900", "show", "set_focus"}));
}

struct FailCase {
    std::string failing;
    Calls calls;  // the calls made, the failing one last
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.failing; }

class ApplyStops : public ::testing::TestWithParam<FailCase> {};

// failing names the call without its argument. The failing call is still recorded, apply returns
// false, and no later call follows.
TEST_P(ApplyStops, AtTheFirstFailingCall) {
    fakes::FakeWindow window;
    window.failing = {GetParam().failing};
    EXPECT_FALSE(ws::apply(window, kMaximized, ws::kAll, std::vector{kScreen}));
    EXPECT_EQ(window.calls, GetParam().calls);
}

// set_outer_position is left out here because its failure does not stop apply, as the next test
// shows.
INSTANTIATE_TEST_SUITE_P(
    Calls, ApplyStops,
    ::testing::Values(
        FailCase{"set_decorations", {"set_decorations:true"}},
        FailCase{"set_inner_size", {"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900"}},
        FailCase{"maximize",
                 {"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900", "maximize"}},
        FailCase{"set_fullscreen",
                 {"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900", "maximize",
                  "set_fullscreen:false"}},
        FailCase{"show",
                 {"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900", "maximize",
                  "set_fullscreen:false", "show"}},
        FailCase{"set_focus",
                 {"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900", "maximize",
                  "set_fullscreen:false", "show", "set_focus"}}),
    [](const auto& info) { return info.param.failing; });

// A window that cannot be placed (Wayland) still gets everything else.
TEST(Apply, GoesOnWhenTheWindowCannotBePlaced) {
    fakes::FakeWindow window;
    window.failing = {"set_outer_position"};
    // A failing set_outer_position is ignored: every later call still runs and apply returns true.
    EXPECT_TRUE(ws::apply(window, kMaximized, ws::kAll, std::vector{kScreen}));
    EXPECT_EQ(window.calls, (Calls{"set_decorations:true", "set_outer_position:40,50", "set_inner_size:1600x900",
                                   "maximize", "set_fullscreen:false", "show", "set_focus"}));
}

// Each field is given a distinctive value, including a negative y, so the test below can see it
// copied.
fakes::FakeWindow window_in_state() {
    fakes::FakeWindow window;
    window.size = {1500, 800};
    window.position = {30, -40};
    window.maximized = true;
    window.visible = false;
    window.decorated = false;
    window.fullscreen = true;
    return window;
}

TEST(ReadState, TakesTheWindowsCurrentState) {
    auto window = window_in_state();
    // read_state copies the size, the outer position and the four flags. prev_x and prev_y stay 0.
    const auto record = ws::read_state(window, ws::kAll);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (ws::Record{1500, 800, 30, -40, 0, 0, true, false, false, true}));
}

TEST(ReadState, LeavesThePositionAtZeroWhenTheWindowCannotTellIt) {
    auto window = window_in_state();
    // An unreadable outer position leaves x and y at 0 and is not a failure.
    window.failing = {"outer_position"};
    const auto record = ws::read_state(window, ws::kAll);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (ws::Record{1500, 800, 0, 0, 0, 0, true, false, false, true}));
}

TEST(ReadState, FailsWhenAStateCannotBeRead) {
    // Failing any of these queries makes read_state return an empty result.
    for (const char* query : {"inner_size", "is_maximized", "is_visible", "is_decorated", "is_fullscreen"}) {
        auto window = window_in_state();
        window.failing = {query};
        EXPECT_FALSE(ws::read_state(window, ws::kAll)) << query;
    }
}

// failing lists the window queries that fail. ok is the expected has_value of update_from, and
// expected is the record afterwards.
struct UpdateCase {
    std::string name;
    bool maximized, minimized, fullscreen;
    PhysicalSize size;
    std::set<std::string> failing;
    bool ok;
    ws::Record expected;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateFrom : public ::testing::TestWithParam<UpdateCase> {};

// The record starts from known values, so each case shows which fields update_from overwrites. The
// window is hidden and undecorated, so a full update writes visible and decorated as false.
TEST_P(UpdateFrom, Window) {
    const auto& c = GetParam();
    fakes::FakeWindow window;
    window.maximized = c.maximized;
    window.minimized = c.minimized;
    window.fullscreen = c.fullscreen;
    window.size = c.size;
    window.position = {300, 200};
    window.decorated = false;
    window.visible = false;
    window.failing = c.failing;
    // prev_x and prev_y (1,2) stay as they are in every case below.
    ws::Record record{1000, 700, 10, 20, 1, 2, false, true, true, false};
    EXPECT_EQ(ws::update_from(record, window, ws::kAll).has_value(), c.ok);
    EXPECT_EQ(record, c.expected);
}

// Size and position are copied only in the normal state. They are kept when the window is
// maximized, minimized or fullscreen. A zero width keeps the old size but still takes the position
// 300,200. A failing is_maximized or is_fullscreen leaves the record untouched. A failing
// is_visible comes after fullscreen and decorated are written but before the size. A failing
// outer_position returns false with the size and flags already written.
INSTANTIATE_TEST_SUITE_P(
    States, UpdateFrom,
    ::testing::Values(
        UpdateCase{"normal", false, false, false, {1600, 900}, {}, true,
                   {1600, 900, 300, 200, 1, 2, false, false, false, false}},
        UpdateCase{"maximized_keeps_size_and_position", true, false, false, {1920, 1050}, {}, true,
                   {1000, 700, 10, 20, 1, 2, true, false, false, false}},
        UpdateCase{"minimized_keeps_size_and_position", false, true, false, {1600, 900}, {}, true,
                   {1000, 700, 10, 20, 1, 2, false, false, false, false}},
        UpdateCase{"fullscreen_keeps_size_and_position", false, false, true, {1920, 1080}, {}, true,
                   {1000, 700, 10, 20, 1, 2, false, false, false, true}},
        UpdateCase{"maximized_and_fullscreen_keep_size_and_position", true, false, true, {1920, 1080}, {}, true,
                   {1000, 700, 10, 20, 1, 2, true, false, false, true}},
        UpdateCase{"empty_size_kept_out", false, false, false, {0, 900}, {}, true,
                   {1000, 700, 300, 200, 1, 2, false, false, false, false}},
        UpdateCase{"maximized_unreadable", false, false, false, {1600, 900}, {"is_maximized"}, false,
                   {1000, 700, 10, 20, 1, 2, false, true, true, false}},
        UpdateCase{"fullscreen_unreadable_stops_before_the_rest", true, false, true, {1600, 900}, {"is_fullscreen"},
                   false, {1000, 700, 10, 20, 1, 2, false, true, true, false}},
        UpdateCase{"visible_unreadable_stops_before_the_size", false, false, true, {1600, 900}, {"is_visible"}, false,
                   {1000, 700, 10, 20, 1, 2, false, true, false, true}},
        UpdateCase{"position_unreadable_keeps_the_rest", false, false, false, {1600, 900}, {"outer_position"}, false,
                   {1600, 900, 10, 20, 1, 2, false, false, false, false}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
