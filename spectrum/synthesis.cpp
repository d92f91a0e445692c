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
// The acceleration gives way to the Gauss-Newton steps after this many evaluations without
// a better point.
constexpr int stall_evaluations = 20;
// The Gauss-Newton window: the f0 beyond the tolerance and this many half-power
// bandwidths on each side, at most polish_width f0.
constexpr double polish_reach = 3.0;
constexpr int polish_width = 240;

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
    while (judged.first <= hi && judged.first - output.first < judged.first / q) {
        ++judged.first;
    }
    while (judged.last >= lo && output.last - judged.last < judged.last / q) {
        --judged.last;
    }
    if (judged.first > judged.last) {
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

namespace {

// One synthesis: the iterate x = ln G over f_lo .. f_hi, its residual, the best point seen.
class fds_solver {
  public:
    fds_solver(band output, double q, double b, damage_work& damage, synthesis_work& work,
               synthesis_limits limits, synthesis_outcome& outcome)
        : lo_(std::max(output.first, 1)),
          hi_(std::min(output.last, output_last_hz)),
          n_(hi_ - lo_ + 1),
          q_(q),
          b_(b),
          damage_(damage),
          work_(work),
          limits_(limits),
          outcome_(outcome) {}

    // The targets ln D(f0); false when one is not a finite number.
    bool take_targets(std::span<const damage_sum> mission_damage) {
        if (static_cast<int>(mission_damage.size()) < hi_) {
            return false;
        }
        work_.target.resize(n_);
        for (int i = 0; i < n_; ++i) {
            work_.target[i] = log_of(mission_damage[lo_ + i - 1]);
            if (!std::isfinite(work_.target[i])) {
                return false;
            }
        }
        return true;
    }

    // The better of the narrow-band inversion and the values given (when all are usable).
    void start(const psd_eq_table& given) {
        work_.grid.assign(hi_ + 1, 0.0);
        work_.moments.resize(n_);
        work_.x.resize(n_);
        work_.residual.resize(n_);
        for (int i = 0; i < n_; ++i) {
            work_.x[i] = narrow_band_log_psd(work_.target[i], lo_ + i, q_, b_);
        }
        evaluate(work_.x, work_.residual);
        best_ = judge(work_.residual, best_at_);
        std::vector<double>& x = next_;
        std::vector<double>& r = next_residual_;
        x.resize(n_);
        r.resize(n_);
        bool usable = true;
        for (int i = 0; i < n_; ++i) {
            x[i] = std::log(given[lo_ + i]);
            usable = usable && std::isfinite(x[i]);
        }
        int at = 0;
        if (usable) {
            evaluate(x, r);
            const double deviation = judge(r, at);
            if (deviation < best_) {
                best_ = deviation;
                best_at_ = at;
                best_given_ = true;
                std::swap(work_.x, x);
                std::swap(work_.residual, r);
            }
        }
        keep_best();
        work_.step_x.clear();
        work_.step_residual.clear();
    }

    bool done() const {
        return best_ <= synthesis_tolerance || outcome_.evaluations >= limits_.max_evaluations;
    }

    // The acceleration is over: converged, at its share of the evaluations, or no better
    // point for stall_evaluations.
    bool accelerated() const {
        return done() || outcome_.evaluations >= limits_.max_evaluations - limits_.polish ||
               outcome_.evaluations - best_evaluation_ >= stall_evaluations;
    }

    // Damped Gauss-Newton steps on the window of the f0 beyond the tolerance, from the best
    // point, until it converges or the evaluations run out. The sensitivity of ln d(f0) to
    // x_k = ln G(k) is taken as that of a PSD made of 1 Hz strips:
    //   ((b-1)/2) K(f0, k) G_k / M0(f0) + (1/2) k^2 K(f0, k) G_k / M2(f0),
    // K(f0, k) = 1 / ((2 pi f0)^4 D(k/f0)), with the moments of the exact integration; the
    // residuals are always those of the exact integration, so the approximation only slows
    // the steps, never moves their goal. Rows are weighted by their deviation over the
    // tolerance, so that the least squares lean towards the largest deviation; a step is
    // kept only when it lowers the largest deviation over the judged f0.
    void polish() {
        if (done()) {
            return;
        }
        std::vector<double>& x = work_.x;
        std::vector<double>& r = work_.residual;
        x = work_.best_x;
        evaluate(x, r);
        std::vector<response_moment> moments = work_.moments;
        double lambda = 1e-3;
        while (!done()) {
            const band window = polish_window(r);
            const int w = window.last - window.first + 1;
            const int off = window.first - lo_;
            std::vector<double> jacobian(static_cast<std::size_t>(w) * w);
            std::vector<double> rhs(w);
            std::vector<double> psd(w);
            for (int j = 0; j < w; ++j) {
                psd[j] = std::exp(x[off + j]);
            }
            for (int i = 0; i < w; ++i) {
                const double f0 = window.first + i;
                const double weight = std::max(1.0, deviation_of(r[off + i]) / synthesis_tolerance);
                const double omega = 2.0 * pi * f0;
                const double omega4 = (omega * omega) * (omega * omega);
                const response_moment m = moments[off + i];
                for (int j = 0; j < w; ++j) {
                    const double k = window.first + j;
                    const double h = k / f0;
                    const double d = (1.0 - h * h) * (1.0 - h * h) + (h / q_) * (h / q_);
                    const double strip = psd[j] / (omega4 * d);
                    jacobian[i * w + j] =
                        -weight * 2.0 / b_ *
                        ((b_ - 1.0) / 2.0 * strip / m.m0 + 0.5 * k * k * strip / m.m2);
                }
                rhs[i] = weight * r[off + i];
            }
            std::vector<double> normal(static_cast<std::size_t>(w) * w, 0.0);
            std::vector<double> gradient(w, 0.0);
            for (int i = 0; i < w; ++i) {
                for (int j = 0; j < w; ++j) {
                    gradient[j] = gradient[j] - jacobian[i * w + j] * rhs[i];
                }
            }
            for (int j = 0; j < w; ++j) {
                for (int l = 0; l <= j; ++l) {
                    double sum = 0.0;
                    for (int i = 0; i < w; ++i) {
                        sum = sum + jacobian[i * w + j] * jacobian[i * w + l];
                    }
                    normal[j * w + l] = sum;
                    normal[l * w + j] = sum;
                }
            }
            bool improved = false;
            while (!improved && !done() && lambda < 1e8) {
                std::vector<double> damped = normal;
                std::vector<double> step = gradient;
                for (int j = 0; j < w; ++j) {
                    damped[j * w + j] = damped[j * w + j] * (1.0 + lambda);
                }
                if (!solve_small(damped, step, w)) {
                    lambda = lambda * 10.0;
                    continue;
                }
                next_ = x;
                for (int j = 0; j < w; ++j) {
                    next_[off + j] = x[off + j] + std::clamp(step[j], -max_step, max_step);
                }
                next_residual_.resize(n_);
                evaluate(next_, next_residual_);
                int at = 0;
                const double deviation = judge(next_residual_, at);
                if (deviation < best_) {
                    std::swap(x, next_);
                    std::swap(r, next_residual_);
                    moments = work_.moments;
                    best_ = deviation;
                    best_at_ = at;
                    best_given_ = false;
                    keep_best();
                    lambda = std::max(lambda / 3.0, 1e-9);
                    improved = true;
                } else {
                    lambda = lambda * 10.0;
                }
            }
            if (!improved) {
                return;
            }
        }
    }

    // One accelerated step; taken back (a plain step from the best point, memory cleared)
    // when the largest residual more than doubles.
    void step() {
        propose();
        evaluate(next_, next_residual_);
        if (!(largest_abs(next_residual_) <= 2.0 * best_size_)) {
            work_.step_x.clear();
            work_.step_residual.clear();
            work_.x = work_.best_x;
            work_.residual = best_residual_;
            if (outcome_.evaluations >= limits_.max_evaluations) {
                return;
            }
            for (int i = 0; i < n_; ++i) {
                next_[i] = work_.x[i] + std::clamp(work_.residual[i], -max_step, max_step);
            }
            evaluate(next_, next_residual_);
        }
        remember_step();
        std::swap(work_.x, next_);
        std::swap(work_.residual, next_residual_);
        int at = 0;
        const double deviation = judge(work_.residual, at);
        if (deviation < best_) {
            best_ = deviation;
            best_at_ = at;
            best_given_ = false;
            keep_best();
        }
    }

    // The f0 from the first to the last judged one beyond the tolerance, widened by
    // polish_reach half-power bandwidths on each side, within the band and at most
    // polish_width wide (centred on the largest deviation when it would be wider).
    band polish_window(const std::vector<double>& r) const {
        int first = hi_ + 1;
        int last = lo_ - 1;
        for (int f0 = outcome_.judged.first; f0 <= outcome_.judged.last; ++f0) {
            if (!(deviation_of(r[f0 - lo_]) <= synthesis_tolerance)) {
                first = std::min(first, f0);
                last = std::max(last, f0);
            }
        }
        if (first > last) {
            first = last = best_at_;
        }
        first = std::max(lo_, static_cast<int>(first - polish_reach * first / q_));
        last = std::min(hi_, static_cast<int>(last + polish_reach * last / q_));
        if (last - first + 1 > polish_width) {
            first = std::clamp(best_at_ - polish_width / 2, lo_, hi_ - polish_width + 1);
            last = first + polish_width - 1;
        }
        return {first, last};
    }

    // The outcome's figures, and the best point into psd unless it is the values given.
    void finish(psd_eq_table& psd) {
        outcome_.converged = best_ <= synthesis_tolerance;
        outcome_.largest_deviation = best_;
        outcome_.largest_at = best_at_;
        outcome_.beyond = {0, -1};
        for (int f0 = outcome_.judged.first; f0 <= outcome_.judged.last; ++f0) {
            if (!(deviation_of(best_residual_[f0 - lo_]) <= synthesis_tolerance)) {
                if (outcome_.beyond.first > outcome_.beyond.last) {
                    outcome_.beyond.first = f0;
                }
                outcome_.beyond.last = f0;
            }
        }
        for (int i = 0; i < n_ && !best_given_; ++i) {
            psd[lo_ + i] = std::exp(work_.best_x[i]);
        }
    }

  private:
    // |d_G / D - 1| from a residual (2/b) (ln D - ln d_G).
    double deviation_of(double residual) const {
        return std::fabs(std::expm1(-b_ / 2.0 * residual));
    }

    void evaluate(const std::vector<double>& x, std::vector<double>& r) {
        for (int i = 0; i < n_; ++i) {
            work_.grid[lo_ + i] = std::exp(x[i]);
        }
        response_moments(work_.grid, band{lo_, hi_}, q_, lo_, hi_, damage_, work_.moments);
        ++outcome_.evaluations;
        for (int i = 0; i < n_; ++i) {
            r[i] = 2.0 / b_ * (work_.target[i] - log_damage_rate(work_.moments[i], b_));
        }
    }

    // The largest deviation over the judged f0 (infinite for a NaN), and its first f0.
    double judge(const std::vector<double>& r, int& at) const {
        double largest = -1.0;
        for (int f0 = outcome_.judged.first; f0 <= outcome_.judged.last; ++f0) {
            const double deviation = deviation_of(r[f0 - lo_]);
            if (!(deviation <= largest)) {
                largest =
                    std::isnan(deviation) ? std::numeric_limits<double>::infinity() : deviation;
                at = f0;
            }
        }
        return largest;
    }

    void keep_best() {
        best_evaluation_ = outcome_.evaluations;
        work_.best_x = work_.x;
        best_residual_ = work_.residual;
        best_size_ = largest_abs(work_.residual);
    }

    // next = x + r - (steps of x + steps of r) gamma, gamma the least-squares fit of r by
    // the steps of r.
    void propose() {
        const int m = static_cast<int>(work_.step_x.size());
        std::vector<double> gamma(m, 0.0);
        if (m > 0) {
            std::vector<double> normal(m * m);
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j <= i; ++j) {
                    normal[i * m + j] = dot(work_.step_residual[i], work_.step_residual[j]);
                    normal[j * m + i] = normal[i * m + j];
                }
                gamma[i] = dot(work_.step_residual[i], work_.residual);
            }
            if (!solve_small(normal, gamma, m)) {
                gamma.assign(m, 0.0);
            }
        }
        for (int i = 0; i < n_; ++i) {
            double s = work_.residual[i];
            for (int k = 0; k < m; ++k) {
                s = s - gamma[k] * (work_.step_x[k][i] + work_.step_residual[k][i]);
            }
            next_[i] = work_.x[i] + std::clamp(s, -max_step, max_step);
        }
    }

    void remember_step() {
        std::vector<double>& dx = work_.step_x.emplace_back(n_);
        std::vector<double>& dr = work_.step_residual.emplace_back(n_);
        for (int i = 0; i < n_; ++i) {
            dx[i] = next_[i] - work_.x[i];
            dr[i] = next_residual_[i] - work_.residual[i];
        }
        while (static_cast<int>(work_.step_x.size()) > limits_.memory) {
            work_.step_x.erase(work_.step_x.begin());
            work_.step_residual.erase(work_.step_residual.begin());
        }
    }

    int lo_;
    int hi_;
    int n_;
    double q_;
    double b_;
    damage_work& damage_;
    synthesis_work& work_;
    synthesis_limits limits_;
    synthesis_outcome& outcome_;
    std::vector<double> next_;
    std::vector<double> next_residual_;
    std::vector<double> best_residual_;
    double best_ = 0.0;
    double best_size_ = 0.0;
    int best_at_ = 0;
    int best_evaluation_ = 0;  // the evaluation that found the best point
    bool best_given_ = false;  // the values given are the best point: they stay as they are
};

}  // namespace

synthesis_outcome synthesize_fds(std::span<const damage_sum> mission_damage, band output, double q,
                                 double fatigue_exponent, damage_work& damage, synthesis_work& work,
                                 psd_eq_table& psd, synthesis_limits limits) {
    synthesis_outcome outcome;
    const int lo = std::max(output.first, 1);
    const int hi = std::min(output.last, output_last_hz);
    if (lo > hi) {
        outcome.possible = true;
        outcome.converged = true;
        return outcome;
    }
    fds_solver solver(output, q, fatigue_exponent, damage, work, limits, outcome);
    if (!solver.take_targets(mission_damage)) {
        return outcome;
    }
    outcome.possible = true;
    outcome.judged = judged_band(lo, hi, output, q);
    solver.start(psd);
    while (!solver.accelerated()) {
        solver.step();
    }
    solver.polish();
    solver.finish(psd);
    return outcome;
}

}  // namespace corvadel
