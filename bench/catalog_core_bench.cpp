// Hot paths of chart building that the catalog core provides: placement
// lookups, anchor placement and the compiled-table checks run per chart.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "catalog/rule_fixtures.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/chart_anchors.hpp"

namespace morvek::ziwei {
namespace {

using Source = RuleInputSource;
using test_support::ChartInputs;
using test_support::make_chart_inputs;

// A table whose positions vary, so no lookup can be folded away.
PlacementTable table_over(StarId star, std::vector<Source> inputs) {
    // Overwrites the fixture's positions with i * 7 % 12 (0, 7, 2, 9, 4, ...). Because 7 and 12
    // share no factor, each run of 12 entries holds every branch 0..11 once.
    PlacementTable table = test_support::table_over(star, std::move(inputs));
    for (std::size_t i = 0; i < table.positions.size(); ++i)
        table.positions[i] = std::uint8_t(i * 7 % 12);
    return table;
}

// The shapes a standard catalog's rules take, repeated to a chart's worth of stars.
const std::vector<std::vector<Source>> kRuleShapes = {
    {Source::anchor_ziwei},
    {Source::anchor_tianfu},
    {Source::lunar_year_stem},
    {Source::lunar_hour_branch},
    {Source::lunar_month_index},
    {Source::lunar_year_branch, Source::birth_gender},
    {Source::anchor_bureau, Source::lunar_day_index, Source::lunar_hour_branch},
    {Source::lunar_year_stem, Source::lunar_year_branch, Source::birth_gender},
};

// Stars below natal are natal and take the rule shapes in turn (star 9 gets shape 1,
// anchor_tianfu); the rest are flow stars keyed on the lunar year stem. For (114, 10) that is 124
// stars, 114 natal tables and 10 flow tables.
CompiledTables chart_sized_tables(std::uint64_t natal, std::uint64_t flow) {
    CompiledTables t;
    t.version = CompiledTables::kCompiledVersion;
    t.star_count = natal + flow;
    t.natal_star_count = natal;
    t.natal_flags.assign(t.star_count, 0);
    for (std::uint64_t star = 0; star < t.star_count; ++star) {
        const bool is_natal = star < natal;
        t.natal_flags[star] = is_natal ? 1 : 0;
        if (is_natal) {
            t.natal_tables.push_back(
                table_over(StarId(star), kRuleShapes[star % kRuleShapes.size()]));
        } else {
            t.flow_tables.push_back(table_over(StarId(star), {Source::lunar_year_stem}));
        }
    }
    t.brightness_rows.assign(t.star_count, BrightnessRow{});
    t.sihua_rows.fill(SihuaEntry{0, 1, 2, 3});
    // Set after every other field is filled, with the same argument the fingerprint benchmark
    // passes.
    t.fingerprint = t.compute_fingerprint(0x1234);
    return t;
}

// Times one lookup; the output branch is also handed to DoNotOptimize, so the write through the
// pointer is kept.
void BM_PlacementLookup(benchmark::State& state, std::vector<Source> inputs) {
    const ChartInputs chart = make_chart_inputs();
    const PlacementTable table = table_over(0, std::move(inputs));
    std::uint8_t branch = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            table.lookup(chart.facts, chart.anchors, chart.body_branch, &branch));
        benchmark::DoNotOptimize(branch);
    }
}
// Tables of one input and of three inputs, to compare lookup cost by input count.
BENCHMARK_CAPTURE(BM_PlacementLookup, one_input, std::vector<Source>{Source::anchor_ziwei});
BENCHMARK_CAPTURE(BM_PlacementLookup, three_inputs,
                  std::vector<Source>{Source::anchor_bureau, Source::lunar_day_index,
                                      Source::lunar_hour_branch});

// Every natal table of a 114-star chart, as the natal builder walks them.
void BM_PlacementLookupChart(benchmark::State& state) {
    // Only the 114 natal tables are walked, one lookup each per iteration; placed counts the
    // lookups that returned true, so the loop's result is used.
    const ChartInputs chart = make_chart_inputs();
    const CompiledTables tables = chart_sized_tables(114, 10);
    for (auto _ : state) {
        unsigned placed = 0;
        for (const PlacementTable& table : tables.natal_tables) {
            std::uint8_t branch = 0;
            placed += table.lookup(chart.facts, chart.anchors, chart.body_branch, &branch) ? 1 : 0;
        }
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PlacementLookupChart);

void BM_PlaceAnchors(benchmark::State& state) {
    AnchorPlacement placement;
    int day = 0;
    for (auto _ : state) {
        // Cycles the day through 1..30: day % 30 + 1 maps 0 to 1 and 30 back to 1, while the other
        // arguments stay fixed.
        day = day % 30 + 1;
        benchmark::DoNotOptimize(place_anchors(5, day, 7, 3, 0, &placement));
        benchmark::DoNotOptimize(placement);
    }
}
BENCHMARK(BM_PlaceAnchors);

void BM_CompiledTablesFingerprint(benchmark::State& state) {
    const CompiledTables tables = chart_sized_tables(114, 10);
    for (auto _ : state) benchmark::DoNotOptimize(tables.compute_fingerprint(0x1234));
}
BENCHMARK(BM_CompiledTablesFingerprint);

// What every chart build pays to check its context's tables.
void BM_ValidateInFull(benchmark::State& state) {
    const CompiledTables tables = chart_sized_tables(114, 10);
    // Validates an unsealed copy against its own star count; BM_ValidateSealed runs the same call
    // on the result of seal, so the pair shows what sealing changes.
    for (auto _ : state) benchmark::DoNotOptimize(tables.validate(tables.star_count));
}
BENCHMARK(BM_ValidateInFull);

void BM_ValidateSealed(benchmark::State& state) {
    const std::shared_ptr<const CompiledTables> tables =
        CompiledTables::seal(chart_sized_tables(114, 10));
    for (auto _ : state) benchmark::DoNotOptimize(tables->validate(tables->star_count));
}
BENCHMARK(BM_ValidateSealed);

}  // namespace
}  // namespace morvek::ziwei
