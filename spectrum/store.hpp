// The spectrum store and the time-weighted equivalent PSD.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "spectrum/psd_table.hpp"
#include "spectrum/resample.hpp"

namespace corvadel {

// Stores grid over file_band as row: row.psd[k] = grid[k] for k in file_band (columns
// within 0 .. psd_eq_bins-1), 0 elsewhere, the whole row written; row.time_ratio and
// row.file_band set. Returns the plain ascending sum of grid over the whole band: the
// file's mean square over 1 Hz bins. An empty band gives a row of zeros and 0. file_band
// must lie within 0 .. grid_size_hz-1; grid is read only there.
double store_band(stored_psd& row, std::span<const double, grid_size_hz> grid, band file_band,
                  double time_ratio);

// The S-N fatigue exponent b of the combination unless the user chooses another: the
// equivalent PSD is (sum of ratio * PSD^(b/2))^(2/b), for b = 4 sqrt(sum of ratio * PSD^2).
inline constexpr double default_fatigue_exponent = 4.0;

// The combination before its final power, by Hz 0 .. psd_eq_bins-1: psd_eq(k) =
// psd_eq_scale[k] * psd_eq_sum[k]^(2/b).
struct psd_eq_sums {
    std::array<double, psd_eq_bins> psd_eq_sum;
    std::array<double, psd_eq_bins> psd_eq_scale;
};

// The equivalent PSD of rows, combined in their order over result_band. First the sums,
// for k in result_band clipped to 0 .. psd_eq_bins-1:
// - other b: with s = the largest finite positive psd[k] of the rows whose time_ratio is
//   not 0 (1 if none: a row of ratio 0 changes no entry),
//   psd_eq_sum[k] = sum of (psd[k] / s)^(b/2) * time_ratio and psd_eq_scale[k] = s, so that
//   no power underflows or overflows where the values are positive and finite;
// - b = 4: psd_eq_sum[k] = sum of (psd[k] * psd[k]) * time_ratio, psd_eq_scale[k] = 1, the
//   plain formula to the last bit, except where a square or a weighted square of a finite
//   nonzero value leaves the normal doubles (below about 1e-154 or above 1e154), or the
//   sum of finite terms overflows: there the scaled evaluation above, with b = 4.
// Every other entry gets sum 0 and scale 1; all entries are overwritten. Then psd_eq[k] =
// psd_eq_from_sum of entry k, for k = 0 .. output_last_hz. The fatigue exponent must be
// finite and greater than 0.
void form_psd_eq(psd_eq_sums& sums, std::span<const stored_psd> rows, band result_band,
                 double fatigue_exponent, psd_eq_table& psd_eq);

// The equivalent PSD at one frequency: scale * sum^(2/b), which for b = 4 is
// scale * sqrt(sum) (sqrt(sum) itself for scale 1). NaN for a negative sum.
inline double psd_eq_from_sum(double sum, double scale = 1.0,
                              double fatigue_exponent = default_fatigue_exponent) {
    return fatigue_exponent == 4.0 ? scale * std::sqrt(sum)
                                   : scale * std::pow(sum, 2.0 / fatigue_exponent);
}

// One table taken into the store: resampled over file_band into grid (interpolate_psd,
// which also replaces warnings), then stored as row by store_band. Returns the file's mean
// square. grid keeps the resampled values, for what else is made of the file.
double store_table(stored_psd& row, const psd_table& table, band file_band, double time_ratio,
                   resample_work& work, psd_grid& grid, std::vector<grid_warning>& warnings);

// The plain ascending sum of values (NaN included). Of psd_eq[0 .. output_last_hz], or of
// a breakpoint profile over the same bins: the square of its rms over 1 Hz bins.
double psd_eq_total(std::span<const double> values);

}  // namespace corvadel
