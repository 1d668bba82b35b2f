// Proleptic Gregorian civil time and split Julian-day instants: the plain time
// arithmetic behind the calendar table. No zone is involved here.
#pragma once

#include <cstdint>

#include "morvek/time_types.hpp"

namespace morvek::calendar {

// Instants are supported while their Julian day number stays within this bound
// (about 2.7 million years either side of the epoch), so civil years fit 32 bits
// and day arithmetic never overflows.
inline constexpr std::int64_t kMaxAbsJulianDay = 1'000'000'000;
inline constexpr double kSecondsPerDay = 86400.0;

// Julian day number (the day that begins at noon of the civil date) of a date.
std::int64_t julian_day_number(std::int64_t year, int month, int day);

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};
CivilDate civil_date_of_julian_day_number(std::int64_t julian_day_number);

int days_in_month(std::int64_t year, int month);

// The same instant with its fraction in [0, 1); false when the fraction is not
// finite or the instant lies outside the supported range.
bool normalize_instant(const SplitJulianDate& instant, SplitJulianDate* out);
bool is_valid_instant(const SplitJulianDate& instant);

// Civil day number of an instant: the Julian day number of its civil date,
// the day part of instant + 0.5 days.
std::int64_t civil_day_number(const SplitJulianDate& instant);

// A civil time with every field in range (month 1..12, day within the month,
// hour 0..23, minute 0..59, second in [0, 60)) converts; anything else fails.
bool civil_to_instant(const CalendarDateTime& civil, SplitJulianDate* out);
bool instant_to_civil(const SplitJulianDate& instant, CalendarDateTime* out);

// Carries out-of-range fields into the next larger unit (61 seconds become one
// minute and one second, month 13 January of the next year, day 0 the last day
// of the month before). Returns MORVEK_ERROR_INVALID_ARGUMENT for a second that
// is not finite or a result outside the supported range.
std::int32_t normalize_civil(const CalendarDateTime& civil, CalendarDateTime* out);

bool add_days(const SplitJulianDate& instant, double days, SplitJulianDate* out);
bool add_seconds(const SplitJulianDate& instant, double seconds, SplitJulianDate* out);

// a - b in days.
double difference_days(const SplitJulianDate& a, const SplitJulianDate& b);

// Comparisons of valid instants; false whenever either instant is invalid.
bool instants_equal(const SplitJulianDate& a, const SplitJulianDate& b);
bool instant_before(const SplitJulianDate& a, const SplitJulianDate& b);
bool instant_not_after(const SplitJulianDate& a, const SplitJulianDate& b);

}  // namespace morvek::calendar
