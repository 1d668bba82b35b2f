// The Sun from the truncated VSOP87 Earth series (Meeus appendix III) in FK5,
// about 1" over 1700..2300: the sums of vsop87_earth_series.hpp and the reductions.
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

// One coordinate (radians or au) at a count of Julian millennia from J2000.
template <std::size_t N>
double vsop_coordinate(const std::span<const VsopTerm> (&series)[N], double millennia) {
    double sum = 0.0;
    double millennia_power = 1.0;
    for (const std::span<const VsopTerm> terms : series) {
        double series_sum = 0.0;
        for (const VsopTerm& term : terms) {
            series_sum += term.amplitude * std::cos(term.phase + term.frequency * millennia);
        }
        sum += series_sum * millennia_power;
        millennia_power *= millennia;
    }
    return sum * kSeriesUnit;
}

// Geocentric longitude and latitude of the VSOP87 frame moved to FK5 (Meeus 32.3).
struct Fk5Place {
    double longitude_rad;
    double latitude_rad;
};

Fk5Place fk5_place(double vsop_longitude_rad, double vsop_latitude_rad, double jd_tt) {
    const double centuries = julian_centuries_since_j2000(jd_tt);
    const double drifted_rad =
        vsop_longitude_rad - degree_polynomial_rad(kFk5EquinoxDriftDegrees, centuries);
    const double cos_drifted = std::cos(drifted_rad);
    const double sin_drifted = std::sin(drifted_rad);
    const double longitude_offset_arcseconds =
        kFk5LongitudeOffsetArcseconds +
        kFk5CoupledOffsetArcseconds * (cos_drifted + sin_drifted) * std::tan(vsop_latitude_rad);
    const double latitude_offset_arcseconds =
        kFk5CoupledOffsetArcseconds * (cos_drifted - sin_drifted);
    return {vsop_longitude_rad + longitude_offset_arcseconds * kRadiansPerArcsecond,
            vsop_latitude_rad + latitude_offset_arcseconds * kRadiansPerArcsecond};
}

}  // namespace

SunPosition sun_geometric_position(double jd_tt) {
    const double millennia = julian_millennia_since_j2000(jd_tt);
    // The Sun seen from the Earth stands opposite the Earth seen from the Sun.
    const Fk5Place place =
        fk5_place(vsop_coordinate(kLongitudeSeries, millennia) + std::numbers::pi,
                  -vsop_coordinate(kLatitudeSeries, millennia), jd_tt);
    return {normalize_radians(place.longitude_rad), place.latitude_rad,
            vsop_coordinate(kRadiusSeries, millennia)};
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
