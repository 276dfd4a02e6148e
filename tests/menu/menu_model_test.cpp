// The menu model, the shortcut notation and the program's menu, without a display.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <thread>

#include "app.hpp"
#include "fakes.hpp"
#include "runtime.hpp"
#include "shell/log.hpp"
#include "shell/menu.hpp"

using shell::menu::Accelerator;
using shell::menu::CheckMenuItem;
using shell::menu::Entry;
using shell::menu::Menu;
using shell::menu::MenuItem;
using shell::menu::parse_accelerator;
using shell::menu::Separator;
using shell::menu::Submenu;

namespace {

// A shell runtime that is never run: enough for the model, which needs no display.
struct Shell : ::testing::Test {
    // Each test gets a fresh runtime built from an empty AppContext and two empty arguments, and
    // it is never run. The tests pass it wherever the menu code wants the application handle.
    shell::detail::Runtime runtime{shell::AppContext{}, {}, {}};
};

// One parse expectation: the shortcut text and the Accelerator that parse_accelerator must return
// for it.
struct ParseCase {
    std::string_view text;
    Accelerator expected;
};

// Lets gtest name a failing parameter by its quoted text instead of printing the struct's raw
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseValid : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseValid, GivesTheKeys) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
}

// Accelerator's fields are key, ctrl and shift, in that order. The key is always the lower-case
// keyval, so "T" is GDK_KEY_t and ctrl(GDK_KEY_t, true) stands for Ctrl+Shift+T.
constexpr Accelerator ctrl(std::uint32_t key, bool shift = false) { return {key, true, shift}; }
constexpr Accelerator bare(std::uint32_t key) { return {key, false, false}; }

// These are the shortcut strings the program's menu uses. "Plus" gives the equal key rather than a
// plus key, "-" gives minus, and CmdOrCtrl+Ctrl+F gives a single Ctrl.
INSTANTIATE_TEST_SUITE_P(
    MenuShortcuts, ParseValid,
    ::testing::Values(ParseCase{"CmdOrCtrl+Shift+T", ctrl(GDK_KEY_t, true)},
                      ParseCase{"CmdOrCtrl+Ctrl+F", ctrl(GDK_KEY_f)},
                      ParseCase{"CmdOrCtrl+Shift+P", ctrl(GDK_KEY_p, true)},
                      ParseCase{"T", bare(GDK_KEY_t)},
                      ParseCase{"CmdOrCtrl+Plus", ctrl(GDK_KEY_equal)},
                      ParseCase{"CmdOrCtrl+-", ctrl(GDK_KEY_minus)},
                      ParseCase{"CmdOrCtrl+0", ctrl(GDK_KEY_0)},
                      ParseCase{"Space", bare(GDK_KEY_space)},
                      ParseCase{"Shift+N", {GDK_KEY_n, false, true}},
                      ParseCase{"M", bare(GDK_KEY_m)},
                      ParseCase{"Up", bare(GDK_KEY_Up)},
                      ParseCase{"Down", bare(GDK_KEY_Down)},
                      ParseCase{"CmdOrCtrl+[", ctrl(GDK_KEY_bracketleft)},
                      ParseCase{"CmdOrCtrl+]", ctrl(GDK_KEY_bracketright)},
                      ParseCase{"CmdOrCtrl+R", ctrl(GDK_KEY_r)},
                      ParseCase{"CmdOrCtrl+Shift+H", ctrl(GDK_KEY_h, true)},
                      ParseCase{"CmdOrCtrl+K", ctrl(GDK_KEY_k)},
                      ParseCase{"CmdOrCtrl+Shift+C", ctrl(GDK_KEY_c, true)}));

// Modifier and key names match without regard to case, blanks and tabs around each token are
// dropped, and modifiers may repeat in any order. Plus and - are also accepted with no modifier.
INSTANTIATE_TEST_SUITE_P(
    Notation, ParseValid,
    ::testing::Values(ParseCase{"Ctrl+F", ctrl(GDK_KEY_f)},
                      ParseCase{"cmdorctrl+SHIFT+t", ctrl(GDK_KEY_t, true)},
                      ParseCase{"t", bare(GDK_KEY_t)},
                      ParseCase{"space", bare(GDK_KEY_space)},
                      ParseCase{"ctrl+PLUS", ctrl(GDK_KEY_equal)},
                      ParseCase{" Ctrl + Shift\t+ 9 ", ctrl(GDK_KEY_9, true)},
                      ParseCase{"Shift+Ctrl+Shift+a", ctrl(GDK_KEY_a, true)},
                      ParseCase{"Plus", bare(GDK_KEY_equal)},
                      ParseCase{"-", bare(GDK_KEY_minus)},
                      ParseCase{"Z", bare(GDK_KEY_z)}));

