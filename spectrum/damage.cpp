#include "spectrum/damage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvadel {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int terms = damage_series_terms;
using series_row = std::array<double, terms + 1>;

// A block's half-width at most block_reach times the scale of 1/D at its point nearest the
// resonance; a quadrature piece's at most piece_reach times.
constexpr double block_reach = 0.15;
constexpr double piece_reach = 1.0;
// Segments from here on (or from 3 times the largest f0, if higher) enter the high region's
// sums through their first-order expansion only.
constexpr int min_tail_hz = 4096;

// The four Chebyshev nodes of the cubic interpolant, cos((2i+1) pi/8), and cos(pi/4).
constexpr double node_outer = 0.92387953251128674;
constexpr double node_inner = 0.38268343236508977;
constexpr double half_sqrt2 = 0.70710678118654752;

// Ratios this close (relative) to the least or the greatest count as equal to it: rounding
// alone, which differs between C libraries, must not choose the f0 named.
constexpr double same_ratio = 4e-9;

// The loops that do most of the work are built three times, for processors with AVX-512,
// with AVX2 and for any x86-64, and the program takes the widest one the processor has
// when it starts: each instruction then works on 8 or 4 doubles instead of 2. The
// operations and their order stay the same (no fused multiply-adds, no reordered sums),
// so the results are the same to the bit on every processor.
// Sanitizer builds keep the one plain version: the processor is asked which clone to take
// before a sanitizer's run-time is set up, which it does not survive.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVADEL_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVADEL_SANITIZED
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(CORVADEL_SANITIZED)
#define CORVADEL_WIDE_LANES __attribute__((target_clones("avx512f", "avx2", "default"), flatten))
#else
#define CORVADEL_WIDE_LANES
#endif

// 8-point Gauss-Legendre nodes (positive half) and weights on [-1, 1].
constexpr std::array<double, 4> gauss_node = {0.18343464249564980, 0.52553240991632899,
                                              0.79666647741362674, 0.96028985649753623};
constexpr std::array<double, 4> gauss_weight = {0.36268378337836198, 0.31370664587788729,
                                                0.22238103445337447, 0.10122853629037626};

// (e^x - 1) / x for x <= 0.
double expm1_ratio_far(double x) {
    return std::expm1(x) / x;
}
inline double expm1_ratio(double x) {
    if (x > -1.0 / 64.0) {
        // The series' first omitted term, x^7/8!, is below 6e-18.
        return 1.0 +
               x * (1.0 / 2.0 +
                    x * (1.0 / 6.0 +
                         x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0 + x / 5040.0)))));
    }
    return expm1_ratio_far(x);
}

bool usable(double g) {
    return g > 0.0 && std::isfinite(g);
}

// One 1 Hz segment [m, m+1] of a model, both ends usable.
struct segment {
    double m;
    double g0;     // G(m)
    double g1;     // G(m+1)
    double slope;  // ln g1 - ln g0
    double u;      // ln(1 + 1/m)

    // The integral of f^p G over the segment, where m_power = m^(p+1) and
    // next_power = (m+1)^(p+1). G = g0 (f/m)^alpha with alpha = slope/u, so the integral is
    // g0 m^(p+1) (e^x - 1)/x * u with x = slope + (p+1) u, or the same from the other end;
    // the end taken keeps e^x at most 1.
    double integral(int p, double m_power, double next_power) const {
        const double x = slope + (p + 1) * u;
        return x <= 0.0 ? g0 * m_power * u * expm1_ratio(x) : g1 * next_power * u * expm1_ratio(-x);
    }
};

// The weight 1/D of one oscillator and the scale on which it varies.
struct oscillator {
    double f0;
    double pole_re;  // f0 sqrt(1 - 1/(4 Q^2))
    double pole_im;  // f0 / (2 Q)
    double inverse_f0;
    double inverse_q;

    oscillator(double natural_frequency, double quality)
        : f0(natural_frequency),
          pole_re(natural_frequency * std::sqrt(1.0 - 1.0 / (4.0 * quality * quality))),
          pole_im(natural_frequency / (2.0 * quality)),
          inverse_f0(1.0 / natural_frequency),
          inverse_q(1.0 / quality) {}

    double inverse_d(double f) const {
        const double h = f * inverse_f0;
        const double a = 1.0 - h * h;
        const double c = h * inverse_q;
        return 1.0 / (a * a + c * c);
    }

    // 1 / (sum over the four poles of 1/|x - pole|), for x >= 0.
    double scale(double x) const {
        const double below = x - pole_re;
        const double above = x + pole_re;
        const double im2 = pole_im * pole_im;
        const double near = std::sqrt(below * below + im2);
        const double far = std::sqrt(above * above + im2);
        return near * far / (2.0 * (near + far));
    }
};

