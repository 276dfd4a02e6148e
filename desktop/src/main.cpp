// The entry routine: logger, shell configuration, the application context, run.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app.hpp"
#include "shell/builder.hpp"
#include "shell/clipboard.hpp"
#include "shell/context.hpp"
#include "shell/log.hpp"
#include "shell/window_state.hpp"
#include "site_settings.hpp"

namespace {

// Eight MiB, the stack size of the thread that builds the context.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack, whatever the main
// thread's stack size, and waits for it.
shell::AppContext context_on_own_thread() {
    // The optional stays empty until the worker thread fills it; it is read only after the join.
    struct Slot {
        std::optional<shell::AppContext> context;
    } slot;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create needs; the slot's address is passed as its argument.
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            // Names the thread so that it can be told apart in debuggers and process listings.
            pthread_setname_np(pthread_self(), "gen-app-context");
            static_cast<Slot*>(p)->context.emplace(create_app_context());
            return nullptr;
        },
        &slot);
    // The attributes are only needed by pthread_create, so they are freed whether or not it
    // succeeded.
    pthread_attr_destroy(&attr);
    // pthread_create returns an error number rather than setting errno, which is why strerror
    // takes rc.
    if (rc != 0) {
        shell::fail_fast(fmt::format("thread 'main' failed at {}:{}: unable to create thread with 8MiB stack: {}",
                                     __FILE__, __LINE__, std::strerror(rc)));
    }
    // The join orders the worker's write to the slot before the read below.
    pthread_join(thread, nullptr);
    return std::move(*slot.context);
}

}  // namespace

int main() {
    (void)shell::log::install(shell::log::settings_from_env("VANTORO_LOG", "VANTORO_LOG_STYLE"));
    shell::log::info("quillmere", "Starting Vantoro application");

    // Components and hooks are registered before run; the set-up hook is what later builds the
    // menu and the window.
    shell::Builder builder;
    builder.add_component(shell::window_state::component())
        .add_component(shell::clipboard::component())
        .setup(setup_application)
        .on_menu_event(handle_menu_event)
        .prefetch_dns(std::string(site::kHomeHost));

    shell::AppContext context = context_on_own_thread();
    // run consumes the builder and the context; whenever it returns an Error, the program logs it
    // and exits with status 1.
    const shell::Error error = std::move(builder).run(std::move(context));
    shell::log::error("quillmere", "Failed to run application: {}", error);
    std::exit(1);
}