// CmdOrCtrl and Ctrl set the same flag, so naming both is the same as naming either one alone.
TEST(ParseDuplicates, NamingCtrlTwiceIsNamingItOnce) {
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Ctrl+F"), parse_accelerator("Ctrl+F"));
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Ctrl+F"), parse_accelerator("CmdOrCtrl+F"));
}

class ParseInvalid : public ::testing::TestWithParam<std::string_view> {};

// Every malformed or unsupported string gives nullopt rather than a partial Accelerator.
TEST_P(ParseInvalid, GivesNothing) { EXPECT_EQ(parse_accelerator(GetParam()), std::nullopt) << GetParam(); }

// Rejected strings include empty tokens (a leading, trailing or doubled +), modifiers with no key,
// a key before a modifier, two keys, Alt, and keys outside the accepted names, such as F1, Esc,
// Tab, Left, the literal "=" and non-ASCII bytes. Up+Down is rejected too, although Up and Down
// are accepted alone.
INSTANTIATE_TEST_SUITE_P(
    Strings, ParseInvalid,
    ::testing::Values("", "Ctrl++T", "+T", "Ctrl+", "Ctrl+ +T", "Ctrl+Shift", "Ctrl", "Shift", "CmdOrCtrl+Ctrl",
                      "T+Ctrl", "Ctrl+T+R", "Ctrl+F1", "Alt+T", "Ctrl+Esc", "Ctrl+=", "Ctrl+Tab", "Ctrl+ab",
                      "Ctrl+\xc3\xa9", "Ctrl+Left", "Ctrl+Pluss", "Up+Down", "+", "++"));

// One line per entry, indented by depth: kind, identifier, label, keys, mark, enabled flag.
std::string keys(const std::optional<Accelerator>& accel) {
    // With no accelerator the line ends after the label. Otherwise it adds a space, then "ctrl+"
    // and "shift+" in that fixed order, then GDK's keyval name. For example, {GDK_KEY_equal, true,
    // false} gives " ctrl+equal".
    if (!accel) return "";
    std::string out = " ";
    if (accel->ctrl) out += "ctrl+";
    if (accel->shift) out += "shift+";
    return out + gdk_keyval_name(accel->key);
}

// Appends one line per entry, depth first, with two spaces of indent per level. Submenus recurse
// into their children at depth + 1.
void dump(const Entry& entry, int depth, std::vector<std::string>& out) {
    const std::string indent(2 * depth, ' ');
    // Check items are matched before plain items, so each one gets its own "check" line with its
    // checked mark.
    if (auto* submenu = dynamic_cast<const Submenu*>(&entry)) {
        // A submenu line is just its title, with no kind word or identifier, plus " disabled" when
        // it is off.
        out.push_back(indent + submenu->title() + (submenu->is_enabled() ? "" : " disabled"));
        for (auto& child : submenu->items()) dump(*child, depth + 1, out);
    } else if (auto* check = dynamic_cast<const CheckMenuItem*>(&entry)) {
        out.push_back(indent + "check " + check->id() + " \"" + check->text() + "\"" + keys(check->accelerator()) +
                      (check->is_checked() ? " checked" : " unchecked") + (check->is_enabled() ? "" : " disabled"));
    } else if (auto* item = dynamic_cast<const MenuItem*>(&entry)) {
        out.push_back(indent + "item " + item->id() + " \"" + item->text() + "\"" + keys(item->accelerator()) +
                      (item->is_enabled() ? "" : " disabled"));
    } else {
        // ASSERT_NE works here because dump returns void. An entry that is none of the four kinds
        // fails the test and stops this dump.
        ASSERT_NE(dynamic_cast<const Separator*>(&entry), nullptr);
        out.push_back(indent + "separator");
    }
}

// Top-level entry point: each submenu of the menu is dumped at depth 0, in the menu's order.
std::vector<std::string> dump(const Menu& menu) {
    std::vector<std::string> out;
    for (auto& submenu : menu.items()) dump(*submenu, 0, out);
    return out;
}

