// The batch list: one entry is a PSD file name and its time ratio, separated by any
// white space ("%s %lf").
#pragma once

#include <cstdint>
#include <string>

#include "io/text_input.hpp"

namespace corvadel {

// read_list_entry's result for a name longer than max_name_bytes.
inline constexpr int list_name_too_long = -2;

// Where an entry's fields lie in the list, for messages that point there. Lines are
// counted from 1 and end at line feed bytes: the line of a byte is 1 + the line feeds
// before it.
struct list_entry_place {
    std::int64_t name_line = 0;  // the line of the name's first byte; 0 when no name was read
    // With a ratio converted: the line of its first byte, which is also the line of its
    // last (a number holds no line feed); 0 otherwise.
    std::int64_t ratio_line = 0;
    // With a ratio converted: whether a byte that is not white space follows it directly,
    // where its conversion stopped inside text ("0.5," or the 2 of "2nd.psd").
    bool text_after_ratio = false;
};

// Reads the next entry from list. Returns EOF (-1) when the list has no further name, 1
// when a name was read but no ratio converted (time_ratio untouched; the text from where
// the conversion stopped is left for the next entry, as "%s %lf" leaves it), 2 when both
// were read, list_name_too_long when the name runs beyond max_name_bytes (psd_filename
// then holds its first max_name_bytes bytes, and the list is read no further). place
// tells where the entry's fields lie; the bytes taken are the same with or without it.
int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio,
                    list_entry_place& place);
int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio);

}  // namespace corvadel
