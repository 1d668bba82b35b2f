// Proleptic Gregorian civil time and split Julian-day instants: the plain time
// arithmetic behind the calendar table. No zone is involved here.
#pragma once

#include <cmath>
#include <cstdint>

#include "morvek/time_types.hpp"

namespace morvek::calendar {

// Instants are supported while their Julian day number stays within this bound
// (about 2.7 million years either side of the epoch), so civil years fit 32 bits
// and day arithmetic never overflows.
inline constexpr std::int64_t kMaxAbsJulianDay = 1'000'000'000;
inline constexpr double kSecondsPerDay = 86400.0;

namespace detail {

constexpr std::int64_t kUnixEpochJulianDay = 2440588;

constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date, by 400-year eras.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

constexpr bool fits_range(std::int64_t julian_day) {
    return julian_day >= -kMaxAbsJulianDay && julian_day <= kMaxAbsJulianDay;
}

bool normalize_instant_slowly(std::int64_t day, double fraction, SplitJulianDate* out);
bool add_days_split(std::int64_t start_day, double start_fraction, double days,
                    SplitJulianDate* out);

}  // namespace detail

// Julian day number (the day that begins at noon of the civil date) of a date.
// Constant-evaluated where the date is, so range bounds cost nothing.
constexpr std::int64_t julian_day_number(std::int64_t year, int month, int day) {
    return detail::days_from_civil(year, month, day) + detail::kUnixEpochJulianDay;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};
CivilDate civil_date_of_julian_day_number(std::int64_t julian_day_number);

int days_in_month(std::int64_t year, int month);

// The same instant with its fraction in [0, 1); false when the fraction is not
// finite or the instant lies outside the supported range. Inline for the
// common case of an instant normalised already, which it keeps as it is; a
// zero fraction comes out +0.0, as the full path gives for -0.0.
// Fields are copied one by one: a whole-record copy reads back as one wide
// load what was just stored as two narrow ones, which stalls the hot loops.
inline bool normalize_instant(const SplitJulianDate& instant, SplitJulianDate* out) {
    const std::int64_t day = instant.day;
    const double fraction = instant.fraction;
    if (detail::fits_range(day) && fraction >= 0.0 && fraction < 1.0) {
        out->day = day;
        out->fraction = fraction == 0.0 ? 0.0 : fraction;
        return true;
    }
    return detail::normalize_instant_slowly(day, fraction, out);
}

inline bool is_valid_instant(const SplitJulianDate& instant) {
    SplitJulianDate normalized;
    return normalize_instant(instant, &normalized);
}

// Civil day number of an instant: the Julian day number of its civil date,
// the day part of instant + 0.5 days.
inline std::int64_t civil_day_number(const SplitJulianDate& instant) {
    return instant.day + (instant.fraction >= 0.5 ? 1 : 0);
}

// A civil time with every field in range (month 1..12, day within the month,
// hour 0..23, minute 0..59, second in [0, 60)) converts; anything else fails.
bool civil_to_instant(const CalendarDateTime& civil, SplitJulianDate* out);
bool instant_to_civil(const SplitJulianDate& instant, CalendarDateTime* out);

// Carries out-of-range fields into the next larger unit (61 seconds become one
// minute and one second, month 13 January of the next year, day 0 the last day
// of the month before). Returns MORVEK_ERROR_INVALID_ARGUMENT for a second that
// is not finite or a result outside the supported range.
std::int32_t normalize_civil(const CalendarDateTime& civil, CalendarDateTime* out);

// Inline for steps under a day, the common case, which have no whole days to
// split off: trunc would give a zero, whose sign cannot change the sum with
// a normalised fraction.
inline bool add_days(const SplitJulianDate& instant, double days, SplitJulianDate* out) {
    SplitJulianDate start;
    if (!normalize_instant(instant, &start)) {
        return false;
    }
    if (std::fabs(days) < 1.0) {
        return normalize_instant({start.day, start.fraction + days}, out);
    }
    return detail::add_days_split(start.day, start.fraction, days, out);
}

bool add_seconds(const SplitJulianDate& instant, double seconds, SplitJulianDate* out);

// a - b in days; in doubles, so that even unchecked instants cannot overflow.
inline double difference_days(const SplitJulianDate& a, const SplitJulianDate& b) {
    return (static_cast<double>(a.day) - static_cast<double>(b.day)) + (a.fraction - b.fraction);
}

// Comparisons of valid instants; false whenever either instant is invalid.
bool instants_equal(const SplitJulianDate& a, const SplitJulianDate& b);
bool instant_before(const SplitJulianDate& a, const SplitJulianDate& b);
bool instant_not_after(const SplitJulianDate& a, const SplitJulianDate& b);

}  // namespace morvek::calendar
