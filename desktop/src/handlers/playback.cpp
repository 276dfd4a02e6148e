// Playback commands: scripts handed to the page, their failures dropped without a trace.
#include "handlers/playback.hpp"

#include <string_view>

#include <fmt/format.h>

namespace handlers::playback {

namespace {
// The eval result is discarded on purpose: a page with no video or no player button is not treated
// as a failure.
void run(shell::WebviewWindow& window, std::string_view script) { (void)window.eval(script); }
}  // namespace

void theater_mode(shell::WebviewWindow& window) {
    // The optional chaining makes the call do nothing when the page has no size button.
    run(window, "document.querySelector('.ytp-size-button')?.click()");
}

void play_pause(shell::WebviewWindow& window) {
    run(window, "(()=>{const v=document.querySelector('video');v.paused?v.play():v.pause()})()");
}

void next_video(shell::WebviewWindow& window) {
    run(window, "document.querySelector('.ytp-next-button')?.click()");
}

void mute_toggle(shell::WebviewWindow& window) {
    run(window, "(()=>{const v=document.querySelector('video');v.muted=!v.muted})()");
}

void volume_up(shell::WebviewWindow& window) {
    // The volume is clamped to the range 0 to 1: at 0.95 it becomes min(1, 1.05) = 1.
    run(window, "(()=>{const v=document.querySelector('video');v.volume=Math.min(1,v.volume+0.1)})()");
}

void volume_down(shell::WebviewWindow& window) {
    // At 0.05 the result is max(0, -0.05) = 0.
    run(window, "(()=>{const v=document.querySelector('video');v.volume=Math.max(0,v.volume-0.1)})()");
}

// A rate of 0.5 gives the script text "…playbackRate=0.5".
void set_speed(shell::WebviewWindow& window, float rate) {
    // fmt writes a float as its shortest round-trip text: 1 -> "1", 1.25 -> "1.25".
    run(window, fmt::format("document.querySelector('video').playbackRate={}", rate));
}

}  // namespace handlers::playback
