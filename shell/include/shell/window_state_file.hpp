#pragma once
// The window-state record and the text of the file that keeps one record per window label.
// Needs nothing but the standard library, so the fuzz targets can build it with any compiler.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell::window_state {

// Sizes and positions in physical pixels; the field order is the order of the file.
struct Record {
    std::uint32_t width = 0;  // inner area
    std::uint32_t height = 0;
    std::int32_t x = 0;  // outer frame, screen coordinates
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // "x" and "y" before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const Record&) const = default;
};

// A default-constructed Record is the default record, which a restore treats as no record.
inline bool is_default(const Record& record) { return record == Record{}; }

using Cache = std::map<std::string, Record, std::less<>>;

// Parses the file's text: one JSON object from label to record, each record with all ten keys
// exactly once, in any order, with values of the right type and range; other keys are ignored.
// Anything else (bad JSON, a missing, repeated or ill-typed key, a repeated label) gives nullopt.
std::optional<Cache> parse(std::string_view text);

// The written form: two blanks of indentation per level, fields in record order, no line end
// after the last brace; "{}" when the cache is empty.
std::string serialize(const Cache& cache);

}  // namespace shell::window_state
