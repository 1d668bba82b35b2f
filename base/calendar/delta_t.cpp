// Delta-T by the Espenak-Meeus polynomials (1700..2300): the segments and the
// long-term parabola as tables, and their evaluation.
#include "calendar/delta_t.hpp"

#include <iterator>

#include "calendar/polynomial.hpp"

namespace morvek::calendar {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kJulianDateOf2000 = 2451544.5;  // 2000-01-01 0h
constexpr double kDaysPerGregorianYear = 365.2425;

// One polynomial in seconds of the years since origin_year, valid from
// first_year up to the next segment's first_year; coefficients of the powers 0, 1, ...
struct DeltaTSegment {
    double first_year;
    double origin_year;
    double seconds[8];
};

constexpr DeltaTSegment kSegments[] = {
    {1700.0, 1700.0, {8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0}},
    {1800.0,
     1800.0,
     {13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272, -0.0000001699,
      0.000000000875}},
    {1860.0, 1860.0, {7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174.0}},
    {1900.0, 1900.0, {-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197}},
    {1920.0, 1920.0, {21.20, 0.84493, -0.076100, 0.0020936}},
    {1941.0, 1950.0, {29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0}},
    {1961.0, 1975.0, {45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0}},
    {1986.0, 2000.0, {63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599}},
    {2005.0, 2000.0, {62.92, 0.32217, 0.005589}},
};
constexpr double kPolynomialsEndYear = 2050.0;

// Morrison and Stephenson's long-term parabola in seconds, coefficients of
// u^0..u^2 with u in centuries from 1820.
constexpr double kParabolaOriginYear = 1820.0;
constexpr double kParabolaSeconds[] = {-20.0, 0.0, 32.0};
constexpr double kYearsPerCentury = 100.0;

// 2050..2150: the parabola less a linear term (seconds per year before 2150)
// that joins it to the 2005..2050 polynomial.
constexpr double kParabolaJoinEndYear = 2150.0;
constexpr double kParabolaJoinSecondsPerYear = 0.5628;

double long_term_parabola_seconds(double decimal_year) {
    return evaluate_polynomial(kParabolaSeconds,
                               (decimal_year - kParabolaOriginYear) / kYearsPerCentury);
}

const DeltaTSegment& segment_holding(double decimal_year) {
    const DeltaTSegment* segment = std::begin(kSegments);
    for (const DeltaTSegment& candidate : kSegments) {
        if (decimal_year >= candidate.first_year) {
            segment = &candidate;
        }
    }
    return *segment;
}

}  // namespace

double delta_t_seconds(double decimal_year) {
    if (decimal_year >= kParabolaJoinEndYear) {
        return long_term_parabola_seconds(decimal_year);
    }
    if (decimal_year >= kPolynomialsEndYear) {
        return long_term_parabola_seconds(decimal_year) -
               kParabolaJoinSecondsPerYear * (kParabolaJoinEndYear - decimal_year);
    }
    const DeltaTSegment& segment = segment_holding(decimal_year);
    return evaluate_polynomial(segment.seconds, decimal_year - segment.origin_year);
}

double decimal_year_of_julian_date(double julian_date) {
    return 2000.0 + (julian_date - kJulianDateOf2000) / kDaysPerGregorianYear;
}

double jd_ut_from_jd_tt(double jd_tt) {
    return jd_tt - delta_t_seconds(decimal_year_of_julian_date(jd_tt)) / kSecondsPerDay;
}

double jd_tt_from_jd_ut(double jd_ut) {
    return jd_ut + delta_t_seconds(decimal_year_of_julian_date(jd_ut)) / kSecondsPerDay;
}

}  // namespace morvek::calendar
