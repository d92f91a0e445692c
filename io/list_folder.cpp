/*
 * Works out the path beside the batch list for a name found in it. join_list_folder finds the
 * folder part of the list's name with is_separator and has_drive, then appends the name.
 */
#include "io/list_folder.hpp"

namespace corvadel {

namespace {

bool is_separator(char c, bool windows_names) {
    return c == '/' || (windows_names && c == '\\');
}

bool has_drive(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

}  // namespace

std::string join_list_folder(std::string_view list_name, std::string_view name,
                             bool windows_names) {
    if (name.empty() || is_separator(name[0], windows_names) ||
        (windows_names && has_drive(name))) {
        return {};
    }
    // For example, list "data/mission.lst" gives folder_end 5 and "data/a.psd". On Windows,
    // "C:mission.lst" has no separator, so the drive alone gives 2 and "C:a.psd".
    std::size_t folder_end = 0;  // the folder part is list_name[0, folder_end)
    for (std::size_t k = list_name.size(); k > 0; --k) {
        if (is_separator(list_name[k - 1], windows_names)) {
            folder_end = k;
            break;
        }
    }
    if (folder_end == 0 && windows_names && has_drive(list_name)) {
        folder_end = 2;
    }
    if (folder_end == 0) {
        return {};
    }
    std::string joined(list_name.substr(0, folder_end));
    joined += name;
    return joined;
}

}  // namespace corvadel
