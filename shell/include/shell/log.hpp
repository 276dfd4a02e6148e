#pragma once
// Logging facade: levels, targets, an environment filter and one line layout for every line on
// standard error, the platform's (GLib, GTK, WebKit) included.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shell/error.hpp"

namespace shell::log {

// Off is below every level, so "off" as the maximum lets nothing through.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);           // "ERROR", "WARN", ...
std::optional<Level> parse_level(std::string_view);  // case-insensitive; "off" included

enum class Style { Auto, Always, Never };
// "always" and "never" (any case); anything else, and no value, is Auto.
Style parse_style(const char* value);

// A filter: a default level and per-target directives. A directive's target matches itself and
// every target below it on "::"; the longest matching directive wins.
class Filter {
public:
    struct Directive {
        std::string target;  // empty: the default
        Level level;
    };
    struct Parsed;
    // Parses "level" or "target=level,target=level,level". Bad directives are skipped and
    // described in `warnings`; the rest is kept.
    static Parsed parse(std::string_view spec, Level fallback);

    Level level_for(std::string_view target) const;
    bool allows(Level level, std::string_view target) const { return level <= level_for(target); }
    // The most verbose level any directive allows: the process-wide maximum.
    Level max_level() const;

    std::vector<Directive> directives;  // sorted by target length, longest first
    Level default_level = Level::Info;
};

struct Filter::Parsed {
    Filter filter;
    std::vector<std::string> warnings;
};

// Formats one record in the line layout: "[<UTC time> <LEVEL> <target>] <message>\n", continuation
// lines indented by four blanks, the level coloured when `colour` is set.
std::string format_line(std::time_t when, Level level, std::string_view target,
                        std::string_view message, bool colour);

// Where formatted records go. The default sink writes to standard error.
using Sink = std::function<void(Level, std::string_view target, std::string_view message,
                                std::string_view line)>;

struct Settings {
    Filter filter;
    Style style = Style::Auto;
    Sink sink;  // empty: standard error
};

// Reads the filter variable (default `fallback` when unset) and the style variable.
// Warnings about a bad filter value are written through the installed logger.
Settings settings_from_env(const char* filter_var, const char* style_var, Level fallback = Level::Info);

// Installs the process-wide logger and routes GLib's log writer into it.
// Fails only when a logger is installed already.
Result<void> install(Settings settings);

namespace detail {
extern std::atomic<Level> max_level;
void emit(Level level, std::string_view target, std::string_view message);
void emit_formatted(Level level, std::string_view target, fmt::string_view f, fmt::format_args args);
}  // namespace detail

inline Level max_level() { return detail::max_level.load(std::memory_order_relaxed); }

// True when a record at `level` for `target` would be written.
bool enabled(Level level, std::string_view target);

// The facade. A statement whose level is above the process-wide maximum costs one comparison and
// formats nothing.
template <class... A>
inline void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
    if (level > max_level()) return;
    detail::emit_formatted(level, target, f, fmt::make_format_args(args...));
}
template <class... A>
inline void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Error, target, f, std::forward<A>(args)...);
}
template <class... A>
inline void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Warn, target, f, std::forward<A>(args)...);
}
template <class... A>
inline void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Info, target, f, std::forward<A>(args)...);
}
template <class... A>
inline void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Debug, target, f, std::forward<A>(args)...);
}
template <class... A>
inline void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Trace, target, f, std::forward<A>(args)...);
}

namespace testing {
// Captures every record (whatever the filter) for the life of the object; for tests only.
class Capture {
public:
    struct Record {
        Level level;
        std::string target;
        std::string message;
        bool operator==(const Record&) const = default;
    };
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Record> records() const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};
}  // namespace testing

}  // namespace shell::log
