/*
 * Reads one batch-list entry, a name through read_token and then a ratio through scan_double, and
 * records in list_entry_place where each lay.
 */
#include "io/list_reader.hpp"

#include "io/prompt_token.hpp"
#include "io/scan_number.hpp"

namespace corvadel {

list_entry_status read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio,
                                  list_entry_place& place) {
    // Reset first so that any early return leaves zero lines and no text_after_ratio.
    place = list_entry_place{};
    skip_space(list);
    // White space is skipped before the mark so that line_at_mark gives the line of the name's
    // first byte, not of the spaces before it.
    list.set_mark();
    switch (read_token(list, psd_filename)) {
        case token_status::read:
            break;
        case token_status::end:
            return list_entry_status::end;
        case token_status::too_long:
            return list_entry_status::name_too_long;
    }
    place.name_line = list.line_at_mark();
    skip_space(list);
    list.set_mark();
    if (list.peek() < 0 || !scan_double(list, time_ratio)) {
        return list_entry_status::name_only;
    }
    place.ratio_line = list.line_at_mark();
    const int next = list.peek();
    place.text_after_ratio = next >= 0 && !is_c_space(next);
    return list_entry_status::name_and_ratio;
}

list_entry_status read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio) {
    list_entry_place unused;
    return read_list_entry(list, psd_filename, time_ratio, unused);
}

}  // namespace corvadel
