// One winter-to-winter span of the Chinese calendar (a "sui"): its solar terms,
// its lunar months under the modern rules, reckoned in UTC+8, and the
// equation of time over it. Computed once per year and cached by the context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/equation_of_time_samples.hpp"
#include "morvek/calendar_api.hpp"

namespace morvek::chinese_calendar {

// Terms 255, 270, ..., 285 degrees: the daxue before the opening December
// solstice up to the xiaohan after the closing one, so that the jie on both
// sides of every instant of the span are at hand.
inline constexpr std::size_t kSuiTermCount = 27;
inline constexpr std::size_t kSuiOpeningSolstice = 1;
inline constexpr std::size_t kSuiLichun = 4;
inline constexpr std::size_t kSuiClosingSolstice = 25;
inline constexpr std::size_t kSuiMaxMonths = 13;

// The span that ends with the December solstice of `year`: from the month
// holding the solstice of year - 1 (month 11) up to the month holding the
// solstice of `year`, which opens the next span. The span owns the instants
// from its opening solstice up to its closing one and the civil days from its
// first month's start up to the next span's.
struct ChineseYearTables {
    std::int32_t year = 0;
    SolarTermInfo terms[kSuiTermCount];
    LunarMonthEntry months[kSuiMaxMonths];
    std::uint8_t month_count = 0;
    morvek::calendar::EquationOfTimeSamples equation_of_time;

    // The first civil day (UTC+8) of the next span.
    std::int64_t end_day() const {
        const LunarMonthEntry& last = months[month_count - 1];
        return last.start_day + last.month_days;
    }
    // The solar year (from one lichun to the next) that a term belongs to.
    std::int32_t solar_year_of_term(std::size_t index) const {
        return index < kSuiLichun ? year - 1 : year;
    }
};

}  // namespace morvek::chinese_calendar

namespace morvek::calendar {

// The civil day number of an instant in UTC+8, the zone of the month rules.
std::int64_t civil_day_in_utc8(const SplitJulianDate& instant);

// The span ending at the December solstice of a year (about 1700..2300).
// Throws std::logic_error should the astronomy break the month rules' invariants.
chinese_calendar::ChineseYearTables compute_chinese_year_tables(std::int32_t year);

}  // namespace morvek::calendar
