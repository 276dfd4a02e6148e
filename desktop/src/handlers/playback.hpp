#pragma once
// Playback commands and theater mode. They act on the page's first video element or the player's
// buttons; their failures are dropped, since the page may simply have no video.
#include "shell/window.hpp"

namespace handlers::playback {

void theater_mode(shell::WebviewWindow& window);
void play_pause(shell::WebviewWindow& window);
void next_video(shell::WebviewWindow& window);
void mute_toggle(shell::WebviewWindow& window);
void volume_up(shell::WebviewWindow& window);
void volume_down(shell::WebviewWindow& window);
// Sets the video's playback rate; the script carries the rate's shortest decimal text.
void set_speed(shell::WebviewWindow& window, float rate);

}  // namespace handlers::playback
