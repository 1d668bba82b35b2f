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

namespace detail {

inline std::int64_t node_at_or_before(std::int64_t day) {
    const std::int64_t quotient = day / kEquationOfTimeStepDays;
    return day % kEquationOfTimeStepDays < 0 ? quotient - 1 : quotient;
}

}  // namespace detail

// Whether the samples hold the four nodes that the interpolation at a
// normalised UT instant reads.
inline bool samples_reach(const EquationOfTimeSamples& samples,
                          const SplitJulianDate& instant_ut) {
    const std::int64_t first_read = detail::node_at_or_before(instant_ut.day) - 1;
    return first_read >= samples.first_node &&
           first_read + 4 <= samples.first_node + static_cast<std::int64_t>(samples.count);
}

// Apparent minus mean solar time in days at a normalised UT instant inside
// the sampled span. Inline, as the inverse solar-time iteration reads it every round.
inline double interpolate_equation_of_time(const EquationOfTimeSamples& samples,
                                           const SplitJulianDate& instant_ut) {
    // The position in steps from the instant's own node, so that every table
    // holding that node interpolates the same bits.
    const std::int64_t node = detail::node_at_or_before(instant_ut.day);
    const double steps = (static_cast<double>(instant_ut.day - node * kEquationOfTimeStepDays) +
                          instant_ut.fraction) /
                         static_cast<double>(kEquationOfTimeStepDays);
    const double* days = samples.days + (node - samples.first_node) - 1;
    // Lagrange cubic through the nodes at -1, 0, 1 and 2 steps.
    return days[0] * (-steps * (steps - 1.0) * (steps - 2.0) / 6.0) +
           days[1] * ((steps + 1.0) * (steps - 1.0) * (steps - 2.0) / 2.0) +
           days[2] * (-(steps + 1.0) * steps * (steps - 2.0) / 2.0) +
           days[3] * ((steps + 1.0) * steps * (steps - 1.0) / 6.0);
}

}  // namespace morvek::calendar
