// The Sun's geocentric position from the VSOP87 theory of the Earth (Meeus'
// truncation, appendix III), reduced to the FK5 system, with aberration and
// IAU 1980 nutation for the apparent place; about 1" over 1700..2300.
#pragma once

namespace morvek::calendar {

// Geometric ecliptic coordinates, FK5, mean equinox of date.
struct SunPosition {
    double longitude_rad;
    double latitude_rad;
    double distance_au;
};

SunPosition sun_geometric_position(double jd_tt);

// Annual aberration in longitude at a distance from the Sun.
double solar_aberration_rad(double distance_au);

// Longitude of the mean equinox of date with aberration: the apparent
// longitude less the nutation, which cancels in differences of apparent places.
double sun_aberrated_longitude_rad(double jd_tt);

// Apparent geocentric longitude of the Sun (true equinox of date), in [0, 2 pi).
double sun_apparent_longitude_rad(double jd_tt);

}  // namespace morvek::calendar
