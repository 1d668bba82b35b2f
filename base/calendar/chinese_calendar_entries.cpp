#include "calendar/chinese_calendar_entries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "calendar/angles.hpp"
#include "calendar/chinese_calendar_cache.hpp"
#include "calendar/chinese_calendar_lookup.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/sexagenary_pillars.hpp"
#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

// Civil days (Julian day numbers) from `first` to `last`.
struct DayRange {
    std::int64_t first;
    std::int64_t last;

    constexpr bool holds(std::int64_t day) const { return day >= first && day <= last; }
    constexpr DayRange widened_by(std::int64_t days) const { return {first - days, last + days}; }
};

// The calendar answers for instants whose UTC date lies in 1800-01-01..2200-12-31.
constexpr std::int32_t kFirstCoveredYear = 1800;
constexpr std::int32_t kLastCoveredYear = 2200;
constexpr DayRange kCoveredDays{julian_day_number(kFirstCoveredYear, 1, 1),
                                julian_day_number(kLastCoveredYear, 12, 31)};
// The local date of a covered instant, in any zone a context takes (less
// than a day from UTC) or in local mean or true solar time at any longitude,
// lies within a day of its UTC date, and the late rat hour counts the day
// after that.
constexpr DayRange kLocalDays = kCoveredDays.widened_by(2);
// Lunar years holding those dates: 1799 ends in early 1800, 2200 in early 2201.
constexpr std::int32_t kFirstLunarYear = kFirstCoveredYear - 1;
constexpr std::int32_t kLastLunarYear = kLastCoveredYear;
// A year either side, for what the charts and flows of covered instants look
// up around them: the lunar years before and after a flow date (probed 220
// days away) and, in true solar time, the jie that opened the solar month.
constexpr DayRange kReachDays{julian_day_number(kFirstCoveredYear - 1, 1, 1),
                              julian_day_number(kLastCoveredYear + 1, 12, 31)};
constexpr int kFirstSpanMonth = 11;  // months 11 and 12 of a lunar year open the next span

// The solar-time conversions iterate to well inside the 1e-12 days promised.
constexpr double kSolarTimeToleranceDays = 1e-14;
constexpr int kMaxSolarTimeIterations = 12;

bool is_usable(const ChineseCalendarContext* context) {
    return context != nullptr && context->magic == kContextMagic &&
           context->version == kContextVersion && context->cache != nullptr;
}

// A lunar month that holds a local date of the range is served whole: a chart
// counts its months from their first days.
bool holds_a_local_day(const LunarMonthEntry& month) {
    return month.start_day <= kLocalDays.last &&
           month.start_day + month.month_days > kLocalDays.first;
}

bool is_valid_date(const SolarDate& date) {
    return date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

bool is_valid_civil(const CalendarDateTime& civil) {
    SplitJulianDate instant;
    return civil_to_instant(civil, &instant);
}

// Entries are C functions: nothing may escape them.
template <class Body>
std::int32_t guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return MORVEK_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return MORVEK_ERROR_INTERNAL;
    }
}

