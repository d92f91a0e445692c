#include "io/psd_reader.hpp"

#include "io/table_text.hpp"

namespace corvadel {

namespace {

bool in_grid_range(double f) {
    return f > -1.0 && f < static_cast<double>(grid_size_hz);
}

}  // namespace

table_result read_psd_table(std::FILE* in, psd_table& table, band& b) {
    table_text text(in);
    int j = 0;
    while (j < max_points) {
        const int fields = text.read_point(table.freq[j], table.amp[j]);
        if (fields == 0) {
            break;
        }
        if (fields == 1 || !(table.amp[j] > 0.0)) {
            return {table_status::amplitude_error, 0.0};
        }
        ++j;
    }
    if (text.failed()) {
        return {table_status::read_error, 0.0};
    }
    table.last_index = j - 1;
    if (j == 0) {
        b = band{0, -1};
        return {};
    }
    for (const double f : {table.freq[0], table.freq[j - 1]}) {
        if (!in_grid_range(f)) {
            return {table_status::frequency_error, f};
        }
    }
    b.band_first = static_cast<std::int32_t>(table.freq[0]);
    b.band_last = static_cast<std::int32_t>(table.freq[j - 1]);
    return {};
}

}  // namespace corvadel
