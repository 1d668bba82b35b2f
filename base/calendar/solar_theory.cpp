#include "calendar/solar_theory.hpp"

#include <cmath>
#include <numbers>
#include <span>

#include "calendar/angles.hpp"
#include "calendar/nutation.hpp"
#include "calendar/vsop87_earth_series.hpp"

namespace morvek::calendar {
namespace {

using vsop87_earth::VsopTerm;

constexpr double kSeriesUnit = 1e-8;

// Each coordinate is the sum of series times increasing powers of tau.
constexpr std::span<const VsopTerm> kLongitudeSeries[] = {
    vsop87_earth::kL0, vsop87_earth::kL1, vsop87_earth::kL2,
    vsop87_earth::kL3, vsop87_earth::kL4, vsop87_earth::kL5,
};
constexpr std::span<const VsopTerm> kLatitudeSeries[] = {vsop87_earth::kB0, vsop87_earth::kB1};
constexpr std::span<const VsopTerm> kRadiusSeries[] = {
    vsop87_earth::kR0, vsop87_earth::kR1, vsop87_earth::kR2, vsop87_earth::kR3, vsop87_earth::kR4,
};

// The FK5 correction of VSOP87 (Meeus 32.3): a drift of the equinox in
// degrees per century (T^1, T^2) and constant offsets in arcseconds.
constexpr double kFk5EquinoxDriftDegrees[] = {0.0, 1.397, 0.00031};
constexpr double kFk5LongitudeOffsetArcseconds = -0.09033;
constexpr double kFk5CoupledOffsetArcseconds = 0.03916;

constexpr double kAberrationConstantArcseconds = 20.4898;

template <std::size_t N>
double vsop_coordinate(const std::span<const VsopTerm> (&series)[N], double tau) {
    double sum = 0.0;
    double tau_power = 1.0;
    for (const std::span<const VsopTerm> terms : series) {
        double series_sum = 0.0;
        for (const VsopTerm& term : terms) {
            series_sum += term.amplitude * std::cos(term.phase + term.frequency * tau);
        }
        sum += series_sum * tau_power;
        tau_power *= tau;
    }
    return sum * kSeriesUnit;
}

}  // namespace

SunPosition sun_geometric_position(double jd_tt) {
    const double tau = julian_millennia_since_j2000(jd_tt);
    const double earth_longitude = vsop_coordinate(kLongitudeSeries, tau);
    const double earth_latitude = vsop_coordinate(kLatitudeSeries, tau);
    const double distance = vsop_coordinate(kRadiusSeries, tau);

    // The Sun seen from the Earth stands opposite the Earth seen from the Sun.
    const double vsop_longitude = earth_longitude + std::numbers::pi;
    const double vsop_latitude = -earth_latitude;

    const double t = julian_centuries_since_j2000(jd_tt);
    const double drifted = vsop_longitude - degree_polynomial_rad(kFk5EquinoxDriftDegrees, t);
    const double cos_drifted = std::cos(drifted);
    const double sin_drifted = std::sin(drifted);
    const double longitude =
        vsop_longitude +
        (kFk5LongitudeOffsetArcseconds +
         kFk5CoupledOffsetArcseconds * (cos_drifted + sin_drifted) * std::tan(vsop_latitude)) *
            kRadiansPerArcsecond;
    const double latitude = vsop_latitude + kFk5CoupledOffsetArcseconds *
                                                (cos_drifted - sin_drifted) * kRadiansPerArcsecond;
    return {normalize_radians(longitude), latitude, distance};
}

double solar_aberration_rad(double distance_au) {
    return -kAberrationConstantArcseconds * kRadiansPerArcsecond / distance_au;
}

double sun_aberrated_longitude_rad(double jd_tt) {
    const SunPosition sun = sun_geometric_position(jd_tt);
    return sun.longitude_rad + solar_aberration_rad(sun.distance_au);
}

double sun_apparent_longitude_rad(double jd_tt) {
    return normalize_radians(sun_aberrated_longitude_rad(jd_tt) + nutation(jd_tt).longitude_rad);
}

}  // namespace morvek::calendar
