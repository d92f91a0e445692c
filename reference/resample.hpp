// A differential check, not an oracle: the resampling formulas read plainly, a second
// implementation that the resampler's tests and the spectrum fuzzer compare the program's
// with bit for bit (the search starts again at point 1 for every grid frequency, and each
// slope is worked out where it is used). What the values must be is fixed by the
// hand-worked cases of tests/resample_test.cpp; this file only shows that the fast
// resampler and the plain reading agree everywhere else.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvadel::reference {

// The value at m Hz of the table freq[0..n], amp[0..n] (both the same size): at the first
// point i >= 1 in table order with m < freq[i] the segment from point i-1 evaluated at m,
// with m == freq[i] the point's own amplitude, and 0 when there is no such point.
inline double resampled_value(std::span<const double> freq, std::span<const double> amp, int m) {
    for (std::size_t i = 1; i < freq.size(); ++i) {
        if (m < freq[i]) {
            const double slope = (std::log(amp[i]) - std::log(amp[i - 1])) /
                                 (std::log(freq[i]) - std::log(freq[i - 1]));
            return std::pow(
                10.0, std::log10(amp[i - 1]) + slope * (std::log10(m) - std::log10(freq[i - 1])));
        }
        if (m == freq[i]) {
            return amp[i];
        }
    }
    return 0.0;
}

// Equal to the bit, except that any two NaNs count as equal: which NaN an operation on
// two NaNs gives depends on the order the compiler chose for its operands, and every
// NaN prints as "nan".
inline bool same_value(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

}  // namespace corvadel::reference
