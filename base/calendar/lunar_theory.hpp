// The Moon's geocentric ecliptic longitude from the ELP-2000/82 theory,
// truncated to its main periodic terms (Meeus, Astronomical Algorithms,
// ch. 47): about 10" over 1700..2300, a lunar conjunction to about 20 s.
#pragma once

namespace morvek::calendar {

// Geometric longitude of the mean equinox of date, in [0, 2 pi).
double moon_longitude_rad(double jd_tt);

// Apparent longitude (true equinox of date): with the nutation in longitude.
double moon_apparent_longitude_rad(double jd_tt);

}  // namespace morvek::calendar
