// The damage check's file and its lines in the transcript.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// The damage file's text: the header line
//   "# f0 (Hz)\tmission damage\tequivalent damage\tratio\tQ = <q>\tb = <b>\n"
// then one line per row, "<f0>\t<mission>\t<equivalent>\t<ratio>\n", each number with 6
// significant digits as format_g writes them (three-digit exponents, "nan", "inf"), q and b
// too. The ratio is equivalent / mission. With profile_rows (the same f0, the breakpoint
// profile against the mission) each line goes on with "\t<profile damage>\t<profile
// ratio>", and the header with "\tbreakpoint damage\tbreakpoint ratio" before Q. A row whose
// ratio (or profile ratio) is not a number, where neither PSD does damage (a one-row result),
// is written "# <f0>\tnot compared: neither the mission nor the test does damage at this
// natural frequency\n" instead: the file holds no "nan".
std::string damage_lines(std::span<const damage_row> rows, double q, double fatigue_exponent,
                         std::span<const damage_row> profile_rows = {});

// The transcript's account of the check, to follow the PSDeq rms line:
//   "\n damage ratio <tested> / mission (Q = 10, b = 4): least 0.9312 at 1998 Hz,
//    greatest 1.052 at 312 Hz \n"
// (one line; ratios with 4 significant digits, the first f0 where each occurs), or, with no
// row whose ratio is a number, "\n damage ratio <tested> / mission (Q = 10, b = 4): no
// natural frequency to compare \n". With outside_share given (when a table reaches outside
// the output's band), a second line
//   " outside 20 to 2000 Hz: 0.4183 % of the mission's mean square, not in the test \n"
// naming output's band and the share in percent with 4 significant digits. tested names the
// PSD compared with the mission, e.g. "equivalent".
std::string damage_summary(std::span<const damage_row> rows, double q, double fatigue_exponent,
                           std::optional<double> outside_share, band output,
                           std::string_view tested = "equivalent");

}  // namespace corvadel
