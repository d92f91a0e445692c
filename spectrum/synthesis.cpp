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
// The settling steps (fds_solver::settle): model steps per exact evaluation at most, how
// far in ln G the first may go, and the model's largest deviation, as a share of the
// tolerance, that ends them; they stop after settle_patience exact evaluations in a row
// that did not lower the largest deviation by settle_gain of itself.
constexpr int settle_iterations = 150;
constexpr double settle_reach = 30.0;
constexpr double settle_goal = 0.5;
constexpr int settle_patience = 3;
constexpr double settle_gain = 0.02;
// Pairs of steps the limited-memory BFGS keeps.
constexpr int bfgs_memory = 10;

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

// (e^z - 1)/z and its derivative (e^z (z - 1) + 1)/z^2, each by its series near 0.
double ratio_of_expm1(double z) {
    return std::fabs(z) < 1e-4 ? 1.0 + z * (0.5 + z / 6.0) : std::expm1(z) / z;
}

double ratio_of_expm1_derivative(double z) {
    if (std::fabs(z) < 1e-3) {
        return 0.5 + z * (1.0 / 3.0 + z * (1.0 / 8.0 + z / 30.0));
    }
    return (std::exp(z) * (z - 1.0) + 1.0) / (z * z);
}

// The damage of a PSD near a window of f0, as a function of ln G at the window's nodes:
// the exact moments of a PSD it was made at, changed by the change of each 1 Hz segment's
// own integrals of G and f^2 G (on the log-log line between its ends, exactly), weighted
// by the oscillator's gain at the segment's middle. Exact where it was made; where the
// gain changes little over a hertz, close to the exact integration for large changes of G
// too, steep ones included (a segment from near 0 to a peak holds little). value gives the
// smooth maximum (sum |e|^p)^(1/p) of e = ln(d_G / D) over its rows, and its gradient.
class window_model {
  public:
    // Nodes are the f0 of window (x at them the unknowns); every other ln G, the
    // moments and the residuals (2/b)(ln D - ln d) are those of the PSD at x, which holds
    // ln G for f = lo .. hi. Rows are the f0 rows.first .. rows.last.
    window_model(band window, band rows, int lo, int hi, double q, double b,
                 const std::vector<double>& x, std::span<const response_moment> moments,
                 const std::vector<double>& residual)
        : window_(window),
          rows_(rows),
          seg_first_(std::max(window.first - 1, lo)),
          segs_(std::min(window.last, hi - 1) - seg_first_ + 1),
          lo_(lo),
          b_(b),
          x_(x) {
        const int n = std::max(rows.last - rows.first + 1, 0);
        gain_.resize(static_cast<std::size_t>(n) * std::max(segs_, 0));
        m0_.resize(n);
        m2_.resize(n);
        e0_.resize(n);
        dm0_.resize(n);
        dm2_.resize(n);
        e_.resize(n);
        for (int i = 0; i < n; ++i) {
            const double f0 = rows.first + i;
            const double omega = 2.0 * pi * f0;
            const double omega4 = (omega * omega) * (omega * omega);
            m0_[i] = moments[rows.first - lo + i].m0;
            m2_[i] = moments[rows.first - lo + i].m2;
            e0_[i] = -b / 2.0 * residual[rows.first - lo + i];
            for (int k = 0; k < segs_; ++k) {
                const double h = (seg_first_ + k + 0.5) / f0;
                const double d = (1.0 - h * h) * (1.0 - h * h) + (h / q) * (h / q);
                gain_[i * segs_ + k] = 1.0 / (omega4 * d);
            }
        }
        base_.resize(std::max(segs_, 0));
        now_.resize(base_.size());
        const std::vector<double> at = start();
        for (int k = 0; k < segs_; ++k) {
            base_[k] = terms_of(at, seg_first_ + k);
        }
    }

    bool empty() const { return segs_ <= 0 || rows_.first > rows_.last; }

    // ln G at the nodes where the model was made.
    std::vector<double> start() const {
        return {x_.begin() + (window_.first - lo_), x_.begin() + (window_.last - lo_ + 1)};
    }

