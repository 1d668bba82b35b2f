// Cubic interpolation of the equation of time (1700..2300) between samples
// every three days, to a few milliseconds.
#include "calendar/equation_of_time_samples.hpp"

#include "calendar/delta_t.hpp"
#include "calendar/equation_of_time.hpp"

namespace morvek::calendar {
namespace {

std::int64_t node_at_or_before(std::int64_t day) {
    const std::int64_t quotient = day / kEquationOfTimeStepDays;
    return day % kEquationOfTimeStepDays < 0 ? quotient - 1 : quotient;
}

}  // namespace

EquationOfTimeSamples sample_equation_of_time(const SplitJulianDate& first,
                                              const SplitJulianDate& last) {
    EquationOfTimeSamples samples;
    samples.first_node = node_at_or_before(first.day) - 1;
    const std::int64_t last_node = node_at_or_before(last.day) + 2;
    for (std::int64_t node = samples.first_node;
         node <= last_node && samples.count < kEquationOfTimeSampleCapacity; ++node) {
        const double jd_ut = static_cast<double>(node * kEquationOfTimeStepDays);
        samples.days[samples.count++] = equation_of_time_days(jd_tt_from_jd_ut(jd_ut));
    }
    return samples;
}

double interpolate_equation_of_time(const EquationOfTimeSamples& samples,
                                    const SplitJulianDate& instant_ut) {
    // The position in steps from the instant's own node, so that every table
    // holding that node interpolates the same bits.
    const std::int64_t node = node_at_or_before(instant_ut.day);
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
