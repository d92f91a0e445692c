/*
 * Turns the equivalent PSD table into row text and closes an output stream, reporting whether
 * anything written was lost.
 */
#include "io/psd_writer.hpp"

#include "io/number_format.hpp"

namespace corvadel {

std::string psd_eq_rows(const psd_eq_table& psd_eq) {
    std::string rows;
    for (int k = 0; k <= output_last_hz; ++k) {
        const double v = psd_eq[k];
        if (v > 0.0) {
            rows += concat({" ", format_g(k, row_format), " \t ",
                            format_g_within_doubles(v, row_format), " \n"});
        }
    }
    return rows;
}

bool finish_output_stream(std::FILE* out) {
    // ferror catches earlier failed writes that the flush alone would not report; fclose still
    // runs after a failed flush.
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    const bool closed = std::fclose(out) == 0;
    return written && closed;
}

}  // namespace corvadel
