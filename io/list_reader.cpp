#include "io/list_reader.hpp"

#include <cstdio>

#include "io/console.hpp"
#include "io/scan_number.hpp"

namespace corvadel {

int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio,
                    list_entry_place& place) {
    place = list_entry_place{};
    skip_space(list);
    list.set_mark();
    switch (read_token(list, psd_filename)) {
        case token_status::read:
            break;
        case token_status::end:
            return EOF;
        case token_status::too_long:
            return list_name_too_long;
    }
    place.name_line = list.line_at_mark();
    skip_space(list);
    list.set_mark();
    if (list.peek() < 0 || !scan_double(list, time_ratio)) {
        return 1;
    }
    place.ratio_line = list.line_at_mark();
    const int next = list.peek();
    place.text_after_ratio = next >= 0 && !is_c_space(next);
    return 2;
}

int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio) {
    list_entry_place unused;
    return read_list_entry(list, psd_filename, time_ratio, unused);
}

}  // namespace corvadel
