#include "io/diagnostics.hpp"

#include <cmath>

#include "io/number_format.hpp"

namespace corvadel {

std::string ratio_sum_note(std::span<const double> ratios) {
    if (ratios.empty()) {
        return {};
    }
    double sum = 0.0;
    for (const double ratio : ratios) {
        sum += ratio;
    }
    const std::string shown = format_g(sum, 0, 3);
    if (shown == "1") {
        return {};
    }
    return concat({"note: the time ratios add up to ", shown});
}

std::string rms_problem(std::string_view file_name, double rms) {
    const std::string_view why = std::isnan(rms)   ? "the rms is not a number"
                                 : std::isinf(rms) ? "the rms is infinite"
                                                   : "the rms is below 1e-10";
    return concat({" ", file_name, ": ", why, " \n"});
}

}  // namespace corvadel
