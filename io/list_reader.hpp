// The batch list: one entry is a PSD file name and its time ratio, separated by any
// white space ("%s %lf").
#pragma once

#include <string>

#include "io/text_input.hpp"

namespace corvadel {

// read_list_entry's result for a name longer than max_name_bytes.
inline constexpr int list_name_too_long = -2;

// Reads the next entry from list. Returns EOF (-1) when the list has no further name, 1
// when a name was read but no ratio converted (time_ratio untouched; the text from where
// the conversion stopped is left for the next entry, as "%s %lf" leaves it), 2 when both
// were read, list_name_too_long when the name runs beyond max_name_bytes (psd_filename
// then holds its first max_name_bytes bytes, and the list is read no further).
int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio);

}  // namespace corvadel