// The usable segments of one model, with the logarithm of each grid value taken once.
class model_segments {
  public:
    model_segments(std::span<const double> grid, band b)
        : grid_(grid), first_(std::max(b.first, 1)), last_(b.last - 1) {}

    int first() const { return first_; }
    int last() const { return last_; }  // the last segment's start

    // Segment m of the model with u = ln(1 + 1/m); false when it is not part of the model:
    // it lies outside the band, starts at 0 Hz, or an end is not usable.
    bool at(int m, double u, segment& s) {
        if (m < first_ || m > last_) {
            return false;
        }
        const double g0 = grid_[m];
        const double g1 = grid_[m + 1];
        if (!usable(g0) || !usable(g1)) {
            return false;
        }
        const double log_g0 = logged_ == m ? log_value_ : std::log(g0);
        log_value_ = std::log(g1);
        logged_ = m + 1;
        s = {static_cast<double>(m), g0, g1, log_value_ - log_g0, u};
        return true;
    }

  private:
    std::span<const double> grid_;
    int first_;
    int last_;
    int logged_ = -1;  // the grid index whose logarithm log_value_ holds
    double log_value_ = 0.0;
};

// The exact integrals over segment s (from s.m to s.m + 1 Hz) of f^j G for j = 0..3
// (middle), of f^(2k) G when with_low (low), and of f^(-2-2k) G (high), k = 0..terms.
void segment_integrals(const segment& s, bool with_low, std::array<double, 4>& middle,
                       series_row& low, series_row& high) {
    const double next = s.m + 1.0;
    double m_power = s.m;
    double next_power = next;
    for (int j = 0; j < 4; ++j) {
        middle[j] = s.integral(j, m_power, next_power);
        m_power *= s.m;
        next_power *= next;
    }
    if (with_low) {
        m_power = s.m;
        next_power = next;
        for (int k = 0; k <= terms; ++k) {
            low[k] = s.integral(2 * k, m_power, next_power);
            m_power *= s.m * s.m;
            next_power *= next * next;
        }
    }
    m_power = 1.0 / s.m;
    next_power = 1.0 / next;
    for (int k = 0; k <= terms; ++k) {
        high[k] = s.integral(-2 - 2 * k, m_power, next_power);
        m_power /= s.m * s.m;
        next_power /= next * next;
    }
}

// (e^x - 1) / x for |x| <= 0.2505, by its series to x^11: the first omitted term,
// x^12/13!, is below 2e-17.
inline double expm1_ratio_series(double x) {
    double e = 1.0 / 479001600.0;  // 1/12!
    for (const double inverse_factorial :
         {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
          1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 1.0 / 2.0, 1.0}) {
        e = inverse_factorial + x * e;
    }
    return e;
}

// ln(1 + 1/m) for a segment of the tail, m >= 4096, from its series in t = 1/m: the first
// omitted term, t^6/6, is below 1e-19 t.
inline double tail_log1p_inverse(double m) {
    const double t = 1.0 / m;
    return t * (1.0 - t * (1.0 / 2.0 - t * (1.0 / 3.0 - t * (1.0 / 4.0 - t / 5.0))));
}

// Segments of the tail worked out together, lane by lane: the integrals of G and f G over
// segment from + k, from its two grid values alone. With d = (g1 - g0)/(g1 + g0), the
// slope ln(g1/g0) = 2 atanh d is taken from its series to d^11 (relative error below
// d^12/13 < 2e-12 for |d| <= 1/8), and the integrals are g0 m^(p+1) u E(slope + (p+1) u)
// with E(x) = (e^x - 1)/x from its series (u <= 1/4096 keeps |x| <= 0.2505). A segment
// whose values are not usable, or differ more (|d| > 1/8), is left to model_segments.
constexpr int tail_lanes = 128;
struct tail_lane_block {
    std::array<double, tail_lanes> d;
    std::array<double, tail_lanes> i0;
    std::array<double, tail_lanes> i1;

    void integrate(std::span<const double> grid, int from, int count) {
        for (int k = 0; k < count; ++k) {
            const double g0 = grid[from + k];
            const double g1 = grid[from + k + 1];
            const double m = from + k;
            const double ratio = (g1 - g0) / (g1 + g0);
            const double r2 = ratio * ratio;
            const double slope =
                2.0 * ratio *
                (1.0 + r2 * (1.0 / 3.0 +
                             r2 * (1.0 / 5.0 + r2 * (1.0 / 7.0 + r2 * (1.0 / 9.0 + r2 / 11.0)))));
            const double u = tail_log1p_inverse(m);
            d[k] = ratio;
            i0[k] = g0 * m * u * expm1_ratio_series(slope + u);
            i1[k] = g0 * (m * m) * u * expm1_ratio_series(slope + 2.0 * u);
        }
    }
};

