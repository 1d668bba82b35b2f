// Loading a catalog profile with its rule files, and compiling a selection
// into the tables of a context: once per catalog object and once per context.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "repository_path.hpp"

namespace {

using morvek::ziwei::CompiledTables;
using morvek::ziwei::OptionSelection;
using morvek::ziwei::detail::load_catalog_snapshot;

// Both paths are resolved from the repository root at static initialization; a missing file is
// reported later by require_profile, not here.
const std::string kMinimalProfile =
    morvek::test_support::repository_path("tests/data/catalogs/minimal/profile.toml").string();
const std::string kStandardProfile =
    morvek::test_support::repository_path("data/standard/profile.toml").string();

// Marks the benchmark skipped, with the path in its message, when the profile is missing; the
// caller then returns before any timed iteration.
bool require_profile(benchmark::State& state, const std::string& profile) {
    if (std::filesystem::exists(profile)) return true;
    state.SkipWithError(("no catalog at " + profile).c_str());
    return false;
}

void BM_LoadCatalogSnapshot(benchmark::State& state, const std::string& profile) {
    if (!require_profile(state, profile)) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_catalog_snapshot(profile));
    }
}

void BM_CompileSelection(benchmark::State& state, const std::string& profile) {
    if (!require_profile(state, profile)) return;
    // The snapshot is loaded once, outside timing. Each iteration compiles the same selection into
    // fresh tables, with longevity taken from the catalog's defaults.
    const auto snapshot = load_catalog_snapshot(profile);
    OptionSelection selection;
    selection.longevity = snapshot->defaults.longevity;
    for (auto _ : state) {
        std::shared_ptr<const CompiledTables> tables;
        OptionSelection resolved;
        morvek::ziwei::compile_selection(snapshot, selection, tables, resolved);
        benchmark::DoNotOptimize(tables);
    }
}

// Each profile is run at both stages: loading alone, and compiling from an already loaded
// snapshot.
BENCHMARK_CAPTURE(BM_LoadCatalogSnapshot, minimal, kMinimalProfile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadCatalogSnapshot, standard, kStandardProfile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompileSelection, minimal, kMinimalProfile)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompileSelection, standard, kStandardProfile)->Unit(benchmark::kMicrosecond);

}  // namespace
