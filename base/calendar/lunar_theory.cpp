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
    const double t = julian_centuries_since_j2000(jd_tt);
    const FundamentalArguments arguments = fundamental_arguments(jd_tt);
    const double mean_longitude = arguments.moon_mean_longitude_rad;
    const double f = arguments.latitude_argument_rad;
    const double e = evaluate_polynomial(kEccentricityFactor, t);
    const double eccentricity_scale[] = {1.0, e, e * e};

    double sum = 0.0;
    for (const lunar_series::LongitudeTerm& term : lunar_series::kLongitudeTerms) {
        const double argument = arguments.combination(term.d, term.m, term.m_prime, term.f, 0);
        sum += term.amplitude * eccentricity_scale[std::abs(term.m)] * std::sin(argument);
    }
    sum += lunar_series::kVenusAmplitude * std::sin(degree_polynomial_rad(kVenusArgument, t)) +
           lunar_series::kFlatteningAmplitude * std::sin(mean_longitude - f) +
           lunar_series::kJupiterAmplitude * std::sin(degree_polynomial_rad(kJupiterArgument, t));
    return normalize_radians(mean_longitude + sum * kSeriesUnitDegrees * kRadiansPerDegree);
}

double moon_apparent_longitude_rad(double jd_tt) {
    return normalize_radians(moon_longitude_rad(jd_tt) + nutation(jd_tt).longitude_rad);
}

}  // namespace morvek::calendar
