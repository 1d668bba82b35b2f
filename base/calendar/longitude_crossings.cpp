// Solar-term and new-moon instants (1700..2300, to 1 ms) by the secant method
// on the solar and lunar theories.
#include "calendar/longitude_crossings.hpp"

#include <cmath>

#include "calendar/angles.hpp"
#include "calendar/fundamental_arguments.hpp"
#include "calendar/lunar_theory.hpp"
#include "calendar/solar_theory.hpp"

namespace morvek::calendar {
namespace {

// The secant steps converge superlinearly: once a step is this small the
// next estimate is off by far less.
constexpr double kToleranceDays = 1e-7;
constexpr int kMaxSecantSteps = 12;

constexpr double kSynodicMonthDays = 29.530588861;
constexpr double kMeanNewMoonEpochJdTt = 2451550.09766;  // lunation 0 (Meeus 49.1)

// First-order rates for the first step: the mean motions plus the derivative
// of the equation of the centre, in degrees per day.
constexpr double kSunMeanMotionDegPerDay = 0.98564736;
constexpr double kSunCentreRateDegPerDay = 0.03293;
constexpr double kSynodicMeanMotionDegPerDay = 360.0 / kSynodicMonthDays;
constexpr double kMoonCentreRateDegPerDay = 1.18;

double sun_rate_rad_per_day(double jd_tt) {
    const FundamentalArguments arguments = fundamental_arguments(jd_tt);
    return (kSunMeanMotionDegPerDay +
            kSunCentreRateDegPerDay * std::cos(arguments.sun_anomaly_rad)) *
           kRadiansPerDegree;
}

double elongation_rate_rad_per_day(double jd_tt) {
    const FundamentalArguments arguments = fundamental_arguments(jd_tt);
    return (kSynodicMeanMotionDegPerDay +
            kMoonCentreRateDegPerDay * std::cos(arguments.moon_anomaly_rad) -
            kSunCentreRateDegPerDay * std::cos(arguments.sun_anomaly_rad)) *
           kRadiansPerDegree;
}

// A zero of offset_rad(t) near guess, where offset_rad grows at about rate
// radians per day: secant steps from the guess and a first step by that rate.
template <class Offset>
double find_zero(Offset offset_rad, double guess_jd_tt, double rate_rad_per_day) {
    double previous_jd_tt = guess_jd_tt;
    double previous_offset_rad = offset_rad(previous_jd_tt);
    double jd_tt = previous_jd_tt - previous_offset_rad / rate_rad_per_day;
    for (int step = 0; step < kMaxSecantSteps; ++step) {
        const double offset_now_rad = offset_rad(jd_tt);
        if (offset_now_rad == previous_offset_rad) {
            break;
        }
        const double next_jd_tt = jd_tt - offset_now_rad * (jd_tt - previous_jd_tt) /
                                              (offset_now_rad - previous_offset_rad);
        previous_jd_tt = jd_tt;
        previous_offset_rad = offset_now_rad;
        jd_tt = next_jd_tt;
        if (std::fabs(jd_tt - previous_jd_tt) < kToleranceDays) {
            break;
        }
    }
    return jd_tt;
}

}  // namespace

double solar_longitude_jd_tt(double longitude_rad, double guess_jd_tt) {
    return find_zero(
        [longitude_rad](double jd_tt) {
            return signed_radians(sun_apparent_longitude_rad(jd_tt) - longitude_rad);
        },
        guess_jd_tt, sun_rate_rad_per_day(guess_jd_tt));
}

std::int64_t lunation_nearest(double jd_tt) {
    return std::llround((jd_tt - kMeanNewMoonEpochJdTt) / kSynodicMonthDays);
}

double new_moon_jd_tt(std::int64_t lunation) {
    const double mean_new_moon_jd_tt =
        kMeanNewMoonEpochJdTt + kSynodicMonthDays * static_cast<double>(lunation);
    // The nutation is common to both apparent longitudes and cancels.
    return find_zero(
        [](double jd_tt) {
            return signed_radians(moon_longitude_rad(jd_tt) - sun_aberrated_longitude_rad(jd_tt));
        },
        mean_new_moon_jd_tt, elongation_rate_rad_per_day(mean_new_moon_jd_tt));
}

}  // namespace morvek::calendar
