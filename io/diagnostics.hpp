// Messages worked out from a run's figures: plain text, printed by the driver.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvadel {

// The note "note: the time ratios add up to S" (bare text: the transcript frames it as a
// line of its own) when the ratios of the files read,
// added in list order from 0, printed as "%.3g" (three significant digits, no padding,
// an exponent of at least three digits, nan and inf as such) give S other than "1";
// empty when S is "1" or ratios is empty. A sum other than 1 may be meant (a test shorter
// than the mission), so this is a note, not a warning.
std::string ratio_sum_note(std::span<const double> ratios);

// The line that follows the "Error" of a file whose rms failed the check, naming file_name
// and why: rms is not a number, infinite, or else (the only other way to fail) below
// 1e-10.
std::string rms_problem(std::string_view file_name, double rms);

}  // namespace corvadel
