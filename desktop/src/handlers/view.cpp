// View commands. Each failure becomes one line (failed()); none is passed on.
#include "handlers/view.hpp"

#include <algorithm>

#include "handlers/failure.hpp"

namespace handlers::view {

namespace {

// A toggle: if any element is already in picture-in-picture it exits, otherwise the first video on
// the page asks to enter it.
constexpr std::string_view kPipScript =
    "(()=>{const v=document.querySelector('video');document.pictureInPictureElement?"
    "document.exitPictureInPicture():v?.requestPictureInPicture()})()";

// The level is stored before the call, so a failed call still leaves the new level.
void apply_zoom(shell::WebviewWindow& window, std::uint32_t level, std::string_view action) {
    ZOOM_LEVEL = level;
    // Percent becomes a factor for the web view: 110 gives 1.1.
    if (auto ok = window.set_zoom(static_cast<double>(level) / 100.0); !ok) {
        failed(window, kTarget, "Failed to {}: {}", action, ok.error());
    }
}

}  // namespace

// If the state cannot be read, the command stops and logs rather than guessing which way to
// toggle.
void toggle_always_on_top(shell::WebviewWindow& window) {
    auto on_top = window.is_always_on_top();
    if (!on_top) {
        failed(window, kTarget, "Failed to get always on top state: {}", on_top.error());
        return;
    }
    // The new state is the inverse of the state just read.
    if (auto ok = window.set_always_on_top(!*on_top); !ok) {
        failed(window, kTarget, "Failed to toggle always on top: {}", ok.error());
    }
}

// Same pattern as always-on-top: read, log and stop on failure, then set the inverse.
void toggle_fullscreen(shell::WebviewWindow& window) {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen) {
        failed(window, kTarget, "Failed to get fullscreen state: {}", fullscreen.error());
        return;
    }
    if (auto ok = window.set_fullscreen(!*fullscreen); !ok) {
        failed(window, kTarget, "Failed to toggle fullscreen: {}", ok.error());
    }
}

void picture_in_picture(shell::WebviewWindow& window) {
    if (auto ok = window.eval(kPipScript); !ok) {
        failed(window, kTarget, "Failed to activate Picture-in-Picture: {}", ok.error());
    }
}

void zoom_in(shell::WebviewWindow& window) {
    // Clamped at the top: 190 goes to 200, and 200 stays at 200.
    apply_zoom(window, std::min(ZOOM_LEVEL + kZoomStep, kZoomMax), "zoom in");
}

void zoom_out(shell::WebviewWindow& window) {
    // The test keeps the unsigned subtraction from wrapping around when the level is below the
    // step; the max then raises 40 to 50, so 50 stays at 50.
    const std::uint32_t lowered = ZOOM_LEVEL < kZoomStep ? 0 : ZOOM_LEVEL - kZoomStep;
    apply_zoom(window, std::max(lowered, kZoomMin), "zoom out");
}

// Stored and applied like the other steps, so a later zoom in or out starts from 100.
void zoom_reset(shell::WebviewWindow& window) { apply_zoom(window, kZoomDefault, "reset zoom"); }

}  // namespace handlers::view
