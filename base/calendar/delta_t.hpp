// Delta-T (TT - UT) by the Espenak-Meeus polynomials (NASA Five Millennium
// Canon of Solar Eclipses, 2006), valid here for 1700..2300; after 2150 they
// follow the long-term parabola of Morrison and Stephenson.
#pragma once

namespace morvek::calendar {

// TT - UT in seconds at a decimal year (2000.0 is the start of 2000).
double delta_t_seconds(double decimal_year);

// A Julian date counted in mean Gregorian years from 2000-01-01 0h, the
// polynomials' argument (they take year + (month - 0.5) / 12 at mid-month).
double decimal_year_of_julian_date(double julian_date);

double jd_ut_from_jd_tt(double jd_tt);
double jd_tt_from_jd_ut(double jd_ut);

}  // namespace morvek::calendar
