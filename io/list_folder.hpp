// Where a name of the batch list would be found beside the list: names in a list are
// opened from the current folder, and a list kept in another folder with its tables
// fails on names that sit right beside it.
#pragma once

#include <string>
#include <string_view>

namespace corvadel {

// name joined to the folder part of list_name as typed: list_name up to and including
// its last separator ('/', and on Windows also '\'; on Windows a drive "C:" alone counts
// as a folder part too), then name. Empty when list_name has no folder part, or name is
// not relative to the current folder (it starts with a separator, or on Windows with a
// drive "C:"). windows_names: Windows' rules.
std::string join_list_folder(std::string_view list_name, std::string_view name, bool windows_names);

}  // namespace corvadel
