#!/usr/bin/python3
"""How close ANY test PSD G >= 0 can come to a mission's damage: a search without a budget.

An offline check for the FDS synthesis (spectrum/synthesis.hpp), not part of the program,
the other side of tools/fds_reachability.py: where that one can prove a mission out of
reach, this one shows a mission within reach by finding a G that does it. It needs numpy
and scipy.

The model: G piecewise linear between its values at the whole Hz of the output band, 0
outside it (the program draws log-log lines between the same values). Then M0(f0) and
M2(f0) are linear in those values, with kernels integrated by the midpoint rule on 32
points a hertz, and the damage is d = 2^(b/2) Gamma(1 + b/2) M0^((b-1)/2) M2^(1/2), as in the damage check. The
search minimises the smooth maximum (sum |e|^p)^(1/p) of e = ln(d / D) over the judged f0,
p = 8, 16, 32 and 64 in turn, by L-BFGS-B with G >= 0, from the program's result. It is a
local search of a problem that is not convex: a deviation it does not get below says
nothing certain, one it reaches is a G that does it in this model. Not necessarily in the
program's: where the G found falls to 0 beside a peak within a hertz, a straight line keeps
the flank's area and a log-log line does not (docs/synthesis.md).

Input: a mission file as tools/fds_reachability.py reads it; the generated missions of
tests/synthesis_test.cpp that do not converge are written by
  CORVADEL_MISSION_DIR=DIR build/tests/synthesis_test --gtest_filter='*generated*'
The G found is written to OUT, when given, as a table of "Hz PSD" lines over the band.
usage: /usr/bin/python3 tools/fds_best_fit.py MISSION [ITERATIONS [OUT]]   (3000 per p)
"""
import math
import sys

import numpy as np
from scipy.optimize import minimize


def load(path):
    with open(path) as f:
        head = f.readline().split()
        rows = np.loadtxt(f)
    return float(head[0]), float(head[1]), tuple(map(int, head[2:6])), rows


def log_target(log_d, b):
    """ln A, A = (D / (2^(b/2) Gamma(1 + b/2)))^(2/b): the damage D is met when
    M0^(1-w) M2^w = A, w = 1/b. log_d: ln D, a number or an array."""
    return 2.0 / b * (log_d - b / 2 * math.log(2) - math.lgamma(1 + b / 2))


def kernels(q, first, last, points=32):
    """K0[f0 - 1, k] and K2[f0 - 1, k]: M0 and M2 of the oscillator at f0 = 1 .. 2000 per
    unit of G at the k-th whole Hz of first .. last (a hat function one hertz each side)."""
    nodes = np.arange(first, last + 1, dtype=float)
    t = (np.arange(points) + 0.5) / points
    f = nodes[:-1, None] + t[None, :]
    k0 = np.zeros((2000, len(nodes)))
    k2 = np.zeros_like(k0)
    for i, f0 in enumerate(range(1, 2001)):
        h = f / f0
        k = 1.0 / ((2 * math.pi * f0) ** 4 * ((1 - h * h) ** 2 + (h / q) ** 2)) / points
        for kernel, v in ((k0, k), (k2, k * f * f)):
            kernel[i, :-1] += (v * (1 - t)).sum(1)
            kernel[i, 1:] += (v * t).sum(1)
    return k0, k2


def main(path, iterations, out=None):
    q, b, (first, last, judged_first, judged_last), rows = load(path)
    w = 1.0 / b
    log_a = log_target(rows[:, 1], b)
    k0, k2 = kernels(q, first, last)
    judged = np.arange(judged_first - 1, judged_last)
    k0, k2, log_a = k0[judged], k2[judged], log_a[judged]
    synthesized = rows[first - 1:last, 2]
    pointwise = rows[first - 1:last, 3]

    def log_ratio(g):
        m0, m2 = k0 @ g, k2 @ g
        return b / 2 * ((1 - w) * np.log(m0) + w * np.log(m2) - log_a), m0, m2

    def worst(g):
        e = np.expm1(log_ratio(g)[0])
        i = np.argmax(np.abs(e))
        return 100 * abs(e[i]), judged[i] + 1

    print("%s: Q %.4g, b %.4g, judged %d to %d Hz" % (path, q, b, judged_first, judged_last))
    print("  the program's result in this model: %.3f %% at %d Hz" % worst(synthesized))
    # Unknowns scaled by the program's result (not below 1e-12 of the pointwise one).
    scale = np.maximum(synthesized, 1e-12 * pointwise)

    def objective(x, p):
        g = x * scale
        e, m0, m2 = log_ratio(g)
        z = e / 0.01
        top = np.max(np.abs(z))
        s = ((z / top) ** p).sum()
        de = s ** (1 / p - 1) * (z / top) ** (p - 1) * b / 2 / 0.01
        gradient = (de * (1 - w) / m0) @ k0 + (de * w / m2) @ k2
        return top * s ** (1 / p), gradient * scale

    x = np.ones_like(synthesized)
    for p in (8, 16, 32, 64):
        found = minimize(objective, x, args=(p,), jac=True, method="L-BFGS-B",
                         bounds=[(0, None)] * len(x),
                         options={"maxiter": iterations, "maxfun": 2 * iterations,
                                  "ftol": 1e-15, "gtol": 1e-12, "maxcor": 30})
        x = found.x
        print("  p = %d: %.3f %% at %d Hz" % ((p,) + worst(x * scale)))
    if out:
        np.savetxt(out, np.column_stack([np.arange(first, last + 1), x * scale]), fmt="%d %.17g")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 3000,
         sys.argv[3] if len(sys.argv) > 3 else None)
