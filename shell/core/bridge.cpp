/*
 * Receives messages from a window's bridge script, checks them and runs the shell's built-in
 * commands. The text form of Endpoint::handle decodes the JSON, and enqueue checks the key and
 * which page sent it. The shared Queue then runs calls one at a time in arrival order: admit tests
 * the key, the ACL grants and the command table, and start either answers at once through a run
 * function or asks the window for a state change. While a change is pending, later calls wait.
 * Consecutive calls of a command that only sets a state of the same window merge into one request,
 * and every merged call is answered when the window reports back.
 */
#include "shell/bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "shell/bundle.hpp"
#include "shell/clipboard.hpp"
#include "shell/log.hpp"

namespace shell::bridge {

namespace {

constexpr std::string_view kTarget = "shell::bridge";
using Json = nlohmann::json;

// The deepest nesting of arrays and objects, strings skipped; stops counting past `limit`.
std::size_t nesting(std::string_view text, std::size_t limit) {
    // Example: {"a":[1,{"b":"]["}]} reaches depth 3, since the brackets inside the string are
    // skipped. A stray closer at depth 0 is ignored.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Returning as soon as the limit is passed spares scanning the rest of a deeply nested
            // message.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The loop reads every byte whatever the differences, so the time taken does not depend on where
// the strings differ; only the lengths are compared early. An empty string never matches, not even
// another empty one.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One call on its way to a command.
struct Call {
    AppHandle& app;
    const AppContext& context;
    std::string_view key;
    std::string_view caller;  // the calling window's label
    // args refers into the pending request, so a Call must not outlive the call it was made for.
    const Json& args;
};

Result<bool> bool_arg(const Call& call, const char* name) {
    const auto it = call.args.find(name);
    if (it == call.args.end() || !it->is_boolean()) {
        return fail("invalid arguments of {}: '{}' must be true or false", call.key, name);
    }
    return it->get<bool>();
}

Result<std::int32_t> int_arg(const Call& call, const char* name) {
    const auto it = call.args.find(name);
    if (it == call.args.end() || !it->is_number()) {
        return fail("invalid arguments of {}: '{}' must be a number", call.key, name);
    }
    // The range is checked before the conversion, and fractions then round down: 2.7 gives 2 and
    // -2.5 gives -3. NaN and infinities are refused.
    const double value = it->get<double>();
    if (!std::isfinite(value) || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return fail("invalid arguments of {}: '{}' is out of range", call.key, name);
    }
    return static_cast<std::int32_t>(std::floor(value));
}

Result<std::string_view> string_arg(const Call& call, const char* name) {
    const auto it = call.args.find(name);
    if (it == call.args.end() || !it->is_string()) {
        return fail("invalid arguments of {}: '{}' must be a text", call.key, name);
    }
    // The view points into call.args and stays valid only while those arguments do.
    return std::string_view(it->get_ref<const std::string&>());
}

// The window a window command acts on: the one named by "label", else the caller's own.
Result<std::shared_ptr<WebviewWindow>> target(const Call& call) {
    // A missing or null "label" means the calling window. Any other non-text value is refused
    // rather than ignored.
    std::string_view label = call.caller;
    if (const auto it = call.args.find("label"); it != call.args.end() && !it->is_null()) {
        if (!it->is_string()) return fail("invalid arguments of {}: 'label' must be a text", call.key);
        label = it->get_ref<const std::string&>();
    }
    auto window = call.app.get_webview_window(label);
    if (!window) return fail("window not found: {}", label);
    return window;
}

Json to_json(const PhysicalSize& s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(const PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }
Json to_json(Theme t) { return t == Theme::Dark ? "dark" : "light"; }
Json to_json(const Monitor& m) {
    return {{"position", to_json(m.position)}, {"size", to_json(m.size)}, {"scaleFactor", m.scale_factor}};
}

// A half-open rectangle, computed in 64 bits so that position plus size cannot overflow. A monitor
// at x 1920 that is 1920 wide holds x 3839 but not 3840.
bool contains(const Monitor& m, std::int64_t x, std::int64_t y) {
    return x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
           y < m.position.y + static_cast<std::int64_t>(m.size.height);
}

template <class T>
Result<Json> value_of(Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return Json(*result);
}

Result<Json> done(Result<void> result) {
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
}

// A window query: reads one value from the target window.
template <auto Get>
Result<Json> query(Call& call) {
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    // Get is a pointer to a WebviewWindow member that returns a Result. Sizes, positions and
    // themes need to_json, while other value types convert straight into JSON.
    auto value = ((**window).*Get)();
    if (!value) return std::unexpected(value.error());
    using T = std::decay_t<decltype(*value)>;
    if constexpr (std::is_same_v<T, PhysicalSize> || std::is_same_v<T, PhysicalPosition> ||
                  std::is_same_v<T, Theme>) {
        return to_json(*value);
    } else {
        return Json(*value);
    }
}

template <auto Act>
Result<Json> action(Call& call) {
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    return done(((**window).*Act)());
}

// A change of a window's state that the window manager carries out in its own time.
struct Change {
    std::shared_ptr<WebviewWindow> window;
    WindowState state;
    // True to enter the state, false to leave it.
    bool on;
};

// Sets the state to the "value" argument.
template <WindowState S>
Result<Change> set_state(Call& call) {
    // "value" is checked before the window is looked up, so a bad value is reported even when the
    // label names no window.
    auto value = bool_arg(call, "value");
    if (!value) return std::unexpected(value.error());
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    return Change{std::move(*window), S, *value};
}

template <WindowState S>
Result<Change> enter_state(Call& call) {
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    return Change{std::move(*window), S, true};
}

// Read when its turn comes, after the changes asked for before it.
Result<Change> toggle_maximize(Call& call) {
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    auto maximized = (*window)->is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    // Example: a window that is maximized at that moment is asked to leave that state.
    return Change{std::move(*window), WindowState::Maximized, !*maximized};
}

Result<Json> all_windows(Call& call) {
    Json labels = Json::array();
    for (const auto& window : call.app.webview_windows()) labels.push_back(window->label());
    return labels;
}

// Every window holds one web view, which carries the window's label.
Result<Json> all_webviews(Call& call) {
    Json out = Json::array();
    for (const auto& window : call.app.webview_windows()) {
        out.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    }
    return out;
}

Result<Json> available_monitors(Call& call) {
    auto monitors = call.app.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    Json out = Json::array();
    for (const auto& m : *monitors) out.push_back(to_json(m));
    return out;
}

Result<Json> primary_monitor(Call& call) {
    auto monitors = call.app.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    for (const auto& m : *monitors) {
        if (m.primary) return to_json(m);
    }
    // A system that names no primary monitor: its first one stands in.
    if (monitors->empty()) return Json(nullptr);
    return to_json(monitors->front());
}

Result<Json> monitor_at(Call& call, std::int64_t x, std::int64_t y) {
    auto monitors = call.app.monitors();
    if (!monitors) return std::unexpected(monitors.error());
    for (const auto& m : *monitors) {
        // Monitors are tried in the order the system lists them, and a point on none of them gives
        // null.
        if (contains(m, x, y)) return to_json(m);
    }
    return Json(nullptr);
}

Result<Json> monitor_from_point(Call& call) {
    auto x = int_arg(call, "x");
    if (!x) return std::unexpected(x.error());
    auto y = int_arg(call, "y");
    if (!y) return std::unexpected(y.error());
    return monitor_at(call, *x, *y);
}

// The monitor that holds the window's centre.
Result<Json> current_monitor(Call& call) {
    auto window = target(call);
    if (!window) return std::unexpected(window.error());
    auto position = (*window)->outer_position();
    if (!position) return std::unexpected(position.error());
    auto size = (*window)->inner_size();
    if (!size) return std::unexpected(size.error());
    // The outer position plus half the inner size: a window at (100, 50) with an 800 by 600 inner
    // area is placed by the point (500, 350).
    return monitor_at(call, std::int64_t{position->x} + size->width / 2, std::int64_t{position->y} + size->height / 2);
}

Result<Json> app_name(Call& call) { return Json(call.context.package_info.name); }
Result<Json> app_version(Call& call) { return Json(call.context.package_info.version.str()); }
Result<Json> app_identifier(Call& call) { return Json(call.context.config.identifier); }
Result<Json> bundle_type(Call&) {
    const auto type = shell::bundle_type();
    if (!type) return fail("the program's installer kind is not known");
    return Json(*type);
}
Result<Json> shell_version(Call&) { return Json(kShellVersion); }

// Both image commands are in the table so that a granted call gets this refusal instead of "not
// available in this shell".
Result<Json> no_image_format(Call& call) {
    return fail("Command {} needs a built-in image format, and this shell has none", call.key);
}

Result<Json> write_text(Call& call) {
    auto text = string_arg(call, "text");
    if (!text) return std::unexpected(text.error());
    // Without a registered clipboard component, the call fails instead of writing anywhere.
    auto* clipboard = clipboard::from(call.app);
    if (clipboard == nullptr) return fail("the clipboard component is not registered");
    return done(clipboard->write_text(*text));
}

// A command answers at once (run), or changes a window's state (change) and answers when that is
// done. Of calls one after another whose change only sets the state, the last one decides.
struct Command {
    std::string_view key;
    // Every table entry sets exactly one of run and change, and start calls run when it is set and
    // change otherwise.
    Result<Json> (*run)(Call&) = nullptr;
    Result<Change> (*change)(Call&) = nullptr;
    // When set, start merges the directly following calls of the same command on the same window
    // and state into one request.
    bool last_decides = false;
};

// Fills change rather than run, which is the field the two-value brace form sets.
constexpr Command changes(std::string_view key, Result<Change> (*change)(Call&), bool last_decides) {
    return Command{key, nullptr, change, last_decides};
}

// In key order, for the binary search.
constexpr Command kCommands[] = {
    {"plugin:app|bundle_type", bundle_type},
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|name", app_name},
    {"plugin:app|shell_version", shell_version},
    {"plugin:app|version", app_version},
    {"plugin:clipboard-manager|write_text", write_text},
    {"plugin:image|from_bytes", no_image_format},
    {"plugin:image|from_path", no_image_format},
    {"plugin:webview|get_all_webviews", all_webviews},
    {"plugin:webview|internal_toggle_devtools", action<&WebviewWindow::toggle_devtools>},
    {"plugin:webview|webview_position", query<&WebviewWindow::webview_position>},
    // The web view fills the window's inner area.
    {"plugin:webview|webview_size", query<&WebviewWindow::inner_size>},
    {"plugin:window|available_monitors", available_monitors},
    {"plugin:window|close", action<&WebviewWindow::close>},
    {"plugin:window|current_monitor", current_monitor},
    {"plugin:window|cursor_position", query<&WebviewWindow::cursor_position>},
    {"plugin:window|get_all_windows", all_windows},
    {"plugin:window|inner_position", query<&WebviewWindow::inner_position>},
    {"plugin:window|inner_size", query<&WebviewWindow::inner_size>},
    changes("plugin:window|internal_toggle_maximize", toggle_maximize, false),
    {"plugin:window|is_always_on_top", query<&WebviewWindow::is_always_on_top>},
    {"plugin:window|is_closable", query<&WebviewWindow::is_closable>},
    {"plugin:window|is_decorated", query<&WebviewWindow::is_decorated>},
    {"plugin:window|is_enabled", query<&WebviewWindow::is_enabled>},
    {"plugin:window|is_focused", query<&WebviewWindow::is_focused>},
    {"plugin:window|is_fullscreen", query<&WebviewWindow::is_fullscreen>},
    {"plugin:window|is_maximizable", query<&WebviewWindow::is_maximizable>},
    {"plugin:window|is_maximized", query<&WebviewWindow::is_maximized>},
    {"plugin:window|is_minimizable", query<&WebviewWindow::is_minimizable>},
    {"plugin:window|is_minimized", query<&WebviewWindow::is_minimized>},
    {"plugin:window|is_resizable", query<&WebviewWindow::is_resizable>},
    {"plugin:window|is_visible", query<&WebviewWindow::is_visible>},
    changes("plugin:window|maximize", enter_state<WindowState::Maximized>, true),
    changes("plugin:window|minimize", enter_state<WindowState::Minimized>, true),
    {"plugin:window|monitor_from_point", monitor_from_point},
    {"plugin:window|outer_position", query<&WebviewWindow::outer_position>},
    {"plugin:window|outer_size", query<&WebviewWindow::outer_size>},
    {"plugin:window|primary_monitor", primary_monitor},
    {"plugin:window|scale_factor", query<&WebviewWindow::scale_factor>},
    changes("plugin:window|set_always_on_top", set_state<WindowState::AlwaysOnTop>, true),
    changes("plugin:window|set_fullscreen", set_state<WindowState::Fullscreen>, true),
    {"plugin:window|theme", query<&WebviewWindow::theme>},
    {"plugin:window|title", query<&WebviewWindow::title>},
};

// Checked at compile time, so an entry added out of order fails the build instead of breaking
// find_command's binary search.
static_assert(std::is_sorted(std::begin(kCommands), std::end(kCommands),
                             [](const Command& a, const Command& b) { return a.key < b.key; }));

// lower_bound gives the first key not below the wanted one, and only an exact match counts.
const Command* find_command(std::string_view key) {
    const auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), key,
                                     [](const Command& c, std::string_view k) { return c.key < k; });
    return it != std::end(kCommands) && it->key == key ? it : nullptr;
}

}  // namespace

// Size and nesting are checked on the raw text, so the parser never sees an oversized or too
// deeply nested message. Parse errors show up as a discarded value, not an exception. "cmd" must
// be a non-empty text, "key" and "page" are optional texts, and a missing or null "args" becomes
// an empty object.
Result<Request> decode(std::string_view json) {
    if (json.size() > kMaxMessageBytes) {
        return fail("the bridge message is too large: {} bytes, at most {}", json.size(), kMaxMessageBytes);
    }
    if (nesting(json, kMaxDepth) > kMaxDepth) {
        return fail("the bridge message is nested deeper than {} levels", kMaxDepth);
    }
    Json doc = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("the bridge message is not valid JSON");
    if (!doc.is_object()) return fail("the bridge message is not an object");
    Request request;
    const auto cmd = doc.find("cmd");
    if (cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return fail("the bridge message names no command");
    }
    request.cmd = cmd->get<std::string>();
    if (const auto key = doc.find("key"); key != doc.end()) {
        if (!key->is_string()) return fail("the bridge message's key is not a text");
        request.key = key->get<std::string>();
    }
    if (const auto page = doc.find("page"); page != doc.end()) {
        if (!page->is_string()) return fail("the bridge message's page is not a text");
        request.page = page->get<std::string>();
    }
    const auto args = doc.find("args");
    if (args == doc.end() || args->is_null()) {
        request.args = Json::object();
    } else if (args->is_object()) {
        request.args = std::move(*args);
    } else {
        return fail("the arguments of {} are not an object", request.cmd);
    }
    return request;
}

// 32 random bytes become 64 lowercase hex digits, two per byte with the high nibble first.
// getrandom is retried after short reads and signals.
Result<std::string> new_key() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("no secure random bytes for the bridge key: {}", std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Each placeholder's first occurrence is replaced by a JSON string literal, quotes and escapes
// included, and a missing placeholder leaves the bundle unchanged. The label is dumped with the
// replace handler, so invalid UTF-8 in it becomes U+FFFD instead of throwing.
std::string personalize(std::string_view core_bundle, std::string_view key, std::string_view label) {
    std::string out(core_bundle);
    const auto put = [&](std::string_view placeholder, const std::string& value) {
        if (const auto at = out.find(placeholder); at != std::string::npos) out.replace(at, placeholder.size(), value);
    };
    put(kKeyPlaceholder, Json(std::string(key)).dump());
    put(kLabelPlaceholder, Json(std::string(label)).dump(-1, ' ', false, Json::error_handler_t::replace));
    return out;
}

// A message on its way: decoded, and admitted once looked at.
struct Pending {
    // A decoding failure stays here so the call can still be answered in its turn. admitted caches
    // admit's result, so absorbable and start do not run the checks twice.
    Result<Request> request;
    std::string label, uri;
    Reply reply;
    std::optional<Result<const Command*>> admitted;
};

// Shared by the Endpoint and, weakly, by pending change callbacks. A callback that fires after the
// queue is gone only answers its calls.
struct Endpoint::Queue : std::enable_shared_from_this<Endpoint::Queue> {
    Queue(AppHandle& app, const AppContext& context, std::string key)
        : app(app), context(context), key(std::move(key)) {}

    AppHandle& app;
    const AppContext& context;
    // The secret that the page's bridge must send with every call.
    std::string key;
    std::deque<Pending> waiting;  // the page's calls, in the order they came
    bool changing = false;        // a change is under way: the calls after it wait
    bool draining = false;
    std::optional<std::string> page;  // whose calls are taken; none before the first and after end_page()
    std::optional<std::string> gone;  // the page that went last

    // Whether a message of `token`, from the page's own bridge, is one of the page's calls; the
    // first page to speak after a page went is the new page, unless it is the one that went.
    bool of_the_page(const std::string& token) {
        // Example: with no page and "A" gone, a message from "A" is dropped and one from "B" makes
        // "B" the page. "A" stays refused afterwards, since a page is now set.
        if (page == token) return true;
        if (page || gone == token) return false;
        page = token;
        return true;
    }

    void end_page() {
        // The calls are moved out and the page is marked gone before any reply runs. A reply that
        // queues a new call therefore neither has it dropped nor sees the old page.
        auto dropped = std::move(waiting);
        // A moved-from deque is valid but unspecified, so clear makes it certainly empty.
        waiting.clear();
        if (page) gone = std::move(page);
        page.reset();
        if (!dropped.empty()) log::debug(kTarget, "the page went: {} of its calls dropped", dropped.size());
        for (auto& call : dropped) call.reply(fail("the call was dropped: its page has gone"));
    }

    void drain() {
        if (draining) return;  // a change that finished at once: the loop below goes on
        draining = true;
        // Calls start strictly in arrival order, and none starts while a change is in flight. That
        // change's callback restarts the loop.
        while (!changing && !waiting.empty()) {
            Pending call = std::move(waiting.front());
            waiting.pop_front();
            start(std::move(call));
        }
        draining = false;
    }

    // The sender check, the grants and the command, for the message's call site.
    Result<const Command*> admit(const Request& request, std::string_view window_label, std::string_view page_uri) {
        // The key is tested first, so a call without the page's key gets this refusal whatever
        // command it names.
        if (!same_secret(request.key, key)) {
            log::debug(kTarget, "refused {} from window {}: not sent by the main frame's bridge", request.cmd,
                       window_label);
            return fail("Command {} refused: the call does not come from the page's own bridge", request.cmd);
        }
        // The application takes no commands of its own.
        if (!request.cmd.starts_with("plugin:")) return fail("Command {} not found", request.cmd);

        std::optional<Url> url;
        bool local = false;
        // An empty or unparsable page address gives a non-local site without a URL, which no grant
        // admits.
        if (!page_uri.empty()) {
            if (auto parsed = Url::parse(page_uri)) {
                // Pages served from the application's own scheme are local pages.
                local = parsed->scheme() == shell::kAppScheme;
                url = std::move(*parsed);
            }
        }
        const acl::CallSite site{
            .window_label = window_label,
            .webview_label = window_label,
            .local = local,
            .url = url && !local ? &*url : nullptr,
        };
        if (auto admitted = context.authority.check(request.cmd, site); !admitted) {
            log::debug(kTarget, "refused {} from window {} at {}", request.cmd, window_label, page_uri);
            return std::unexpected(admitted.error());
        }
        // The grant is tested before the table, so a granted command that the shell lacks is told
        // apart from a refused one.
        const Command* command = find_command(request.cmd);
        if (command == nullptr) return fail("Command {} is not available in this shell", request.cmd);
        return command;
    }

    const Result<const Command*>& admitted(Pending& call) {
        if (!call.admitted) {
            // A decoding failure becomes the admission failure, so it is answered like a refusal,
            // in its turn.
            call.admitted = call.request ? admit(*call.request, call.label, call.uri)
                                         : Result<const Command*>(std::unexpected(call.request.error()));
        }
        return *call.admitted;
    }

    void start(Pending call) {
        std::optional<Change> change;
        const Command* command = nullptr;
        // Exceptions from the checks or the command are logged and answered with a general
        // failure, so the queue keeps moving.
        try {
            const auto& admission = admitted(call);
            if (!admission) return call.reply(std::unexpected(admission.error()));
            command = *admission;
            Call site{app, context, call.request->cmd, call.label, call.request->args};
            if (command->run != nullptr) return call.reply(command->run(site));
            auto wanted = command->change(site);
            if (!wanted) return call.reply(std::unexpected(wanted.error()));
            change = std::move(*wanted);
        } catch (const std::exception& e) {
            log::error(kTarget, "a bridge call failed: {}", e.what());
            return call.reply(fail("the bridge call failed"));
        }
        std::vector<Reply> replies;
        replies.push_back(std::move(call.reply));
        // Example: a maximize followed by two queued maximizes, or set_fullscreen true then false,
        // leads to one state request with the last value, and every merged caller gets its result.
        // Merging stops at the first call that differs in command, window or state.
        // toggle_maximize is never merged, since its value depends on the state at its own turn.
        if (command->last_decides) {
            while (!waiting.empty()) {
                Pending& next = waiting.front();
                const auto same = absorbable(next, *command, *change);
                if (!same) break;
                // The later call's value, read in its own context, replaces the earlier one.
                change->on = same->on;
                replies.push_back(std::move(next.reply));
                waiting.pop_front();
            }
        }
        // Set before the request, because the window may call back at once. The callback then
        // clears it, its drain returns early, and the outer drain loop carries on.
        changing = true;
        // Weak, so a pending change does not keep a closed endpoint's queue alive.
        std::weak_ptr<Queue> self = weak_from_this();
        change->window->request_state(change->state, change->on,
                                      [self, replies = std::move(replies)](Result<void> result) {
                                          for (const auto& reply : replies) reply(done(result));
                                          if (auto queue = self.lock()) {
                                              queue->changing = false;
                                              queue->drain();
                                          }
                                      });
    }

    // The change of the call `next` when it is the same command setting the same state of the
    // same window as `change`, so that it can be carried out with it.
    std::optional<Change> absorbable(Pending& next, const Command& command, const Change& change) {
        try {
            const auto& admission = admitted(next);
            if (!admission || *admission != &command) return std::nullopt;
            Call site{app, context, next.request->cmd, next.label, next.request->args};
            auto wanted = command.change(site);
            if (!wanted || wanted->window != change.window || wanted->state != change.state) return std::nullopt;
            return std::move(*wanted);
        } catch (const std::exception&) {
            return std::nullopt;  // its own turn reports it
        }
    }
};

Endpoint::Endpoint(AppHandle& app, const AppContext& context, std::string key)
    : queue_(std::make_shared<Queue>(app, context, std::move(key))) {}

const std::string& Endpoint::key() const { return queue_->key; }

void Endpoint::handle(std::string_view message, std::string_view window_label, std::string_view page_uri,
                      Reply reply) {
    auto request = decode(message);
    // A malformed message is still queued, so its error reply comes in order with the calls around
    // it.
    if (!request) log::debug(kTarget, "malformed message from window {}: {}", window_label, request.error());
    enqueue(std::move(request), window_label, page_uri, std::move(reply));
}

void Endpoint::handle(Request request, std::string_view window_label, std::string_view page_uri, Reply reply) {
    enqueue(std::move(request), window_label, page_uri, std::move(reply));
}

void Endpoint::end_page() { queue_->end_page(); }

void Endpoint::enqueue(Result<Request> request, std::string_view window_label, std::string_view page_uri,
                       Reply reply) {
    const auto queue = queue_;  // a command may end the endpoint's web view, and the endpoint with it
    // Only the page's own bridge can name its page; anything else waits its turn for its refusal.
    if (request && same_secret(request->key, queue->key)) {
        // Messages from a page that has gone are answered at once instead of waiting behind the
        // live page's calls.
        if (!queue->of_the_page(request->page)) return reply(fail("the call was dropped: its page has gone"));
        // The page-start message only registers the page: it is answered with null and never
        // reaches the ACL.
        if (request->cmd == kPageStart) return reply(Json(nullptr));
    }
    queue->waiting.push_back(Pending{std::move(request), std::string(window_label), std::string(page_uri),
                                     std::move(reply), std::nullopt});
    // drain returns at once if a change is in flight or if a drain is already running further up
    // the stack.
    queue->drain();
}

}  // namespace shell::bridge
