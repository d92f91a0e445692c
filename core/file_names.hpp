// The files a run names, and the rule that no two of them are one file: a run that wrote
// one of them over another would lose it (the list, the output, a file beside the output).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_core.hpp"

namespace corvadel {

// A file named for a run, with the role messages give it: "the list", "the output", or the
// option that names it ("--report").
struct named_file {
    std::string role;
    std::string name;
};

// The files beside the output that settings name, those with an empty name left out, in
// the order of this table. A new output option joins the check with one line here: its
// file is then held against the list, the output and every other file beside the output,
// on the command line before anything is read and again in the run.
std::vector<named_file> extra_files(const run_settings& settings);

// The first two entries of names (in the order given) that name one file, as
// files.same_file tells; none when every name leads to a file of its own.
std::optional<std::pair<named_file, named_file>> same_file_pair(std::span<const named_file> names,
                                                                run_files& files);

// "the list 'a.lst' and --report 'a.lst' name the same file"
std::string same_file_text(const std::pair<named_file, named_file>& pair);

// Whether text is the start of a report of this program (at least its first 21 bytes).
bool starts_as_report(std::string_view text);

// How many bytes of a file starts_as_report needs.
inline constexpr std::size_t report_start_size = 21;

}  // namespace corvadel