// Every entry in the expected listing is enabled, since none ends in "disabled". The speed items
// carry no shortcut, and Playback Speed is nested one level inside Playback.
TEST_F(Shell, TheAppMenuHasTheTableEntriesInOrder) {
    auto menu = build_app_menu(runtime);
    // build_app_menu returns a result that holds a pointer to the menu, or an error whose message
    // is shown on failure.
    ASSERT_TRUE(menu) << menu.error().message;
    const std::vector<std::string> expected{
        "View",
        "  check always_on_top \"Always on Top\" ctrl+shift+t unchecked",
        "  item fullscreen \"Enter Fullscreen\" ctrl+f",
        "  item pip \"Picture-in-Picture\" ctrl+shift+p",
        "  item theater_mode \"Theater Mode\" t",
        "  separator",
        "  item zoom_in \"Zoom In\" ctrl+equal",
        "  item zoom_out \"Zoom Out\" ctrl+minus",
        "  item zoom_reset \"Actual Size\" ctrl+0",
        "Playback",
        "  item play_pause \"Play/Pause\" space",
        "  item next_video \"Next Video\" shift+n",
        "  item mute_toggle \"Mute/Unmute\" m",
        "  separator",
        "  Playback Speed",
        "    item speed_0.5 \"0.5x\"",
        "    item speed_1 \"1x (Normal)\"",
        "    item speed_1.25 \"1.25x\"",
        "    item speed_1.5 \"1.5x\"",
        "    item speed_2 \"2x\"",
        "  separator",
        "  item volume_up \"Volume Up\" Up",
        "  item volume_down \"Volume Down\" Down",
        "Navigation",
        "  item back \"Back\" ctrl+bracketleft",
        "  item forward \"Forward\" ctrl+bracketright",
        "  item reload \"Reload\" ctrl+r",
        "  item home \"Home\" ctrl+shift+h",
        "  separator",
        "  item quick_search \"Search\" ctrl+k",
        "  item copy_url \"Copy Video URL\" ctrl+shift+c",
    };
    // The first * takes the value out of the result and the second dereferences the menu pointer.
    EXPECT_EQ(dump(**menu), expected);
}

// Every creation and append of the build, in the order it must happen.
const std::vector<std::string> kBuildSteps{
    "check always_on_top", "item fullscreen", "item pip", "item theater_mode", "item zoom_in", "item zoom_out",
    "item zoom_reset", "separator", "submenu View", "append View always_on_top", "append View fullscreen",
    "append View pip", "append View theater_mode", "append View separator", "append View zoom_in",
    "append View zoom_out", "append View zoom_reset",
    "item play_pause", "item next_video", "item mute_toggle", "item volume_up", "item volume_down",
    "item speed_0.5", "item speed_1", "item speed_1.25", "item speed_1.5", "item speed_2", "submenu Playback Speed",
    "append Playback Speed speed_0.5", "append Playback Speed speed_1", "append Playback Speed speed_1.25",
    "append Playback Speed speed_1.5", "append Playback Speed speed_2", "separator", "separator",
    "submenu Playback", "append Playback play_pause", "append Playback next_video", "append Playback mute_toggle",
    "append Playback separator", "append Playback Playback Speed", "append Playback separator",
    "append Playback volume_up", "append Playback volume_down",
    "item back", "item forward", "item reload", "item home", "item quick_search", "item copy_url", "separator",
    "submenu Navigation", "append Navigation back", "append Navigation forward", "append Navigation reload",
    "append Navigation home", "append Navigation separator", "append Navigation quick_search",
    "append Navigation copy_url",
    "menu", "append menu View", "append menu Playback", "append menu Navigation"};

// FailAt(0) only records steps, because counting starts at 1 and no step is number 0. The build
// therefore succeeds, and the full order can be compared.
TEST_F(Shell, TheBuildRunsItsStepsInOrder) {
    shell::menu::testing::FailAt record(0);
    ASSERT_TRUE(build_app_menu(runtime));
    EXPECT_EQ(record.steps(), kBuildSteps);
}

// The third recorded step, creating pip, fails with the given message. The failing step itself is
// recorded, so three steps appear and nothing after them.
TEST_F(Shell, AFailingThirdItemStopsTheBuildWithItsError) {
    shell::menu::testing::FailAt fail(3, "cannot create pip");
    auto menu = build_app_menu(runtime);
    ASSERT_FALSE(menu);
    EXPECT_EQ(menu.error().message, "cannot create pip");
    EXPECT_EQ(fail.steps(), (std::vector<std::string>{"check always_on_top", "item fullscreen", "item pip"}));
}

