// The equivalent PSD output table.
#pragma once

#include <cstdio>
#include <span>

#include "spectrum/psd_table.hpp"
#include "spectrum/store.hpp"

namespace corvadel {

// The output file covers 0 .. output_last_hz Hz.
inline constexpr int output_last_hz = 2'000;

// For k = 0 .. output_last_hz, ascending: v = psd_eq_from_sum(psd_eq_sum[k], b) (that
// is sqrt(psd_eq_sum[k]) for b = 4); writes the row
// " %9.5g \t %9.5g \n" of (k, v) to out when v > 0 (NaN and 0 give no row). Returns the
// plain ascending sum of v over all those k (NaN included): the square of the overall
// rms. psd_eq_sum needs at least output_last_hz + 1 entries. Write errors are left in
// the stream's error state.
double write_psd_eq(std::FILE* out, std::span<const double> psd_eq_sum,
                    double fatigue_exponent = default_fatigue_exponent);

// The sum write_psd_eq returns, without writing anything: to judge the result before a
// file is written.
double psd_eq_total(std::span<const double> psd_eq_sum,
                    double fatigue_exponent = default_fatigue_exponent);

// Flushes and closes out. Returns false when anything written to it was lost: a failed
// flush or close, or an earlier write error that only the stream's error flag recalls.
bool finish_output_stream(std::FILE* out);

}  // namespace corvadel
