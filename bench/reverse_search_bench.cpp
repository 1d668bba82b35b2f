// The reverse search through the standard catalog: over a year of candidates
// with the calendar warm, where the time per candidate is one facts
// computation and the look-up of the target stars, plus a whole natal chart
// for a candidate that may match (ziwei in chen: about one in nine); and over
// a century, as a caller's one search over a lifetime's range costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "morvek/calendar_api.hpp"
#include "morvek/status.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/reverse_search.hpp"
#include "repository_path.hpp"

namespace morvek::ziwei {
namespace {

constexpr double kBeijingLongitudeRad = 2.03;  // 116.4 degrees east

const ZiweiContext& standard_context() {
    static const ZiweiContext context =
        ZiweiDataCatalog(test_support::repository_path("data/standard/profile.toml").string())
            .create_context();
    return context;
}

// The years first_year..last_year in UTC+8, ziwei in chen.
ReverseRequest years_request(std::int32_t first_year, std::int32_t last_year,
                             std::int32_t rat_hour_mode) {
    ReverseRequest request;
    init_reverse_request(&request);
    const CalendarDateTime first{first_year, 1, 1, 0, 0, 0.0};
    const CalendarDateTime last{last_year, 12, 31, 23, 59, 0.0};
    calendar_bridge_civil_to_julian(&first, &request.start);
    calendar_bridge_civil_to_julian(&last, &request.end);
    request.start = calendar_bridge_add_days_value(&request.start, -8.0 / 24.0);
    request.end = calendar_bridge_add_days_value(&request.end, -8.0 / 24.0);
    request.local_start = first;
    request.birth_options.rat_hour_mode = rat_hour_mode;
    request.targets[8] = 4;
    return request;
}

// The candidates a search evaluates: four_pillars runs once for each.
std::int64_t pillar_calls = 0;
std::int32_t counted_four_pillars(const ChineseCalendarContext* context,
                                  const SplitJulianDate* instant, const CalendarDateTime* local,
                                  std::int32_t rat_hour_mode, FourPillars* out, void* aux) {
    ++pillar_calls;
    return calendar::calendar_api_table().four_pillars(context, instant, local, rat_hour_mode, out,
                                                       aux);
}

std::int64_t candidate_count(const ChineseCalendarContext* context, const ReverseRequest& request,
                             const ChartClock* clock) {
    CalendarApi counting = calendar::calendar_api_table();
    counting.four_pillars = &counted_four_pillars;
    install_calendar_api(&counting);
    pillar_calls = 0;
    std::vector<ReverseMatch> matches;
    const ZiweiContext& ziwei = standard_context();
    reverse_search(context, request, clock, ziwei.tables(), ziwei.registry(), &matches, nullptr);
    install_calendar_api(&calendar::calendar_api_table());
    return pillar_calls;
}

// Arguments: rat_hour_mode, clock mode (-1 none).
void BM_ReverseSearchYear(benchmark::State& state) {
    install_calendar_api(&calendar::calendar_api_table());
    const auto context = calendar::make_chinese_calendar_context(480);
    const ReverseRequest request = years_request(2024, 2024, static_cast<std::int32_t>(state.range(0)));
    const ChartClock clock{static_cast<std::int32_t>(state.range(1)), kBeijingLongitudeRad};
    const ChartClock* used_clock = state.range(1) < 0 ? nullptr : &clock;
    const ZiweiContext& ziwei = standard_context();

    // Also warms the calendar's year tables.
    const std::int64_t candidates = candidate_count(context.get(), request, used_clock);
    std::vector<ReverseMatch> matches;
    for (auto _ : state) {
        const std::int32_t status =
            reverse_search(context.get(), request, used_clock, ziwei.tables(), ziwei.registry(),
                           &matches, nullptr);
        if (status != MORVEK_OK) {
            state.SkipWithError(
                ("reverse search failed with status " + std::to_string(status)).c_str());
            break;
        }
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["matches"] = static_cast<double>(matches.size());
    state.counters["per_candidate"] = benchmark::Counter(
        static_cast<double>(candidates),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReverseSearchYear)
    ->ArgNames({"rat_hour_mode", "clock"})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({0, kZoneTime})
    ->Args({0, kTrueSolarTime})
    ->Unit(benchmark::kMillisecond);

// 1924..2023, each search on a fresh calendar context: the time includes the
// year tables the calendar computes on first use, as a caller's first search
// over the range pays them. Argument: clock mode (-1 none).
void BM_ReverseSearchCentury(benchmark::State& state) {
    install_calendar_api(&calendar::calendar_api_table());
    const ReverseRequest request = years_request(1924, 2023, 0);
    const ChartClock clock{static_cast<std::int32_t>(state.range(0)), kBeijingLongitudeRad};
    const ChartClock* used_clock = state.range(0) < 0 ? nullptr : &clock;
    const ZiweiContext& ziwei = standard_context();
    std::vector<ReverseMatch> matches;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = calendar::make_chinese_calendar_context(480);
        state.ResumeTiming();
        const std::int32_t status = reverse_search(context.get(), request, used_clock, ziwei.tables(),
                                                   ziwei.registry(), &matches, nullptr);
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
        if (status != MORVEK_OK) {
            state.SkipWithError(
                ("reverse search failed with status " + std::to_string(status)).c_str());
            break;
        }
    }
    state.counters["matches"] = static_cast<double>(matches.size());
}
BENCHMARK(BM_ReverseSearchCentury)
    ->ArgName("clock")
    ->Arg(-1)
    ->Arg(kTrueSolarTime)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvek::ziwei
