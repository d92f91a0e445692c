// The PSD table reader on arbitrary bytes, against the C library's own "%lf %lf": the
// same fields, the same values to the bit and the same stopping point, call after call.
// Then the whole table read, whose band must lie inside the grid.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/stream_pair.hpp"
#include "io/psd_reader.hpp"
#include "io/table_text.hpp"
#include "io/text_input.hpp"

using namespace corvadel;

namespace {

[[noreturn]] void fail(const char* what, int call) {
    std::fprintf(stderr, "%s differs at call %d\n", what, call);
    std::abort();
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    {
        stream_pair streams(data, size);
        std::FILE* theirs = streams.theirs();
        text_input in(streams.ours());
        table_text reader(in);
        for (int call = 0;; ++call) {
            double freq = -3.0;
            double amp = -3.0;
            double expected_freq = -3.0;
            double expected_amp = -3.0;
            const int fields = reader.read_point(freq, amp);
            int expected = std::fscanf(theirs, "%lf %lf", &expected_freq, &expected_amp);
            expected = expected < 0 ? 0 : expected;
            if (fields != expected) {
                fail("fields", call);
            }
            if (!same_bits(freq, expected_freq) || !same_bits(amp, expected_amp)) {
                fail("values", call);
            }
            if (in.position() != std::ftell(theirs)) {
                fail("position", call);
            }
            if (fields < 2) {
                break;
            }
        }
    }

    static auto table = std::make_unique<psd_table>();
    memory_source in(std::string(data, data + size));
    band b{};
    const table_result result = read_psd_table(in, *table, b);
    if (result.status == table_status::ok && b.band_first <= b.band_last &&
        (b.band_first < 0 || b.band_last >= grid_size_hz)) {
        fail("band", 0);
    }
    return 0;
}
