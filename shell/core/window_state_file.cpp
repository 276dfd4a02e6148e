// Reading and writing the window-state file.
#include <array>
#include <cstddef>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "shell/window_state_file.hpp"

namespace shell::window_state {

namespace {

// The JSON value type a record key must carry; boolean and store_integer check it before writing
// anything.
enum class Kind { Unsigned32, Signed32, Boolean };

// One record key and its type; its position in kFields is also its bit in seen_ and the index the
// field helpers below take.
struct Field {
    std::string_view key;
    Kind kind;
};

// In record order: the reader checks against it and the writer follows it.
constexpr std::array<Field, 10> kFields{{
    {"width", Kind::Unsigned32},
    {"height", Kind::Unsigned32},
    {"x", Kind::Signed32},
    {"y", Kind::Signed32},
    {"prev_x", Kind::Signed32},
    {"prev_y", Kind::Signed32},
    {"maximized", Kind::Boolean},
    {"visible", Kind::Boolean},
    {"decorated", Kind::Boolean},
    {"fullscreen", Kind::Boolean},
}};
// One bit per entry of kFields: ten entries give 0x3FF, the mask a record must reach before it
// closes.
constexpr unsigned kAllSeen = (1u << kFields.size()) - 1;

// Only reached for the Unsigned32 entries, indices 0 and 1: index 0 gives width, any other index
// gives height.
std::uint32_t* unsigned_field(Record& r, std::size_t i) { return i == 0 ? &r.width : &r.height; }
// Indices 2 to 5 of kFields, the Signed32 entries; index 4 ("prev_x") maps to fields[2].
std::int32_t* signed_field(Record& r, std::size_t i) {
    std::int32_t* fields[] = {&r.x, &r.y, &r.prev_x, &r.prev_y};
    return fields[i - 2];
}
// Indices 6 to 9, the Boolean entries; index 9 ("fullscreen") gives fields[3].
bool* bool_field(Record& r, std::size_t i) {
    bool* fields[] = {&r.maximized, &r.visible, &r.decorated, &r.fullscreen};
    return fields[i - 6];
}

// Builds the cache straight from the parser's events, so that a repeated key is seen (a DOM
// parser would keep the last one silently) and a bad file stops at its first fault.
class Reader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Holds only records that closed with every key seen; parse hands it out only when the whole
    // text was accepted.
    Cache cache;

    // A null is passed over as an unknown key's value and rejects the file anywhere else,
    // including as a known field's value.
    bool null() {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        return false;
    }
    bool boolean(bool value) {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        if (!in_field() || kFields[field_].kind != Kind::Boolean) return false;
        *bool_field(record_, field_) = value;
        return scalar();
    }
    // A negative value passes magnitude 0 with its signed value: -5 for "x" arrives as (false, 0,
    // -5) and is stored, while for "width" it fails.
    bool number_integer(number_integer_t value) {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        if (!in_field()) return false;
        return store_integer(value >= 0, value >= 0 ? static_cast<std::uint64_t>(value) : 0, value);
    }
    bool number_unsigned(number_unsigned_t value) {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        if (!in_field()) return false;
        return store_integer(true, value, 0);
    }
    // Floats and strings are never field values, so "width": 800.0 rejects the file.
    bool number_float(number_float_t, const string_t&) {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        return false;
    }
    bool string(string_t&) {
        if (skip_depth_ > 0 || unknown_key_) return scalar();
        return false;
    }
    // Binary values cannot come from JSON text; refusing them still gives the parser a handler for
    // every event.
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(); }
    // Arrays are only passed over as an unknown key's value, so end_array always closes a skipped
    // level.
    bool start_array(std::size_t) {
        if (skip_depth_ > 0 || unknown_key_) return open();
        return false;
    }
    bool end_array() { return close(); }

