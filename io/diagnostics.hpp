// Messages worked out from a run's figures: plain text, printed by the driver.
#pragma once

#include <cstdint>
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

// The line that follows rms_problem for a table whose first frequency, first_hz, on line
// of file_name, is 0 Hz or below, where the log-log interpolation has no value:
//   " z.psd line 1: the table starts at 0 Hz, and a log-log line cannot reach 0 Hz \n"
// or lies between 0 and 1 Hz, so that its first row is at 0 Hz, when that row's value is
// what made the rms fail (zero_row_failed: a table in kHz read as Hz, for one):
//   " k.psd line 1: the table starts at 0.02 Hz, so its first row is at 0 Hz, which a
//   log-log line cannot reach \n" (one line)
// (first_hz printed with up to 6 significant digits); empty otherwise.
std::string zero_hz_start(std::string_view file_name, std::int64_t line, double first_hz,
                          bool zero_row_failed);

// The line that tells why a number of file_name, on line, ends where a comma and a digit
// follow it at once ("20,5"):
//   " bad.psd line 1: numbers take a decimal point, not a comma \n"
std::string decimal_comma(std::string_view file_name, std::int64_t line);

// The line that tells that a number of file_name, on line, runs straight into a letter:
//   " bad.psd line 3: a number runs straight into the letter O \n"
std::string letter_after_number(std::string_view file_name, std::int64_t line, char letter);

// The line that tells that file_name starts with a UTF-16 byte order mark (FF FE or FE FF):
//   " mission.lst is saved as UTF-16: save it as ANSI or UTF-8 \n"
std::string utf16_file(std::string_view file_name);

}  // namespace corvadel
