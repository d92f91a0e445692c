// The PSD table file: points of two reals (frequency in Hz, amplitude), separated by
// any white space, read as "%lf %lf" until a frequency does not convert.
#pragma once

#include <cstdio>

#include "spectrum/psd_table.hpp"

namespace corvadel {

enum class table_status {
    ok,
    amplitude_error,  // an amplitude not greater than 0, or a frequency with no amplitude
    frequency_error,  // first or last frequency outside (-1, grid_size_hz) Hz; see bad_frequency
    read_error,       // the stream failed before its end
};

struct table_result {
    table_status status = table_status::ok;
    double bad_frequency = 0.0;  // the offending frequency of a frequency_error
};

// Reads up to max_points points from in into freq[0..]/amp[0..] and sets last_index
// (-1 for no points; the rest of the stream after max_points points is not read).
// On ok, b is the band: both ends truncated toward zero from the first and the last
// point's frequency, which lie strictly between -1 and grid_size_hz Hz; a table with no
// points gets the empty band {0, -1}. Amplitudes are checked as points are read, the
// first then the last frequency after reading. On any other status b is unchanged.
table_result read_psd_table(std::FILE* in, psd_table& table, band& b);

}  // namespace corvadel
