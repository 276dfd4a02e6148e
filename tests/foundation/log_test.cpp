/*
 * Tests the log module: the exact layout of one line per level, colour on the level name only,
 * parsing of filter specs into a level per target, the colour style setting, one-time installation
 * of a sink that also receives GLib messages, and capture of records for tests. The parameterised
 * suites name each case with case_name, so a failing case can be picked out from the test list.
 */
#include <cctype>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/log.hpp"

using shell::log::Filter;
using shell::log::Level;

namespace {

// 2026-12-15T03:18:32Z
constexpr std::time_t kWhen = 1797304712;

// A case's name for the test list: its number and its words, with "_" for anything else.
std::string case_name(std::size_t index, std::string_view words) {
    // The index keeps names unique when two cases share their words, e.g. index 2 with "WARN Main"
    // gives "2_WARN_Main".
    std::string name = std::to_string(index) + "_";
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    for (const char c : words) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// One expected line: the level and target given to format_line, the message, and the whole text it
// must return.
struct LineCase {
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view expected;
};

// Lets the test output show a case as its level name and message rather than a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << shell::log::level_name(c.level) << " " << c.message; }

class LineLayout : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineLayout, MatchesTheLayout) {
    const auto& c = GetParam();
    // The last argument off means no colour codes, so expected lines are plain text.
    EXPECT_EQ(shell::log::format_line(kWhen, c.level, c.target, c.message, false), c.expected);
}

// WARN and INFO are followed by two spaces so targets line up after the five-letter names; each
// further line of a message starts with four spaces, an empty one included; an empty message still
// ends with a space and a newline.
INSTANTIATE_TEST_SUITE_P(
    Levels, LineLayout,
    ::testing::Values(
        LineCase{Level::Error, "quillmere", "boom", "[2026-12-15T03:18:32Z ERROR quillmere] boom\n"},
        LineCase{Level::Warn, "quillmere::handlers", "Main window not found for menu event",
                 "[2026-12-15T03:18:32Z WARN  quillmere::handlers] Main window not found for menu event\n"},
        LineCase{Level::Info, "quillmere", "Starting Vantoro application",
                 "[2026-12-15T03:18:32Z INFO  quillmere] Starting Vantoro application\n"},
        LineCase{Level::Debug, "Gtk", "d", "[2026-12-15T03:18:32Z DEBUG Gtk] d\n"},
        LineCase{Level::Trace, "t", "", "[2026-12-15T03:18:32Z TRACE t] \n"},
        LineCase{Level::Info, "quillmere", "first\nsecond\n\nfourth",
                 "[2026-12-15T03:18:32Z INFO  quillmere] first\n    second\n    \n    fourth\n"}),
    [](const auto& info) {
        // Only the first 24 characters of the message go into the name, which keeps long messages
        // from making long test names.
        return case_name(info.index, std::string(shell::log::level_name(info.param.level)) + " " +
                                         std::string(info.param.message.substr(0, 24)));
    });

// Only the level name sits between the escape codes; the padding after WARN and INFO stays
// outside, so the target lines up as it does without colour.
TEST(LineLayoutColour, ColoursOnlyTheLevelName) {
    EXPECT_EQ(shell::log::format_line(kWhen, Level::Error, "x", "m", true),
              "[2026-12-15T03:18:32Z \x1b[1;31mERROR\x1b[0m x] m\n");
    EXPECT_EQ(shell::log::format_line(kWhen, Level::Warn, "x", "m", true),
              "[2026-12-15T03:18:32Z \x1b[33mWARN\x1b[0m  x] m\n");
    EXPECT_EQ(shell::log::format_line(kWhen, Level::Info, "x", "m", true),
              "[2026-12-15T03:18:32Z \x1b[32mINFO\x1b[0m  x] m\n");
}

// expected is the level for target, max the most verbose level any directive allows, and warnings
// the number of directives skipped.
struct FilterCase {
    std::string_view spec;
    std::string_view target;
    Level expected;
    Level max;
    std::size_t warnings;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << '"' << c.spec << "\" for " << c.target; }

class FilterParse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterParse, GivesTheLevelForTheTarget) {
    const auto& c = GetParam();
    // Info is the default for targets that no directive names.
    const auto parsed = Filter::parse(c.spec, Level::Info);
    EXPECT_EQ(parsed.filter.level_for(c.target), c.expected) << c.spec << " / " << c.target;
    EXPECT_EQ(parsed.filter.max_level(), c.max) << c.spec;
    EXPECT_EQ(parsed.warnings.size(), c.warnings) << c.spec;
}

