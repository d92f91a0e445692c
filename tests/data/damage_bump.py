#!/usr/bin/env python3
"""The expected figures of damage_test's a_narrow_peak_in_one_table_shows_as_a_bump, worked
out at 30 digits independently of the program: two tables at 0.04 from 20 to 2,000 Hz, half
the time each, the second rising on log-log lines to 0.4 at 300 Hz (grid values
0.04 * 10^(1 - |m - 300|/10) for m in 290 .. 310); b = 4, Q = 10, f0 = 300 Hz.
The flat part comes from the primitives of 1/D and h^2/D (partial fractions), the peak's
segments from adaptive quadrature of the power law between whole Hz.
Needs mpmath (Debian package python3-mpmath). Usage: python3 tests/data/damage_bump.py"""
import mpmath as mp

mp.mp.dps = 30
Q = mp.mpf(10)
F0 = mp.mpf(300)
LEVEL = mp.mpf("0.04")


def d_of(f):
    h = f / F0
    return (1 - h * h) ** 2 + (h / Q) ** 2


def flat(a, b, p):
    """Integral of f^p / D over [a, b] Hz, p = 0 or 2."""
    beta = mp.sqrt(4 - 1 / Q**2)

    def log_part(h):
        return mp.log((h * h + beta * h + 1) / (h * h - beta * h + 1))

    def atan_part(h):
        return mp.atan((2 * h + beta) * Q) + mp.atan((2 * h - beta) * Q)

    if p == 0:
        primitive = lambda h: (log_part(h) / (2 * beta) + Q * atan_part(h)) / 2
    else:
        primitive = lambda h: -log_part(h) / (4 * beta) + Q / 2 * atan_part(h)
    return F0 ** (p + 1) * (primitive(b / F0) - primitive(a / F0))


def flat_grid(m):
    return LEVEL


def peaked_grid(m):
    if 290 <= m <= 310:
        return LEVEL * mp.power(10, 1 - mp.mpf(abs(m - 300)) / 10)
    return LEVEL


def equivalent_grid(m):
    return mp.sqrt(flat_grid(m) ** 2 / 2 + peaked_grid(m) ** 2 / 2)


def moments(grid):
    result = []
    for p in (0, 2):
        total = LEVEL * flat(20, 2000, p)
        for m in range(285, 315):  # the segments where grid differs from LEVEL
            g0, g1 = grid(m), grid(m + 1)
            alpha = mp.log(g1 / g0) / mp.log(mp.mpf(m + 1) / m)
            total += mp.quad(lambda f: (g0 * (f / m) ** alpha - LEVEL) * f**p / d_of(f),
                             [m, m + mp.mpf(1) / 2, m + 1])
        result.append(total / (2 * mp.pi * F0) ** 4)
    return result


def damage(m, b=4):
    return mp.sqrt(m[1] / m[0]) * (2 * m[0]) ** (mp.mpf(b) / 2) * mp.gamma(1 + mp.mpf(b) / 2)


d1 = damage(moments(flat_grid))
d2 = damage(moments(peaked_grid))
eq = damage(moments(equivalent_grid))
print("d1", mp.nstr(d1, 12), "d2", mp.nstr(d2, 12), "equivalent", mp.nstr(eq, 12))
print("ratio", mp.nstr(eq / ((d1 + d2) / 2), 12))
