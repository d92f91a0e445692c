#!/usr/bin/python3
"""Whether ANY test PSD G >= 0 can do a mission's damage within a tolerance, near one place.

An offline check for the FDS synthesis (spectrum/synthesis.hpp), not part of the program.
It proves a mission's damage spectrum out of reach by showing that a linear program that
every admissible G satisfies has no solution. It needs numpy and scipy (HiGHS).

The damage of G on the oscillator at f0 is d = 2^(b/2) Gamma(1 + b/2) M0^((b-1)/2) M2^(1/2)
with M0 = int |H|^2 G df and M2 = int f^2 |H|^2 G df, both LINEAR in G, |H|^2 =
1 / ((2 pi f0)^4 ((1 - h^2)^2 + (h/Q)^2)), h = f/f0. Write g = M0^(1 - w) M2^w, w = 1/b,
and A = (D / (2^(b/2) Gamma(1 + b/2)))^(2/b) for the mission's damage D: the condition
|d/D - 1| <= eps is (1 - eps)^(2/b) A <= g <= (1 + eps)^(2/b) A. Relaxed to linear
constraints on the masses m_c >= 0 of G in cells c of the output band (G is 0 outside it):
  - g >= lower, at every f0 of a window (4 bandwidths on each side of F0): for every
    nu > 0 (weighted AM-GM, equality at M2 = nu^2 M0) g <= nu^(2w) ((1 - w) M0 + w M2 / nu^2);
    so that linear form >= lower, for a set of nu around f0, with M0 and M2 bounded above
    by the cell's largest kernel.
  - g <= upper, at the f0 of the window and over the whole judged band a third of a
    bandwidth apart: M2 >= f1^2 M0' and M0 >= M0', M0' the part of M0 from G above f1, so
    g >= f1^(2w) M0': f1^(2w) M0' <= upper for a set of f1 around f0 (this keeps G from
    escaping the constraints by content far from f0, or far from F0);
  - g <= upper, tighter, at one f0 (the worst place the program reports): split on the oscillator's
    rate nu = sqrt(M2/M0) in [nu_j, nu_j+1] (itself two linear constraints,
    M2 - nu_j^2 M0 >= 0 and M2 - nu_j+1^2 M0 <= 0), where g = M0 nu^(2w) >= M0 nu_j^(2w):
    so M0 nu_j^(2w) <= upper, M0 bounded below by the cell's least kernel.
The kernels 1/D(h) and h^2/D(h) rise to one peak (h^2 = 1 - 1/(2Q^2), and h = 1) and fall,
so their bounds over a cell are at its ends or at that peak: the relaxation holds for
every G >= 0, whatever its shape, the program's log-log model included. If the linear
program is infeasible for every interval of nu, no G >= 0 meets the tolerance: the mission
is out of reach. (A feasible relaxation proves nothing: the check is one-sided.) The linear
programs are badly conditioned: a point HiGHS calls optimal is checked against the rows
(one broke them by a factor of 18 before the columns had their own units), but a verdict of
infeasible is not. Take "out of reach" as a lead to confirm, not as a proof.

Input: a mission file: the line "Q b first last judged_first judged_last" (the output band
and the judged f0), then one line per f0 = 1 .. 2000: "f0 ln(D) G_synthesized G_pointwise",
ln(D) the mission's damage as the program sums it (log_of), G_synthesized the program's
result (it only scales the unknowns). The generated missions of tests/synthesis_test.cpp
that do not converge are written by
  CORVADEL_MISSION_DIR=DIR build/tests/synthesis_test --gtest_filter='*generated*'
Each linear program takes about a minute on a mission of Q = 19 (its size grows with Q); the
split on nu needs 40 or more of them, and each is printed as it ends.
usage: /usr/bin/python3 tools/fds_reachability.py MISSION F0 [EPS ...]   (EPS default 0.01)
"""
import math
import sys

import numpy as np
import scipy.sparse as sp
from scipy.optimize import linprog


def load(path):
    with open(path) as f:
        head = f.readline().split()
        rows = np.loadtxt(f)
    q, b = float(head[0]), float(head[1])
    first, last, jfirst, jlast = map(int, head[2:6])
    return q, b, (first, last), (jfirst, jlast), rows


