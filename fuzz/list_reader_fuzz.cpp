// The batch list reader on arbitrary bytes, against the C library's own "%s %lf":
// the same result, name, ratio and stopping point for every entry. Where the reader says
// the entry's fields lie is checked against the text itself, at the positions the C
// library stopped at.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/stream_pair.hpp"
#include "io/list_reader.hpp"
#include "io/scan_number.hpp"
#include "io/text_input.hpp"

using namespace corvadel;

namespace {

// 1 + the line feeds in text[0, end).
std::int64_t line_of(const std::string& text, std::size_t end) {
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

// The entry read from text[from, to) by "%s %lf", with fields converted: its name begins
// at the first byte that is not white space; a converted number holds no line feed, so
// the ratio's line is that of its end, to, where the byte after it lies.
list_entry_place expected_place(const std::string& text, std::size_t from, std::size_t to,
                                int fields) {
    list_entry_place place;
    if (fields <= 0) {
        return place;
    }
    while (from < to && is_c_space(static_cast<unsigned char>(text[from]))) {
        ++from;
    }
    place.name_line = line_of(text, from);
    if (fields == 2) {
        place.ratio_line = line_of(text, to);
        place.text_after_ratio =
            to < text.size() && !is_c_space(static_cast<unsigned char>(text[to]));
    }
    return place;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    stream_pair streams(data, size);
    const std::string text(data + 1, data + size);
    text_input ours(streams.ours());
    std::FILE* theirs = streams.theirs();
    std::vector<char> name(size + 1);
    for (int entry = 0; entry < 1000; ++entry) {
        const auto from = static_cast<std::size_t>(ours.position());
        std::string psd_filename;
        double ratio = -7.0;
        list_entry_place place;
        const int got = scanf_count(read_list_entry(ours, psd_filename, ratio, place));
        double expected_ratio = -7.0;
        name[0] = '\0';
        const int expected = std::fscanf(theirs, "%s %lf", name.data(), &expected_ratio);
        if (got != expected || ours.position() != std::ftell(theirs) ||
            std::bit_cast<std::uint64_t>(ratio) != std::bit_cast<std::uint64_t>(expected_ratio) ||
            (got > 0 && psd_filename != name.data())) {
            std::fprintf(stderr, "entry %d: got %d, expected %d\n", entry, got, expected);
            std::abort();
        }
        const list_entry_place want =
            expected_place(text, from, static_cast<std::size_t>(ours.position()), got);
        if (place.name_line != want.name_line || place.ratio_line != want.ratio_line ||
            place.text_after_ratio != want.text_after_ratio) {
            std::fprintf(stderr, "entry %d: place differs\n", entry);
            std::abort();
        }
        if (got <= 0) {
            break;
        }
    }
    return 0;
}
