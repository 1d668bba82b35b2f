/*
 * Converts between proleptic Gregorian civil date-times and split Julian-day instants, whose day
 * part is a Julian day number and whose fraction counts days from that day's noon. Public
 * operations pass their instants through normalize_instant first. Comparisons and arithmetic
 * therefore work on a day within the supported range and a fraction in [0, 1), and they report
 * failure rather than return an out-of-range result. Dates reach day numbers through
 * days_from_civil and come back through civil_date_of_julian_day_number, and the time of day
 * passes through an integer nanosecond count.
 */
#include "calendar/civil_time.hpp"

#include <cmath>

#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using detail::fits_range;
using detail::floor_div;
using detail::kUnixEpochJulianDay;

// Steps and carried seconds beyond twice the supported range cannot land inside it.
constexpr double kMaxAbsSeconds = 2.0 * kSecondsPerDay * kMaxAbsJulianDay;

// The remainder takes the divisor's sign: floor_mod(-1, 12) is 11, where % gives -1, so month
// index -1 becomes month 12 of the year before.
std::int64_t floor_mod(std::int64_t value, std::int64_t divisor) {
    return value - floor_div(value, divisor) * divisor;
}

// A second count split into whole minutes and a second in [0, 60).
struct CarriedSeconds {
    std::int64_t minutes;
    double second;
};

// This splits by floor rather than truncation, so the second stays non-negative: -1.5 gives
// floor(-0.025) = -1 minute and 58.5 seconds.
CarriedSeconds carry_seconds(double seconds) {
    const double whole_minutes = std::floor(seconds / 60.0);
    CarriedSeconds carried{static_cast<std::int64_t>(whole_minutes), seconds - whole_minutes * 60.0};
    if (carried.second >= 60.0) {  // a tiny negative count rounds up to a whole minute
        carried.second -= 60.0;
        ++carried.minutes;
    }
    return carried;
}

// Each test only compares a remainder with zero, so the rule also holds for negative years: 1900
// is not leap, while 2000 and -4 are.
bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool time_of_day_in_range(const CalendarDateTime& civil) {
    return civil.hour >= 0 && civil.hour <= 23 && civil.minute >= 0 && civil.minute <= 59 &&
           std::isfinite(civil.second) && civil.second >= 0.0 && civil.second < 60.0;
}

// days_in_month gives 0 for a bad month, so the day test fails there too; a NaN second fails the
// isfinite test.
bool civil_in_range(const CalendarDateTime& civil) {
    return civil.month >= 1 && civil.month <= 12 && civil.day >= 1 &&
           civil.day <= days_in_month(civil.year, civil.month) && time_of_day_in_range(civil);
}

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosecondsPerDay = 86400 * kNanosecondsPerSecond;

// Nanoseconds since midnight of a seconds count in [0, 86400], rounded to the
// nearest nanosecond: far above the double's own error, and it keeps whole
// seconds whole.
std::int64_t nanoseconds_of_day(double seconds_of_day) {
    return std::llround(seconds_of_day * static_cast<double>(kNanosecondsPerSecond));
}

// nanoseconds must lie in [0, kNanosecondsPerDay). For example, 45,296,500,000,000 gives
// 12:34:56.5.
void set_time_of_day(std::int64_t nanoseconds, CalendarDateTime* out) {
    const std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
    out->hour = static_cast<std::int32_t>(seconds / 3600);
    out->minute = static_cast<std::int32_t>(seconds % 3600 / 60);
    out->second = static_cast<double>(seconds % 60) +
                  static_cast<double>(nanoseconds % kNanosecondsPerSecond) /
                      static_cast<double>(kNanosecondsPerSecond);
}

// The order of two normalised instants.
bool normalized_before(const SplitJulianDate& a, const SplitJulianDate& b) {
    // This ordering follows time order only because both fractions lie in [0, 1).
    return a.day < b.day || (a.day == b.day && a.fraction < b.fraction);
}

}  // namespace