    // The smooth maximum at y (ln G at the nodes), its gradient by y when asked; infinite
    // where a moment would not be positive. largest() is then the largest |e|.
    double value(const std::vector<double>& y, std::vector<double>* gradient) {
        for (int k = 0; k < segs_; ++k) {
            now_[k] = terms_of(y, seg_first_ + k);
        }
        const int n = std::max(rows_.last - rows_.first + 1, 0);
        largest_ = 0.0;
        for (int i = 0; i < n; ++i) {
            double s0 = 0.0;
            double s2 = 0.0;
            for (int k = 0; k < segs_; ++k) {
                s0 = s0 + gain_[i * segs_ + k] * (now_[k].a0 - base_[k].a0);
                s2 = s2 + gain_[i * segs_ + k] * (now_[k].a2 - base_[k].a2);
            }
            dm0_[i] = m0_[i] + s0;
            dm2_[i] = m2_[i] + s2;
            if (!(dm0_[i] > 0.0 && dm2_[i] > 0.0)) {
                largest_ = std::numeric_limits<double>::infinity();
                return largest_;
            }
            e_[i] = e0_[i] + (b_ - 1.0) / 2.0 * std::log(dm0_[i] / m0_[i]) +
                    0.5 * std::log(dm2_[i] / m2_[i]);
            largest_ = std::max(largest_, std::fabs(e_[i]));
        }
        if (gradient != nullptr) {
            gradient->assign(y.size(), 0.0);
        }
        if (!(largest_ > 0.0)) {
            return largest_;
        }
        constexpr int p = 16;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            sum = sum + std::pow(std::fabs(e_[i]) / largest_, p);
        }
        if (gradient != nullptr) {
            // d value / d e_i, then through the moments to each segment's integrals.
            const double outer = std::pow(sum, 1.0 / p - 1.0);
            for (int i = 0; i < n; ++i) {
                const double t = e_[i] / largest_;
                e_[i] = outer * std::pow(std::fabs(t), p - 1) * (t < 0.0 ? -1.0 : 1.0);
                dm0_[i] = e_[i] * (b_ - 1.0) / 2.0 / dm0_[i];
                dm2_[i] = e_[i] * 0.5 / dm2_[i];
            }
            for (int k = 0; k < segs_; ++k) {
                double by_a0 = 0.0;
                double by_a2 = 0.0;
                for (int i = 0; i < n; ++i) {
                    by_a0 = by_a0 + dm0_[i] * gain_[i * segs_ + k];
                    by_a2 = by_a2 + dm2_[i] * gain_[i * segs_ + k];
                }
                const int m = seg_first_ + k;
                if (m >= window_.first) {
                    (*gradient)[m - window_.first] +=
                        by_a0 * now_[k].a0_by_low + by_a2 * now_[k].a2_by_low;
                }
                if (m + 1 <= window_.last) {
                    (*gradient)[m + 1 - window_.first] +=
                        by_a0 * now_[k].a0_by_high + by_a2 * now_[k].a2_by_high;
                }
            }
        }
        return largest_ * std::pow(sum, 1.0 / p);
    }

    double largest() const { return largest_; }

  private:
    // Integrals over one segment of G and f^2 G, and their derivatives by ln G at its low
    // and high end.
    struct segment_terms {
        double a0, a2, a0_by_low, a0_by_high, a2_by_low, a2_by_high;
    };

    double node(const std::vector<double>& y, int f) const {
        return f >= window_.first && f <= window_.last ? y[f - window_.first] : x_[f - lo_];
    }

    // G = G(m) (f/m)^alpha over [m, m+1]: the integral of f^p G is
    // G(m) m^(p+1) u E(slope + (p+1) u), u = ln(1 + 1/m), E(z) = (e^z - 1)/z.
    segment_terms terms_of(const std::vector<double>& y, int m) const {
        const double low = node(y, m);
        const double slope = node(y, m + 1) - low;
        const double u = std::log1p(1.0 / m);
        segment_terms t{};
        for (const int p : {0, 2}) {
            const double z = slope + (p + 1) * u;
            const double scale = std::exp(low) * std::pow(m, p + 1) * u;
            const double value = scale * ratio_of_expm1(z);
            const double by_high = scale * ratio_of_expm1_derivative(z);
            (p == 0 ? t.a0 : t.a2) = value;
            (p == 0 ? t.a0_by_high : t.a2_by_high) = by_high;
            (p == 0 ? t.a0_by_low : t.a2_by_low) = value - by_high;
        }
        return t;
    }

    band window_;
    band rows_;
    int seg_first_;  // segment k of the model is [seg_first_ + k, seg_first_ + k + 1]
    int segs_;
    int lo_;
    double b_;
    const std::vector<double>& x_;
    std::vector<double> gain_;  // by row, then segment
    std::vector<double> m0_, m2_, e0_, dm0_, dm2_, e_;
    std::vector<segment_terms> base_, now_;
    double largest_ = 0.0;
};

