// Cubic interpolation of the equation of time (1700..2300) between samples
// every three days, to a few milliseconds.
#include "calendar/equation_of_time_samples.hpp"

#include "calendar/delta_t.hpp"
#include "calendar/equation_of_time.hpp"

namespace morvek::calendar {

EquationOfTimeSamples sample_equation_of_time(const SplitJulianDate& first,
                                              const SplitJulianDate& last) {
    EquationOfTimeSamples samples;
    samples.first_node = detail::node_at_or_before(first.day) - 1;
    const std::int64_t last_node = detail::node_at_or_before(last.day) + 2;
    for (std::int64_t node = samples.first_node;
         node <= last_node && samples.count < kEquationOfTimeSampleCapacity; ++node) {
        const double jd_ut = static_cast<double>(node * kEquationOfTimeStepDays);
        samples.days[samples.count++] = equation_of_time_days(jd_tt_from_jd_ut(jd_ut));
    }
    return samples;
}

}  // namespace morvek::calendar