// The high region's sums of f^(-2-2k) G over the segments from tail_from on, gathered in
// bins [c - w/2, c + w/2] with w/c <= 1/2048, on which f^q = c^q (1 + q (f - c)/c) to
// within q(q-1)/2 * 2^-24. The segments are integrated lane by lane (tail_lane_block),
// tail_lanes at a time whatever the bins, those the lanes leave to the model put in their
// place; then each bin's are added in ascending order.
CORVADEL_WIDE_LANES
series_row tail_sums(std::span<const double> grid, model_segments& model, int tail_from) {
    series_row tail{};
    tail_lane_block lanes;
    const int first = std::max(model.first(), tail_from);
    const int end = model.last() + 1;
    int from = first;  // the bin being gathered: from .. to - 1
    int to = std::min(from + std::max(1, from >> 11), end);
    double i0 = 0.0;
    double i1 = 0.0;
    for (int block = first; block < end; block += tail_lanes) {
        const int count = std::min(tail_lanes, end - block);
        lanes.integrate(grid, block, count);
        for (int k = 0; k < count; ++k) {
            const int m = block + k;
            if (usable(grid[m]) && usable(grid[m + 1]) && std::fabs(lanes.d[k]) <= 0.125) {
                continue;
            }
            const double u = tail_log1p_inverse(m);
            segment s{};
            // A segment outside the model adds nothing: 0 leaves a sum of integrals, which
            // are never negative, as it was.
            lanes.i0[k] = 0.0;
            lanes.i1[k] = 0.0;
            if (model.at(m, u, s)) {
                lanes.i0[k] = s.integral(0, s.m, s.m + 1.0);
                lanes.i1[k] = s.integral(1, s.m * s.m, (s.m + 1.0) * (s.m + 1.0));
            }
        }
        for (int k = 0; k < count; ++k) {
            i0 = i0 + lanes.i0[k];
            i1 = i1 + lanes.i1[k];
            if (block + k + 1 < to) {
                continue;
            }
            const double centre = 0.5 * (from + to);
            const double inverse_centre = 1.0 / centre;
            const double offset = (i1 - centre * i0) * inverse_centre;
            const double step = inverse_centre * inverse_centre;
            double power = step;
            for (int j = 0; j <= terms; ++j) {
                const double q = -2.0 - 2.0 * j;
                tail[j] = tail[j] + power * (i0 + q * offset);
                power *= step;
            }
            from = to;
            to = std::min(from + std::max(1, from >> 11), end);
            i0 = 0.0;
            i1 = 0.0;
        }
    }
    return tail;
}

// Fills the sums of work for the model of grid over b: the low region's for indices
// 0 .. low_last, the others for 0 .. tail_from, but for the high region's, which hold the
// segments' own parts until add_tail makes them suffix sums.
CORVADEL_WIDE_LANES
void make_sums(std::span<const double> grid, band b, int low_last, int tail_from,
               damage_work& work) {
    if (static_cast<int>(work.log1p_inverse.size()) < tail_from + 1) {
        const int had = static_cast<int>(work.log1p_inverse.size());
        work.log1p_inverse.resize(tail_from + 1);
        for (int m = std::max(had, 1); m <= tail_from; ++m) {
            work.log1p_inverse[m] = std::log1p(1.0 / m);
        }
    }
    work.middle_sum.assign(tail_from + 1, {});
    work.middle_error.assign(tail_from + 1, {});
    work.low_sum.assign(low_last + 1, {});
    work.high_sum.assign(tail_from + 1, {});
    model_segments model(grid, b);

    std::array<double, 4> sum{};
    std::array<double, 4> error{};
    series_row low{};
    for (int m = 0; m < tail_from; ++m) {
        std::array<double, 4> middle{};
        series_row low_part{};
        series_row high_part{};
        segment s{};
        if (model.at(m, work.log1p_inverse[m], s)) {
            segment_integrals(s, m < low_last, middle, low_part, high_part);
        }
        // Compensated running sums: the middle region takes differences of them.
        for (int j = 0; j < 4; ++j) {
            const double total = sum[j] + middle[j];
            const double back = total - sum[j];
            error[j] = error[j] + ((sum[j] - (total - back)) + (middle[j] - back));
            sum[j] = total;
        }
        work.middle_sum[m + 1] = sum;
        work.middle_error[m + 1] = error;
        if (m < low_last) {
            for (int k = 0; k <= terms; ++k) {
                low[k] = low[k] + low_part[k];
            }
            work.low_sum[m + 1] = low;
        }
        work.high_sum[m] = high_part;  // made a suffix sum by add_tail
    }
}

