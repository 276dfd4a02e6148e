#pragma once
// The native side of the page-script bridge, apart from the web engine: the message decoder, the
// sender and access checks, and the shell's commands.
//
// A page sends {"cmd": key, "args": {...}, "key": bridge key, "page": page token}. The bridge key
// is a per-process random secret that only the main frame's bridge script holds: frames inside a
// page can post to the same handler, and the engine then reports the main frame's address, so a
// message without the key is refused before anything else looks at it. The page token is a random
// text that the bridge script draws for its document: it tells the calls of one page from those of
// the page before or after it in the same web view.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell::bridge {

// The name of the script message handler.
inline constexpr std::string_view kHandlerName = "vantoro";
// The shell's own version, which the app component reports.
inline constexpr std::string_view kShellVersion = "1.0.0";
// The largest message the bridge reads, and the deepest nesting of its arguments.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxDepth = 32;
// Placeholders in the core bundle that the shell fills in for each web view, quotes included.
inline constexpr std::string_view kKeyPlaceholder = "\"@VANTORO_BRIDGE_KEY@\"";
inline constexpr std::string_view kLabelPlaceholder = "\"@VANTORO_WINDOW_LABEL@\"";
// The message a page's bridge script sends as its document starts, before any script of the page
// runs: the page is known before it can make a call or leave for another page. Answered with null.
inline constexpr std::string_view kPageStart = "page_start";

struct Request {
    std::string cmd;
    nlohmann::json args;  // always an object
    std::string key;
    std::string page;  // empty when the message names none
};

// Reads a message in its JSON text form; anything but the form above is an error.
Result<Request> decode(std::string_view json);

// 32 bytes from the system's secure random source, as 64 hexadecimal digits.
Result<std::string> new_key();

// The core bundle with the key and the window's label in place of their placeholders.
std::string personalize(std::string_view core_bundle, std::string_view key, std::string_view label);

// The answer to one message: the reply value, or the error the page receives.
using Reply = std::function<void(Result<nlohmann::json>)>;

// Answers the messages of one web view.
class Endpoint {
public:
    // `app` and `context` outlive the endpoint.
    Endpoint(AppHandle& app, const AppContext& context, std::string key);

    const std::string& key() const;

    // One message from the web view of the window `window_label`, whose page the engine reports at
    // `page_uri` (empty when it reports none). `reply` runs exactly once; while the endpoint lives
    // the calls of a page are answered in the order they came. Most are answered before this
    // returns; a call that changes a window's state (fullscreen, keep-above, maximized, minimized)
    // is answered once the window has carried the change out, without blocking, and the calls that
    // come meanwhile wait for it. Calls that set the same state of the same window one after
    // another, with nothing between them, are carried out as one with the last one's value.
    //
    // The calls are those of one page at a time: of the first page to send a message, and after
    // end_page() of the first page to send one other than the page that went. A message of any
    // other page, such as one the page that went sent just before it went, is answered at once
    // with an error and carried out no further.
    void handle(std::string_view message, std::string_view window_label, std::string_view page_uri, Reply reply);

    // The same after decoding; the sender check included.
    void handle(Request request, std::string_view window_label, std::string_view page_uri, Reply reply);

    // The page has gone (another document took its place, or its process ended): its calls that
    // wait are answered at once with an error, without being carried out. A change under way
    // finishes; the next page's calls wait for nothing else.
    void end_page();

private:
    struct Queue;
    void enqueue(Result<Request> request, std::string_view window_label, std::string_view page_uri, Reply reply);
    std::shared_ptr<Queue> queue_;
};

}  // namespace shell::bridge
