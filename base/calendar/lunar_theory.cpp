// The Moon's longitude from the truncated ELP-2000/82 series (Meeus ch. 47),
// about 10" over 1700..2300: the sum of the tables of lunar_series.hpp.
#include "calendar/lunar_theory.hpp"

#include <cmath>

#include "calendar/angles.hpp"
#include "calendar/fundamental_arguments.hpp"
#include "calendar/lunar_series.hpp"
#include "calendar/nutation.hpp"

namespace morvek::calendar {
namespace {

constexpr double kSeriesUnitDegrees = 1e-6;

// Arguments of the additive terms, degrees at J2000 and per Julian century.
constexpr double kVenusArgument[] = {119.75, 131.849};
constexpr double kJupiterArgument[] = {53.09, 479264.290};
// Eccentricity factor E of the Earth's orbit, coefficients of T^0..T^2.
constexpr double kEccentricityFactor[] = {1.0, -0.002516, -0.0000074};

}  // namespace

double moon_longitude_rad(double jd_tt) {
    const double centuries = julian_centuries_since_j2000(jd_tt);
    const FundamentalArguments arguments = fundamental_arguments(jd_tt);
    const double eccentricity_factor = evaluate_polynomial(kEccentricityFactor, centuries);
    const double eccentricity_scale[] = {1.0, eccentricity_factor,
                                         eccentricity_factor * eccentricity_factor};

    double sum_microdegrees = 0.0;
    for (const lunar_series::LongitudeTerm& term : lunar_series::kLongitudeTerms) {
        const double argument_rad = arguments.combination(term.d, term.m, term.m_prime, term.f, 0);
        sum_microdegrees +=
            term.amplitude * eccentricity_scale[std::abs(term.m)] * std::sin(argument_rad);
    }
    sum_microdegrees +=
        lunar_series::kVenusAmplitude *
            std::sin(degree_polynomial_rad(kVenusArgument, centuries)) +
        lunar_series::kFlatteningAmplitude *
            std::sin(arguments.moon_mean_longitude_rad - arguments.latitude_argument_rad) +
        lunar_series::kJupiterAmplitude *
            std::sin(degree_polynomial_rad(kJupiterArgument, centuries));
    return normalize_radians(arguments.moon_mean_longitude_rad +
                             sum_microdegrees * kSeriesUnitDegrees * kRadiansPerDegree);
}

double moon_apparent_longitude_rad(double jd_tt) {
    return normalize_radians(moon_longitude_rad(jd_tt) + nutation(jd_tt).longitude_rad);
}

}  // namespace morvek::calendar