// The high region's suffix sums of make_sums, from tail (tail_sums from tail_from).
void add_tail(const series_row& tail, int tail_from, damage_work& work) {
    work.high_sum[tail_from] = tail;
    for (int m = tail_from - 1; m >= 0; --m) {
        for (int k = 0; k <= terms; ++k) {
            work.high_sum[m][k] = work.high_sum[m + 1][k] + work.high_sum[m][k];
        }
    }
}

// Adds to m0 and m2 the integrals of G/D and f^2 G/D over the segment s, by Gauss-Legendre
// quadrature on pieces no wider than 2 piece_reach times the scale of 1/D, nor than 2/|slope|
// (G changes by at most e^2 over a piece), laid out from the point nearest the resonance.
// With also, the same terms are added to also_m0 and also_m2 as well.
void add_segment_by_quadrature(const segment& s, const oscillator& osc, double& m0, double& m2,
                               bool also = false, double* also_m0 = nullptr,
                               double* also_m2 = nullptr) {
    const double alpha = s.slope / s.u;
    const double steep = 2.0 / std::max(std::fabs(s.slope), 1.0);
    auto add_piece = [&](double from, double to) {
        const double centre = 0.5 * (from + to);
        const double half = 0.5 * (to - from);
        double sum0 = 0.0;
        double sum2 = 0.0;
        for (int i = 0; i < 4; ++i) {
            for (const double f : {centre - half * gauss_node[i], centre + half * gauss_node[i]}) {
                const double g = s.g0 * std::exp(alpha * std::log1p((f - s.m) / s.m));
                const double v = gauss_weight[i] * g * osc.inverse_d(f);
                sum0 = sum0 + v;
                sum2 = sum2 + v * f * f;
            }
        }
        m0 = m0 + sum0 * half;
        m2 = m2 + sum2 * half;
        if (also) {
            *also_m0 = *also_m0 + sum0 * half;
            *also_m2 = *also_m2 + sum2 * half;
        }
    };
    const double end = s.m + 1.0;
    const double start = std::clamp(osc.pole_re, s.m, end);
    for (double x = start; x < end;) {
        const double width =
            std::min(2.0 * piece_reach * osc.scale(std::max(x, osc.pole_re)), steep);
        const double to = end - x <= width ? end : x + width;
        add_piece(x, to);
        x = to;
    }
    for (double x = start; x > s.m;) {
        const double width =
            std::min(2.0 * piece_reach * osc.scale(std::min(x, osc.pole_re)), steep);
        const double from = x - s.m <= width ? s.m : x - width;
        add_piece(from, x);
        x = from;
    }
}

// Blocks of whole segments [x0, x1] worked out together, lane by lane: the integrals of
// G/D and f^2 G/D over each, from the block's moments of f^0..f^3 G and the cubic
// interpolants of 1/D and f^2/D at the Chebyshev nodes, as the terms each node adds
// (v for M0, v f^2 for M2). The caller adds them up in order.
constexpr int block_lanes = 64;
constexpr int block_limit = std::numeric_limits<int>::max();
struct block_lanes_work {
    // The block's moments of f^j G, its centre and half-width; filled by gather.
    std::array<std::array<double, block_lanes>, 4> f_moment;
    std::array<double, block_lanes> centre;
    std::array<double, block_lanes> half;
    // What each node adds to M0 and to M2.
    std::array<std::array<double, block_lanes>, 4> v;
    std::array<std::array<double, block_lanes>, 4> v_f2;

    std::array<int, block_lanes> start;  // the block's first segment

    std::array<int, block_lanes> stop;  // and the index after its last

    // Block [x0, x1] of the model whose sums end at index sums_to: those of the model cut
    // there (its sums stay the same from there on).
    void gather(const damage_work& work, int lane, int x0, int x1, int sums_to = block_limit) {
        start[lane] = x0;
        stop[lane] = x1;
        const int a = std::min(x0, sums_to);
        const int z = std::min(x1, sums_to);
        for (int j = 0; j < 4; ++j) {
            f_moment[j][lane] = (work.middle_sum[z][j] - work.middle_sum[a][j]) +
                                (work.middle_error[z][j] - work.middle_error[a][j]);
        }
        centre[lane] = 0.5 * (x0 + x1);
        half[lane] = 0.5 * (x1 - x0);
    }

