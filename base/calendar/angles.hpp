// Angle units and reductions shared by the astronomical routines.
#pragma once

#include <cmath>
#include <numbers>

#include "calendar/polynomial.hpp"

namespace morvek::calendar {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
inline constexpr double kRadiansPerArcsecond = kRadiansPerDegree / 3600.0;
inline constexpr double kJ2000 = 2451545.0;  // 2000-01-01 12h TT
inline constexpr double kDaysPerJulianCentury = 36525.0;
inline constexpr double kDaysPerJulianMillennium = 365250.0;

inline double julian_centuries_since_j2000(double jd_tt) {
    return (jd_tt - kJ2000) / kDaysPerJulianCentury;
}

inline double julian_millennia_since_j2000(double jd_tt) {
    return (jd_tt - kJ2000) / kDaysPerJulianMillennium;
}

// An angle reduced into [0, 2 pi).
inline double normalize_radians(double angle_rad) {
    const double reduced = std::fmod(angle_rad, kTwoPi);
    return reduced < 0.0 ? reduced + kTwoPi : reduced;
}

// An angle reduced into [-pi, pi): the signed distance to the nearest
// equivalent of zero.
inline double signed_radians(double angle_rad) {
    return normalize_radians(angle_rad + std::numbers::pi) - std::numbers::pi;
}

// A polynomial whose coefficients of time^0, time^1, ... are in degrees, in
// radians; time is counted in the coefficients' unit (centuries or millennia).
template <std::size_t N>
double degree_polynomial_rad(const double (&coefficients)[N], double time) {
    return evaluate_polynomial(coefficients, time) * kRadiansPerDegree;
}

}  // namespace morvek::calendar
