#include "io/psd_writer.hpp"

#include <cmath>
#include <string>

#include "io/console.hpp"

namespace corvadel {

double write_psd_eq(std::FILE* out, std::span<const double> psd_eq_sum, double fatigue_exponent) {
    double total = 0.0;
    std::string row;
    for (int k = 0; k <= output_last_hz; ++k) {
        const double v = psd_eq_from_sum(psd_eq_sum[k], fatigue_exponent);
        total = total + v;
        if (v > 0.0) {
            row = concat({" ", format_g(k, row_format), " \t ", format_g(v, row_format), " \n"});
            std::fwrite(row.data(), 1, row.size(), out);
        }
    }
    return total;
}

double psd_eq_total(std::span<const double> psd_eq_sum, double fatigue_exponent) {
    double total = 0.0;
    for (int k = 0; k <= output_last_hz; ++k) {
        total = total + psd_eq_from_sum(psd_eq_sum[k], fatigue_exponent);
    }
    return total;
}

bool finish_output_stream(std::FILE* out) {
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    const bool closed = std::fclose(out) == 0;
    return written && closed;
}

}  // namespace corvadel
