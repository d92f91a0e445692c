// The batch list reader on arbitrary bytes, against the C library's own "%s %lf":
// the same result, name, ratio and stopping point for every entry.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/stream_pair.hpp"
#include "io/list_reader.hpp"
#include "io/text_input.hpp"

using namespace corvadel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    stream_pair streams(data, size);
    text_input ours(streams.ours());
    std::FILE* theirs = streams.theirs();
    std::vector<char> name(size + 1);
    for (int entry = 0; entry < 1000; ++entry) {
        std::string psd_filename;
        double ratio = -7.0;
        const int got = read_list_entry(ours, psd_filename, ratio);
        double expected_ratio = -7.0;
        name[0] = '\0';
        const int expected = std::fscanf(theirs, "%s %lf", name.data(), &expected_ratio);
        if (got != expected || ours.position() != std::ftell(theirs) ||
            std::bit_cast<std::uint64_t>(ratio) != std::bit_cast<std::uint64_t>(expected_ratio) ||
            (got > 0 && psd_filename != name.data())) {
            std::fprintf(stderr, "entry %d: got %d, expected %d\n", entry, got, expected);
            std::abort();
        }
        if (got <= 0) {
            break;
        }
    }
    return 0;
}
