// The ELP-2000/82 fundamental arguments (Meeus 47.1-47.7), for a few
// millennia around 2000: polynomial tables and their evaluation.
#include "calendar/fundamental_arguments.hpp"

#include "calendar/angles.hpp"

namespace morvek::calendar {
namespace {

// Degrees, coefficients of T^0..T^4 in Julian centuries from J2000.
constexpr double kMoonMeanLongitude[] = {218.3164477, 481267.88123421, -0.0015786, 1.0 / 538841.0,
                                         -1.0 / 65194000.0};
constexpr double kMeanElongation[] = {297.8501921, 445267.1114034, -0.0018819, 1.0 / 545868.0,
                                      -1.0 / 113065000.0};
// This table has only four coefficients, so the polynomial stops at T^3.
constexpr double kSunMeanAnomaly[] = {357.5291092, 35999.0502909, -0.0001536, 1.0 / 24490000.0};
constexpr double kMoonMeanAnomaly[] = {134.9633964, 477198.8675055, 0.0087414, 1.0 / 69699.0,
                                       -1.0 / 14712000.0};
constexpr double kArgumentOfLatitude[] = {93.2720950, 483202.0175233, -0.0036539, -1.0 / 3526000.0,
                                          1.0 / 863310000.0};
// The negative T coefficient makes this angle decrease, by about 1934 degrees per century.
constexpr double kMoonAscendingNode[] = {125.0445479, -1934.1362891, 0.0020754, 1.0 / 467441.0,
                                         -1.0 / 60616000.0};

}  // namespace

// One centuries value is computed from jd_tt and shared by all six independent polynomial
// evaluations.
FundamentalArguments fundamental_arguments(double jd_tt) {
    const double centuries = julian_centuries_since_j2000(jd_tt);
    // The braced list fills the struct in declaration order, so these calls must stay in the order
    // L', D, M, M', F, Omega. Swapping two of them would swap the angles that combination() reads.
    return {degree_polynomial_rad(kMoonMeanLongitude, centuries),
            degree_polynomial_rad(kMeanElongation, centuries),
            degree_polynomial_rad(kSunMeanAnomaly, centuries),
            degree_polynomial_rad(kMoonMeanAnomaly, centuries),
            degree_polynomial_rad(kArgumentOfLatitude, centuries),
            degree_polynomial_rad(kMoonAscendingNode, centuries)};
}

}  // namespace morvek::calendar