// A bare level sets the default; a target matches itself and its :: descendants but not a longer
// name such as quillmerex; the longest matching target wins in either order; max_level is the most
// verbose of all directives, so "off,quillmere=info" gives Off for other but Info as max. Level
// names ignore case, and spaces and empty directives are dropped.
INSTANTIATE_TEST_SUITE_P(
    Specs, FilterParse,
    ::testing::Values(
        FilterCase{"", "quillmere", Level::Info, Level::Info, 0},
        FilterCase{"warn", "quillmere", Level::Warn, Level::Warn, 0},
        FilterCase{"WARN", "quillmere", Level::Warn, Level::Warn, 0},
        FilterCase{"off", "quillmere", Level::Off, Level::Off, 0},
        FilterCase{"trace", "any", Level::Trace, Level::Trace, 0},
        FilterCase{"quillmere=debug", "quillmere", Level::Debug, Level::Debug, 0},
        FilterCase{"quillmere=debug", "quillmere::handlers::view", Level::Debug, Level::Debug, 0},
        FilterCase{"quillmere=debug", "quillmerex", Level::Info, Level::Debug, 0},
        FilterCase{"quillmere=debug", "Gtk", Level::Info, Level::Debug, 0},
        FilterCase{"error,quillmere::handlers=trace", "quillmere::handlers::navigation", Level::Trace, Level::Trace, 0},
        FilterCase{"error,quillmere::handlers=trace", "quillmere", Level::Error, Level::Trace, 0},
        FilterCase{"quillmere=warn,quillmere::handlers=debug", "quillmere::handlers", Level::Debug, Level::Debug, 0},
        FilterCase{"quillmere::handlers=debug,quillmere=warn", "quillmere::x", Level::Warn, Level::Debug, 0},
        FilterCase{"off,quillmere=info", "other", Level::Off, Level::Info, 0},
        FilterCase{" warn , ", "quillmere", Level::Warn, Level::Warn, 0},
        // Bad directives are skipped, the rest is kept.
        FilterCase{"loud", "quillmere", Level::Info, Level::Info, 1},
        FilterCase{"quillmere=loud,warn", "quillmere", Level::Warn, Level::Warn, 1},
        FilterCase{"=debug,error", "quillmere", Level::Error, Level::Error, 1},
        FilterCase{"a=b=c,quillmere=debug", "quillmere", Level::Debug, Level::Debug, 1},
        FilterCase{"bad target=debug", "bad target", Level::Info, Level::Info, 1}),
    [](const auto& info) {
        return case_name(info.index, std::string(info.param.spec) + " for " + std::string(info.param.target));
    });

TEST(FilterParse, WarningNamesTheBadDirective) {
    // The good directive before the bad one is still applied.
    const auto parsed = Filter::parse("quillmere=debug,nonsense", Level::Info);
    ASSERT_EQ(parsed.warnings.size(), 1u);
    EXPECT_NE(parsed.warnings[0].find("'nonsense'"), std::string::npos);
    EXPECT_EQ(parsed.filter.level_for("quillmere"), Level::Debug);
}

TEST(Style, ValuesAndFallback) {
    using shell::log::Style;
    // A null, empty or unknown value falls back to Auto, and names ignore case, as "Never" shows.
    EXPECT_EQ(shell::log::parse_style(nullptr), Style::Auto);
    EXPECT_EQ(shell::log::parse_style("auto"), Style::Auto);
    EXPECT_EQ(shell::log::parse_style("always"), Style::Always);
    EXPECT_EQ(shell::log::parse_style("Never"), Style::Never);
    EXPECT_EQ(shell::log::parse_style("sometimes"), Style::Auto);
    EXPECT_EQ(shell::log::parse_style(""), Style::Auto);
}

TEST(Install, FilterDecidesWhatTheSinkGetsAndInstallsOnce) {
    std::vector<std::string> lines;
    shell::log::Settings settings;
    // Warn is the default here, and only targets under quillmere::handlers are allowed down to
    // debug.
    settings.filter = Filter::parse("warn,quillmere::handlers=debug", Level::Info).filter;
    settings.style = shell::log::Style::Never;
    settings.sink = [&](Level, std::string_view, std::string_view, std::string_view line) {
        lines.emplace_back(line);
    };
    ASSERT_TRUE(shell::log::install(std::move(settings)));
    // max_level rises to Debug because of the handlers directive, though the default is only Warn.
    EXPECT_EQ(shell::log::max_level(), Level::Debug);

    // Of these four, only the warn for quillmere and the debug under handlers pass; info is below
    // the default and trace below the handlers directive.
    shell::log::info("quillmere", "hidden");
    shell::log::warn("quillmere", "shown {}", 1);
    shell::log::debug("quillmere::handlers::view", "below a directive");
    shell::log::trace("quillmere::handlers::view", "too verbose");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" WARN  quillmere] shown 1\n")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" DEBUG quillmere::handlers::view] below a directive\n")) << lines[1];

    // GLib's own messages share the layout, their domain as the target.
    g_log("Gtk", G_LOG_LEVEL_WARNING, "from %s", "gtk");
    // The GLib message passes the filter as a warning, because the default level is warn.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[2].ends_with(" WARN  Gtk] from gtk\n")) << lines[2];

    // Installing works once per process, so the second call fails even with empty settings.
    EXPECT_FALSE(shell::log::install({}));
}

TEST(Capture, RecordsWhateverTheFilter) {
    // The captured trace record holds the formatted message "t v" with its level and target,
    // without the line layout.
    shell::log::testing::Capture capture;
    shell::log::trace("quillmere::x", "t {}", "v");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (shell::log::testing::Capture::Record{Level::Trace, "quillmere::x", "t v"}));
}

}  // namespace