// Runs body(normalised instant) under `guarded` for an instant whose UTC date
// lies in `days`; -1 for an instant that is not valid, -1002 for one outside.
template <class Body>
std::int32_t at_instant_in(const DayRange& days, const SplitJulianDate& instant,
                           Body body) noexcept {
    SplitJulianDate normalized;
    if (!normalize_instant(instant, &normalized)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    if (!days.holds(civil_day_number(normalized))) {
        return MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
    }
    return guarded([&]() -> std::int32_t { return body(normalized); });
}

LunarDate lunar_date_of(const LunarMonthEntry& month, std::int64_t civil_day) {
    LunarDate date;
    date.year = month.year;
    date.group_year = month.group_year;
    date.month = month.month;
    date.day = static_cast<std::uint8_t>(civil_day - month.start_day + 1);
    date.is_leap = month.is_leap;
    date.month_days = month.month_days;
    date.month_name = month.month_name;
    return date;
}

const LunarMonthEntry* find_month(const ChineseYearTables& span, std::int32_t lunar_year,
                                  std::uint8_t number, std::uint8_t is_leap) {
    for (std::size_t i = 0; i < span.month_count; ++i) {
        const LunarMonthEntry& month = span.months[i];
        if (month.year == lunar_year && month.month == number && month.is_leap == is_leap) {
            return &month;
        }
    }
    return nullptr;
}

void append_months_of_year(const ChineseYearTables& span, std::int32_t lunar_year,
                           LunarYearTable& table) {
    for (std::size_t i = 0; i < span.month_count; ++i) {
        const LunarMonthEntry& month = span.months[i];
        if (month.year == lunar_year) {
            table.months[table.month_count++] = month;
            table.lunations[table.lunation_count++] = {month.new_moon, month.start_day};
            if (month.is_leap != 0) {
                table.leap_month = month.month;
            }
        }
    }
}

void append_terms(const ChineseYearTables& span, std::size_t first, std::size_t last,
                  LunarYearTable& table) {
    for (std::size_t i = first; i <= last; ++i) {
        table.terms[table.term_count++] = span.terms[i];
    }
}

// The months of lunar year L lie in the span named L (months 1 on) and at the
// start of span L + 1 (months 11 and 12); the terms run from lichun L to lichun L + 1.
LunarYearTable build_lunar_year(const ChineseCalendarContext& context, std::int32_t lunar_year) {
    const ChineseYearTables& current = year_tables(context, lunar_year);
    const ChineseYearTables& next = year_tables(context, lunar_year + 1);
    LunarYearTable table;
    append_months_of_year(current, lunar_year, table);
    append_months_of_year(next, lunar_year, table);
    const LunarMonthEntry* next_new_year = find_month(next, lunar_year + 1, 1, 0);
    if (next_new_year == nullptr) {
        throw std::logic_error("a lunar year without a following new year");
    }
    table.lunations[table.lunation_count++] = {next_new_year->new_moon, next_new_year->start_day};
    append_terms(current, kSuiLichun, kSuiClosingSolstice - 1, table);
    append_terms(next, kSuiOpeningSolstice, kSuiLichun, table);
    return table;
}

// The table of a lunar year, built once from its two spans and then shared.
const LunarYearTable& lunar_year_of(const ChineseCalendarContext& context,
                                    std::int32_t lunar_year) {
    if (const LunarYearTable* table = context.cache->published_lunar_year(lunar_year)) {
        return *table;
    }
    return context.cache->publish_lunar_year(
        lunar_year, std::make_unique<const LunarYearTable>(build_lunar_year(context, lunar_year)));
}

using JieLookup = TermPosition (*)(const ChineseCalendarContext&, const SplitJulianDate&);

std::int32_t find_jie(JieLookup lookup, const ChineseCalendarContext* context,
                      const SplitJulianDate* instant, SolarTermInfo* info, SplitJulianDate* out) {
    if (!is_usable(context) || instant == nullptr || info == nullptr || out == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return at_instant_in(kCoveredDays, *instant, [&](const SplitJulianDate& normalized) {
        const SolarTermInfo jie = lookup(*context, normalized).term();
        *info = jie;
        *out = jie.instant;
        return MORVEK_OK;
    });
}

// The UT instant behind a local mean or true solar time at a longitude.
std::int32_t universal_time_of(const SplitJulianDate& local, double longitude_rad,
                               SplitJulianDate* ut) {
    if (!std::isfinite(longitude_rad) || !add_days(local, -longitude_rad / kTwoPi, ut)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return kReachDays.holds(civil_day_number(*ut)) ? MORVEK_OK
                                                   : MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
}

// Local true solar time of a local mean time, or the status that prevents it.
std::int32_t true_solar_time(EquationOfTimeReader& equation_of_time, const SplitJulianDate& mean,
                             double longitude_rad, SplitJulianDate* true_time) {
    SplitJulianDate ut;
    if (const std::int32_t status = universal_time_of(mean, longitude_rad, &ut);
        status != MORVEK_OK) {
        return status;
    }
    if (!add_days(mean, equation_of_time.at(ut), true_time)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return MORVEK_OK;
}

// Local mean time of a local true solar time: mean = true - E(mean). E changes
// by under 1e-3 of the time step, so the fixed-point iteration gains three
// digits a round; one that does not settle is reported, not returned. Its
// rounds read E from the UT instant behind the true solar time on to that
// behind the answer: both must lie in the reach.
std::int32_t mean_solar_time(const ChineseCalendarContext& context,
                             const SplitJulianDate& true_time, double longitude_rad,
                             SplitJulianDate* mean_time) {
    EquationOfTimeReader equation_of_time(context);
    SplitJulianDate mean = true_time;
    for (int round = 0; round < kMaxSolarTimeIterations; ++round) {
        SplitJulianDate estimate;
        if (const std::int32_t status =
                true_solar_time(equation_of_time, mean, longitude_rad, &estimate);
            status != MORVEK_OK) {
            return status;
        }
        const double residual_days = difference_days(estimate, true_time);
        SplitJulianDate corrected;
        if (!add_days(mean, -residual_days, &corrected)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        mean = corrected;
        if (std::fabs(residual_days) < kSolarTimeToleranceDays) {
            *mean_time = mean;
            return MORVEK_OK;
        }
    }
    return MORVEK_EPHEMERIS_ERROR_EVAL_FAILED;  // never seen: the rounds have ample margin
}

std::int32_t mean_to_true_solar_time(const ChineseCalendarContext& context,
                                     const SplitJulianDate& mean, double longitude_rad,
                                     SplitJulianDate* true_time) {
    EquationOfTimeReader equation_of_time(context);
    return true_solar_time(equation_of_time, mean, longitude_rad, true_time);
}

using SolarTimeConversion = std::int32_t (*)(const ChineseCalendarContext&, const SplitJulianDate&,
                                             double longitude_rad, SplitJulianDate*);

std::int32_t convert_solar_time(SolarTimeConversion convert, const ChineseCalendarContext* context,
                                const SplitJulianDate& instant, SplitJulianDate* out,
                                double longitude_rad) {
    SplitJulianDate normalized;
    if (!is_usable(context) || out == nullptr || !normalize_instant(instant, &normalized)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return guarded(
        [&]() -> std::int32_t { return convert(*context, normalized, longitude_rad, out); });
}

}  // namespace

void ChineseCalendarContextDeleter::operator()(ChineseCalendarContext* context) const noexcept {
    if (context != nullptr) {
        delete context->cache;
        delete context;
    }
}

ChineseCalendarContextHandle make_chinese_calendar_context(std::int32_t utc_offset_minutes) {
    ChineseCalendarContextHandle context(new ChineseCalendarContext);
    context->cache = new ChineseCalendarCache;
    context->utc_offset_minutes = utc_offset_minutes;
    return context;
}

std::int32_t with_context(const ChineseCalendarContext* context, CalendarCallback callback,
                          void* user_data, std::uint32_t* word) {
    if (!is_usable(context) || callback == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const std::uint64_t computed_before = context->cache->years_computed();
    const std::int32_t status = callback(context, user_data);
    if (word != nullptr) {
        const std::uint64_t computed = context->cache->years_computed() - computed_before;
        *word = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(computed, std::numeric_limits<std::uint32_t>::max()));
    }
    return status;
}

std::int32_t solar_to_lunar(const ChineseCalendarContext* context, const SolarDate* date,
                            LunarDate* out, void*) {
    if (!is_usable(context) || date == nullptr || out == nullptr || !is_valid_date(*date)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const std::int64_t civil_day = julian_day_number(date->year, date->month, date->day);
    if (!kLocalDays.holds(civil_day)) {
        return MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
    }
    return guarded([&]() -> std::int32_t {
        *out = lunar_date_of(month_holding_day(*context, civil_day).month(), civil_day);
        return MORVEK_OK;
    });
}

std::int32_t lunar_to_solar(const ChineseCalendarContext* context, const LunarDate* date,
                            SolarDate* out, void*) {
    if (!is_usable(context) || date == nullptr || out == nullptr || date->month < 1 ||
        date->month > 12 || date->day < 1 || date->day > 30 || date->is_leap > 1) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    if (date->year < kFirstLunarYear || date->year > kLastLunarYear) {
        return MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
    }
    return guarded([&]() -> std::int32_t {
        const std::int32_t span_year = date->month >= kFirstSpanMonth ? date->year + 1 : date->year;
        const LunarMonthEntry* month =
            find_month(year_tables(*context, span_year), date->year, date->month, date->is_leap);
        if (month == nullptr || date->day > month->month_days) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        if (!holds_a_local_day(*month)) {
            return MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
        }
        const std::int64_t civil_day = month->start_day + date->day - 1;
        const CivilDate civil = civil_date_of_julian_day_number(civil_day);
        *out = {static_cast<std::int32_t>(civil.year), static_cast<std::uint8_t>(civil.month),
                static_cast<std::uint8_t>(civil.day)};
        return MORVEK_OK;
    });
}

std::int32_t lunar_year_table(const ChineseCalendarContext* context, SplitJulianDate instant,
                              LunarYearTable* out, void*) {
    if (!is_usable(context) || out == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return at_instant_in(kReachDays, instant, [&](const SplitJulianDate& normalized) {
        const std::int64_t civil_day = civil_day_in_utc8(normalized);
        *out = lunar_year_of(*context, month_holding_day(*context, civil_day).month().year);
        return MORVEK_OK;
    });
}

std::int32_t previous_jie(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                          SolarTermInfo* info, SplitJulianDate* out, void*) {
    return find_jie(&jie_at_or_before, context, instant, info, out);
}

std::int32_t next_jie(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                      SolarTermInfo* info, SplitJulianDate* out, void*) {
    return find_jie(&jie_after, context, instant, info, out);
}

std::int32_t four_pillars(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                          const CalendarDateTime* local, std::int32_t rat_hour_mode,
                          FourPillars* out, void*) {
    if (!is_usable(context) || instant == nullptr || local == nullptr || out == nullptr ||
        rat_hour_mode < 0 || rat_hour_mode >= kRatHourModeCount || !is_valid_civil(*local)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return at_instant_in(kCoveredDays, *instant, [&](const SplitJulianDate& normalized) {
        const TermPosition jie = jie_at_or_before(*context, normalized);
        *out = four_pillars_at(jie.span->solar_year_of_term(jie.index), jie.term().term_index / 2,
                               *local, rat_hour_mode);
        return MORVEK_OK;
    });
}

std::int32_t mean_to_true_solar(const ChineseCalendarContext* context, SplitJulianDate instant,
                                SplitJulianDate* out, double longitude_rad, void*) {
    return convert_solar_time(&mean_to_true_solar_time, context, instant, out, longitude_rad);
}

std::int32_t true_to_mean_solar(const ChineseCalendarContext* context, SplitJulianDate instant,
                                SplitJulianDate* out, double longitude_rad, void*) {
    return convert_solar_time(&mean_solar_time, context, instant, out, longitude_rad);
}

}  // namespace morvek::calendar
