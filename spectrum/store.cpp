#include "spectrum/store.hpp"

#include <algorithm>
#include <cmath>

namespace corvadel {

double store_band(stored_psd& row, std::span<const double, grid_size_hz> grid, band file_band,
                  double time_ratio) {
    double sum = 0.0;
    for (int k = file_band.first; k <= file_band.last; ++k) {
        sum = sum + grid[k];
    }
    const int first = std::min(file_band.first, psd_eq_bins);
    const int last = std::min(file_band.last, psd_eq_bins - 1);
    std::fill(row.psd.begin(), row.psd.begin() + first, 0.0);
    for (int k = first; k <= last; ++k) {
        row.psd[k] = grid[k];
    }
    std::fill(row.psd.begin() + std::max(last + 1, first), row.psd.end(), 0.0);
    row.time_ratio = time_ratio;
    row.file_band = file_band;
    return sum;
}

namespace {

// Entry k of the scaled evaluation: the largest finite positive value of a row that counts
// (a time ratio other than 0) as the scale, each value's power taken of its share of it. A
// row of ratio 0 adds nothing, so its value must not set the scale either: a large one
// would push the others' shares below the doubles.
void scaled_power_sum(psd_eq_sums& sums, std::span<const stored_psd> rows, int k,
                      double half_exponent) {
    double largest = 0.0;
    for (const stored_psd& row : rows) {
        const double v = row.psd[k];
        if (v > largest && std::isfinite(v) && row.time_ratio != 0.0) {
            largest = v;
        }
    }
    sums.psd_eq_scale[k] = largest > 0.0 ? largest : 1.0;
    double sum = 0.0;
    for (const stored_psd& row : rows) {
        if (row.time_ratio == 0.0 && std::isfinite(row.psd[k])) {
            continue;  // its share of a small scale may overflow, and inf times 0 is NaN
        }
        sum = sum + std::pow(row.psd[k] / sums.psd_eq_scale[k], half_exponent) * row.time_ratio;
    }
    sums.psd_eq_sum[k] = sum;
}

// Whether the plain sum of squares at k left the normal doubles where its terms did not:
// a square or a weighted square of a finite value that underflows or overflows, or a sum
// of finite terms that overflows.
bool squares_leave_the_doubles(std::span<const stored_psd> rows, int k, double sum) {
    bool finite_terms = true;
    for (const stored_psd& row : rows) {
        const double v = row.psd[k];
        if (!(std::isfinite(v) && std::isfinite(row.time_ratio))) {
            finite_terms = false;
            continue;
        }
        const double square = v * v;
        const double term = std::fabs(square * row.time_ratio);
        // A row of ratio 0 adds an exact 0 to the plain sum unless its square overflows
        // (inf times 0 is NaN).
        const bool counts = row.time_ratio != 0.0 || !std::isfinite(square);
        if ((counts && v != 0.0 && !std::isnormal(square)) ||
            (square != 0.0 && row.time_ratio != 0.0 && !std::isnormal(term))) {
            return true;
        }
    }
    return finite_terms && !std::isfinite(sum);
}

void accumulate_squares(psd_eq_sums& sums, std::span<const stored_psd> rows, int first, int last) {
    for (const stored_psd& row : rows) {
        for (int k = first; k <= last; ++k) {
            sums.psd_eq_sum[k] = sums.psd_eq_sum[k] + (row.psd[k] * row.psd[k]) * row.time_ratio;
        }
    }
    for (int k = first; k <= last; ++k) {
        if (squares_leave_the_doubles(rows, k, sums.psd_eq_sum[k])) {
            scaled_power_sum(sums, rows, k, 2.0);
        }
    }
}

void accumulate_scaled_powers(psd_eq_sums& sums, std::span<const stored_psd> rows, int first,
                              int last, double fatigue_exponent) {
    for (int k = first; k <= last; ++k) {
        scaled_power_sum(sums, rows, k, fatigue_exponent / 2.0);
    }
}

void accumulate_psd_eq(psd_eq_sums& sums, std::span<const stored_psd> rows, band result_band,
                       double fatigue_exponent) {
    sums.psd_eq_sum.fill(0.0);
    sums.psd_eq_scale.fill(1.0);
    const int first = std::max(result_band.first, 0);
    const int last = std::min(result_band.last, psd_eq_bins - 1);
    if (rows.empty() || first > last) {
        return;
    }
    if (fatigue_exponent == 4.0) {
        accumulate_squares(sums, rows, first, last);
    } else {
        accumulate_scaled_powers(sums, rows, first, last, fatigue_exponent);
    }
}

void psd_eq_values(const psd_eq_sums& sums, double fatigue_exponent, psd_eq_table& psd_eq) {
    for (int k = 0; k <= output_last_hz; ++k) {
        psd_eq[k] = psd_eq_from_sum(sums.psd_eq_sum[k], sums.psd_eq_scale[k], fatigue_exponent);
    }
}

}  // namespace

void form_psd_eq(psd_eq_sums& sums, std::span<const stored_psd> rows, band result_band,
                 double fatigue_exponent, psd_eq_table& psd_eq) {
    accumulate_psd_eq(sums, rows, result_band, fatigue_exponent);
    psd_eq_values(sums, fatigue_exponent, psd_eq);
}

double store_table(stored_psd& row, const psd_table& table, band file_band, double time_ratio,
                   resample_work& work, psd_grid& grid, std::vector<grid_warning>& warnings) {
    interpolate_psd(table, file_band, work, grid, warnings);
    return store_band(row, grid, file_band, time_ratio);
}

double psd_eq_total(std::span<const double> values) {
    double total = 0.0;
    for (const double v : values) {
        total = total + v;
    }
    return total;
}

}  // namespace corvadel
