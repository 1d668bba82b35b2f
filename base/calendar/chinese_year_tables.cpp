/*
 * Builds one span's tables from astronomy. It finds 27 solar-term instants by solving for the
 * Sun's longitude from a guess one mean term after the previous result. It then gathers the new
 * moons between the two December solstices by their UTC+8 days, and numbers the months from 11,
 * marking as leap the first month without a middle term in a 13-month span. compute_terms must run
 * first, because compute_new_moons reads the solstices' days and number_months reads both terms
 * and moons. Instants are kept in UT as a whole day plus a fraction, with each month and term also
 * carrying its UTC+8 civil day.
 */
#include "calendar/chinese_year_tables.hpp"

#include <cmath>
#include <stdexcept>

#include "calendar/angles.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/delta_t.hpp"
#include "calendar/longitude_crossings.hpp"

namespace morvek::calendar {
namespace {

using chinese_calendar::ChineseYearTables;
using chinese_calendar::kSuiClosingSolstice;
using chinese_calendar::kSuiMaxMonths;
using chinese_calendar::kSuiOpeningSolstice;
using chinese_calendar::kSuiTermCount;
using chinese_calendar::LunarMonthEntry;
using chinese_calendar::SolarTermInfo;

// UTC+8 as a fraction of a day, 8/24 or about 0.3333.
constexpr double kUtc8OffsetDays = 8.0 / 24.0;
constexpr double kFirstTermDegrees = 255.0;
constexpr double kTermStepDegrees = 15.0;
constexpr double kLichunDegrees = 315.0;
constexpr int kTermsPerYear = 24;
// About 15.2184 days, the step that seeds each next term's search.
constexpr double kMeanDaysPerTerm = 365.24219 / kTermsPerYear;
constexpr int kDaxueMeanDay = 7;  // of December
constexpr int kWinterMonth = 11;
constexpr int kMonthsPerYear = 12;
constexpr std::int64_t kShortestMonthDays = 29;

struct NewMoon {
    SplitJulianDate instant;
    std::int64_t civil_day;
};

// Converts TT to UT through delta T, then splits the result. For example, jd_ut 2451545.75 gives
// day 2451545 and fraction 0.75, so the fraction always lies in [0, 1).
SplitJulianDate ut_instant_of(double jd_tt) {
    const double jd_ut = jd_ut_from_jd_tt(jd_tt);
    const double day = std::floor(jd_ut);
    return {static_cast<std::int64_t>(day), jd_ut - day};
}

void compute_terms(std::int32_t year, ChineseYearTables& tables) {
    // The first search starts near 7 December of year - 1, around when daxue falls.
    double guess_jd_tt = static_cast<double>(julian_day_number(year - 1, 12, kDaxueMeanDay));
    for (std::size_t i = 0; i < kSuiTermCount; ++i) {
        // As i runs 0..26, the degrees go 255, 270, ..., 345, 0, ..., 270, 285. i = 1 and i = 25
        // both land on 270, the two solstices, and every odd i gives a multiple of 30, a middle
        // term.
        const double degrees =
            std::fmod(kFirstTermDegrees + kTermStepDegrees * static_cast<double>(i), 360.0);
        const double jd_tt = solar_longitude_jd_tt(degrees * kRadiansPerDegree, guess_jd_tt);
        // Numbers terms from lichun (315 degrees) as 0. For example, 270 gives lround(-3) + 24 =
        // 21 and 0 degrees gives 3, both odd, while 255 gives 20 and 285 gives 22. Adding 24
        // before the modulus keeps the result non-negative, and even numbers are the jie.
        const int term_index =
            static_cast<int>(std::lround((degrees - kLichunDegrees) / kTermStepDegrees) +
                             kTermsPerYear) %
            kTermsPerYear;
        SolarTermInfo& term = tables.terms[i];
        term.instant = ut_instant_of(jd_tt);
        term.sun_longitude_deg = degrees;
        term.civil_day = civil_day_in_utc8(term.instant);
        term.term_index = static_cast<std::uint8_t>(term_index);
        term.is_jie = term_index % 2 == 0 ? 1 : 0;
        // Each solution seeds the next search one mean term later.
        guess_jd_tt = jd_tt + kMeanDaysPerTerm;
    }
}

NewMoon new_moon(std::int64_t lunation) {
    const SplitJulianDate instant = ut_instant_of(new_moon_jd_tt(lunation));
    return {instant, civil_day_in_utc8(instant)};
}

// The new moons that open the span's months, and the one after them that
// opens the next span: from the last new moon on or before the opening
// solstice's day to the last one on or before the closing solstice's day.
std::size_t compute_new_moons(const ChineseYearTables& tables,
                              NewMoon (&moons)[kSuiMaxMonths + 1]) {
    const SolarTermInfo& opening = tables.terms[kSuiOpeningSolstice];
    const std::int64_t closing_day = tables.terms[kSuiClosingSolstice].civil_day;
    const double opening_jd_ut =
        static_cast<double>(opening.instant.day) + opening.instant.fraction;
    // lunation_nearest may land after the solstice's day, so the loop steps back until the new
    // moon's UTC+8 day is on or before it.
    std::int64_t lunation = lunation_nearest(jd_tt_from_jd_ut(opening_jd_ut));
    NewMoon moon = new_moon(lunation);
    while (moon.civil_day > opening.civil_day) {
        moon = new_moon(--lunation);
    }
    std::size_t count = 0;
    moons[count++] = moon;
    // A month lasts at least 29 days: past that no new moon can fall by the closing day.
    while (moons[count - 1].civil_day + kShortestMonthDays <= closing_day) {
        const NewMoon next = new_moon(++lunation);
        // Should a later new moon still fall on or before the opening day, it replaces the first
        // entry, so the span opens with the latest such new moon.
        if (next.civil_day <= opening.civil_day) {
            moons[count - 1] = next;
        } else if (next.civil_day > closing_day) {
            break;
        } else if (count == std::size(moons)) {
            throw std::logic_error("more than 13 lunar months between two December solstices");
        } else {
            moons[count++] = next;
        }
    }
    return count;
}

bool holds_middle_term(const ChineseYearTables& tables, std::int64_t first_day,
                       std::int64_t end_day) {
    // Odd indices 1, 3, ..., 25 are the thirteen middle terms, both solstices included. A month
    // holds one when that term's UTC+8 day lies in [first_day, end_day).
    for (std::size_t i = kSuiOpeningSolstice; i <= kSuiClosingSolstice; i += 2) {
        const std::int64_t day = tables.terms[i].civil_day;
        if (day >= first_day && day < end_day) {
            return true;
        }
    }
    return false;
}

// In a span of 13 months the first month without a middle term is the leap
// month; a span of 12 has none.
std::size_t leap_month_index(const ChineseYearTables& tables, const NewMoon* moons,
                             std::size_t month_count) {
    // Returning month_count never matches a month index, so number_months then marks no month
    // leap. The same happens for a 13-month span in which every month holds a middle term.
    if (month_count == kSuiMaxMonths) {
        for (std::size_t i = 0; i < month_count; ++i) {
            if (!holds_middle_term(tables, moons[i].civil_day, moons[i + 1].civil_day)) {
                return i;
            }
        }
    }
    return month_count;
}

void number_months(const NewMoon* moons, std::size_t month_count, ChineseYearTables& tables) {
    const std::size_t leap_index = leap_month_index(tables, moons, month_count);
    // The first month holds the opening solstice, so it is month 11 of lunar year year - 1.
    int number = kWinterMonth;
    std::int32_t lunar_year = tables.year - 1;
    for (std::size_t i = 0; i < month_count; ++i) {
        const bool is_leap = i == leap_index;
        // A leap month repeats the previous month's number. Other months cycle 11, 12, 1, 2, ...,
        // and reaching 1 starts lunar year `year`.
        if (i > 0 && !is_leap) {
            number = number % kMonthsPerYear + 1;
            if (number == 1) {
                lunar_year = tables.year;
            }
        }
        LunarMonthEntry& month = tables.months[i];
        month.year = lunar_year;
        month.group_year = lunar_year;
        month.month = static_cast<std::uint8_t>(number);
        month.is_leap = is_leap ? 1 : 0;
        // The difference between consecutive new moons' UTC+8 days.
        month.month_days = static_cast<std::uint8_t>(moons[i + 1].civil_day - moons[i].civil_day);
        month.month_name = month.is_leap;
        // Month m stands in branch m + 1 (the first month in yin); a leap month shares it.
        month.month_branch = static_cast<std::uint8_t>((number + 1) % kMonthsPerYear);
        month.start_day = moons[i].civil_day;
        month.new_moon = moons[i].instant;
    }
    tables.month_count = static_cast<std::uint8_t>(month_count);
}

}  // namespace

std::int64_t civil_day_in_utc8(const SplitJulianDate& instant) {
    SplitJulianDate shifted = instant;
    // Shifts the UT instant by 8 hours, so the day number taken is the UTC+8 one.
    add_days(instant, kUtc8OffsetDays, &shifted);
    return civil_day_number(shifted);
}

ChineseYearTables compute_chinese_year_tables(std::int32_t year) {
    ChineseYearTables tables;
    tables.year = year;
    compute_terms(year, tables);
    NewMoon moons[kSuiMaxMonths + 1];
    const std::size_t moon_count = compute_new_moons(tables, moons);
    // moon_count includes the next span's opener, so fewer than 13 entries means fewer than 12
    // months.
    if (moon_count < kSuiMaxMonths) {
        throw std::logic_error("fewer than 12 lunar months between two December solstices");
    }
    // Passing one fewer than the moons lets number_months read moons[i + 1] as the end of each
    // month.
    number_months(moons, moon_count - 1, tables);
    // The samples cover the instants this span owns, from its opening solstice to its closing one.
    tables.equation_of_time = sample_equation_of_time(tables.terms[kSuiOpeningSolstice].instant,
                                                      tables.terms[kSuiClosingSolstice].instant);
    return tables;
}

}  // namespace morvek::calendar