    void integrate(const oscillator& osc, int count) {
        for (int k = 0; k < count; ++k) {
            const double c = centre[k];
            const double h = half[k];
            // Moments of t^j G with t = (f - centre)/half, by repeated synthetic division.
            const double a1 = f_moment[1][k] - c * f_moment[0][k];
            const double a2 = f_moment[2][k] - c * f_moment[1][k];
            const double a3 = f_moment[3][k] - c * f_moment[2][k];
            const double b2 = a2 - c * a1;
            const double b3 = a3 - c * a2;
            const double c3 = b3 - c * b2;
            const double t0 = f_moment[0][k];
            const double inverse_half = 1.0 / h;
            const double t1 = a1 * inverse_half;
            const double t2 = b2 * (inverse_half * inverse_half);
            const double t3 = c3 * (inverse_half * inverse_half * inverse_half);
            // The same against the Chebyshev polynomials T_1..T_3.
            const double cheb1 = t1;
            const double cheb2 = 2.0 * t2 - t0;
            const double cheb3 = 4.0 * t3 - 3.0 * t1;
            // The interpolant's integral is the sum over nodes of value * weight.
            const std::array<double, 4> node = {node_outer, node_inner, -node_inner, -node_outer};
            const std::array<double, 4> weight = {
                0.25 * t0 + 0.5 * (node_outer * cheb1 + half_sqrt2 * cheb2 + node_inner * cheb3),
                0.25 * t0 + 0.5 * (node_inner * cheb1 - half_sqrt2 * cheb2 - node_outer * cheb3),
                0.25 * t0 + 0.5 * (-node_inner * cheb1 - half_sqrt2 * cheb2 + node_outer * cheb3),
                0.25 * t0 + 0.5 * (-node_outer * cheb1 + half_sqrt2 * cheb2 - node_inner * cheb3),
            };
            for (int i = 0; i < 4; ++i) {
                const double f = c + h * node[i];
                const double value = osc.inverse_d(f) * weight[i];
                v[i][k] = value;
                v_f2[i][k] = value * f * f;
            }
        }
    }

    // Adds the terms of blocks 0 .. count-1 to m0 and m2, block by block, node by node; a
    // block with no part of the model adds nothing.
    void add(int count, double& m0, double& m2) const {
        for (int k = 0; k < count; ++k) {
            if (f_moment[0][k] == 0.0) {
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                m0 = m0 + v[i][k];
                m2 = m2 + v_f2[i][k];
            }
        }
    }

    // The same for the model cut to end at segment before - 1: a block that starts there or
    // later adds nothing, the one that reaches across (lane across, or none when -1) adds
    // the terms of lane 0 of own, where it was worked out with the cut's sums.
    void add_cut(int count, int before, int across, const block_lanes_work& own, double& m0,
                 double& m2) const {
        for (int k = 0; k < count; ++k) {
            const block_lanes_work& from = k == across ? own : *this;
            const int lane = k == across ? 0 : k;
            if (from.f_moment[0][lane] == 0.0 || start[k] >= before) {
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                m0 = m0 + from.v[i][lane];
                m2 = m2 + from.v_f2[i][lane];
            }
        }
    }
};

// The middle region of f0, segments f0/3 .. 3 f0 - 1, laid out from the segment of the
// resonance outwards into blocks, each as wide as the scale at its point nearest the
// resonance allows; a segment that cannot be a block of its own is a piece {m, m}, for the
// quadrature. Appended to pieces.
void lay_out_middle(const oscillator& osc, int lo, int hi,
                    std::vector<std::array<std::int32_t, 2>>& pieces) {
    auto widest = [&](double near) {
        return static_cast<int>(std::floor(2.0 * block_reach * osc.scale(near)));
    };
    const int resonance = std::clamp(static_cast<int>(std::floor(osc.pole_re)), lo, hi - 1);
    for (int x = resonance; x < hi;) {
        const int width = widest(std::max<double>(x, osc.pole_re));
        const int to = width < 1 ? x : std::min(hi, x + width);
        pieces.push_back({x, to});
        x = std::max(to, x + 1);
    }
    for (int x = resonance; x > lo;) {
        const int width = widest(std::min<double>(x, osc.pole_re));
        const int from = width < 1 ? x - 1 : std::max(lo, x - width);
        pieces.push_back({from, width < 1 ? from : x});
        x = from;
    }
}

// The layouts of f0_first .. f0_last for quality factor q, made unless work holds them.
void lay_out(double q, int f0_first, int f0_last, damage_work& work) {
    if (work.layout_q == q && work.layout_first == f0_first && work.layout_last == f0_last) {
        return;
    }
    work.pieces.clear();
    work.first_piece.clear();
    // Room for 128 pieces an oscillator (some 65 at Q = 10, more at a high Q): a vector
    // that grows by doubling copies and faults in twice the memory, as long as the rest of
    // the layout takes. Room not written to costs no memory.
    work.pieces.reserve(static_cast<std::size_t>(f0_last - f0_first + 1) * 128);
    work.first_piece.reserve(static_cast<std::size_t>(f0_last - f0_first + 2));
    for (int f0 = f0_first; f0 <= f0_last; ++f0) {
        work.first_piece.push_back(static_cast<std::int32_t>(work.pieces.size()));
        lay_out_middle(oscillator(f0, q), f0 / 3, 3 * f0, work.pieces);
    }
    work.first_piece.push_back(static_cast<std::int32_t>(work.pieces.size()));
    work.layout_q = q;
    work.layout_first = f0_first;
    work.layout_last = f0_last;
}

