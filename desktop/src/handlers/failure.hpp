#pragma once
// The one line a failed command writes.
#include <string_view>
#include <utility>

#include "shell/log.hpp"
#include "shell/window.hpp"

namespace handlers {

// An error line, unless the window has closed under the command: a close that came together with
// it, as the program ends, is no fault, and gets a debug line.
template <class... A>
void failed(shell::WebviewWindow& window, std::string_view target, fmt::format_string<A...> f, A&&... args) {
    const auto level = window.is_closed() ? shell::log::Level::Debug : shell::log::Level::Error;
    shell::log::log(level, target, f, std::forward<A>(args)...);
}

}  // namespace handlers
