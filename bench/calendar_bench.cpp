// The Chinese-calendar entries warm (every year cached) and cold (a fresh
// context, so the call computes its year), the plain time entries that the
// chart path calls around them, and the cost of one year's tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "calendar/chinese_year_tables.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/calendar_api.hpp"
#include "morvek/status.hpp"

namespace {

using namespace morvek;
using namespace morvek::chinese_calendar;

// Longitude in radians handed to both solar-time conversions; they are the only two entries here
// that take one.
constexpr double kLongitudeRad = 2.03;  // 116.4 degrees east

// Every timed call goes through this one table of entry points.
const CalendarApi& api() { return calendar::calendar_api_table(); }

// Instants spread over 1990..2010, a few hours apart from one day to the next.
const std::vector<SplitJulianDate>& sample_instants() {
    // Built once on first use and shared by every benchmark: i steps by 7 from 0 to 7294, giving
    // 1043 instants a week apart, each with fraction (i % 24) / 24, so i = 700 gets fraction 4/24.
    static const std::vector<SplitJulianDate> instants = [] {
        std::vector<SplitJulianDate> result;
        const std::int64_t first_day = calendar::julian_day_number(1990, 1, 1);
        for (std::int64_t i = 0; i < 7300; i += 7) {
            result.push_back({first_day + i, static_cast<double>(i % 24) / 24.0});
        }
        return result;
    }();
    return instants;
}

// One instant with its civil, solar and lunar forms prepared ahead, so each entry call reads the
// input it needs without converting inside the timed loop.
struct Sample {
    SplitJulianDate instant;
    CalendarDateTime local;
    SolarDate solar;
    LunarDate lunar;
};

// Derives the civil form and takes its date as the solar date, with month and day narrowed to one
// byte. It then fills the lunar date through the given context, so that year is put to use in the
// context before any timing.
Sample sample_at(const ChineseCalendarContext* context, const SplitJulianDate& instant) {
    Sample sample{instant, {}, {}, {}};
    calendar::instant_to_civil(instant, &sample.local);
    sample.solar = {sample.local.year, static_cast<std::uint8_t>(sample.local.month),
                    static_cast<std::uint8_t>(sample.local.day)};
    api().solar_to_lunar(context, &sample.solar, &sample.lunar, nullptr);
    return sample;
}

using EntryCall = std::int32_t (*)(const ChineseCalendarContext*, const Sample&);

// Each adapter has the EntryCall shape so one runner can time any entry; outputs go to locals that
// are dropped, and the returned status is what DoNotOptimize keeps.
std::int32_t call_solar_to_lunar(const ChineseCalendarContext* context, const Sample& sample) {
    LunarDate out;
    return api().solar_to_lunar(context, &sample.solar, &out, nullptr);
}

std::int32_t call_lunar_to_solar(const ChineseCalendarContext* context, const Sample& sample) {
    SolarDate out;
    return api().lunar_to_solar(context, &sample.lunar, &out, nullptr);
}

std::int32_t call_lunar_year_table(const ChineseCalendarContext* context, const Sample& sample) {
    LunarYearTable out;
    return api().lunar_year_table(context, sample.instant, &out, nullptr);
}

std::int32_t call_previous_jie(const ChineseCalendarContext* context, const Sample& sample) {
    SolarTermInfo info;
    SplitJulianDate out;
    return api().previous_jie(context, &sample.instant, &info, &out, nullptr);
}

std::int32_t call_next_jie(const ChineseCalendarContext* context, const Sample& sample) {
    SolarTermInfo info;
    SplitJulianDate out;
    return api().next_jie(context, &sample.instant, &info, &out, nullptr);
}

std::int32_t call_four_pillars(const ChineseCalendarContext* context, const Sample& sample) {
    FourPillars out;
    // The 0 goes in the rat-hour-mode position of four_pillars.
    return api().four_pillars(context, &sample.instant, &sample.local, 0, &out, nullptr);
}

std::int32_t call_mean_to_true_solar(const ChineseCalendarContext* context, const Sample& sample) {
    SplitJulianDate out;
    return api().mean_to_true_solar(context, sample.instant, &out, kLongitudeRad, nullptr);
}

std::int32_t call_true_to_mean_solar(const ChineseCalendarContext* context, const Sample& sample) {
    SplitJulianDate out;
    return api().true_to_mean_solar(context, sample.instant, &out, kLongitudeRad, nullptr);
}

// Uses one context for all samples and calls the entry once per sample before timing, so every
// year the samples touch is already computed; the timed loop then walks the samples in turn.
void run_warm(benchmark::State& state, EntryCall call) {
    const auto context = calendar::make_chinese_calendar_context(480);
    std::vector<Sample> samples;
    for (const SplitJulianDate& instant : sample_instants()) {
        samples.push_back(sample_at(context.get(), instant));
        call(context.get(), samples.back());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(context.get(), samples[next]));
        // Wraps without a modulo: with 1043 samples, next runs 0..1042 and then back to 0.
        next = next + 1 == samples.size() ? 0 : next + 1;
    }
}

