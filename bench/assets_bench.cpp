// Serving the loading page: the table lookup, the decompression and the nonce substitution.
#include <benchmark/benchmark.h>

#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace {

// Built on the first call and shared by every benchmark in this file, so building the context is
// never part of a timed loop.
const shell::AppContext& context() {
    static const shell::AppContext ctx = create_app_context();
    return ctx;
}

// Asks for a path other than the page's own, to time the table lookup on its own.
void BM_LookupMiss(benchmark::State& state) {
    const auto& assets = *context().assets;
    for (auto _ : state) benchmark::DoNotOptimize(assets.get("/index.htm"));
}
BENCHMARK(BM_LookupMiss);

void BM_GetLoadingPage(benchmark::State& state) {
    const auto& assets = *context().assets;
    for (auto _ : state) benchmark::DoNotOptimize(assets.get("/index.html"));
}
BENCHMARK(BM_GetLoadingPage);

// Times the whole serving path: the lookup, then the policy applied to the page text.
void BM_ServeLoadingPage(benchmark::State& state) {
    const auto& ctx = context();
    const std::string& policy = *ctx.config.app.security.csp;
    for (auto _ : state) {
        // Fetched again on every pass, because apply_page_policy takes the page by move and leaves
        // nothing to reuse; the result is dereferenced without a check.
        auto page = ctx.assets->get("/index.html");
        benchmark::DoNotOptimize(
            shell::apply_page_policy(std::move(*page), policy, ctx.assets->csp_hashes("/index.html"),
                                     shell::secure_random_u64));
    }
}
BENCHMARK(BM_ServeLoadingPage);

}  // namespace