def cells(band, q):
    """Cell edges over the band, each cell f/(20 Q) wide: a twentieth of a bandwidth.

    Over a wider cell the least and greatest kernels differ so much that G can hide mass
    from the upper bounds and still count it in the lower ones: on a generated mission,
    cells of f/(10 Q) left feasible an interval of rates that these rule out.
    """
    lo, hi = max(band[0], 1e-9), band[1]
    edges = [lo]
    while edges[-1] < hi:
        edges.append(min(hi, edges[-1] * (1.0 + 1.0 / (20.0 * q))))
    return np.array(edges)


def inverse_d(h, q):
    return 1.0 / ((1.0 - h * h) ** 2 + (h / q) ** 2)


def kernel_bounds(edges, f0, q):
    """Least and greatest of 1/D and of f^2/D over each cell, times 1/(2 pi f0)^4."""
    a, c = edges[:-1] / f0, edges[1:] / f0
    w4 = (2.0 * math.pi * f0) ** 4
    k0 = np.stack([inverse_d(a, q), inverse_d(c, q)])
    k2 = np.stack([a * a * inverse_d(a, q), c * c * inverse_d(c, q)])
    h0 = math.sqrt(max(1.0 - 1.0 / (2.0 * q * q), 0.0))
    lo0, hi0 = k0.min(0), k0.max(0)
    lo2, hi2 = k2.min(0), k2.max(0)
    inside0 = (a <= h0) & (h0 <= c)
    hi0[inside0] = inverse_d(h0, q)
    inside2 = (a <= 1.0) & (1.0 <= c)
    hi2[inside2] = q * q
    f2 = f0 * f0
    return lo0 / w4, hi0 / w4, lo2 * f2 / w4, hi2 * f2 / w4


def target(log_d, b):
    """ln A: A = (D / (2^(b/2) Gamma(1 + b/2)))^(2/b)."""
    return 2.0 / b * (log_d - b / 2.0 * math.log(2.0) - math.lgamma(1.0 + b / 2.0))


