#pragma once
// Configures the shell and runs it: components, the set-up hook, menu-event listeners.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell {

using SetupHook = std::function<Result<void>(AppHandle&)>;
using MenuListener = std::function<void(AppHandle&, const MenuEvent&)>;

class Builder {
public:
    Builder() = default;
    Builder(Builder&&) = default;
    Builder& operator=(Builder&&) = default;

    Builder& add_component(std::unique_ptr<Component> component);
    Builder& setup(SetupHook hook);
    Builder& on_menu_event(MenuListener listener);
    // The host of the page that the first window opens: the web engine looks its address up
    // while the components and the set-up hook still run.
    Builder& prefetch_dns(std::string host);

    // Builds the application and runs the event loop on the calling thread. When the last window
    // has closed, every component gets the exit notice and the process exits with code 0. Comes
    // back only when the application could not be built (no display, say), with that error.
    Error run(AppContext context) &&;

private:
    std::vector<std::unique_ptr<Component>> components_;
    SetupHook setup_;
    std::vector<MenuListener> menu_listeners_;
    std::string prefetch_host_;
};

}  // namespace shell
