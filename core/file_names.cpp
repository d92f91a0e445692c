/*
 * Lists the files named beside the output, finds the first two entries that lead to one file and
 * words the message about them, and recognises a report by its opening bytes.
 */
#include "core/file_names.hpp"

namespace corvadel {

std::vector<named_file> extra_files(const run_settings& settings) {
    // The order of this table sets the order of the check, which decides which pair same_file_pair
    // reports first.
    const named_file table[] = {
        {"--report", settings.report_name},  {"--breakpoints", settings.breakpoints_name},
        {"--damage", settings.damage_name},  {"--ers", settings.ers_name},
        {"--html", settings.page.html_name}, {"--svg", settings.page.svg_name},
    };
    std::vector<named_file> named;
    for (const named_file& entry : table) {
        if (!entry.name.empty()) {
            named.push_back(entry);
        }
    }
    return named;
}

std::optional<std::pair<named_file, named_file>> same_file_pair(std::span<const named_file> names,
                                                                run_files& files) {
    // Each unordered pair is checked once, starting with the earliest i. With three names a, b, c
    // the order is (a,b), (a,c), (b,c).
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (files.same_file(names[i].name, names[j].name)) {
                return std::pair(names[i], names[j]);
            }
        }
    }
    return std::nullopt;
}

std::string same_file_text(const std::pair<named_file, named_file>& pair) {
    return pair.first.role + " '" + pair.first.name + "' and " + pair.second.role + " '" +
           pair.second.name + "' name the same file";
}

bool starts_as_report(std::string_view text) {
    constexpr std::string_view report_start = R"({"program":"corvadel")";
    // This ties the literal prefix to report_start_size, so callers never read fewer bytes than
    // the comparison needs.
    static_assert(report_start.size() == report_start_size);
    return text.starts_with(report_start);
}

}  // namespace corvadel