// Step n, counted from 1, fails in turn for every step of the build. The build must return that
// step's message and must record exactly n steps, which shows that it stops at once, even on the
// last append to the menu.
TEST_F(Shell, AnyFailingStepStopsTheBuildThereWithItsError) {
    for (std::size_t n = 1; n <= kBuildSteps.size(); ++n) {
        shell::menu::testing::FailAt fail(n, "step " + std::to_string(n));
        auto menu = build_app_menu(runtime);
        ASSERT_FALSE(menu) << "step " << n << " " << kBuildSteps[n - 1];
        EXPECT_EQ(menu.error().message, "step " + std::to_string(n));
        EXPECT_EQ(fail.steps().size(), n) << "went on after " << kBuildSteps[n - 1];
    }
}

// A shortcut string that does not parse, including the empty one, still yields a created item,
// just without an accelerator. The capture shows that nothing is logged. The check item's initial
// checked state survives as well.
TEST_F(Shell, AnInvalidShortcutLeavesTheItemWithoutOneAndSaysNothing) {
    shell::log::testing::Capture logs;
    for (std::string_view text : {"Ctrl++T", "Ctrl+Bogus", "Ctrl+Shift", ""}) {
        auto item = MenuItem::create(runtime, "x", "X", true, text);
        ASSERT_TRUE(item) << text;
        EXPECT_EQ((*item)->accelerator(), std::nullopt) << text;
        auto check = CheckMenuItem::create(runtime, "y", "Y", true, true, text);
        ASSERT_TRUE(check) << text;
        EXPECT_EQ((*check)->accelerator(), std::nullopt) << text;
        EXPECT_TRUE((*check)->is_checked());
    }
    EXPECT_TRUE(logs.records().empty());
}

// Each operation, made through the given handle on the calling thread; its error, if any.
std::vector<std::string> every_operation(shell::AppHandle& app) {
    std::vector<std::string> errors;
    auto note = [&](const auto& result) { errors.push_back(result ? "ok" : result.error().message); };
    note(MenuItem::create(app, "a", "A", true, "Ctrl+A"));
    note(CheckMenuItem::create(app, "b", "B", true, false, std::nullopt));
    note(Separator::create(app));
    note(Submenu::create(app, "S", true));
    note(Menu::create(app));
    return errors;
}

// A fake handle that belongs to no running shell makes all five creations fail with the same
// message.
TEST(MenuWithoutShell, EveryCreationFails) {
    fakes::FakeApp app;
    const std::string error = "menu operations need the application handle of a running shell";
    EXPECT_EQ(every_operation(app), std::vector<std::string>(5, error));
}

// The objects are created on the main thread first. A second thread then tries the five creations,
// two appends and set_as_app_menu, and all eight fail with the main-thread message. join() comes
// before the checks, so errors is complete when it is read.
TEST_F(Shell, EveryOperationOffTheMainThreadFails) {
    auto submenu = Submenu::create(runtime, "S", true);
    auto menu = Menu::create(runtime);
    auto item = MenuItem::create(runtime, "a", "A", true, std::nullopt);
    ASSERT_TRUE(submenu && menu && item);
    std::vector<std::string> errors;
    std::thread([&] {
        errors = every_operation(runtime);
        auto note = [&](const auto& result) { errors.push_back(result ? "ok" : result.error().message); };
        note((*submenu)->append(*item));
        note((*menu)->append(*submenu));
        note((*menu)->set_as_app_menu(runtime));
    }).join();
    EXPECT_EQ(errors, std::vector<std::string>(8, "menu operations must run on the main thread"));
    // Empty children show that the refused appends changed nothing.
    EXPECT_TRUE((*submenu)->items().empty());
    EXPECT_TRUE((*menu)->items().empty());
}