    bool key(string_t& key) {
        if (skip_depth_ > 0) return true;
        if (depth_ == 1) {
            if (cache.contains(key)) return false;  // a repeated label
            label_ = key;
            return true;
        }
        // depth_ == 2: a key of a record.
        field_ = kFields.size();
        unknown_key_ = true;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (kFields[i].key == key) {
                if (seen_ & (1u << i)) return false;  // a repeated key
                field_ = i;
                unknown_key_ = false;
                break;
            }
        }
        return true;
    }
    // Closing a record checks the mask and stores it under its label; closing the outer object
    // brings depth_ back to 0.
    bool end_object() {
        if (skip_depth_ > 0) return close();
        if (depth_ == 2) {
            if (seen_ != kAllSeen) return false;  // a missing key
            cache.emplace(std::move(label_), record_);
        }
        --depth_;
        return true;
    }

    // Any syntax fault ends parsing with false, which parse turns into no cache.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // field_ is reset past the end after each value, so a value with no fresh key before it is
    // refused.
    bool in_field() const { return depth_ == 2 && field_ < kFields.size(); }

    // An unknown key's value, nested or not, is passed over whole.
    bool open() {
        if (skip_depth_ > 0 || unknown_key_) {
            unknown_key_ = false;
            ++skip_depth_;
            return true;
        }
        // The outer object raises depth_ to 1; an object under a label starts a fresh record,
        // clearing the values, mask and field left by the one before.
        if (depth_ == 0 || depth_ == 1) {
            if (depth_ == 1) {
                record_ = Record{};
                seen_ = 0;
                field_ = kFields.size();
            }
            ++depth_;
            return true;
        }
        return false;  // an object where a record's value belongs
    }
    // Ends one skipped level; reaching zero returns the reader to the record it was in.
    bool close() {
        if (--skip_depth_ == 0) unknown_key_ = false;
        return true;
    }
    // Ends one value: inside a skipped value it does nothing, for an unknown key it ends the skip,
    // for a known field it sets the field's bit and clears field_.
    bool scalar() {
        if (skip_depth_ > 0) return true;
        if (unknown_key_) {
            unknown_key_ = false;
            return true;
        }
        // A label's value, or the whole file, that is not an object.
        if (depth_ != 2 || field_ >= kFields.size()) return false;
        seen_ |= 1u << field_;
        field_ = kFields.size();
        return true;
    }

    // non_negative and magnitude carry values up to 2^64-1, value carries the negative ones; a
    // Boolean field takes no number.
    bool store_integer(bool non_negative, std::uint64_t magnitude, std::int64_t value) {
        switch (kFields[field_].kind) {
            case Kind::Unsigned32:
                if (!non_negative || magnitude > std::numeric_limits<std::uint32_t>::max()) return false;
                *unsigned_field(record_, field_) = static_cast<std::uint32_t>(magnitude);
                break;
            case Kind::Signed32:
                // 2147483648 fails through magnitude, -2147483649 through value; both bounds are
                // those of std::int32_t.
                if (non_negative ? magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                 : value < std::numeric_limits<std::int32_t>::min()) {
                    return false;
                }
                *signed_field(record_, field_) =
                    non_negative ? static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(value);
                break;
            case Kind::Boolean:
                return false;
        }
        return scalar();
    }

    int depth_ = 0;            // 1 inside the outer object, 2 inside a record
    std::size_t skip_depth_ = 0;  // nesting inside an unknown key's value
    bool unknown_key_ = false;    // the next value belongs to a key outside the record
    std::string label_;
    Record record_;
    // Bit i is set once kFields[i] got its value; key() refuses a second one.
    unsigned seen_ = 0;
    // Index into kFields of the value expected next, or kFields.size() when there is none.
    std::size_t field_ = kFields.size();
};

// Writes one record line indented by four spaces, with a comma unless it is the record's last key.
void append_field(std::string& out, std::string_view key, std::string_view value, bool last) {
    out += "    \"";
    out += key;
    out += "\": ";
    out += value;
    out += last ? "\n" : ",\n";
}

}  // namespace

// Gives no cache for any text the Reader refuses, for a syntax error, and for any library
// exception raised while parsing.
std::optional<Cache> parse(std::string_view text) {
    Reader reader;
    try {
        if (!nlohmann::json::sax_parse(text, &reader)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return std::move(reader.cache);
}

// Writes the layout parse reads: each record carries all ten keys in kFields order, so none fails
// the reader's missing-key check.
std::string serialize(const Cache& cache) {
    // An empty cache gives "{}", which parse reads back as an empty cache.
    if (cache.empty()) return "{}";
    std::string out = "{\n";
    std::size_t n = 0;
    for (const auto& [label, r] : cache) {
        out += "  ";
        // The label becomes a compact JSON string with non-ASCII left unescaped; bytes that are
        // not valid UTF-8 are replaced instead of throwing.
        out += nlohmann::json(label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ": {\n";
        append_field(out, "width", std::to_string(r.width), false);
        append_field(out, "height", std::to_string(r.height), false);
        append_field(out, "x", std::to_string(r.x), false);
        append_field(out, "y", std::to_string(r.y), false);
        append_field(out, "prev_x", std::to_string(r.prev_x), false);
        append_field(out, "prev_y", std::to_string(r.prev_y), false);
        append_field(out, "maximized", r.maximized ? "true" : "false", false);
        append_field(out, "visible", r.visible ? "true" : "false", false);
        append_field(out, "decorated", r.decorated ? "true" : "false", false);
        append_field(out, "fullscreen", r.fullscreen ? "true" : "false", true);
        // Counting records finds the last one, which gets no trailing comma.
        out += ++n == cache.size() ? "  }\n" : "  },\n";
    }
    out += "}";
    return out;
}

}  // namespace shell::window_state
