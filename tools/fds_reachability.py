#!/usr/bin/python3
"""How close ANY test PSD G >= 0 can come to a mission's damage: a bound from below, checked.

An offline check for the FDS synthesis (spectrum/synthesis.hpp), not part of the program,
the other side of tools/fds_best_fit.py. It proves that no G >= 0 on the output band, of any
shape (the program's log-log lines, narrow lines between the whole Hz, anything), keeps the
damage of every oscillator at the judged whole f0 within X % of the mission's, and prints X;
the bound is built around a window LO .. HI, where the program ends farthest off. Where
X > 1, the program cannot converge on that mission, whatever its solver. It needs numpy and
scipy (HiGHS).

The damage of G on the oscillator at f0 is d = 2^(b/2) Gamma(1 + b/2) g^(b/2), with
g = M0^(1 - w) M2^w, w = 1/b, M0 = int |H|^2 G df and M2 = int f^2 |H|^2 G df (both linear
in G), |H|^2 = 1 / ((2 pi f0)^4 ((1 - h^2)^2 + (h/Q)^2)), h = f/f0. With A the g that does
the mission's damage D, the damage is within a factor (1 +- s)^(b/2) where A (1 - s) <= g <=
A (1 + s). Two linear bounds on g hold for every G >= 0:
  - from above, for every nu > 0 (weighted AM-GM, equality at nu^2 = M2/M0):
      g <= T_nu = int |H|^2 nu^(2w) ((1 - w) + w f^2 / nu^2) G df;
  - from below (Hoelder's inequality, equality when the response is one frequency):
      g >= int |H|^2 f^(2w) G df.
So g >= A (1 - s) gives T_nu >= A (1 - s) for each nu of a set, and g <= A (1 + s) gives the
Hoelder integral <= A (1 + s). Over cells of the band, with m_c >= 0 the mass of G in cell c,
each integral lies between the sums of m_c times the kernel's least and greatest value on
the cell (|H|^2 rises to one peak and falls, f^(2w) rises), so those sums give linear rows
that every G satisfies. The linear program minimises s subject to them: the lower rows at
every whole f0 of the window (at rates from 0.85 f0 to 1.15 f0, and at the rates its own
point has) and at every 4th judged f0 beyond it (at the rate f0), the upper rows at every
judged f0 (so that mass placed far from the window is still held). Its least s is a bound
from below. The cells are CELL Hz wide within three bandwidths of the window and 0.4 %
wider each beyond: how tight the bound is depends on them (on one generated mission,
2.9 % with 0.25 Hz, 0.6 % with 0.5 Hz and cells growing by 1 %).

That bound is only as good as the solver's verdict, so it is checked without HiGHS: its
dual multipliers y >= 0 give, for any s' below the least s, sum_i y_i a_i . m >= 0 for every
m >= 0 and sum_i y_i (b_i + s') < 0, so no m meets the rows at s' (Farkas). The check sums
in floating point with a bound on the rounding error, and moves each row's coefficients
outwards by 1e-12 of themselves first.

A feasible relaxation proves nothing: the Hoelder bound loses what the response spread
over distant frequencies adds to g, and a window's bound near 0 means "not proven".

Input: a mission file: the line "Q b first last judged_first judged_last" (the output band
and the judged f0), then one line per f0 = 1 .. 2000: "f0 ln(D) G_synthesized G_pointwise",
ln(D) the mission's damage as the program sums it. The generated missions of
tests/synthesis_test.cpp that do not converge are written by
  CORVADEL_MISSION_DIR=DIR build/tests/synthesis_test --gtest_filter='*generated*'
Each run takes one to five minutes here.
usage: /usr/bin/python3 tools/fds_reachability.py MISSION LO HI [CELL]   (CELL 0.25 Hz)
"""
import math
import sys

import numpy as np
import scipy.sparse as sp
from scipy.optimize import linprog

from fds_best_fit import load, log_target

