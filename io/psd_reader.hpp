// The PSD table file: points of two reals (frequency in Hz, amplitude), separated by
// any white space, read as "%lf %lf" until a frequency does not convert.
#pragma once

#include <cstdint>

#include "io/byte_source.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

enum class table_status {
    ok,
    amplitude_error,  // an amplitude not greater than 0, or a frequency with no amplitude
    frequency_error,  // first or last frequency outside (-1, grid_size_hz) Hz; see bad_frequency
    read_error,       // the source failed before its end
    utf16,            // the text starts with a UTF-16 byte order mark: nothing is read
};

// Lines are counted from 1 and end at line feed bytes (a carriage return is no line end):
// the line of a byte is 1 + the line feeds before it.
struct table_result {
    table_status status = table_status::ok;
    double bad_frequency = 0.0;  // the offending frequency of a frequency_error
    // frequency_error: the line of the first byte of the refused point's frequency (the
    // first point's or the last's).
    std::int64_t frequency_error_line = 0;
    // amplitude_error: the line of the first byte of that point's frequency.
    std::int64_t amplitude_error_line = 0;
    // The line of the first byte of the frequency of the first point whose frequency is
    // below the one before it; 0 when none falls.
    std::int64_t first_fall_line = 0;
    // The line of the first byte of the frequency of the first point whose amplitude
    // starts on a later line (a line feed between the two); 0 when there is none. After
    // an amplitude_error, among the points up to and including the failing one.
    std::int64_t first_split_line = 0;
    // The line of the first byte, not white space, at which reading stopped: text that is
    // not a point, or whatever follows the max_points-th point; 0 when reading reached the
    // end of the text.
    std::int64_t stop_line = 0;
    // Whether something other than white space follows the max_points-th point.
    bool more_after_max_points = false;
    // amplitude_error: the line of the comma where the number before the failing amplitude
    // (the frequency, or the amplitude read as 0) is followed at once by a comma and a digit
    // ("20,5"); 0 otherwise.
    std::int64_t decimal_comma_line = 0;
    // amplitude_error, where no decimal comma is found: the line of the letter (A-Z, a-z)
    // that follows that number at once ("8OO" typed for 800), and the letter; 0 and 0
    // otherwise.
    std::int64_t letter_line = 0;
    char letter = 0;
    // The line of the first byte of the first point's frequency; 0 when no point was read.
    std::int64_t first_point_line = 0;
};

// Reads up to max_points points from in into freq[0..]/amp[0..] and sets last_index
// (-1 for no points), after a UTF-8 byte order mark at the very start, which is skipped; a
// text that starts with a UTF-16 one is not read (utf16).
// After max_points points, reads on only through white space, to the next other byte. On ok, b is
// the band: both ends truncated toward zero from the first and the last point's frequency, which
// lie strictly between -1 and grid_size_hz Hz; a table with no points gets the empty band {0, -1}.
// Amplitudes are checked as points are read, the first then the last frequency after reading. On
// any other status b is unchanged. Memory beyond the table stays below about 64 KiB whatever in
// holds.
table_result read_psd_table(byte_source& in, psd_table& table, band& b);

}  // namespace corvadel
