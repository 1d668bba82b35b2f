// Value types shared by the base package and every extension built beside it.
// Both Python modules include this one header, so the binding library sees one
// type identity for each struct across the two shared objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvek {

// An instant as a Julian day number split into a whole day and a fraction of a
// day, UTC. Julian days begin at noon: {2451545, 0.0} is 2000-01-01 12:00 UTC.
// Results of the calendar table always carry a fraction in [0, 1).
struct SplitJulianDate {
    std::int64_t day = 0;
    double fraction = 0.0;
};

// A proleptic Gregorian civil date-time without a zone.
struct CalendarDateTime {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
};

static_assert(sizeof(SplitJulianDate) == 16);
static_assert(offsetof(SplitJulianDate, fraction) == 8);
static_assert(sizeof(CalendarDateTime) == 32);
static_assert(offsetof(CalendarDateTime, minute) == 16);
static_assert(offsetof(CalendarDateTime, second) == 24);

}  // namespace morvek
