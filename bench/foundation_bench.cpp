// The cost of a log statement that the filter rules out, and of building the application context.
#include <benchmark/benchmark.h>

#include "shell/context.hpp"
#include "shell/log.hpp"

namespace {

void BM_FilteredOutLogStatement(benchmark::State& state) {
    // The static initialiser installs the logger once per process, however many times the
    // benchmark runs; the filter passes warn and above, and the sink discards whatever reaches it.
    static const bool installed = [] {
        shell::log::Settings settings;
        settings.filter = shell::log::Filter::parse("warn", shell::log::Level::Info).filter;
        settings.sink = [](shell::log::Level, std::string_view, std::string_view, std::string_view) {};
        return shell::log::install(std::move(settings)).has_value();
    }();
    benchmark::DoNotOptimize(installed);
    int value = 42;
    for (auto _ : state) {
        // A debug line sits below the warn threshold, so this times only the level test and the
        // argument handling that comes before it.
        shell::log::debug("quillmere::handlers::view", "zoom level {} of {}", value, "main");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilteredOutLogStatement);

// Each pass builds and drops a fresh context; times are reported in microseconds.
void BM_CreateAppContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = create_app_context();
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_CreateAppContext)->Unit(benchmark::kMicrosecond);

}  // namespace