// items() gives the children in append order, and shared_ptr equality shows they are the same
// objects. Disabled entries and separators can be appended like any other.
TEST_F(Shell, ChildrenKeepTheirOrder) {
    auto submenu = *Submenu::create(runtime, "S", true);
    std::vector<std::shared_ptr<Entry>> children{*MenuItem::create(runtime, "c", "C", true, std::nullopt),
                                                 *Separator::create(runtime),
                                                 *MenuItem::create(runtime, "a", "A", true, std::nullopt),
                                                 *Submenu::create(runtime, "Inner", false),
                                                 *MenuItem::create(runtime, "b", "B", false, std::nullopt)};
    for (auto& child : children) ASSERT_TRUE(submenu->append(child));
    EXPECT_EQ(submenu->items(), children);

    auto menu = *Menu::create(runtime);
    auto first = *Submenu::create(runtime, "Z", true);
    ASSERT_TRUE(menu->append(first));
    ASSERT_TRUE(menu->append(submenu));
    EXPECT_EQ(menu->items(), (std::vector<std::shared_ptr<Submenu>>{first, submenu}));
}

// The setup builds outer ⊃ inner ⊃ {innermost, item}, then menu ⊃ outer. Each case's call runs in
// array order against that state, and none of them succeeds.
TEST_F(Shell, AnEntryHasOnePlaceAndASubmenuNeverContainsItself) {
    auto outer = *Submenu::create(runtime, "Outer", true);
    auto inner = *Submenu::create(runtime, "Inner", true);
    auto innermost = *Submenu::create(runtime, "Innermost", true);
    auto lone = *Submenu::create(runtime, "Lone", true);
    auto item = *MenuItem::create(runtime, "a", "A", true, std::nullopt);
    ASSERT_TRUE(outer->append(inner));
    ASSERT_TRUE(inner->append(innermost));
    ASSERT_TRUE(inner->append(item));

    struct Case {
        std::string name;
        shell::Result<void> result;
        std::string error;
    };
    auto menu = *Menu::create(runtime);
    ASSERT_TRUE(menu->append(outer));
    // Only appending a submenu to itself gives the "inside itself" message, while an ancestor that
    // is already placed is refused as "already in a menu". Messages name submenus by title and
    // items by identifier ("a"). A null argument is its own error.
    const Case cases[] = {
        {"self", lone->append(lone), "the submenu Lone cannot go inside itself"},
        {"ancestor", innermost->append(outer), "the entry Outer is already in a menu"},
        {"unplaced ancestor", innermost->append(inner), "the entry Inner is already in a menu"},
        {"twice", inner->append(item), "the entry a is already in a menu"},
        {"elsewhere", outer->append(item), "the entry a is already in a menu"},
        {"missing", outer->append(nullptr), "cannot append a missing entry to the submenu Outer"},
        {"menu twice", menu->append(outer), "the submenu Outer is already in a menu"},
        {"nested into menu", menu->append(inner), "the submenu Inner is already in a menu"},
        {"missing submenu", menu->append(nullptr), "cannot append a missing submenu to the menu"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error().message, c.error) << c.name;
    }
    // The counts are the same as after setup, so no failed call added anything.
    EXPECT_EQ(outer->items().size(), 1u);
    EXPECT_EQ(inner->items().size(), 2u);
    EXPECT_TRUE(innermost->items().empty());
    EXPECT_TRUE(lone->items().empty());
    EXPECT_EQ(menu->items().size(), 1u);
}

TEST_F(Shell, ASubmenuCannotTakeItsOwnTopInACycle) {
    // Neither is placed in a menu yet: the cycle must be caught by ancestry, not by placement.
    auto a = *Submenu::create(runtime, "A", true);
    auto b = *Submenu::create(runtime, "B", true);
    ASSERT_TRUE(a->append(b));
    auto cycle = b->append(a);
    ASSERT_FALSE(cycle);
    // The message names A, the submenu being appended, because b is a descendant of A.
    EXPECT_EQ(cycle.error().message, "the submenu A cannot go inside itself");
    EXPECT_TRUE(b->items().empty());
}

TEST_F(Shell, AFailedAppendChangesNothing) {
    auto submenu = *Submenu::create(runtime, "S", true);
    auto item = *MenuItem::create(runtime, "a", "A", true, std::nullopt);
    {
        // The next counted step, here the append itself, fails. The scope ends the FailAt, so the
        // later append runs normally.
        shell::menu::testing::FailAt fail(1);
        ASSERT_FALSE(submenu->append(item));
    }
    EXPECT_TRUE(submenu->items().empty());
    // The item did not get a place, so it can still be appended.
    ASSERT_TRUE(submenu->append(item));
    EXPECT_EQ(submenu->items().size(), 1u);
}

}  // namespace
