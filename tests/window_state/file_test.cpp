// The window-state file: what the reader accepts and rejects, and the exact written form.
#include <gtest/gtest.h>

#include "shell/window_state_file.hpp"

namespace ws = shell::window_state;

namespace {

// kMain is both an input the reader must accept and the exact text serialize must produce. Its
// two-space indents, key order, "key": value spacing and lack of a trailing newline are therefore
// all demanded of the writer by WritesTheExactForm.
constexpr std::string_view kMain = R"({
  "main": {
    "width": 1600,
    "height": 900,
    "x": 100,
    "y": -20,
    "prev_x": 5,
    "prev_y": 6,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

// The positional order is width, height, x, y, prev_x, prev_y, then maximized, visible, decorated,
// fullscreen, matching the values in kMain.
const ws::Record kMainRecord{1600, 900, 100, -20, 5, 6, true, true, false, false};

// A record's ten fields with one replaced, for the invalid cases.
std::string record_with(std::string_view replace, std::string_view by) {
    std::string text(kMain);
    // Only the first match is replaced. The quotes in a pattern such as "x": 100 keep it from
    // matching "prev_x". The pattern must occur in kMain: find would give npos, and
    // std::string::replace throws std::out_of_range for that.
    const auto at = text.find(replace);
    text.replace(at, replace.size(), by);
    return text;
}

// name feeds both PrintTo and the test-name generator, so it must be unique and use only letters,
// digits and underscores.
struct ValidCase {
    std::string name;
    std::string text;
    ws::Cache expected;
};

// Found by argument-dependent lookup, so a failure report shows the case name instead of raw
// bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ReaderAccepts : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ReaderAccepts, GivesTheRecords) {
    const auto parsed = ws::parse(GetParam().text);
    // ASSERT stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, GetParam().expected);
}

// extra_keys_of_any_kind checks that a nested "width": "no" inside an ignored key is not taken for
// the record's width. other_labels_kept shows every label is kept, not only "main".
// limits_of_the_ranges takes width up to 4294967295 and x, y across the full signed 32-bit range,
// and reads "-0" as 0. The lowest value is written as -2147483647 - 1 because 2147483648 is not an
// int literal.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderAccepts,
    ::testing::Values(
        ValidCase{"written_form", std::string(kMain), {{"main", kMainRecord}}},
        ValidCase{"empty", "{}", {}},
        ValidCase{"keys_in_any_order_on_one_line",
                  R"({"main":{"fullscreen":false,"decorated":false,"visible":true,"maximized":true,)"
                  R"("prev_y":6,"prev_x":5,"y":-20,"x":100,"height":900,"width":1600}})",
                  {{"main", kMainRecord}}},
        ValidCase{"extra_keys_of_any_kind",
                  record_with(R"("width": 1600,)",
                              R"("width": 1600, "extra": {"a": [1, {"width": "no"}], "b": null}, "z": "s",)"
                              R"( "w": 1.5, "q": [], "t": true,)"),
                  {{"main", kMainRecord}}},
        ValidCase{"other_labels_kept",
                  R"({"main": {"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,)"
                  R"("visible":true,"decorated":true,"fullscreen":true},)"
                  R"("settings": {"width":0,"height":0,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,)"
                  R"("visible":true,"decorated":true,"fullscreen":false}})",
                  {{"main", {1, 2, 3, 4, 5, 6, false, true, true, true}}, {"settings", ws::Record{}}}},
        ValidCase{"limits_of_the_ranges",
                  R"({"w": {"width":4294967295,"height":0,"x":2147483647,"y":-2147483648,)"
                  R"("prev_x":-0,"prev_y":0,"maximized":false,"visible":false,"decorated":true,"fullscreen":false}})",
                  {{"w", {4294967295u, 0, 2147483647, -2147483647 - 1, 0, 0, false, false, true, false}}}},
        ValidCase{"surrounding_blanks", "\n\t " + std::string(kMain) + " \r\n", {{"main", kMainRecord}}}),
    [](const auto& info) { return info.param.name; });

