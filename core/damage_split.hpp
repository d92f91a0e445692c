// A table's damage moments on two threads: the run's second core, free while the next
// table's read waits, takes part of the oscillators.
#pragma once

#include <span>

#include "spectrum/damage.hpp"
#include "spectrum/psd_table.hpp"

namespace corvadel {

// As response_moments (the same arguments, the same moments to the bit), on this thread and
// a second one: the sums far above f0_last there while the others are made here, then
// f0_first .. f0_last integrated by both together, a few f0 at a time. On a machine that
// cannot start a thread, all of it here.
void response_moments_on_two_threads(std::span<const double> grid, band b, double q, int f0_first,
                                     int f0_last, damage_work& work,
                                     std::span<response_moment> out);

}  // namespace corvadel
