// Costs of layering a natal chart with flows: one layer's placement, the
// checked appends of all five layers on a work copy of the chart, and the
// whole flow-calendar rebuild with its calendar reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "engine/flow_chart_fixture.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/flow_calendar.hpp"
#include "ziwei_astrology/engine/flow_layers.hpp"

namespace morvek::ziwei {
namespace {

using test_support::InputValues;
using test_support::Source;

// About the standard catalog's size: natal stars, then flow stars over the
// inputs flow rules use.
constexpr std::size_t kNatalStars = 110;
// Flow stars are numbered after the natal ones, 110 through 149.
constexpr std::size_t kFlowStars = 40;

std::shared_ptr<const CompiledTables> catalog_sized_tables() {
    // Flow star k reads input shape k % 5, so each shape serves 8 of the 40 stars.
    const std::vector<std::vector<Source>> flow_inputs = {
        {Source::lunar_year_stem},
        {Source::lunar_year_branch},
        {Source::lunar_year_branch, Source::birth_gender},
        {Source::anchor_life, Source::lunar_year_branch},
        {Source::anchor_body},
    };
    std::vector<PlacementTable> flows;
    for (std::size_t k = 0; k < kFlowStars; ++k) {
        const auto star = static_cast<StarId>(kNatalStars + k);
        flows.push_back(test_support::rule_table(star, flow_inputs[k % flow_inputs.size()],
                                                 [k](const InputValues& values) {
                                                     // Folds the inputs into k with sum = sum * 5 +
                                                     // value, then takes mod 12. For k = 2 on {year
                                                     // branch 3, gender 1}: 2*5+3 = 13, 13*5+1 = 66, 66 %
                                                     // 12 = 6.
                                                     std::uint64_t sum = k;
                                                     for (std::uint64_t value : values) sum = sum * 5 + value;
                                                     return static_cast<std::uint8_t>(sum % 12);
                                                 }));
    }
    // The natal part comes from the generated catalog, and the flow tables are attached before
    // sealing; every benchmark here reads these sealed tables.
    return CompiledTables::seal(
        test_support::with_flow_stars(test_support::generated_catalog(kNatalStars), std::move(flows)));
}

void BM_ComputeFlowLayer(benchmark::State& state) {
    const auto tables = catalog_sized_tables();
    const NatalChart chart = test_support::shaped_chart({}, *tables);
    for (auto _ : state) {
        FlowLayer layer;
        benchmark::DoNotOptimize(compute_flow_layer(kYearFlow, 6, 0, chart, *tables, &layer));
        benchmark::DoNotOptimize(layer);
    }
}
BENCHMARK(BM_ComputeFlowLayer);

void BM_AppendFiveLayersToAWorkCopy(benchmark::State& state) {
    const auto tables = catalog_sized_tables();
    const NatalChart chart = test_support::shaped_chart({}, *tables);
    const FlowPosition positions[] = {{0, 4, 3, 10}, {1, 6, 0, 1}, {2, 7, 5, 8}, {3, 1, 2, 11}, {4, 8, 8, 5}};
    for (auto _ : state) {
        // A fresh work copy per iteration, so each pass appends five layers to the untouched natal
        // chart; making the copy is inside the timed region.
        ChartFlowState work{chart, {}};
        for (const FlowPosition& position : positions) {
            benchmark::DoNotOptimize(append_flow_layer(&work, position, *tables));
        }
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK(BM_AppendFiveLayersToAWorkCopy);

void BM_ApplyFlowCalendar(benchmark::State& state) {
    // Installs the calendar table before the bridge calls below use it.
    install_calendar_api(&calendar::calendar_api_table());
    const auto context = calendar::make_chinese_calendar_context(480);
    const auto tables = catalog_sized_tables();
    const CalendarDateTime birth_local{1990, 6, 15, 10, 30, 0.0};
    const CalendarDateTime flow_local{2020, 6, 1, 12, 0, 0.0};
    // Turns a UTC+8 civil time into UTC: civil to Julian, then back 480/1440 = 1/3 day. For
    // example, 2020-06-01 12:00 local becomes 04:00 UTC.
    const auto beijing = [](const CalendarDateTime& local) {
        SplitJulianDate utc;
        calendar_bridge_civil_to_julian(&local, &utc);
        return calendar_bridge_add_days_value(&utc, -480.0 / 1440.0);
    };
    ChartFacts natal;
    ChartFlowState chart_state;
    // Natal facts and chart are built once, outside timing; a nonzero status from either skips the
    // benchmark.
    if (compute_calendar_facts_local(context.get(), beijing(birth_local), birth_local, 0, BirthOptions{},
                                     &natal) != 0 ||
        build_natal_chart(natal, natal.anchors, natal.body_palace, ChartOptions{}, *tables,
                          &chart_state.chart) != 0) {
        state.SkipWithError("the natal chart could not be built");
        return;
    }
    const SplitJulianDate flow_instant = beijing(flow_local);
    // Each iteration reapplies the flow calendar to the same chart state with fresh facts, so the
    // timing covers the calendar reads and the layer rebuild together.
    for (auto _ : state) {
        FlowFacts facts;
        benchmark::DoNotOptimize(apply_flow_calendar_all(context.get(), natal, flow_instant, flow_local,
                                                         default_flow_options(), *tables, &chart_state,
                                                         &facts, nullptr));
    }
}
BENCHMARK(BM_ApplyFlowCalendar);

}  // namespace
}  // namespace morvek::ziwei
