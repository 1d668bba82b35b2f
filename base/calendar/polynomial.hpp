// Polynomial evaluation for the series of the astronomical routines.
#pragma once

#include <cstddef>

namespace morvek::calendar {

// Sum of coefficients[i] * x^i, by Horner's rule.
template <std::size_t N>
constexpr double evaluate_polynomial(const double (&coefficients)[N], double x) {
    double sum = 0.0;
    for (std::size_t i = N; i-- > 0;) {
        sum = sum * x + coefficients[i];
    }
    return sum;
}

}  // namespace morvek::calendar
