// The equation of time (apparent minus mean solar time) after Meeus,
// Astronomical Algorithms, ch. 28: the Sun's mean longitude (VSOP87) against
// its apparent right ascension; good to about 0.1 s over 1700..2300.
#pragma once

namespace morvek::calendar {

// Apparent solar time minus mean solar time, in days (about -0.0100 to +0.0115).
double equation_of_time_days(double jd_tt);

}  // namespace morvek::calendar