# Rates nu / f0 whose AM-GM rows start the lower bounds; each round adds the rates the
# linear program's own point has.
START_RATES = (0.85, 0.9, 0.93, 0.96, 0.98, 1.0, 1.02, 1.04, 1.07, 1.1, 1.15)
# Each row's coefficients are moved outwards by this fraction of themselves, far beyond the
# rounding in computing them, so that the rows stay true of every G.
MOVE = 1e-12
# Lower rows beyond the window too, at every OUTER_STEP-th judged f0, at the rate f0: the
# mission's damage elsewhere asks for content whose tails reach the window. Without them a
# generated mission kept its window within 0.6 % by taking content away elsewhere.
OUTER_STEP = 4
OUTER_RATES = (1.0,)
# Beyond the fine cells each cell is this much wider than the one before. Wide cells loosen
# the bound: on one generated mission, 0.25 Hz cells growing by 0.4 % proved 2.95 %, 0.5 Hz
# cells growing by 1 % only 0.6 %.
GROW = 1.004


def cells(band, q, lo, hi, width):
    """Cell edges over the band: `width` Hz within three bandwidths of lo .. hi, wider beyond."""
    a = max(band[0], lo - 3.0 * hi / q)
    c = min(band[1], hi + 3.0 * hi / q)
    edges = list(np.arange(a, c, width)) + [c]
    step, x = width, a
    while x > band[0]:
        step *= GROW
        x = max(band[0], x - step)
        edges.append(x)
    step, x = width, c
    while x < band[1]:
        step *= GROW
        x = min(band[1], x + step)
        edges.append(x)
    return np.array(sorted(set(edges)))


def gain(f0, f, q):
    h = f / f0
    return 1.0 / ((2.0 * math.pi * f0) ** 4 * ((1.0 - h * h) ** 2 + (h / q) ** 2))


def gain_bounds(f0, left, right, q):
    """Least and greatest |H|^2 of the oscillator at f0 over each cell [left, right]."""
    at_left, at_right = gain(f0, left, q), gain(f0, right, q)
    top = f0 * math.sqrt(max(1.0 - 1.0 / (2.0 * q * q), 0.0))
    greatest = np.maximum(at_left, at_right)
    greatest[(left <= top) & (top <= right)] = gain(f0, top, q)
    return np.minimum(at_left, at_right), greatest


def upper_row(f0, left, right, q, w, a):
    least, _ = gain_bounds(f0, left, right, q)
    return least * left ** (2 * w) / a * (1.0 - MOVE)


def lower_row(f0, nu, left, right, q, w, a):
    _, greatest = gain_bounds(f0, left, right, q)
    rising = nu ** (2 * w) * ((1.0 - w) + w * right * right / (nu * nu))
    return greatest * rising / a * (1.0 + MOVE)


def certified(a_ub, b_ub, y, s):
    """True when y >= 0 proves that no m >= 0 meets a_ub m <= b_ub + s (the last column of
    a_ub, the -1 of s, left out). Sums in floating point with their rounding error bounded."""
    a = a_ub[:, :-1]
    y = np.maximum(y, 0.0)
    n = a.shape[0] + 2
    gamma = 2.0 * n * np.finfo(float).eps
    combined = a.T @ y
    error = gamma * (abs(a).T @ y)
    short = np.maximum(error - combined, 0.0)  # where the combination may dip below 0
    slack = 0.0
    dips = short > 0
    if dips.any():
        # A mass can only be as large as an upper row allows (their right side is 1 + s).
        upper = a.multiply(a > 0).tocsc().max(axis=0).toarray().ravel()[dips]
        if (upper <= 0).any():
            return False
        slack = float((short[dips] * (1.0 + s) / upper).sum()) * (1.0 + gamma)
    total = float(y @ (b_ub + s))
    return total + slack + gamma * float(abs(y) @ (abs(b_ub) + s)) < 0.0