// The moments of the same model cut to end at segment last - 1 (the model over
// b.first .. last), worked out beside it: their sums and their scratch space.
struct cut_moments {
    int last;
    block_lanes_work& lanes;
    double m0 = 0.0;
    double m2 = 0.0;
};

// Adds to m0 and m2 the middle region of f0 = the i-th of layout's oscillators, osc: its
// blocks lane by lane and its quadrature pieces, in the layout's order. With cut, adds the
// same for the cut model to cut's sums, the terms the two share taken once: a block that
// ends by the cut adds the same to both, one that starts at it or later nothing to the cut.
void add_middle(std::span<const double> grid, band b, const damage_work& work,
                const damage_work& layout, int i, const oscillator& osc, block_lanes_work& lanes,
                double& m0, double& m2, cut_moments* cut = nullptr) {
    int count = 0;
    int across = -1;  // the lane of the block that reaches across the cut, if any
    const auto flush = [&] {
        lanes.integrate(osc, count);
        lanes.add(count, m0, m2);
        if (cut != nullptr) {
            if (across >= 0) {
                cut->lanes.gather(work, 0, lanes.start[across], lanes.stop[across], cut->last);
                cut->lanes.integrate(osc, 1);
            }
            lanes.add_cut(count, cut->last, across, cut->lanes, cut->m0, cut->m2);
        }
        count = 0;
        across = -1;
    };
    for (int k = layout.first_piece[i]; k < layout.first_piece[i + 1]; ++k) {
        const auto [from, to] = layout.pieces[k];
        if (from < to) {
            lanes.gather(work, count, from, to);
            if (cut != nullptr && from < cut->last && cut->last < to) {
                across = count;
            }
            if (++count == block_lanes) {
                flush();
            }
            continue;
        }
        flush();
        const int m = from;
        if (m < std::max(b.first, 1) || m + 1 > b.last) {
            continue;
        }
        const double g0 = grid[m];
        const double g1 = grid[m + 1];
        if (usable(g0) && usable(g1)) {
            const segment s{static_cast<double>(m), g0, g1, std::log(g1) - std::log(g0),
                            work.log1p_inverse[m]};
            const bool in_cut = cut != nullptr && m + 1 <= cut->last;
            add_segment_by_quadrature(s, osc, m0, m2, in_cut, in_cut ? &cut->m0 : nullptr,
                                      in_cut ? &cut->m2 : nullptr);
        }
    }
    flush();
}

}  // namespace

void response_moments(std::span<const double> grid, band b, double q, int f0_first, int f0_last,
                      damage_work& work, std::span<response_moment> out) {
    prepare_response_moments(grid, b, q, f0_first, f0_last, work);
    response_moments_of(grid, b, q, f0_first, f0_first, f0_last, work, out);
}

namespace {

int tail_start(int f0_last) {
    return std::max(3 * f0_last, min_tail_hz);
}

}  // namespace

void prepare_response_moments(std::span<const double> grid, band b, double q, int f0_first,
                              int f0_last, damage_work& work) {
    prepare_response_moments_below_tail(grid, b, q, f0_first, f0_last, work);
    add_response_tail_sums(response_tail_sums(grid, b, f0_last), f0_last, work);
}

void make_response_layout(double q, int f0_first, int f0_last, damage_work& layout) {
    lay_out(q, f0_first, f0_last, layout);
}

void prepare_response_moments_below_tail(std::span<const double> grid, band b, double q,
                                         int f0_first, int f0_last, damage_work& work) {
    make_sums(grid, b, f0_last / 3, tail_start(f0_last), work);
    lay_out(q, f0_first, f0_last, work);
}

damage_tail_sums response_tail_sums(std::span<const double> grid, band b, int f0_last) {
    model_segments model(grid, b);
    return tail_sums(grid, model, tail_start(f0_last));
}

void add_response_tail_sums(const damage_tail_sums& tail, int f0_last, damage_work& work) {
    add_tail(tail, tail_start(f0_last), work);
}

