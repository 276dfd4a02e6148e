// The menu-event dispatcher: finds the main window, then runs the command the identifier names.
#include <array>
#include <string_view>

#include "app.hpp"
#include "handlers/navigation.hpp"
#include "handlers/playback.hpp"
#include "handlers/view.hpp"
#include "shell/log.hpp"

namespace {

// The log target for the window-not-found warning.
constexpr std::string_view kTarget = "quillmere::handlers";

// A plain function pointer keeps the whole table constexpr; every handler is adapted to this one
// signature.
struct Command {
    std::string_view id;
    void (*run)(shell::AppHandle&, shell::WebviewWindow&);
};

// Adapts a handler that needs only the window to the Command signature, dropping the app handle.
template <void (*F)(shell::WebviewWindow&)>
void on_window(shell::AppHandle&, shell::WebviewWindow& window) {
    F(window);
}

// The rate is a float non-type template parameter, so each speed entry gets its own function with
// the rate fixed.
template <float Rate>
void speed(shell::AppHandle&, shell::WebviewWindow& window) {
    handlers::playback::set_speed(window, Rate);
}

namespace nav = handlers::navigation;
namespace view = handlers::view;
namespace play = handlers::playback;

// Identifiers are matched byte for byte, case included.
constexpr std::array kCommands{
    Command{"back", on_window<nav::back>},
    Command{"forward", on_window<nav::forward>},
    Command{"reload", on_window<nav::reload>},
    Command{"home", on_window<nav::home>},
    Command{"quick_search", on_window<nav::quick_search>},
    Command{"copy_url", nav::copy_url},
    Command{"always_on_top", on_window<view::toggle_always_on_top>},
    Command{"fullscreen", on_window<view::toggle_fullscreen>},
    Command{"pip", on_window<view::picture_in_picture>},
    Command{"zoom_in", on_window<view::zoom_in>},
    Command{"zoom_out", on_window<view::zoom_out>},
    Command{"zoom_reset", on_window<view::zoom_reset>},
    Command{"theater_mode", on_window<play::theater_mode>},
    Command{"play_pause", on_window<play::play_pause>},
    Command{"next_video", on_window<play::next_video>},
    Command{"mute_toggle", on_window<play::mute_toggle>},
    Command{"volume_up", on_window<play::volume_up>},
    Command{"volume_down", on_window<play::volume_down>},
    Command{"speed_0.5", speed<0.5f>},
    Command{"speed_1", speed<1.0f>},
    Command{"speed_1.25", speed<1.25f>},
    Command{"speed_1.5", speed<1.5f>},
    Command{"speed_2", speed<2.0f>},
};

}  // namespace

// Looks the window up on every event, so a closed or replaced main window is handled each time.
void handle_menu_event(shell::AppHandle& app, const shell::MenuEvent& event) {
    // The window comes first: a missing one is reported whatever the identifier.
    std::shared_ptr<shell::WebviewWindow> window = app.get_webview_window("main");
    if (!window) {
        shell::log::warn(kTarget, "Main window not found for menu event");
        return;
    }
    // A linear scan over the 23 entries; the first match runs and returns, and an identifier with
    // no match is dropped without a log line.
    for (const Command& command : kCommands) {
        if (command.id == event.id) {
            command.run(app, *window);
            return;
        }
    }
}
