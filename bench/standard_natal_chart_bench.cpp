// A natal chart built on the standard catalog's own tables, from the facts of
// one birth: the engine's part of every chart a caller creates.
#include <benchmark/benchmark.h>

#include <string>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"
#include "repository_path.hpp"

namespace morvek::ziwei {
namespace {

// 1983-10-30 01:30 in UTC+8.
bool birth_facts(ChartFacts* facts) {
    // The calendar table is installed before the calendar context is made and before any bridge
    // call below.
    install_calendar_api(&calendar::calendar_api_table());
    // 480 minutes east of UTC, the UTC+8 zone of the birth.
    const auto context = calendar::make_chinese_calendar_context(480);
    const CalendarDateTime local{1983, 10, 30, 1, 30, 0.0};
    SplitJulianDate instant;
    calendar_bridge_civil_to_julian(&local, &instant);
    // Subtracting 8/24 of a day turns the local time into a UT instant: 01:30 on 30 October in
    // UTC+8 becomes 17:30 UT on 29 October.
    instant = calendar_bridge_add_days_value(&instant, -8.0 / 24.0);
    return compute_calendar_facts_local(context.get(), instant, local, 0, BirthOptions{}, facts) == 0;
}

// The catalog is opened, and its context built, once before timing, so the loop measures only
// build_natal_chart; the same chart record is written on every iteration.
void BM_BuildStandardNatalChart(benchmark::State& state) {
    const ZiweiContext ziwei =
        ZiweiDataCatalog(test_support::repository_path("data/standard/profile.toml").string())
            .create_context();
    ChartFacts facts;
    if (!birth_facts(&facts)) {
        state.SkipWithError("the birth's facts could not be computed");
        return;
    }
    NatalChart chart;
    for (auto _ : state) {
        const std::int32_t status = build_natal_chart(facts, facts.anchors, facts.body_palace,
                                                      default_chart_options(), ziwei.tables(), &chart);
        if (status != 0) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_BuildStandardNatalChart);

}  // namespace
}  // namespace morvek::ziwei
