// The equation of time sampled every three days and interpolated by cubics,
// to a few milliseconds over 1700..2300: a look-up for the solar-time
// conversions. Nodes sit at fixed Julian day numbers (multiples of the step),
// so every table that holds a node holds the same value and the interpolated
// curve is one continuous function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvek/time_types.hpp"

namespace morvek::calendar {

inline constexpr std::int64_t kEquationOfTimeStepDays = 3;
inline constexpr std::size_t kEquationOfTimeSampleCapacity = 130;

struct EquationOfTimeSamples {
    std::int64_t first_node = 0;  // node k lies at Julian day k * step, 12h UT
    std::size_t count = 0;
    double days[kEquationOfTimeSampleCapacity] = {};
};

// Samples covering the UT span [first, last] with one node of margin before
// and two after, as the cubic interpolation needs.
EquationOfTimeSamples sample_equation_of_time(const SplitJulianDate& first,
                                              const SplitJulianDate& last);

// Apparent minus mean solar time in days at a normalised UT instant inside
// the sampled span.
double interpolate_equation_of_time(const EquationOfTimeSamples& samples,
                                    const SplitJulianDate& instant_ut);

}  // namespace morvek::calendar