def bound(path, lo, hi, width=0.25, rounds=2, verbose=True):
    """The certified s: no G >= 0 keeps A (1 - s) <= g <= A (1 + s) at every judged whole
    f0 (0 when nothing is proven)."""
    q, b, (first, last, judged_first, judged_last), rows = load(path)
    w = 1.0 / b
    log_d = {int(r[0]): r[1] for r in rows}
    edges = cells((first, last), q, lo, hi, width)
    left, right = edges[:-1], edges[1:]
    window = range(max(lo, judged_first), min(hi, judged_last) + 1)
    outside = [f0 for f0 in range(judged_first, judged_last + 1, OUTER_STEP) if f0 not in window]
    upper = []
    for f0 in range(judged_first, judged_last + 1):
        row = upper_row(f0, left, right, q, w, math.exp(log_target(log_d[f0], b)))
        # Leaving terms out of a sum bounded above only loosens that bound.
        row[row < 1e-13 * row.max()] = 0.0
        upper.append(row)
    upper = sp.csr_matrix(np.array(upper))
    rates = {f0: set(START_RATES) for f0 in window}
    rates.update({f0: set(OUTER_RATES) for f0 in outside})
    best = 0.0
    for round_ in range(rounds):
        lower = []
        for f0 in rates:
            a = math.exp(log_target(log_d[f0], b))
            for r in sorted(rates[f0]):
                lower.append(lower_row(f0, r * f0, left, right, q, w, a))
        rows_ = sp.vstack([upper, -sp.csr_matrix(np.array(lower))]).tocsr()
        b_ub = np.concatenate([np.ones(upper.shape[0]), -np.ones(len(lower))])
        unit = abs(rows_).max(axis=0).toarray().ravel()
        unit[unit == 0] = 1.0
        scaled = (rows_ @ sp.diags(1.0 / unit)).tocsr()
        a_ub = sp.hstack([scaled, -np.ones((scaled.shape[0], 1))]).tocsr()
        cost = np.zeros(a_ub.shape[1])
        cost[-1] = 1.0
        res = linprog(cost, A_ub=a_ub, b_ub=b_ub,
                      bounds=[(0, None)] * (a_ub.shape[1] - 1) + [(0, 1)], method="highs")
        if res.status != 0:
            if verbose:
                print(f"  round {round_ + 1}: {res.message}")
            break
        s = res.x[-1]
        # The multipliers are the solver's, so they meet their own rows only nearly: a
        # bound a little below its least s leaves room for that.
        proven = next((s * (1.0 - cut) for cut in (1e-6, 1e-4, 1e-3, 1e-2, 0.1, 0.3)
                       if s > 0 and certified(a_ub, b_ub, -res.ineqlin.marginals,
                                              s * (1.0 - cut))), 0.0)
        best = max(best, proven)
        if verbose:
            print(f"  round {round_ + 1}: {a_ub.shape[0]} rows, {a_ub.shape[1] - 1} cells: "
                  f"least s {s:.6f}, checked down to {proven:.6f}", flush=True)
        # More lower rows, at the rates the linear program's own point has (each cell's mass
        # at its middle).
        mass = res.x[:-1] / unit
        middle = 0.5 * (left + right)
        for f0 in window:
            k = gain(f0, middle, q) * mass
            nu = math.sqrt((k * middle * middle).sum() / k.sum()) if k.sum() > 0 else f0
            rates[f0].add(round(nu / f0, 5))
    return best, b


def main():
    path, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width = float(sys.argv[4]) if len(sys.argv) > 4 else 0.25
    q, b, (first, last, _, _), _ = load(path)
    print(f"{path}: Q {q:.4g}, b {b:.4g}, band {first}..{last} Hz, window {lo}..{hi} Hz")
    s, b = bound(path, lo, hi, width)
    if s > 0:
        off = 100.0 * min((1.0 + s) ** (b / 2) - 1.0, 1.0 - (1.0 - s) ** (b / 2))
        print(f"proven: no G >= 0 on the band keeps the damage at every judged f0 within "
              f"{off:.2f} % of the mission's")
    else:
        print("not proven: the relaxation has a point at s = 0 (a G may exist)")


if __name__ == "__main__":
    main()
