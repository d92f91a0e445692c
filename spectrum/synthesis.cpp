#include "spectrum/synthesis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvadel {

namespace {

constexpr double pi = 3.14159265358979323846;
// A step changes no value by more than this factor (in ln): 20 dB.
constexpr double max_step = 4.6;
// The least squares of the acceleration are regularised by this fraction of their diagonal.
constexpr double ridge = 1e-12;

// Solves (A + ridge diag) g = v for the symmetric positive semi-definite A of size n
// (row-major), by Cholesky; returns false when A is singular beyond the ridge.
bool solve_small(std::vector<double> a, std::vector<double>& v, int n) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, a[i * n + i]);
    }
    for (int i = 0; i < n; ++i) {
        a[i * n + i] = a[i * n + i] + ridge * largest;
    }
    for (int j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k) {
            d = d - a[j * n + k] * a[j * n + k];
        }
        if (!(d > 0.0)) {
            return false;
        }
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (int k = 0; k < j; ++k) {
                s = s - a[i * n + k] * a[j * n + k];
            }
            a[i * n + j] = s / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        double s = v[i];
        for (int k = 0; k < i; ++k) {
            s = s - a[i * n + k] * v[k];
        }
        v[i] = s / a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = v[i];
        for (int k = i + 1; k < n; ++k) {
            s = s - a[k * n + i] * v[k];
        }
        v[i] = s / a[i * n + i];
    }
    return true;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s = s + a[i] * b[i];
    }
    return s;
}

double largest_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (const double e : v) {
        m = std::isnan(e) ? std::numeric_limits<double>::infinity() : std::max(m, std::fabs(e));
    }
    return m;
}

// The f0 of [lo, hi] at least one half-power bandwidth f0/q from both ends; all of them
// when that leaves none.
band judged_band(int lo, int hi, band output, double q) {
    band judged{lo, hi};
    while (judged.band_first <= hi &&
           judged.band_first - output.band_first < judged.band_first / q) {
        ++judged.band_first;
    }
    while (judged.band_last >= lo && output.band_last - judged.band_last < judged.band_last / q) {
        --judged.band_last;
    }
    if (judged.band_first > judged.band_last) {
        return {lo, hi};
    }
    return judged;
}

}  // namespace

double narrow_band_log_psd(double log_damage, double f0, double q, double fatigue_exponent) {
    const double log_m0 =
        2.0 / fatigue_exponent *
            (log_damage - std::log(f0) - std::lgamma(1.0 + fatigue_exponent / 2.0)) -
        std::log(2.0);
    const double omega = 2.0 * pi * f0;
    const double omega4 = (omega * omega) * (omega * omega);
    return log_m0 + std::log(2.0 * omega4 / (pi * q * f0));
}

