// The standard catalog through its data catalog handle, as a caller pays for it:
// opening the profile, reloading it, and building a context for the default
// school and for the other schools' readings.
#include <benchmark/benchmark.h>

#include <string>

#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "repository_path.hpp"

namespace {

using morvek::ziwei::OptionSelection;
using morvek::ziwei::ZiweiDataCatalog;

const std::string kStandardProfile =
    morvek::test_support::repository_path("data/standard/profile.toml").string();

// Every option2 reading the catalog holds.
OptionSelection other_schools() {
    OptionSelection selection;
    selection.placement = {{"huoxing", "option2"}, {"lingxing", "option2"}};
    selection.sihua = {{"wu", "option2"}, {"geng", "option2"}, {"ren", "option2"}};
    return selection;
}

void BM_OpenStandardCatalog(benchmark::State& state) {
    for (auto _ : state) {
        ZiweiDataCatalog catalog(kStandardProfile);
        benchmark::DoNotOptimize(catalog.generation());
    }
}

void BM_ReloadStandardCatalog(benchmark::State& state) {
    ZiweiDataCatalog catalog(kStandardProfile);
    for (auto _ : state) {
        catalog.reload();
        benchmark::DoNotOptimize(catalog.generation());
    }
}

void BM_StandardContext(benchmark::State& state, const OptionSelection& selection) {
    const ZiweiDataCatalog catalog(kStandardProfile);
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.create_context(selection));
    }
}

BENCHMARK(BM_OpenStandardCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadStandardCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardContext, default_school, OptionSelection{})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StandardContext, other_schools, other_schools())->Unit(benchmark::kMicrosecond);

}  // namespace
