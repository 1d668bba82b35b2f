// The IAU 1980 nutation and the IAU 1976 mean obliquity (1700..2300): sums of
// the series tables of nutation_series.hpp.
#include "calendar/nutation.hpp"

#include <cmath>

#include "calendar/angles.hpp"
#include "calendar/fundamental_arguments.hpp"
#include "calendar/nutation_series.hpp"

namespace morvek::calendar {
namespace {

// The series amplitudes are in units of 0.0001 arcsecond, so each sum is scaled to radians once,
// by this factor, after all terms are added.
constexpr double kSeriesUnitRad = 0.0001 * kRadiansPerArcsecond;

// Mean obliquity in arcseconds, coefficients of T^0..T^3.
constexpr double kMeanObliquityArcseconds[] = {84381.448, -46.8150, -0.00059, 0.001813};

}  // namespace

// Each term's argument is an integer combination of D, M, M', F and Omega. Its longitude
// amplitude, which drifts linearly in T, multiplies the sine, and its obliquity amplitude
// multiplies the cosine. Both sums are kept in series units until the return.
Nutation nutation(double jd_tt) {
    const double centuries = julian_centuries_since_j2000(jd_tt);
    const FundamentalArguments arguments = fundamental_arguments(jd_tt);
    double longitude_units = 0.0;
    double obliquity_units = 0.0;
    for (const nutation_series::NutationTerm& term : nutation_series::kTerms) {
        const double argument_rad =
            arguments.combination(term.d, term.m, term.m_prime, term.f, term.omega);
        longitude_units +=
            (term.longitude + term.longitude_per_century * centuries) * std::sin(argument_rad);
        obliquity_units +=
            (term.obliquity + term.obliquity_per_century * centuries) * std::cos(argument_rad);
    }
    return {longitude_units * kSeriesUnitRad, obliquity_units * kSeriesUnitRad};
}

// Horner evaluation in Julian centuries T from J2000. At T = 0 this gives 84381.448", which is
// about 23.4393 degrees.
double mean_obliquity_rad(double jd_tt) {
    return evaluate_polynomial(kMeanObliquityArcseconds, julian_centuries_since_j2000(jd_tt)) *
           kRadiansPerArcsecond;
}

}  // namespace morvek::calendar
