#include "io/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvadel {

namespace {

std::string right_align(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

}  // namespace

std::string format_g(double value, int width, int precision) {
    if (std::isnan(value)) {
        return right_align("nan", width);
    }
    if (std::isinf(value)) {
        return right_align(value < 0 ? "-inf" : "inf", width);
    }
    // to_chars gives exactly printf's "%.*g" in the C locale, without printf's cost,
    // which shows in the 2,001-row output table.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    if (e != std::string::npos) {
        // text[e + 1] is the exponent's sign; widen its digits to three.
        const std::size_t digits = text.size() - (e + 2);
        if (digits < 3) {
            text.insert(e + 2, 3 - digits, '0');
        }
    }
    return right_align(std::move(text), width);
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

std::string format_ld(std::int64_t value) {
    return std::to_string(value);
}

std::string format_g_within_doubles(double value, g_format f) {
    std::string text = format_g(value, f);
    if (!std::isfinite(value) || std::isfinite(std::strtod(text.c_str(), nullptr))) {
        return text;
    }
    // Rounding up gave the last digit, so it is not 0: one less is the decimal below.
    const std::size_t e = text.find('e');
    if (e != std::string::npos && e > 0 && text[e - 1] >= '1' && text[e - 1] <= '9') {
        --text[e - 1];
    }
    return text;
}

}  // namespace corvadel
