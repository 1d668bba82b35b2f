// Instants of the solar terms (the Sun at a given apparent longitude) and of
// the new moons (true conjunction of Moon and Sun in apparent longitude), found
// by the secant method on the solar and lunar theories; 1700..2300, to 1 ms.
#pragma once

#include <cstdint>

namespace morvek::calendar {

// The instant (TT) at which the Sun's apparent longitude passes longitude_rad,
// the passage nearest guess_jd_tt (a guess within a few days converges).
double solar_longitude_jd_tt(double longitude_rad, double guess_jd_tt);

// Lunations are numbered from the new moon of 2000-01-06 (number 0).
std::int64_t lunation_nearest(double jd_tt);

// The instant (TT) of the true new moon of a lunation.
double new_moon_jd_tt(std::int64_t lunation);

}  // namespace morvek::calendar
