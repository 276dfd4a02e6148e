/*
 * Parses level and per-target filter specs, formats timestamped log lines, and routes records to
 * at most one installed Logger and to any live test captures. detail::max_level is a lock-free
 * pre-check: install sets it to the highest level the filter can pass, while captures raise it to
 * Trace. Captures get every emitted record, and the Logger's filter then decides what reaches its
 * sink or stderr. After install, glib's structured log output also flows through here.
 */
#include "shell/log.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <glib.h>
#include <unistd.h>

namespace shell::log {

namespace detail {
// Starts at Off, so every level fails the pre-check until install or a Capture raises it.
std::atomic<Level> max_level{Level::Off};
}

namespace {

struct Logger {
    Filter filter;
    bool colour = false;
    Sink sink;
};

std::mutex g_mutex;          // guards g_logger's output and g_captures
Logger* g_logger = nullptr;  // installed once, never freed
std::vector<std::shared_ptr<testing::Capture::State>> g_captures;
// Restored into detail::max_level when the last Capture is destroyed, and stays Off if nothing was
// installed.
Level g_installed_max = Level::Off;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Only letters, digits and _ : - . are allowed, so a directive like "a b=info" is rejected.
bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

// Whether `target` is `prefix` itself or lies below it on "::".
bool under(std::string_view target, std::string_view prefix) {
    if (!target.starts_with(prefix)) return false;
    // For example, prefix "net" covers "net" and "net::http" but not "network".
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

// Loops on partial writes of write(2), and an error or zero-byte write drops the rest of the line.
void write_stderr(std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Takes the most severe bit set: critical counts as Error, message as Info, and anything else as
// Debug.
Level from_glib(GLogLevelFlags flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
    if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
    return Level::Debug;
}

// Takes the GLIB_DOMAIN field as target (default "glib") and MESSAGE as text, where a negative
// field length means NUL-terminated. Every record is reported as handled, even ones filtered out,
// so glib prints nothing itself.
GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
    std::string_view domain = "glib";
    std::string_view message;
    for (gsize i = 0; i < n_fields; ++i) {
        const std::string_view key = fields[i].key;
        if (fields[i].value == nullptr) continue;
        const auto* value = static_cast<const char*>(fields[i].value);
        const std::size_t len = fields[i].length < 0 ? std::strlen(value) : static_cast<std::size_t>(fields[i].length);
        if (key == "GLIB_DOMAIN") domain = std::string_view(value, len);
        else if (key == "MESSAGE") message = std::string_view(value, len);
    }
    const Level level = from_glib(flags);
    if (level <= max_level()) detail::emit(level, domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

// Shared by the Capture and g_captures, and its own mutex lets records() read without g_mutex.
struct testing::Capture::State {
    std::mutex mutex;
    std::vector<Record> records;
};

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

// Ignores case and surrounding whitespace, accepts "warning" as Warn, and gives nullopt for
// unknown text.
std::optional<Level> parse_level(std::string_view text) {
    const std::string l = lower(trim(text));
    if (l == "off") return Level::Off;
    if (l == "error") return Level::Error;
    if (l == "warn" || l == "warning") return Level::Warn;
    if (l == "info") return Level::Info;
    if (l == "debug") return Level::Debug;
    if (l == "trace") return Level::Trace;
    return std::nullopt;
}

Style parse_style(const char* value) {
    if (value == nullptr) return Style::Auto;
    const std::string l = lower(trim(value));
    if (l == "always") return Style::Always;
    if (l == "never") return Style::Never;
    return Style::Auto;
}

// Parts are split on commas: a bare level sets the default (the last one wins), target=level adds
// a directive, and bad parts become warnings. For example, "info, net=debug, net::http=trace,
// bogus" gives default Info, directives net::http then net, and one warning.
Filter::Parsed Filter::parse(std::string_view spec, Level fallback) {
    Parsed out;
    out.filter.default_level = fallback;
    bool have_default = false;
    std::size_t start = 0;
    // Using <= visits the final part after the last comma, so an empty spec yields one empty part
    // that is skipped.
    while (start <= spec.size()) {
        std::size_t end = spec.find(',', start);
        if (end == std::string_view::npos) end = spec.size();
        const std::string_view part = trim(spec.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(part)) {
                out.filter.default_level = *level;
                have_default = true;
            } else {
                out.warnings.push_back(fmt::format("invalid logging directive '{}': not a level, ignoring it", part));
            }
            continue;
        }
        const std::string_view target = trim(part.substr(0, eq));
        const std::string_view level_text = trim(part.substr(eq + 1));
        const auto level = parse_level(level_text);
        if (!valid_target(target) || !level || level_text.find('=') != std::string_view::npos) {
            out.warnings.push_back(fmt::format("invalid logging directive '{}', ignoring it", part));
            continue;
        }
        auto& ds = out.filter.directives;
        // A repeated target keeps its first position but takes the last level given.
        auto same = std::find_if(ds.begin(), ds.end(), [&](const Directive& d) { return d.target == target; });
        if (same != ds.end()) {
            same->level = *level;
            continue;
        }
        // Longest target first, equal lengths in the order given: kept in place rather than by
        // std::stable_sort, which clang 19 cannot take warning-free from GCC 12's library (its own
        // use of the deprecated get_temporary_buffer).
        const auto shorter =
            std::find_if(ds.begin(), ds.end(), [&](const Directive& d) { return d.target.size() < target.size(); });
        // Longest-first order lets level_for return the most specific matching prefix.
        ds.insert(shorter, Directive{std::string(target), *level});
    }
    (void)have_default;
    return out;
}

// The first match wins; for example, with net=debug and net::http=trace, "net::http::client" gets
// Trace and "netx" gets the default.
Level Filter::level_for(std::string_view target) const {
    for (const auto& d : directives) {
        if (under(target, d.target)) return d.level;
    }
    return default_level;
}

Level Filter::max_level() const {
    Level max = default_level;
    for (const auto& d : directives) max = std::max(max, d.level);
    return max;
}

// Timestamps are UTC, the level name is padded to five columns, and each continuation line is
// indented four spaces, so Info with "a\nb" gives "... INFO  t] a\n    b\n".
std::string format_line(std::time_t when, Level level, std::string_view target, std::string_view message,
                        bool colour) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    std::string out;
    out.reserve(48 + target.size() + message.size());
    fmt::format_to(std::back_inserter(out), "[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z ", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string_view name = level_name(level);
    if (colour) {
        std::string_view code = "";
        switch (level) {
            case Level::Error: code = "\x1b[1;31m"; break;
            case Level::Warn: code = "\x1b[33m"; break;
            case Level::Info: code = "\x1b[32m"; break;
            case Level::Debug: code = "\x1b[34m"; break;
            case Level::Trace: code = "\x1b[36m"; break;
            case Level::Off: break;
        }
        out += code;
        out += name;
        out += "\x1b[0m";
    } else {
        out += name;
    }
    // Pads by the visible name only, so colour codes don't shift the target column.
    out.append(5 - std::min<std::size_t>(5, name.size()), ' ');
    out += ' ';
    out += target;
    out += "] ";
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = message.find('\n', pos);
        if (nl == std::string_view::npos) {
            out += message.substr(pos);
            break;
        }
        out += message.substr(pos, nl - pos);
        out += "\n    ";
        pos = nl + 1;
    }
    out += '\n';
    return out;
}

// An unset or null variable acts as empty, giving the fallback default level, no directives and
// Auto style.
Settings settings_from_env(const char* filter_var, const char* style_var, Level fallback) {
    Settings settings;
    const char* spec = filter_var ? std::getenv(filter_var) : nullptr;
    auto parsed = Filter::parse(spec ? spec : "", fallback);
    settings.filter = std::move(parsed.filter);
    settings.style = parse_style(style_var ? std::getenv(style_var) : nullptr);
    const std::time_t now = std::time(nullptr);
    // The filter's own complaints are written whatever it lets through.
    for (const auto& w : parsed.warnings) {
        // These bypass any sink and carry no colour.
        write_stderr(format_line(now, Level::Warn, "shell::log", w, false));
    }
    return settings;
}

Result<void> install(Settings settings) {
    {
        std::lock_guard lock(g_mutex);
        if (g_logger != nullptr) return fail("a logger is already installed");
        auto* logger = new Logger{};
        logger->filter = std::move(settings.filter);
        // Auto colours output only when stderr is a terminal.
        logger->colour = settings.style == Style::Always ||
                         (settings.style == Style::Auto && ::isatty(STDERR_FILENO) == 1);
        logger->sink = std::move(settings.sink);
        g_logger = logger;
        g_installed_max = logger->filter.max_level();
        // While captures exist, the pre-check stays at Trace.
        if (g_captures.empty()) detail::max_level.store(g_installed_max, std::memory_order_relaxed);
    }
    g_log_set_writer_func(glib_writer, nullptr, nullptr);
    return {};
}

// After the atomic pre-check, any live Capture enables everything; otherwise only an installed
// logger's filter can.
bool enabled(Level level, std::string_view target) {
    if (level > max_level() || level == Level::Off) return false;
    std::lock_guard lock(g_mutex);
    if (!g_captures.empty()) return true;
    return g_logger != nullptr && g_logger->filter.allows(level, target);
}

// Captures receive every record before the logger's filter runs, and the formatted line goes to
// the sink along with the raw parts, or else to stderr.
void detail::emit(Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(g_mutex);
    for (auto& capture : g_captures) {
        std::lock_guard c(capture->mutex);
        capture->records.push_back({level, std::string(target), std::string(message)});
    }
    if (g_logger == nullptr || !g_logger->filter.allows(level, target)) return;
    const std::string line = format_line(std::time(nullptr), level, target, message, g_logger->colour);
    if (g_logger->sink) g_logger->sink(level, target, message, line);
    else write_stderr(line);
}

// The message is formatted before emit's filter runs, even if the record is then dropped.
void detail::emit_formatted(Level level, std::string_view target, fmt::string_view f, fmt::format_args args) {
    emit(level, target, fmt::vformat(f, args));
}

namespace testing {

// Raises the pre-check to Trace so every level reaches emit while this capture lives.
Capture::Capture() : state_(std::make_shared<State>()) {
    std::lock_guard lock(g_mutex);
    g_captures.push_back(state_);
    detail::max_level.store(Level::Trace, std::memory_order_relaxed);
}

// Only the last capture to go restores the installed level.
Capture::~Capture() {
    std::lock_guard lock(g_mutex);
    std::erase(g_captures, state_);
    if (g_captures.empty()) detail::max_level.store(g_installed_max, std::memory_order_relaxed);
}

// Returns a copy, taken under the capture's own lock.
std::vector<Capture::Record> Capture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->records.clear();
}

}  // namespace testing

}  // namespace shell::log
