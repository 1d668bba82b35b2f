// Nutation in longitude and obliquity by the IAU 1980 theory (63 terms, as in
// Meeus, Astronomical Algorithms, ch. 22, on the ELP-2000/82 arguments), with
// the IAU mean obliquity of the ecliptic; about 0.01" over 1700..2300.
#pragma once

namespace morvek::calendar {

struct Nutation {
    double longitude_rad;  // delta psi
    double obliquity_rad;  // delta epsilon
};

Nutation nutation(double jd_tt);

// Mean obliquity of the ecliptic (IAU 1976, Lieske).
double mean_obliquity_rad(double jd_tt);

}  // namespace morvek::calendar