// Only the entry call is timed: each context is created and destroyed with the timer paused.
void run_cold(benchmark::State& state, EntryCall call) {
    // The sample itself comes from a context of its own, so that the timed
    // call is the first use of its year.
    const auto sampling_context = calendar::make_chinese_calendar_context(480);
    // Sample 100 is the instant at i = 700, 700 days after the first, with fraction 4/24.
    const Sample sample = sample_at(sampling_context.get(), sample_instants()[100]);
    for (auto _ : state) {
        state.PauseTiming();
        auto context = calendar::make_chinese_calendar_context(480);
        state.ResumeTiming();
        benchmark::DoNotOptimize(call(context.get(), sample));
        state.PauseTiming();
        // Destroyed while paused, so freeing the year it computed is not counted against the call.
        context.reset();
        state.ResumeTiming();
    }
}

using TimeCall = bool (*)(const Sample&);

bool call_civil_to_julian(const Sample& sample) {
    SplitJulianDate out;
    return api().civil_to_julian(&sample.local, &out);
}

bool call_julian_to_civil(const Sample& sample) {
    CalendarDateTime out;
    return api().julian_to_civil(&sample.instant, &out);
}

bool call_normalize_civil(const Sample& sample) {
    CalendarDateTime out;
    return api().normalize_civil(&sample.local, &out) == MORVEK_OK;
}

bool call_add_days_value(const Sample& sample) {
    // add_days_value returns its result by value; testing the day against 0 only turns it into the
    // bool a TimeCall returns.
    return api().add_days_value(&sample.instant, 0.5).day != 0;
}

bool call_add_seconds(const Sample& sample) {
    SplitJulianDate out;
    return api().add_seconds(&sample.instant, &out, 3600.0);
}

// Compares each sample against the earliest sample instant.
bool call_not_after(const Sample& sample) {
    return api().not_after(&sample.instant, &sample_instants().front());
}

// Builds samples as run_warm does, but the timed calls take no context, so only the civil and
// Julian-day arithmetic is measured.
void run_time(benchmark::State& state, TimeCall call) {
    const auto context = calendar::make_chinese_calendar_context(480);
    std::vector<Sample> samples;
    for (const SplitJulianDate& instant : sample_instants()) {
        samples.push_back(sample_at(context.get(), instant));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(samples[next]));
        next = next + 1 == samples.size() ? 0 : next + 1;
    }
}

// Registers one entry under two names, BM_Warm/<name> and BM_Cold/<name>; the cold run reports
// milliseconds because its call also computes a year.
void register_entry(const char* name, EntryCall call) {
    benchmark::RegisterBenchmark((std::string("BM_Warm/") + name).c_str(), run_warm, call);
    benchmark::RegisterBenchmark((std::string("BM_Cold/") + name).c_str(), run_cold, call)
        ->Unit(benchmark::kMillisecond);
}

// Runs at static initialization, so every entry is registered before the benchmark runner lists
// them; the bool exists only to run the lambda.
[[maybe_unused]] const bool registered = [] {
    register_entry("solar_to_lunar", &call_solar_to_lunar);
    register_entry("lunar_to_solar", &call_lunar_to_solar);
    register_entry("lunar_year_table", &call_lunar_year_table);
    register_entry("previous_jie", &call_previous_jie);
    register_entry("next_jie", &call_next_jie);
    register_entry("four_pillars", &call_four_pillars);
    register_entry("mean_to_true_solar", &call_mean_to_true_solar);
    register_entry("true_to_mean_solar", &call_true_to_mean_solar);
    benchmark::RegisterBenchmark("BM_Time/civil_to_julian", run_time, &call_civil_to_julian);
    benchmark::RegisterBenchmark("BM_Time/julian_to_civil", run_time, &call_julian_to_civil);
    benchmark::RegisterBenchmark("BM_Time/normalize_civil", run_time, &call_normalize_civil);
    benchmark::RegisterBenchmark("BM_Time/add_days_value", run_time, &call_add_days_value);
    benchmark::RegisterBenchmark("BM_Time/add_seconds", run_time, &call_add_seconds);
    benchmark::RegisterBenchmark("BM_Time/not_after", run_time, &call_not_after);
    return true;
}();

// Cycles through years 1800 to 2200, 401 in all, then starts over at 1800; no context is involved.
void BM_OneYearsTables(benchmark::State& state) {
    std::int32_t year = 1800;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar::compute_chinese_year_tables(year));
        year = year == 2200 ? 1800 : year + 1;
    }
}
BENCHMARK(BM_OneYearsTables)->Unit(benchmark::kMillisecond);

}  // namespace
