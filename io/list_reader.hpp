// The batch list: one entry is a PSD file name and its time ratio, separated by any
// white space ("%s %lf").
#pragma once

#include <cstdint>
#include <string>

#include "io/text_input.hpp"

namespace corvadel {

// What read_list_entry found.
enum class list_entry_status {
    end,             // the list has no further name
    name_only,       // a name, but no ratio converted
    name_and_ratio,  // both
    name_too_long,   // a name that runs beyond max_name_bytes
};

// The count "%s %lf" would return for the same entry: EOF, 1 or 2 (a name too long for
// this reader gives 1).
inline int scanf_count(list_entry_status status) {
    switch (status) {
        case list_entry_status::end:
            return -1;
        case list_entry_status::name_and_ratio:
            return 2;
        default:
            return 1;
    }
}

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

// Reads the next entry from list. name_only leaves time_ratio untouched and the text from
// where the conversion stopped for the next entry, as "%s %lf" leaves it; name_too_long
// leaves the first max_name_bytes bytes of the name in psd_filename, and the list is read
// no further. place tells where the entry's fields lie; the bytes taken are the same with
// or without it.
list_entry_status read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio,
                                  list_entry_place& place);
list_entry_status read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio);

}  // namespace corvadel
