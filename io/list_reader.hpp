// The batch list: one entry is a PSD file name and its time ratio, separated by any
// white space ("%s %lf").
#pragma once

#include <cstdio>
#include <string>

namespace corvadel {

// Reads the next entry from list. Returns EOF when the list has no further name, 1 when
// a name was read but no ratio converted (time_ratio untouched; the text from where the
// conversion stopped is left for the next entry), 2 when both were read. The ratio is
// converted by the C library itself, so partial conversions behave as with "%s %lf".
int read_list_entry(std::FILE* list, std::string& psd_filename, double& time_ratio);

}  // namespace corvadel
