#include "io/list_reader.hpp"

#include <cstdio>

#include "io/console.hpp"
#include "io/scan_number.hpp"

namespace corvadel {

int read_list_entry(text_input& list, std::string& psd_filename, double& time_ratio) {
    switch (read_token(list, psd_filename)) {
        case token_status::read:
            break;
        case token_status::end:
            return EOF;
        case token_status::too_long:
            return list_name_too_long;
    }
    skip_space(list);
    if (list.peek() < 0 || !scan_double(list, time_ratio)) {
        return 1;
    }
    return 2;
}

}  // namespace corvadel
