#include "io/psd_reader.hpp"

#include "io/scan_number.hpp"
#include "io/table_text.hpp"
#include "io/text_input.hpp"

namespace corvadel {

namespace {

bool in_grid_range(double f) {
    return f > -1.0 && f < static_cast<double>(grid_size_hz);
}

// The line of a comma that follows the last number read at once and is followed by a
// digit ("20,5"); 0 when there is none. Moves the mark and takes the comma: only where
// reading ends.
std::int64_t decimal_comma_line(text_input& in) {
    const auto digit = [](int c) { return c >= '0' && c <= '9'; };
    if (!digit(in.previous_byte()) || in.peek() != ',') {
        return 0;
    }
    in.set_mark();
    in.advance();
    return digit(in.peek()) ? in.line_at_mark() : 0;
}

// The line of a letter (A-Z, a-z) that follows the last number read at once ("8OO" for
// 800), with the letter; 0 when there is none. Moves the mark: only where reading ends.
std::int64_t letter_after_number_line(text_input& in, char& letter) {
    const int before = in.previous_byte();
    const int next = in.peek();
    const bool number_end = (before >= '0' && before <= '9') || before == '.';
    const bool is_letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    if (!number_end || !is_letter) {
        return 0;
    }
    letter = static_cast<char>(next);
    in.set_mark();
    return in.line_at_mark();
}

// Reads the points into table; returns the number read, or -1 after an amplitude error.
// first_line gets the line of the first point's frequency; in keeps the last point's mark.
int read_points(text_input& in, psd_table& table, table_result& result, std::int64_t& first_line) {
    table_text text(in);
    int j = 0;
    for (; j < max_points; ++j) {
        if (j > 0) {
            const int easy = text.read_easy_points(&table.freq[j], &table.amp[j], max_points - j,
                                                   table.freq[j - 1]);
            if (easy > 0) {
                in.keep_mark();
                j += easy;
                if (j == max_points) {
                    break;
                }
            }
        }
        const int fields = text.read_point(table.freq[j], table.amp[j]);
        if (fields == 0) {
            // The failed conversion took bytes, or left the byte that stopped it unread.
            const bool at_text = in.position() > in.mark() || in.peek() >= 0;
            result.stop_line = at_text ? in.line_at_mark() : 0;
            return j;
        }
        in.keep_mark();
        if (j == 0) {
            first_line = in.line_at_mark();
            result.first_point_line = first_line;
        }
        if (text.amplitude_on_later_line() && result.first_split_line == 0) {
            result.first_split_line = in.line_at_mark();
        }
        if (fields == 1 || !(table.amp[j] > 0.0)) {
            result.status = table_status::amplitude_error;
            result.amplitude_error_line = in.line_at_mark();
            result.decimal_comma_line = decimal_comma_line(in);
            if (result.decimal_comma_line == 0) {
                result.letter_line = letter_after_number_line(in, result.letter);
            }
            return -1;
        }
        if (j > 0 && table.freq[j] < table.freq[j - 1] && result.first_fall_line == 0) {
            result.first_fall_line = in.line_at_mark();
        }
    }
    skip_space(in);
    if (in.peek() >= 0) {
        in.set_mark();
        result.more_after_max_points = true;
        result.stop_line = in.line_at_mark();
    }
    return j;
}

}  // namespace

table_result read_psd_table(byte_source& source, psd_table& table, band& b) {
    text_input in(source);
    if (in.starts_as_utf16()) {
        return {table_status::utf16};
    }
    in.skip_byte_order_mark();
    table_result result;
    std::int64_t first_line = 0;
    const int count = read_points(in, table, result, first_line);
    if (count < 0) {
        return result;
    }
    if (in.failed()) {
        return {table_status::read_error};
    }
    table.last_index = count - 1;
    if (count == 0) {
        b = band{0, -1};
        return result;
    }
    if (!in_grid_range(table.freq[0])) {
        result.status = table_status::frequency_error;
        result.bad_frequency = table.freq[0];
        result.frequency_error_line = first_line;
        return result;
    }
    if (!in_grid_range(table.freq[count - 1])) {
        result.status = table_status::frequency_error;
        result.bad_frequency = table.freq[count - 1];
        result.frequency_error_line = in.line_at_kept_mark();
        return result;
    }
    b.first = static_cast<std::int32_t>(table.freq[0]);
    b.last = static_cast<std::int32_t>(table.freq[count - 1]);
    return result;
}

}  // namespace corvadel