synthesis_outcome synthesize_fds(std::span<const damage_sum> mission_damage, band output, double q,
                                 double fatigue_exponent, damage_work& damage, synthesis_work& work,
                                 psd_eq_table& psd, synthesis_limits limits) {
    synthesis_outcome outcome;
    const int lo = std::max(output.band_first, 1);
    const int hi = std::min(output.band_last, output_last_hz);
    if (lo > hi) {
        outcome.possible = true;
        outcome.converged = true;
        return outcome;
    }
    const int n = hi - lo + 1;
    const double b = fatigue_exponent;
    if (static_cast<int>(mission_damage.size()) < hi) {
        return outcome;
    }
    work.target.resize(n);
    for (int i = 0; i < n; ++i) {
        work.target[i] = log_of(mission_damage[lo + i - 1]);
        if (!std::isfinite(work.target[i])) {
            return outcome;
        }
    }
    outcome.possible = true;
    outcome.judged = judged_band(lo, hi, output, q);

    work.grid.assign(hi + 1, 0.0);
    work.moments.resize(n);
    work.x.resize(n);
    work.residual.resize(n);
    for (int i = 0; i < n; ++i) {
        work.x[i] = narrow_band_log_psd(work.target[i], lo + i, q, b);
    }
    const band model{lo, hi};

    auto evaluate = [&](const std::vector<double>& x, std::vector<double>& r) {
        for (int i = 0; i < n; ++i) {
            work.grid[lo + i] = std::exp(x[i]);
        }
        response_moments(work.grid, model, q, lo, hi, damage, work.moments);
        ++outcome.evaluations;
        for (int i = 0; i < n; ++i) {
            r[i] = 2.0 / b * (work.target[i] - log_damage_rate(work.moments[i], b));
        }
    };
    // The largest deviation over the judged f0.
    auto judge = [&](const std::vector<double>& r, int& at) {
        double largest = -1.0;
        for (int f0 = outcome.judged.band_first; f0 <= outcome.judged.band_last; ++f0) {
            const double deviation = std::fabs(std::expm1(-b / 2.0 * r[f0 - lo]));
            if (!(deviation <= largest)) {
                largest =
                    std::isnan(deviation) ? std::numeric_limits<double>::infinity() : deviation;
                at = f0;
            }
        }
        return largest;
    };

    evaluate(work.x, work.residual);
    int best_at = 0;
    double best = judge(work.residual, best_at);
    {
        std::vector<double> given(n);
        bool usable = true;
        for (int i = 0; i < n; ++i) {
            given[i] = std::log(psd[lo + i]);
            usable = usable && std::isfinite(given[i]);
        }
        if (usable) {
            std::vector<double> r(n);
            evaluate(given, r);
            int at = 0;
            const double deviation = judge(r, at);
            if (deviation < best) {
                best = deviation;
                best_at = at;
                work.x = given;
                work.residual = r;
            }
        }
    }
    double best_size = largest_abs(work.residual);
    work.best_x = work.x;
    std::vector<double> best_residual = work.residual;
    work.step_x.clear();
    work.step_residual.clear();
    std::vector<double> next(n);
    std::vector<double> next_residual(n);
    while (best > synthesis_tolerance && outcome.evaluations < limits.max_evaluations) {
        const int m = static_cast<int>(work.step_x.size());
        std::vector<double> gamma(m, 0.0);
        if (m > 0) {
            std::vector<double> normal(m * m);
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j <= i; ++j) {
                    normal[i * m + j] = dot(work.step_residual[i], work.step_residual[j]);
                    normal[j * m + i] = normal[i * m + j];
                }
                gamma[i] = dot(work.step_residual[i], work.residual);
            }
            if (!solve_small(normal, gamma, m)) {
                gamma.assign(m, 0.0);
            }
        }
        for (int i = 0; i < n; ++i) {
            double s = work.residual[i];
            for (int k = 0; k < m; ++k) {
                s = s - gamma[k] * (work.step_x[k][i] + work.step_residual[k][i]);
            }
            next[i] = work.x[i] + std::clamp(s, -max_step, max_step);
        }
        evaluate(next, next_residual);
        const double size = largest_abs(next_residual);
        if (!(size <= 2.0 * best_size)) {
            // Taken back: the plain step from the best point, with a fresh memory.
            work.step_x.clear();
            work.step_residual.clear();
            work.x = work.best_x;
            work.residual = best_residual;
            for (int i = 0; i < n; ++i) {
                next[i] = work.x[i] + std::clamp(work.residual[i], -max_step, max_step);
            }
            if (outcome.evaluations >= limits.max_evaluations) {
                break;
            }
            evaluate(next, next_residual);
        }
        std::vector<double>& dx = work.step_x.emplace_back(n);
        std::vector<double>& dr = work.step_residual.emplace_back(n);
        for (int i = 0; i < n; ++i) {
            dx[i] = next[i] - work.x[i];
            dr[i] = next_residual[i] - work.residual[i];
        }
        while (static_cast<int>(work.step_x.size()) > limits.memory) {
            work.step_x.erase(work.step_x.begin());
            work.step_residual.erase(work.step_residual.begin());
        }
        std::swap(work.x, next);
        std::swap(work.residual, next_residual);
        int at = 0;
        const double deviation = judge(work.residual, at);
        if (deviation < best) {
            best = deviation;
            best_at = at;
            best_size = largest_abs(work.residual);
            work.best_x = work.x;
            best_residual = work.residual;
        }
    }

    outcome.converged = best <= synthesis_tolerance;
    outcome.largest_deviation = best;
    outcome.largest_at = best_at;
    outcome.beyond = {0, -1};
    for (int f0 = outcome.judged.band_first; f0 <= outcome.judged.band_last; ++f0) {
        if (!(std::fabs(std::expm1(-b / 2.0 * best_residual[f0 - lo])) <= synthesis_tolerance)) {
            if (outcome.beyond.band_first > outcome.beyond.band_last) {
                outcome.beyond.band_first = f0;
            }
            outcome.beyond.band_last = f0;
        }
    }
    for (int i = 0; i < n; ++i) {
        psd[lo + i] = std::exp(work.best_x[i]);
    }
    return outcome;
}

}  // namespace corvadel