def reachable(path, f_at, eps, verbose=True, leaf=None):
    """False when proven out of reach at f_at; True when the relaxation stays feasible.

    With a list as leaf, its contents are replaced by the last feasible end found, as
    [(cell edges, masses of G in the cells)], for a look at how G meets the relaxation.
    """
    q, b, band, judged, rows = load(path)
    w = 1.0 / b
    log_d = {int(r[0]): r[1] for r in rows}
    g_syn = {int(r[0]): r[2] for r in rows}
    edges = cells(band, q)
    mid = 0.5 * (edges[:-1] + edges[1:])
    # Masses first in units of the program's result over the cell.
    scale = np.array([g_syn[min(max(int(round(m)), band[0], 1), band[1])] for m in mid])
    scale = np.maximum(scale, 1e-300) * np.diff(edges)
    reach = 4.0 * f_at / q
    lo_f0 = max(judged[0], int(f_at - reach))
    hi_f0 = min(judged[1], int(f_at + reach))
    window = set(range(lo_f0, hi_f0 + 1, max(1, (hi_f0 - lo_f0) // 80))) | {f_at}
    # The upper bounds hold over the whole judged band, a third of a bandwidth apart: with
    # them only near f_at, G could put mass far away, where nothing limits it, and reach
    # the lower bounds near f_at through the oscillators' tails.
    everywhere, f0 = set(), float(judged[0])
    while f0 <= judged[1]:
        everywhere.add(int(round(f0)))
        f0 *= 1.0 + 1.0 / (3.0 * q)
    a_ub, b_ub = [], []
    for f0 in sorted(window | everywhere):
        lo0, hi0, _, hi2 = kernel_bounds(edges, f0, q)
        if f0 in window:
            lower = math.exp(2.0 / b * math.log1p(-eps) + target(log_d[f0], b))
            for ratio in (0.45, 0.7, 0.85, 0.94, 1.0, 1.06, 1.15, 1.35, 1.8, 2.8):
                nu = ratio * f0
                row = nu ** (2 * w) * ((1 - w) * hi0 + w * hi2 / (nu * nu)) * scale / lower
                a_ub.append(-row)
                b_ub.append(-1.0)
        upper = math.exp(2.0 / b * math.log1p(eps) + target(log_d[f0], b))
        for ratio in (0.3, 0.5, 0.6, 0.7, 0.78, 0.85, 0.89, 0.92, 0.94, 0.96, 0.98, 1.0, 1.02,
                      1.05):
            f1 = ratio * f0
            row = f1 ** (2 * w) * np.where(edges[:-1] >= f1, lo0, 0.0) * scale / upper
            # Leaving out terms of a sum bounded above only loosens the bound.
            row[row < 1e-10 * row.max()] = 0.0
            a_ub.append(row)
            b_ub.append(1.0)
    lo0, hi0, lo2, hi2 = kernel_bounds(edges, f_at, q)
    upper = math.exp(2.0 / b * math.log1p(eps) + target(log_d[f_at], b))
    base_a, base_b = sp.csr_matrix(np.array(a_ub)), np.array(b_ub)
    # Then each column in units that make its largest coefficient 1: with the program's
    # result alone as the unit (G near 1e-28 in its notches), HiGHS more often ended
    # without a verdict.
    unit = abs(base_a).max(axis=0).toarray().ravel()
    unit[unit == 0.0] = 1.0
    base_a = (base_a @ sp.diags(1.0 / unit)).tocsr()

    def feasible(nu_lo, nu_hi):
        extra_a = [
            nu_lo ** (2 * w) * lo0 * scale / upper,  # M0 nu_lo^(2w) <= upper
            -(hi2 - nu_lo * nu_lo * lo0) * scale / upper,  # M2 - nu_lo^2 M0 >= 0
            (lo2 - nu_hi * nu_hi * hi0) * scale / upper,  # M2 - nu_hi^2 M0 <= 0
        ]
        a = sp.vstack([base_a, sp.csr_matrix([row / unit for row in extra_a])]).tocsr()
        rhs = np.concatenate([base_b, [1.0, 0.0, 0.0]])
        res = linprog(np.zeros(len(scale)), A_ub=a, b_ub=rhs, bounds=(0, None),
                      method="highs-ipm")
        message = res.message
        if res.status == 0:
            # HiGHS has called a point optimal that broke its rows by a factor of 18.
            excess = (a @ res.x - rhs).max()
            message = f"a G found, its rows met within {excess:.2g}"
            if leaf is not None and excess <= 1e-6:
                leaf[:] = [(edges, res.x / unit * scale)]
        # Anything but a proof of infeasibility (numerical trouble and points that break the
        # rows included) counts as feasible: the check only ever errs towards "not proven".
        return res.status != 2, message

    # Intervals of nu over the band, split while the relaxation stays feasible.
    pending = list(np.geomspace(max(band[0], 1), band[1], 41))
    pending = [(pending[i], pending[i + 1]) for i in range(40)]
    lps = 0
    while pending:
        nu_lo, nu_hi = pending.pop()
        lps += 1
        found, message = feasible(nu_lo, nu_hi)
        if verbose:
            print(f"    nu in [{nu_lo:.2f}, {nu_hi:.2f}] Hz: {message}", flush=True)
        if found:
            if nu_hi / nu_lo < 1.0005:
                if verbose:
                    print(f"  eps {eps:.4f} at {f_at} Hz: feasible for nu in "
                          f"[{nu_lo:.2f}, {nu_hi:.2f}] Hz: not proven out of reach ({lps} LPs)")
                return True
            mid_nu = math.sqrt(nu_lo * nu_hi)
            pending += [(nu_lo, mid_nu), (mid_nu, nu_hi)]
    if verbose:
        print(f"  eps {eps:.4f} at {f_at} Hz: infeasible for every nu: out of reach ({lps} LPs)")
    return False


def main():
    path, f_at = sys.argv[1], int(sys.argv[2])
    q, b, band, judged, _ = load(path)
    print(f"{path}: Q {q:.4g}, b {b:.4g}, band {band[0]}..{band[1]} Hz, judged {judged[0]}.."
          f"{judged[1]} Hz")
    for eps in map(float, sys.argv[3:] or ["0.01"]):
        reachable(path, f_at, eps)


if __name__ == "__main__":
    main()
