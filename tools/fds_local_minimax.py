#!/usr/bin/python3
"""Whether the program's synthesised PSD can be improved nearby: a local minimax search.

An offline check for the FDS synthesis (spectrum/synthesis.hpp), not part of the program,
beside tools/fds_best_fit.py and tools/fds_reachability.py. Where the first works in a
simpler model of G and the second bounds every G, this one works in the program's own
model: G the straight line on log-log axes between its values at the whole Hz of the output
band, 0 outside it. M0(f0) and M2(f0) are integrated by the midpoint rule on P points a
hertz (48 by default), and the damage is d = 2^(b/2) Gamma(1 + b/2) M0^((b-1)/2) M2^(1/2),
as in the damage check. It needs numpy and scipy (HiGHS).

The search is sequential linear programming on x = ln G: each step minimises the largest
|e + J dx| over the judged f0, e = ln(d / D) and J its derivative, with |dx| <= rho (a trust
region), and keeps the step only if the largest |e| itself falls. Each step prints the
deviation reached and the linear model's best within rho: where that best stays close to
the deviation already reached, no G near the program's result does much better. It is a
local search of a problem that is not convex: it proves nothing about G far away.

Input: a mission file as tools/fds_reachability.py reads it; the generated missions of
tests/synthesis_test.cpp that do not converge are written by
  CORVADEL_MISSION_DIR=DIR build/tests/synthesis_test --gtest_filter='*generated*'
The G reached is written to OUT, when given, as a table of "Hz PSD" lines over the band.
usage: /usr/bin/python3 tools/fds_local_minimax.py MISSION [STEPS [OUT [P]]]   (20 steps)
"""
import math
import sys

import numpy as np
import scipy.sparse as sp
from scipy.optimize import linprog

from fds_best_fit import load, log_target


class Model:
    def __init__(self, q, b, first, last, judged, points):
        self.q, self.b, self.judged, self.points = q, b, judged, points
        nodes = np.arange(first, last + 1, dtype=float)
        mid = (np.arange(points) + 0.5) / points
        self.f = nodes[:-1, None] + mid[None, :]
        # Where each point lies between its segment's ends on a log axis: G there is
        # G[m]^(1 - t) G[m + 1]^t.
        self.t = np.log(self.f / nodes[:-1, None]) / np.log(nodes[1:, None] / nodes[:-1, None])

    def moments(self, x, derivatives=False):
        """M0 and M2 at the judged f0 for G = exp(x); with their derivatives in x."""
        t, f = self.t, self.f
        g = np.exp(x[:-1, None] * (1 - t) + x[1:, None] * t)
        m0, m2 = np.empty(len(self.judged)), np.empty(len(self.judged))
        d0 = np.zeros((len(self.judged), len(x))) if derivatives else None
        d2 = np.zeros_like(d0) if derivatives else None
        for i, f0 in enumerate(self.judged):
            h = f / f0
            weight = 1.0 / ((2 * math.pi * f0) ** 4 * ((1 - h * h) ** 2 + (h / self.q) ** 2))
            a0 = weight * g / self.points
            a2 = a0 * f * f
            m0[i], m2[i] = a0.sum(), a2.sum()
            if derivatives:
                for a, d in ((a0, d0), (a2, d2)):
                    d[i, :-1] += (a * (1 - t)).sum(1)
                    d[i, 1:] += (a * t).sum(1)
        return m0, m2, d0, d2


def main(path, steps, out=None, points=48):
    q, b, (first, last, judged_first, judged_last), rows = load(path)
    w = 1.0 / b
    judged = np.arange(judged_first, judged_last + 1, dtype=float)
    log_a = log_target(rows[judged_first - 1:judged_last, 1], b)
    model = Model(q, b, first, last, judged, points)

    def deviation(m0, m2):
        return b / 2 * ((1 - w) * np.log(m0) + w * np.log(m2) - log_a)

    def worst(e):
        d = np.expm1(e)
        i = np.argmax(np.abs(d))
        return 100 * abs(d[i]), int(judged[i])

    x = np.log(np.maximum(rows[first - 1:last, 2], 1e-300))
    m0, m2, d0, d2 = model.moments(x, True)
    e = deviation(m0, m2)
    print("%s: Q %.4g, b %.4g, judged %d to %d Hz" % (path, q, b, judged_first, judged_last))
    print("  the program's result in this model: %.3f %% at %d Hz" % worst(e), flush=True)
    rho, n = 0.2, len(x)
    ones = sp.csr_matrix(np.ones((len(e), 1)))
    for step in range(steps):
        j = b / 2 * ((1 - w) * d0 / m0[:, None] + w * d2 / m2[:, None])
        j[np.abs(j) < 1e-6 * np.abs(j).max(axis=1, keepdims=True)] = 0
        j = sp.csr_matrix(j)
        rows_ub = sp.vstack([sp.hstack([j, -ones]), sp.hstack([-j, -ones])]).tocsr()
        cost = np.zeros(n + 1)
        cost[-1] = 1
        lp = linprog(cost, A_ub=rows_ub, b_ub=np.concatenate([-e, e]),
                     bounds=[(-rho, rho)] * n + [(0, None)], method="highs")
        if lp.status != 0:
            print("  the linear program failed: %s" % lp.message)
            break
        tried = x + lp.x[:n]
        m0t, m2t, _, _ = model.moments(tried)
        et = deviation(m0t, m2t)
        before, after, promised = np.abs(e).max(), np.abs(et).max(), lp.x[-1]
        gain = (before - after) / max(before - promised, 1e-300)
        within = rho
        if after < before:
            x = tried
            m0, m2, d0, d2 = model.moments(x, True)
            e = deviation(m0, m2)
            rho = min(2 * rho, 2.0) if gain > 0.75 else rho
        rho = 0.4 * rho if gain < 0.25 else rho
        print("  step %d: %.3f %% at %d Hz; the linear model's best within %.3g: %.3f %%" %
              ((step + 1,) + worst(e) + (within, 100 * math.expm1(promised))), flush=True)
        if rho < 1e-5:
            break
    if out:
        np.savetxt(out, np.column_stack([np.arange(first, last + 1), np.exp(x)]),
                   fmt="%d %.17g")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 20,
         sys.argv[3] if len(sys.argv) > 3 else None,
         int(sys.argv[4]) if len(sys.argv) > 4 else 48)