namespace {

// The high region's part of f0's M0 and M2 (times omega^4), from the suffix sums at hi.
void add_high(const series_row& sums, const std::array<double, terms>& u, double f, double& high0,
              double& high2) {
    const double y = f * f;
    double power = y * y;
    for (int k = 0; k < terms; ++k) {
        high0 = high0 + u[k] * power * sums[k + 1];
        high2 = high2 + u[k] * power * sums[k];
        power *= y;
    }
}

// What moments_of also works out for the model cut to end at segment last - 1: its
// suffix sums of the high region (by m, up to the cut's end) and its moments, by
// f0 - f0_first.
struct cut_request {
    int last;
    const std::pmr::vector<series_row>& high_sum;  // 0 from its size on
    std::span<response_moment> out;
};

// response_moments_of with the layout of the blocks taken from layout; with cut, the
// moments of the cut model too, to the bit those of its own call.
CORVADEL_WIDE_LANES
void moments_of(std::span<const double> grid, band b, double q, int f0_first, int from, int to,
                const damage_work& work, const damage_work& layout, std::span<response_moment> out,
                const cut_request* cut = nullptr) {
    // 1/(1 - s y + y^2) = sum of U_k(s/2) y^k, s = 2 - 1/Q^2.
    const double s = 2.0 - 1.0 / (q * q);
    std::array<double, terms> u{};
    u[0] = 1.0;
    u[1] = s;
    for (int k = 2; k < terms; ++k) {
        u[k] = s * u[k - 1] - u[k - 2];
    }

    const series_row no_sums{};
    block_lanes_work lanes;
    block_lanes_work cut_lanes;
    for (int f0 = from; f0 <= to; ++f0) {
        const double f = f0;
        const oscillator osc(f, q);
        const int lo = f0 / 3;
        const int hi = 3 * f0;
        double low0 = 0.0;
        double low2 = 0.0;
        if (lo >= 1) {
            const series_row& sums = work.low_sum[lo];
            const double y = 1.0 / (f * f);
            double power = 1.0;
            for (int k = 0; k < terms; ++k) {
                low0 = low0 + u[k] * power * sums[k];
                low2 = low2 + u[k] * power * sums[k + 1];
                power *= y;
            }
        }
        double high0 = 0.0;
        double high2 = 0.0;
        add_high(work.high_sum[hi], u, f, high0, high2);
        double middle0 = 0.0;
        double middle2 = 0.0;
        const double omega = 2.0 * pi * f;
        const double omega4 = (omega * omega) * (omega * omega);
        if (cut != nullptr) {
            cut_moments middle_cut{cut->last, cut_lanes};
            add_middle(grid, b, work, layout, f0 - f0_first, osc, lanes, middle0, middle2,
                       &middle_cut);
            double cut_high0 = 0.0;
            double cut_high2 = 0.0;
            add_high(hi < static_cast<int>(cut->high_sum.size()) ? cut->high_sum[hi] : no_sums, u,
                     f, cut_high0, cut_high2);
            cut->out[f0 - f0_first] = {((low0 + middle_cut.m0) + cut_high0) / omega4,
                                       ((low2 + middle_cut.m2) + cut_high2) / omega4};
        } else {
            add_middle(grid, b, work, layout, f0 - f0_first, osc, lanes, middle0, middle2);
        }
        out[f0 - f0_first] = {((low0 + middle0) + high0) / omega4,
                              ((low2 + middle2) + high2) / omega4};
    }
}

}  // namespace

void response_moments_of(std::span<const double> grid, band b, double q, int f0_first, int from,
                         int to, const damage_work& work, std::span<response_moment> out) {
    moments_of(grid, b, q, f0_first, from, to, work, work, out);
}

void response_moments_laid_out(std::span<const double> grid, band b, double q, int f0_first,
                               int f0_last, damage_work& work, const damage_work& layout,
                               std::span<response_moment> out) {
    make_sums(grid, b, f0_last / 3, tail_start(f0_last), work);
    add_response_tail_sums(response_tail_sums(grid, b, f0_last), f0_last, work);
    moments_of(grid, b, q, f0_first, f0_first, f0_last, work, layout, out);
}

void response_moments_laid_out_with_cut(std::span<const double> grid, band b, int cut_last,
                                        double q, int f0_first, int f0_last, damage_work& work,
                                        const damage_work& layout, std::span<response_moment> out,
                                        std::span<response_moment> cut_out) {
    const int tail_from = tail_start(f0_last);
    // Shared only where the cut keeps the whole low region and leaves out the tail.
    if (!(b.first <= cut_last && cut_last < b.last && f0_last / 3 <= cut_last &&
          cut_last <= tail_from)) {
        response_moments_laid_out(grid, {b.first, cut_last}, q, f0_first, f0_last, work, layout,
                                  cut_out);
        response_moments_laid_out(grid, b, q, f0_first, f0_last, work, layout, out);
        return;
    }
    make_sums(grid, b, f0_last / 3, tail_from, work);
    // The cut model's sums are the whole's up to its last segment, cut_last - 1, and stay
    // the same after it (gather takes them there); its high region's suffix sums take only
    // its own segments and are 0 from cut_last on, where they are not stored.
    work.cut_high_sum.resize(cut_last + 1);
    work.cut_high_sum[cut_last] = {};
    for (int m = cut_last - 1; m >= 0; --m) {
        for (int k = 0; k <= terms; ++k) {
            work.cut_high_sum[m][k] = work.cut_high_sum[m + 1][k] + work.high_sum[m][k];
        }
    }
    add_response_tail_sums(response_tail_sums(grid, b, f0_last), f0_last, work);
    const cut_request cut{cut_last, work.cut_high_sum, cut_out};
    moments_of(grid, b, q, f0_first, f0_first, f0_last, work, layout, out, &cut);
}

