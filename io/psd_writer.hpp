// The equivalent PSD output table.
#pragma once

#include <cstdio>
#include <string>

#include "spectrum/psd_table.hpp"

namespace corvadel {

// The output table's text: for k = 0 .. output_last_hz, ascending, the row
// " %9.5g \t %9.5g \n" of (k, psd_eq[k]) where psd_eq[k] > 0 (NaN and 0 give no row).
std::string psd_eq_rows(const psd_eq_table& psd_eq);

// Flushes and closes out. Returns false when anything written to it was lost: a failed
// flush or close, or an earlier write error that only the stream's error flag recalls.
bool finish_output_stream(std::FILE* out);

}  // namespace corvadel