// This inverts days_from_civil. It shifts to days since 0000-03-01 and splits them into 400-year
// eras of 146097 days, using years that begin in March so the leap day comes last. Trace for
// 2440588: days 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306,
// month_from_march 10, which gives 1970-01-01.
CivilDate civil_date_of_julian_day_number(std::int64_t julian_day_number) {
    const std::int64_t days = julian_day_number - kUnixEpochJulianDay + 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    // Removing the era's leap days (one per 1460 days, less one per 36524, plus the day at 146096)
    // lets a plain division by 365 give the year.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months are counted from March as 0 to February as 11; each 153-day block covers five months
    // of 31, 30, 31, 30 and 31 days.
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3
                                                              : month_from_march - 9);
    // January and February belong to the March-based year that began in the previous calendar
    // year, hence the +1.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

int days_in_month(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool detail::normalize_instant_slowly(std::int64_t day, double fraction, SplitJulianDate* out) {
    // The fraction bound keeps floor(fraction) within int64, and keeps its sum with a ranged day
    // from overflowing.
    if (!std::isfinite(fraction) || !fits_range(day) ||
        std::fabs(fraction) > static_cast<double>(kMaxAbsJulianDay)) {
        return false;
    }
    // Example: day 10 with fraction -0.25 gives whole -1, so the result is day 9 with fraction
    // 0.75.
    const double whole = std::floor(fraction);
    std::int64_t normalized_day = day + static_cast<std::int64_t>(whole);
    double normalized_fraction = fraction - whole;
    if (normalized_fraction >= 1.0) {  // a tiny negative fraction rounds up to a whole day
        normalized_fraction = 0.0;
        ++normalized_day;
    }
    if (!fits_range(normalized_day)) {
        return false;
    }
    out->day = normalized_day;
    out->fraction = normalized_fraction;
    return true;
}

bool civil_to_instant(const CalendarDateTime& civil, SplitJulianDate* out) {
    if (!civil_in_range(civil)) {
        return false;
    }
    const std::int64_t day_number = julian_day_number(civil.year, civil.month, civil.day);
    // Counted from the noon that starts the Julian day, which keeps a whole
    // number of seconds exact in the subtraction.
    const double seconds_from_noon =
        civil.hour * 3600.0 + civil.minute * 60.0 + civil.second - kSecondsPerDay / 2;
    // seconds_from_noon lies in [-43200, 43200), so normalisation moves morning times back a day:
    // 06:00 gives -0.25, stored as the previous day with fraction 0.75.
    return normalize_instant({day_number, seconds_from_noon / kSecondsPerDay}, out);
}

bool instant_to_civil(const SplitJulianDate& instant, CalendarDateTime* out) {
    SplitJulianDate normalized;
    if (!normalize_instant(instant, &normalized)) {
        return false;
    }
    // Seconds first, then the half-day shift to midnight, so that whole
    // seconds come out exact.
    const double seconds_from_noon = normalized.fraction * kSecondsPerDay;
    // A fraction below one half falls on the day number's own date. A larger one falls in the
    // early hours of the next date: fraction 0.75 is 64800 s from noon, which gives day + 1 at
    // 06:00.
    const bool afternoon = seconds_from_noon < kSecondsPerDay / 2;
    std::int64_t day_number = normalized.day + (afternoon ? 0 : 1);
    std::int64_t nanoseconds = nanoseconds_of_day(
        afternoon ? seconds_from_noon + kSecondsPerDay / 2 : seconds_from_noon - kSecondsPerDay / 2);
    if (nanoseconds >= kNanosecondsPerDay) {  // rounded up to the next midnight
        nanoseconds -= kNanosecondsPerDay;
        ++day_number;
    }
    const CivilDate date = civil_date_of_julian_day_number(day_number);
    CalendarDateTime civil;
    civil.year = static_cast<std::int32_t>(date.year);
    civil.month = date.month;
    civil.day = date.day;
    set_time_of_day(nanoseconds, &civil);
    *out = civil;
    return true;
}

std::int32_t normalize_civil(const CalendarDateTime& civil, CalendarDateTime* out) {
    if (civil_in_range(civil)) {
        *out = civil;
        return MORVEK_OK;
    }
    // This bound keeps the carried minute count within int64.
    if (!std::isfinite(civil.second) || std::fabs(civil.second) > kMaxAbsSeconds) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const CarriedSeconds seconds = carry_seconds(civil.second);
    const std::int64_t minutes = civil.minute + seconds.minutes;
    const std::int64_t hours = civil.hour + floor_div(minutes, 60);
    const std::int64_t month_index = static_cast<std::int64_t>(civil.month) - 1;
    // Month 13 gives index 12, so year + 1 and month 1; month 0 gives year - 1 and month 12.
    const std::int64_t year = civil.year + floor_div(month_index, 12);
    const int month = static_cast<int>(floor_mod(month_index, 12)) + 1;
    // Days and hours are added as offsets from the first of the carried month, so day 0 becomes
    // the last day of the month before and 32 January becomes 1 February.
    const std::int64_t day_number = julian_day_number(year, month, 1) +
                                    (static_cast<std::int64_t>(civil.day) - 1) +
                                    floor_div(hours, 24);
    if (!fits_range(day_number)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const CivilDate date = civil_date_of_julian_day_number(day_number);
    CalendarDateTime result;
    result.year = static_cast<std::int32_t>(date.year);
    result.month = date.month;
    result.day = date.day;
    // Example: minute 59 with second 61 gives minutes 60, so hours + 1, minute 0 and second 1.
    result.hour = static_cast<std::int32_t>(floor_mod(hours, 24));
    result.minute = static_cast<std::int32_t>(floor_mod(minutes, 60));
    result.second = seconds.second;
    *out = result;
    return MORVEK_OK;
}

bool detail::add_days_split(std::int64_t start_day, double start_fraction, double days,
                            SplitJulianDate* out) {
    // Twice the range still fits int64 after trunc, and it lets a step from one end reach the
    // other; normalize_instant rejects any result outside the range.
    if (!std::isfinite(days) || std::fabs(days) > 2.0 * static_cast<double>(kMaxAbsJulianDay)) {
        return false;
    }
    // Whole days apart from the rest, so that a long step keeps the fraction's precision.
    const double whole = std::trunc(days);
    return normalize_instant(
        {start_day + static_cast<std::int64_t>(whole), start_fraction + (days - whole)}, out);
}

bool add_seconds(const SplitJulianDate& instant, double seconds, SplitJulianDate* out) {
    SplitJulianDate start;
    if (!normalize_instant(instant, &start) || !std::isfinite(seconds) ||
        std::fabs(seconds) > kMaxAbsSeconds) {
        return false;
    }
    // Whole days first, so that the fraction only takes the remainder.
    const double whole_days = std::trunc(seconds / kSecondsPerDay);
    // Example: 90000 s gives one whole day and 3600 s, a fraction step of 1/24. trunc gives the
    // remainder the same sign as the step.
    const double remainder_seconds = seconds - whole_days * kSecondsPerDay;
    return normalize_instant({start.day + static_cast<std::int64_t>(whole_days),
                              start.fraction + remainder_seconds / kSecondsPerDay},
                             out);
}

bool instants_equal(const SplitJulianDate& a, const SplitJulianDate& b) {
    SplitJulianDate left;
    SplitJulianDate right;
    // Both instants are normalised first, so day 5 with fraction 1.25 equals day 6 with fraction
    // 0.25.
    return normalize_instant(a, &left) && normalize_instant(b, &right) && left.day == right.day &&
           left.fraction == right.fraction;
}

bool instant_before(const SplitJulianDate& a, const SplitJulianDate& b) {
    SplitJulianDate left;
    SplitJulianDate right;
    return normalize_instant(a, &left) && normalize_instant(b, &right) &&
           normalized_before(left, right);
}

bool instant_not_after(const SplitJulianDate& a, const SplitJulianDate& b) {
    SplitJulianDate left;
    SplitJulianDate right;
    // "Not after" is computed as not (b before a).
    return normalize_instant(a, &left) && normalize_instant(b, &right) &&
           !normalized_before(right, left);
}

}  // namespace morvek::calendar
