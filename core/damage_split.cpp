#include "core/damage_split.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace corvadel {

namespace {

// f0 values a thread takes at a time: small enough that the two threads end close
// together, large enough that taking them costs nothing.
constexpr int f0_per_take = 32;

// f gets a second thread, or runs here where no thread can start; either way it has run
// when the returned thread (if joinable) is joined.
template <typename F>
std::thread on_second_thread(F f) {
    try {
        return std::thread(f);
    } catch (const std::system_error&) {
        f();
        return {};
    }
}

void join(std::thread& t) {
    if (t.joinable()) {
        t.join();
    }
}

}  // namespace

void response_moments_on_two_threads(std::span<const double> grid, band b, double q, int f0_first,
                                     int f0_last, damage_work& work,
                                     std::span<response_moment> out) {
    damage_tail_sums tail{};
    std::thread second = on_second_thread([&] { tail = response_tail_sums(grid, b, f0_last); });
    prepare_response_moments_below_tail(grid, b, q, f0_first, f0_last, work);
    join(second);
    add_response_tail_sums(tail, f0_last, work);

    const damage_work& sums = work;
    std::atomic<int> next{f0_first};
    // Each thread takes the next f0 values not taken yet, until none is left: whichever
    // runs faster (or is not shared with another thread) takes more of them.
    const auto integrate = [&] {
        for (;;) {
            const int from = next.fetch_add(f0_per_take, std::memory_order_relaxed);
            if (from > f0_last) {
                return;
            }
            const int to = std::min(from + f0_per_take - 1, f0_last);
            response_moments_of(grid, b, q, f0_first, from, to, sums, out);
        }
    };
    second = on_second_thread(integrate);
    integrate();
    join(second);
}

}  // namespace corvadel
