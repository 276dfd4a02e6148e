// The bridge's native side on arbitrary messages from arbitrary call sites: it never crashes, and
// nothing runs that the sender check and the grants do not admit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fakes.hpp"
#include "shell/bridge.hpp"
#include "shell/clipboard.hpp"

namespace {

class Clipboard : public shell::clipboard::Clipboard {
public:
    std::size_t writes = 0;
    shell::Result<void> write_text(std::string_view) override {
        ++writes;
        return {};
    }
};

constexpr std::string_view kKey = "k";

// The first input byte picks the call site, the rest is the message.
constexpr std::string_view kLabels[] = {"main", "other", ""};
constexpr std::string_view kPages[] = {
    "https://www.daviruz.com/watch?v=1", "https://daviruz.com/", "https://a.b.daviruzvideo.com/",
    "vantoro://localhost/index.html",    "http://www.daviruz.com/", "https://www.orlanto.com/",
    "",                                  "about:blank",             "https://[::1]:8443/#x",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::AppContext context = create_app_context();
    if (size == 0) return 0;
    const std::string_view label = kLabels[data[0] % std::size(kLabels)];
    const std::string_view page = kPages[(data[0] / std::size(kLabels)) % std::size(kPages)];
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

    fakes::FakeApp app;
    auto window = app.add_window("main");
    app.add_window("other");
    Clipboard clipboard;
    app.components["clipboard-manager"] = &clipboard;
    shell::bridge::Endpoint endpoint(app, context, std::string(kKey));

    // The fake windows carry every change out at once: the one answer comes before handle returns.
    int answers = 0;
    endpoint.handle(message, label, page, [&answers](shell::Result<nlohmann::json>) { ++answers; });
    if (answers != 1) __builtin_trap();
    const bool acted = !window->calls.empty() || !app.windows[1]->calls.empty() || clipboard.writes > 0;
    if (!acted) return 0;
    // Something ran: the message carried the key and the grants admit the command here.
    const auto request = shell::bridge::decode(message);
    if (!request || request->key != kKey) __builtin_trap();
    std::optional<shell::Url> url;
    if (auto parsed = shell::Url::parse(page)) url = *parsed;
    const bool local = url && url->scheme() == "vantoro";
    const shell::acl::CallSite site{label, label, local, url && !local ? &*url : nullptr};
    if (!context.authority.check(request->cmd, site)) __builtin_trap();
    return 0;
}