// No expected value is needed: every rejection is the same empty optional.
struct InvalidCase {
    std::string name;
    std::string text;
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class ReaderRejects : public ::testing::TestWithParam<InvalidCase> {};

// Any flaw rejects the whole file; parse returns no partial cache.
TEST_P(ReaderRejects, TheWholeFile) { EXPECT_FALSE(ws::parse(GetParam().text).has_value()); }

// cut_short drops the last three characters, that is both closing braces and the newline between
// them. repeated_label inserts kMain's body without its outer braces, plus a comma, after the
// first brace, giving two "main" entries. The number cases show width is read as unsigned 32-bit
// and x as signed 32-bit. They also show no fractions, exponents or type coercion are allowed. The
// last two cases show comments are not allowed and label text must be valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderRejects,
    ::testing::Values(
        InvalidCase{"nothing", ""},
        InvalidCase{"bad_json", R"({"main": {"width": 1600,)"},
        InvalidCase{"cut_short", std::string(kMain.substr(0, kMain.size() - 3))},
        InvalidCase{"trailing_text", std::string(kMain) + "x"},
        InvalidCase{"two_documents", std::string(kMain) + std::string(kMain)},
        InvalidCase{"not_an_object", "[]"},
        InvalidCase{"a_scalar", "true"},
        InvalidCase{"label_not_a_record", R"({"main": 5})"},
        InvalidCase{"label_an_array", R"({"main": []})"},
        InvalidCase{"missing_key", record_with(R"("prev_y": 6,)", "")},
        InvalidCase{"missing_key_replaced_by_another", record_with(R"("prev_y": 6,)", R"("prev_z": 6,)")},
        InvalidCase{"repeated_key", record_with(R"("x": 100,)", R"("x": 100, "x": 100,)")},
        InvalidCase{"repeated_label",
                    std::string(kMain).insert(1, std::string(kMain.substr(1, kMain.size() - 2)) + ",")},
        InvalidCase{"negative_width", record_with("1600", "-1")},
        InvalidCase{"width_beyond_32_bits", record_with("1600", "4294967296")},
        InvalidCase{"x_beyond_32_bits", record_with(R"("x": 100)", R"("x": 2147483648)")},
        InvalidCase{"x_below_32_bits", record_with(R"("x": 100)", R"("x": -2147483649)")},
        InvalidCase{"x_beyond_64_bits", record_with(R"("x": 100)", R"("x": 18446744073709551616)")},
        InvalidCase{"fractional_size", record_with("1600", "1600.0")},
        InvalidCase{"exponent_size", record_with("1600", "16e2")},
        InvalidCase{"string_for_a_number", record_with("1600", R"("1600")")},
        InvalidCase{"string_for_a_boolean", record_with(R"("maximized": true)", R"("maximized": "true")")},
        InvalidCase{"number_for_a_boolean", record_with(R"("maximized": true)", R"("maximized": 1)")},
        InvalidCase{"boolean_for_a_number", record_with("1600", "true")},
        InvalidCase{"null_for_a_boolean", record_with(R"("visible": true)", R"("visible": null)")},
        InvalidCase{"object_for_a_number", record_with("1600", "{}")},
        InvalidCase{"array_for_a_number", record_with("1600", "[1600]")},
        InvalidCase{"comment", "// state\n" + std::string(kMain)},
        InvalidCase{"invalid_utf8_in_a_label", "{\"ma\xff\": {}}"}),
    [](const auto& info) { return info.param.name; });

TEST(Writer, WritesTheExactForm) {
    // A single entry gives exactly kMain, with no trailing newline.
    EXPECT_EQ(ws::serialize({{"main", kMainRecord}}), kMain);
}

TEST(Writer, WritesAnEmptyCacheAsBraces) { EXPECT_EQ(ws::serialize({}), "{}"); }

TEST(Writer, SeparatesEntriesAndEscapesLabels) {
    // Record{} serializes as zero numbers with visible and decorated true and the other flags
    // false. The quote and backslash in the label are written with backslash escapes.
    const ws::Cache cache{{"a\"b\\", ws::Record{}}, {"main", {1, 2, -3, 4, -5, 6, false, false, true, true}}};
    EXPECT_EQ(ws::serialize(cache), R"({
  "a\"b\\": {
    "width": 0,
    "height": 0,
    "x": 0,
    "y": 0,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  },
  "main": {
    "width": 1,
    "height": 2,
    "x": -3,
    "y": 4,
    "prev_x": -5,
    "prev_y": 6,
    "maximized": false,
    "visible": false,
    "decorated": true,
    "fullscreen": true
  }
})");
    // Reading the written text back gives the same cache, so escaped labels round-trip.
    EXPECT_EQ(ws::parse(ws::serialize(cache)), cache);
}

}  // namespace
