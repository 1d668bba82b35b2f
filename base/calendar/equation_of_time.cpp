// The equation of time after Meeus ch. 28 (about 0.1 s over 1700..2300): the
// mean longitude table and the apparent right ascension of the Sun.
#include "calendar/equation_of_time.hpp"

#include <cmath>

#include "calendar/angles.hpp"
#include "calendar/nutation.hpp"
#include "calendar/solar_theory.hpp"

namespace morvek::calendar {
namespace {

// The Sun's mean longitude in degrees, coefficients of tau^0..tau^5 (Meeus 28.2).
constexpr double kSunMeanLongitude[] = {280.4664567,   360007.6982779, 0.03032028,
                                        1.0 / 49931.0, -1.0 / 15300.0, -1.0 / 2000000.0};
// Aberration and FK5 offset folded into the mean longitude, in degrees.
constexpr double kMeanLongitudeOffsetDegrees = 0.0057183;

}  // namespace

double equation_of_time_days(double jd_tt) {
    const double mean_longitude_rad =
        degree_polynomial_rad(kSunMeanLongitude, julian_millennia_since_j2000(jd_tt));

    const SunPosition sun = sun_geometric_position(jd_tt);
    const Nutation nutation_now = nutation(jd_tt);
    const double obliquity_rad = mean_obliquity_rad(jd_tt) + nutation_now.obliquity_rad;
    const double longitude_rad =
        sun.longitude_rad + solar_aberration_rad(sun.distance_au) + nutation_now.longitude_rad;
    const double right_ascension_rad =
        std::atan2(std::sin(longitude_rad) * std::cos(obliquity_rad) -
                       std::tan(sun.latitude_rad) * std::sin(obliquity_rad),
                   std::cos(longitude_rad));

    const double equation_rad =
        signed_radians(mean_longitude_rad - kMeanLongitudeOffsetDegrees * kRadiansPerDegree -
                       right_ascension_rad + nutation_now.longitude_rad * std::cos(obliquity_rad));
    return equation_rad / kTwoPi;
}

}  // namespace morvek::calendar
