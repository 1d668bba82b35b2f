// A natal chart's cost: the calendar facts of a birth, the chart built from
// facts on a catalog of about the standard catalog's size (fresh, and over the
// storage of the chart before it, as the reverse search builds one per
// candidate), and facts and chart together from a birth instant.
#include <benchmark/benchmark.h>

#include <memory>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "catalog/rule_fixtures.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace {

using namespace morvek;
using namespace morvek::ziwei;

constexpr std::size_t kCatalogStars = 120;
// Births an hour apart over about three years: the calendar's year tables are
// computed in the first pass and looked up after that.
constexpr std::int64_t kHours = 3 * 365 * 24;

std::shared_ptr<const CompiledTables> sealed_catalog() {
    static const auto tables = CompiledTables::seal(test_support::generated_catalog(kCatalogStars));
    return tables;
}

// Runs `compute(context, instant, local)` once per iteration, for births an
// hour apart.
template <class Compute>
void over_births(benchmark::State& state, Compute compute) {
    install_calendar_api(&calendar::calendar_api_table());
    const auto context = calendar::make_chinese_calendar_context(480);
    const SplitJulianDate start{2459581, 0.25};  // 2022-01-01 18:00 UTC
    std::int64_t n = 0;
    for (auto _ : state) {
        const SplitJulianDate instant =
            calendar_bridge_add_days_value(&start, static_cast<double>(n++ % kHours) / 24.0);
        const SplitJulianDate shifted = calendar_bridge_add_days_value(&instant, 1.0 / 3.0);
        CalendarDateTime local;
        calendar_bridge_julian_to_civil(&shifted, &local);
        if (compute(context.get(), instant, local) != 0) state.SkipWithError("computation failed");
    }
}

void BM_ComputeCalendarFacts(benchmark::State& state) {
    ChartFacts facts;
    over_births(state, [&](const ChineseCalendarContext* context, const SplitJulianDate& instant,
                           const CalendarDateTime& local) {
        const std::int32_t status = compute_calendar_facts_local(context, instant, local, 0, {}, &facts);
        benchmark::DoNotOptimize(facts);
        return status;
    });
}
BENCHMARK(BM_ComputeCalendarFacts);

void BM_BuildNatalChart(benchmark::State& state) {
    const auto tables = sealed_catalog();
    const test_support::ChartInputs inputs = test_support::make_chart_inputs();
    NatalChart chart;
    for (auto _ : state) {
        const std::int32_t status = build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch,
                                                      default_chart_options(), *tables, &chart);
        if (status != 0) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_BuildNatalChart);

// The same chart built over the storage of the last, as the reverse search
// builds one per candidate.
void BM_RebuildNatalChartInPlace(benchmark::State& state) {
    const auto tables = sealed_catalog();
    const test_support::ChartInputs inputs = test_support::make_chart_inputs();
    NatalChartBuilder builder;
    NatalChart chart;
    for (auto _ : state) {
        const std::int32_t status = builder.build(inputs.facts, inputs.anchors, inputs.body_branch,
                                                  default_chart_options(), *tables, &chart);
        if (status != 0) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_RebuildNatalChartInPlace);

void BM_NatalChartFromInstant(benchmark::State& state) {
    const auto tables = sealed_catalog();
    NatalChart chart;
    over_births(state, [&](const ChineseCalendarContext* context, const SplitJulianDate& instant,
                           const CalendarDateTime& local) {
        const std::int32_t status =
            compute_natal_chart(context, instant, local, nullptr, 0, {}, *tables, &chart);
        benchmark::DoNotOptimize(chart);
        return status;
    });
}
BENCHMARK(BM_NatalChartFromInstant);

}  // namespace
