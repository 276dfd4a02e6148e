// The cost of checking a page's call against the grants, and of answering a whole message.
#include <benchmark/benchmark.h>

#include "fakes.hpp"
#include "shell/bridge.hpp"

namespace {

const shell::AppContext& context() {
    static const shell::AppContext ctx = create_app_context();
    return ctx;
}

void check(benchmark::State& state, const char* key, const char* address) {
    const auto url = shell::Url::parse(address);
    const shell::acl::CallSite site{"main", "main", false, &*url};
    for (auto _ : state) {
        auto result = context().authority.check(key, site);
        benchmark::DoNotOptimize(result);
    }
}

// The fullscreen script's query: 21 entries, six of them admit the home page.
void BM_CheckAdmitted(benchmark::State& state) {
    check(state, "plugin:window|is_fullscreen", "https://www.daviruz.com/watch?v=abc");
}
BENCHMARK(BM_CheckAdmitted);

// A page of the operator's: every entry is looked at, none admits.
void BM_CheckRefused(benchmark::State& state) {
    check(state, "plugin:window|is_fullscreen", "https://www.orlanto.com/");
}
BENCHMARK(BM_CheckRefused);

void BM_CheckLocal(benchmark::State& state) {
    const shell::acl::CallSite site{"main", "main", true, nullptr};
    for (auto _ : state) {
        auto result = context().authority.check("plugin:window|set_fullscreen", site);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckLocal);

// Decoding, the sender check, the page address, the check and the command on a fake window.
void BM_HandleMessage(benchmark::State& state) {
    fakes::FakeApp app;
    app.add_window("main");
    shell::bridge::Endpoint endpoint(app, context(), "k");
    const std::string message = R"({"cmd":"plugin:window|is_fullscreen","args":{"label":"main"},"key":"k"})";
    for (auto _ : state) {
        endpoint.handle(message, "main", "https://www.daviruz.com/watch?v=abc",
                        [](shell::Result<nlohmann::json> reply) { benchmark::DoNotOptimize(reply); });
        app.windows[0]->calls.clear();
    }
}
BENCHMARK(BM_HandleMessage);

}  // namespace