// Lowers model.value over y within [lower, upper] by limited-memory BFGS steps, each point
// tried kept within the bounds and taken when it lowers the value enough (Armijo), for at
// most `iterations` steps or until model.largest() is at most enough.
void minimize_within(window_model& model, std::vector<double>& y, const std::vector<double>& lower,
                     const std::vector<double>& upper, int iterations, double enough) {
    const std::size_t w = y.size();
    std::vector<double> g(w), trial(w), gt(w), dir(w);
    double f = model.value(y, &g);
    std::vector<std::vector<double>> steps, changes;
    std::vector<double> rho, coef;
    for (int it = 0; it < iterations && model.largest() > enough; ++it) {
        // The two-loop recursion: dir = H g for the kept pairs.
        dir = g;
        const int kept = static_cast<int>(steps.size());
        coef.assign(kept, 0.0);
        for (int k = kept - 1; k >= 0; --k) {
            coef[k] = rho[k] * dot(steps[k], dir);
            for (std::size_t j = 0; j < w; ++j) {
                dir[j] = dir[j] - coef[k] * changes[k][j];
            }
        }
        double scale = 1.0;
        if (kept > 0) {
            scale =
                dot(steps[kept - 1], changes[kept - 1]) / dot(changes[kept - 1], changes[kept - 1]);
        } else {
            const double most = largest_abs(g);
            scale = most > 0.0 ? 0.1 / most : 1.0;
        }
        for (std::size_t j = 0; j < w; ++j) {
            dir[j] = dir[j] * scale;
        }
        for (int k = 0; k < kept; ++k) {
            const double beta = rho[k] * dot(changes[k], dir);
            for (std::size_t j = 0; j < w; ++j) {
                dir[j] = dir[j] + steps[k][j] * (coef[k] - beta);
            }
        }
        double lambda = 1.0;
        double ft = 0.0;
        bool taken = false;
        for (int tries = 0; tries <= 30 && !taken; ++tries) {
            double slope = 0.0;
            for (std::size_t j = 0; j < w; ++j) {
                trial[j] = std::clamp(y[j] - lambda * dir[j], lower[j], upper[j]);
                slope = slope + g[j] * (trial[j] - y[j]);
            }
            if (!(slope < 0.0)) {
                break;
            }
            ft = model.value(trial, nullptr);
            taken = ft <= f + 1e-4 * slope;
            lambda = lambda * 0.5;
        }
        if (!taken) {
            if (kept == 0) {
                return;
            }
            steps.clear();
            changes.clear();
            rho.clear();
            continue;
        }
        model.value(trial, &gt);
        std::vector<double> step(w), change(w);
        for (std::size_t j = 0; j < w; ++j) {
            step[j] = trial[j] - y[j];
            change[j] = gt[j] - g[j];
        }
        const double curvature = dot(step, change);
        if (curvature > 0.0) {
            steps.push_back(std::move(step));
            changes.push_back(std::move(change));
            rho.push_back(1.0 / curvature);
            if (static_cast<int>(steps.size()) > bfgs_memory) {
                steps.erase(steps.begin());
                changes.erase(changes.begin());
                rho.erase(rho.begin());
            }
        }
        std::swap(y, trial);
        std::swap(g, gt);
        f = ft;
    }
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
                if (take_next_if_better(moments)) {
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

    // Where the Gauss-Newton steps stop short: steps found on a window_model around the
    // f0 beyond the tolerance (its rows those judged within polish_reach half-power
    // bandwidths of the window, whose oscillators see it), each checked by one exact
    // evaluation, until last_evaluation. A step is kept only when it lowers the largest
    // deviation; otherwise the next may go less far.
    void settle(int last_evaluation) {
        if (best_ <= synthesis_tolerance) {
            return;
        }
        std::vector<double>& x = work_.x;
        std::vector<double>& r = work_.residual;
        x = work_.best_x;
        evaluate(x, r);
        std::vector<response_moment> moments = work_.moments;  // those of x
        double reach = settle_reach;
        int slow = 0;  // evaluations in a row that lowered the largest deviation too little
        while (best_ > synthesis_tolerance && outcome_.evaluations < last_evaluation &&
               slow < settle_patience) {
            const band window = polish_window(r);
            const band rows{
                std::max(outcome_.judged.first,
                         static_cast<int>(window.first - polish_reach * window.first / q_)),
                std::min(outcome_.judged.last,
                         static_cast<int>(window.last + polish_reach * window.last / q_))};
            window_model model(window, rows, lo_, hi_, q_, b_, x, moments, r);
            if (model.empty()) {
                return;
            }
            std::vector<double> y = model.start();
            std::vector<double> lower(y.size()), upper(y.size());
            for (std::size_t j = 0; j < y.size(); ++j) {
                lower[j] = y[j] - reach;
                upper[j] = y[j] + reach;
            }
            minimize_within(model, y, lower, upper, settle_iterations,
                            std::log1p(settle_goal * synthesis_tolerance));
            next_ = x;
            std::copy(y.begin(), y.end(), next_.begin() + (window.first - lo_));
            const double before = best_;
            if (take_next_if_better(moments)) {
                slow = best_ > (1.0 - settle_gain) * before ? slow + 1 : 0;
            } else {
                ++slow;
                reach = reach / 4.0;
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

    // Evaluates next_ and, when its largest deviation is below the best, makes it the
    // iterate (work_.x, work_.residual, with its moments into moments) and the best point.
    bool take_next_if_better(std::vector<response_moment>& moments) {
        next_residual_.resize(n_);
        evaluate(next_, next_residual_);
        int at = 0;
        const double deviation = judge(next_residual_, at);
        if (!(deviation < best_)) {
            return false;
        }
        std::swap(work_.x, next_);
        std::swap(work_.residual, next_residual_);
        moments = work_.moments;
        best_ = deviation;
        best_at_ = at;
        best_given_ = false;
        keep_best();
        return true;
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
    solver.settle(limits.max_evaluations + limits.settle);
    solver.finish(psd);
    return outcome;
}

}  // namespace corvadel