void response_moments_again(std::span<const double> grid, band b, double q, int f0_first,
                            int f0_last, const damage_work& work, const damage_work& layout,
                            std::span<response_moment> out) {
    moments_of(grid, b, q, f0_first, f0_first, f0_last, work, layout, out);
}

namespace {

// log_damage_rate with lgamma(1 + b/2) given, for loops over many moments.
double log_damage_rate(response_moment moment, double fatigue_exponent, double log_gamma) {
    if (moment.m0 == 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 0.5 * std::log(moment.m2 / moment.m0) +
           fatigue_exponent / 2.0 * std::log(2.0 * moment.m0) + log_gamma;
}

}  // namespace

double log_damage_rate(response_moment moment, double fatigue_exponent) {
    return log_damage_rate(moment, fatigue_exponent, std::lgamma(1.0 + fatigue_exponent / 2.0));
}

double damage_rate(response_moment moment, double fatigue_exponent) {
    return std::exp(log_damage_rate(moment, fatigue_exponent));
}

double log_of(const damage_sum& sum) {
    return sum.top + std::log(sum.scaled);
}

void add_mission_damage(std::span<damage_sum> damage, std::span<const response_moment> moments,
                        double ratio, double fatigue_exponent) {
    const double log_gamma = std::lgamma(1.0 + fatigue_exponent / 2.0);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const double term = log_damage_rate(moments[i], fatigue_exponent, log_gamma);
        damage_sum& sum = damage[i];
        if (term == -std::numeric_limits<double>::infinity() || ratio == 0.0) {
            continue;
        }
        if (term > sum.top) {
            sum.scaled = sum.scaled * std::exp(sum.top - term) + ratio;
            sum.top = term;
        } else {
            sum.scaled = sum.scaled + ratio * std::exp(term - sum.top);
        }
    }
}

std::vector<damage_row> damage_rows(std::span<const double> psd_eq, band output, int f0_first,
                                    std::span<const damage_sum> mission_damage,
                                    std::span<const response_moment> equivalent,
                                    double fatigue_exponent) {
    std::vector<damage_row> rows;
    const int f0_last = f0_first + static_cast<int>(equivalent.size()) - 1;
    const int first = std::max({output.first, 1, f0_first});
    const int last = std::min(output.last, f0_last);
    for (int f0 = first; f0 <= last; ++f0) {
        if (psd_eq[f0] > 0.0) {
            const double mission = log_of(mission_damage[f0 - f0_first]);
            const double eq = log_damage_rate(equivalent[f0 - f0_first], fatigue_exponent);
            rows.push_back({f0, std::exp(mission), std::exp(eq), std::exp(eq - mission)});
        }
    }
    return rows;
}

damage_extremes find_damage_extremes(std::span<const damage_row> rows) {
    damage_extremes found;
    double least = 0.0;
    double greatest = 0.0;
    for (const damage_row& row : rows) {
        if (std::isnan(row.ratio)) {
            continue;
        }
        least = found.found ? std::min(least, row.ratio) : row.ratio;
        greatest = found.found ? std::max(greatest, row.ratio) : row.ratio;
        found.found = true;
    }
    const double least_tie = least + same_ratio * std::fabs(least);
    const double greatest_tie = greatest - same_ratio * std::fabs(greatest);
    bool least_taken = false;
    bool greatest_taken = false;
    for (const damage_row& row : rows) {
        if (!least_taken && row.ratio <= least_tie) {
            found.least = row;
            least_taken = true;
        }
        if (!greatest_taken && row.ratio >= greatest_tie) {
            found.greatest = row;
            greatest_taken = true;
        }
    }
    return found;
}

double share_outside(std::span<const stored_psd> rows, std::span<const double> whole_sum,
                     band output) {
    double outside = 0.0;
    double whole = 0.0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const stored_psd& row = rows[n];
        const int first = std::max(row.file_band.first, output.first);
        const int last = std::min(row.file_band.last, output.last);
        double inside = 0.0;
        for (int k = first; k <= last; ++k) {
            inside = inside + row.psd[k];
        }
        outside = outside + row.time_ratio * (whole_sum[n] - inside);
        whole = whole + row.time_ratio * whole_sum[n];
    }
    return whole == 0.0 ? std::nan("") : outside / whole;
}

}  // namespace corvadel
