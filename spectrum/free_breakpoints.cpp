#include "spectrum/free_breakpoints.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <iterator>
#include <system_error>

namespace corvadel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// The forward search keeps this far (natural log) inside the corridor, so that what it
// finds reachable is reachable with room to spare when the path is traced back.
constexpr double inside = 1e-13;
// How far outside a reached interval of values a traced-back value may fall.
constexpr double piece_slack = 1e-12;
// ln of the most that rounding a value up to 6 significant digits adds, taken larger.
constexpr double written_log_margin = 1.0001e-5;
// The resolution of the least largest excess, in dB.
constexpr double refine_step_db = 0.001;
// The narrowest corridor searched, natural log.
constexpr double least_width = 1e-9;

bool has_value(double v) {
    return v > 0.0 && std::isfinite(v);
}

double ln_of_db(double db) {
    return db * std::log(10.0) / 10.0;
}

// One run of the curve, indexed from its first Hz: ln Hz, ln curve (the floor), and the
// ln of the lowest curve within the slope limit on or above it (the ceiling's base).
struct corridor {
    std::int32_t first_hz = 0;
    std::vector<double> x;
    std::vector<double> floor;
    std::vector<double> base;
    double max_slope = infinity;  // ln PSD per ln Hz
};

corridor make_corridor(std::span<const double> curve, hz_range run, double max_slope_db) {
    corridor c;
    c.first_hz = run.first;
    for (std::int32_t k = run.first; k <= run.last; ++k) {
        c.x.push_back(std::log(static_cast<double>(k)));
        c.floor.push_back(std::log(curve[k]));
    }
    c.base = c.floor;
    const std::size_t n = c.x.size();
    if (std::isfinite(max_slope_db) && n > 1) {
        c.max_slope = max_slope_db / db_per_octave_per_log_slope;
        // The steepest slope a segment of 1 Hz at the top of the run keeps, once its ends
        // are written rounded up: the ceiling's base joined at every Hz is then a profile.
        const double base_slope =
            std::max(c.max_slope - written_log_margin / (c.x[n - 1] - c.x[n - 2]), 0.0);
        for (std::size_t k = 1; k < n; ++k) {
            c.base[k] = std::max(c.base[k], c.base[k - 1] - base_slope * (c.x[k] - c.x[k - 1]));
        }
        for (std::size_t k = n - 1; k-- > 0;) {
            c.base[k] = std::max(c.base[k], c.base[k + 1] - base_slope * (c.x[k + 1] - c.x[k]));
        }
    }
    return c;
}

struct point2 {
    double v;  // ln value at the segment's first point
    double s;  // slope, ln PSD per ln Hz
};

// Keeps the part of the convex polygon where a v + b s <= c.
void clip(std::vector<point2>& polygon, std::vector<point2>& scratch, double a, double b,
          double c) {
    const std::size_t n = polygon.size();
    // Mostly the constraint does not cut: the polygon stays as it is.
    bool cuts = false;
    for (std::size_t i = 0; i < n && !cuts; ++i) {
        cuts = a * polygon[i].v + b * polygon[i].s > c;
    }
    if (!cuts) {
        return;
    }
    scratch.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const point2& p = polygon[i];
        const point2& q = polygon[(i + 1) % n];
        const double fp = a * p.v + b * p.s - c;
        const double fq = a * q.v + b * q.s - c;
        if (fp <= 0.0) {
            scratch.push_back(p);
        }
        if ((fp < 0.0 && fq > 0.0) || (fp > 0.0 && fq < 0.0)) {
            const double t = fp / (fp - fq);
            scratch.push_back({p.v + t * (q.v - p.v), p.s + t * (q.s - p.s)});
        }
    }
    polygon.swap(scratch);
}

// A vertex of the polygon of clip() with w = v + d s, the end its line reaches at d.
struct vertex {
    double v;
    double s;
    double w;
};

// A convex polygon's vertices in order: the first `size` of `at`, which only grows.
struct ring {
    std::vector<vertex> at;
    std::size_t size = 0;
};

// Into to: the part of from (every w formed at d) where level - w <= 0 (below: the floor's
// cut) or w - level <= 0, to the bit the part clip() keeps for -v - d s <= -level or
// v + d s <= level. Each vertex made has its w formed at d; w_low and w_high become the
// least and greatest w kept (+infinity and -infinity for none).
template <bool below>
void cut(const ring& from, ring& to, double d, double level, double& w_low, double& w_high) {
    const std::size_t n = from.size;
    if (to.at.size() < 2 * n) {
        to.at.resize(2 * n);
    }
    const vertex* in = from.at.data();
    vertex* out = to.at.data();
    vertex* const start = out;
    double least = infinity;
    double greatest = -infinity;
    const auto beyond = [level](const vertex& p) { return below ? level - p.w : p.w - level; };
    const auto edge = [&](const vertex& p, const vertex& q, double fp, double fq) {
        if (fp <= 0.0) {
            *out++ = p;
            least = std::min(least, p.w);
            greatest = std::max(greatest, p.w);
        }
        if ((fp < 0.0 && fq > 0.0) || (fp > 0.0 && fq < 0.0)) {
            const double t = fp / (fp - fq);
            const double v = p.v + t * (q.v - p.v);
            const double s = p.s + t * (q.s - p.s);
            const double w = v + d * s;
            *out++ = {v, s, w};
            least = std::min(least, w);
            greatest = std::max(greatest, w);
        }
    };
    if (n > 0) {
        const double f_first = beyond(in[0]);
        double fp = f_first;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double fq = beyond(in[i + 1]);
            edge(in[i], in[i + 1], fp, fq);
            fp = fq;
        }
        edge(in[n - 1], in[0], fp, f_first);
    }
    to.size = static_cast<std::size_t>(out - start);
    w_low = least;
    w_high = greatest;
}

// The corridor seen from its last Hz: offsets and slopes reversed, so that a search from
// the end is a search from the start of this one.
corridor mirrored(const corridor& c) {
    corridor m;
    m.max_slope = c.max_slope;
    for (std::size_t k = c.x.size(); k-- > 0;) {
        m.x.push_back(-c.x[k]);
        m.floor.push_back(c.floor[k]);
        m.base.push_back(c.base[k]);
    }
    return m;
}

// An interval of ln values a frequency can carry, first reached with `level` points.
struct piece {
    double low;
    double high;
    int level;
};

struct reached {
    int at;
    double low;
    double high;
};

// The breadth-first search of one run at one corridor width, from its first offset: after
// expand() has run level - 1 times, pieces(k) holds every value offset k can carry at the
// end of a profile of at most `level` points from offset 0.
class one_way_search {
  public:
    explicit one_way_search(const corridor& c) : c_(c), n_(static_cast<int>(c.x.size())) {}

    void start(double width);
    // The next level: the new pieces, also left in fresh().
    void expand();
    const std::vector<reached>& fresh() const { return frontier_; }
    const std::vector<piece>& pieces(int k) const { return pieces_[k]; }
    int level() const { return level_; }
    // From value w at offset j, reached with `level` points, back to offset 0: the points
    // before j, nearest first (see the tie rule in the header).
    bool trace(int j, int level, double w, std::vector<std::pair<int, double>>& path) const;

  private:
    double ceiling(int k) const { return c_.base[k] + width_; }
    void spread(int i, double low, double high);
    bool reach(int j, int level, double w, std::pair<int, double>& from) const;
    void add(int j, double low, double high);

    const corridor& c_;
    int n_;
    double width_ = 0.0;
    int level_ = 0;
    int span_ = 0;  // the longest segment found feasible
    std::vector<std::vector<piece>> pieces_;
    // At each offset the stretches of connected pieces (each piece's low at most the
    // highest high before it), ascending: values held, at one level or another.
    std::vector<std::vector<std::pair<double, double>>> joined_;
    std::vector<reached> frontier_, next_;
    ring ring_, cut_;
    std::vector<point2> scratch_, slab_;
};

void one_way_search::start(double width) {
    width_ = width;
    span_ = 0;
    level_ = 1;
    pieces_.resize(n_);
    for (std::vector<piece>& at : pieces_) {
        at.clear();
    }
    joined_.resize(n_);
    for (std::vector<std::pair<double, double>>& at : joined_) {
        at.clear();
    }
    frontier_.clear();
    const double low = c_.floor[0] + inside;
    const double high = ceiling(0) - inside;
    if (n_ == 1) {
        pieces_[0].push_back({c_.floor[0], c_.floor[0], 1});
        joined_[0].push_back({c_.floor[0], c_.floor[0]});
        frontier_.push_back({0, c_.floor[0], c_.floor[0]});
    } else if (low <= high) {
        pieces_[0].push_back({low, high, 1});
        joined_[0].push_back({low, high});
        frontier_.push_back({0, low, high});
    }
}

void one_way_search::add(int j, double low, double high) {
    std::vector<piece>& at = pieces_[j];
    const int level = level_ + 1;
    // Mostly the values are held already, within one stretch: the scan below would find
    // no gap in it.
    std::vector<std::pair<double, double>>& joined = joined_[j];
    const auto holder =
        std::upper_bound(joined.begin(), joined.end(), low,
                         [](double v, const std::pair<double, double>& p) { return v < p.first; });
    if (holder != joined.begin() && std::prev(holder)->second >= high) {
        return;
    }
    double from = low;
    bool covered = false;
    const std::size_t before = next_.size();
    // The pieces are disjoint but for shared ends, so their highs rise with their lows:
    // those wholly below low are a prefix, and the scan below would pass them by.
    const auto below =
        std::partition_point(at.begin(), at.end(), [low](const piece& p) { return p.high < low; });
    for (auto it = below; it != at.end(); ++it) {
        const piece& p = *it;
        if (p.high < from) {
            continue;
        }
        if (p.low > high) {
            break;
        }
        if (p.low > from) {
            next_.push_back({j, from, p.low});
        }
        covered = true;
        from = std::max(from, p.high);
        if (from >= high) {
            break;
        }
    }
    if (from < high || (!covered && from == high)) {
        next_.push_back({j, from, high});
    }
    for (std::size_t f = before; f < next_.size(); ++f) {
        const piece p{next_[f].low, next_[f].high, level};
        at.insert(std::upper_bound(at.begin(), at.end(), p,
                                   [](const piece& a, const piece& b) { return a.low < b.low; }),
                  p);
    }
    if (next_.size() > before) {
        // The new pieces fill every gap of low .. high: it joins the stretches it meets.
        const auto first = std::partition_point(
            joined.begin(), joined.end(),
            [low](const std::pair<double, double>& p) { return p.second < low; });
        auto last = first;
        double joined_low = low;
        double joined_high = high;
        for (; last != joined.end() && last->first <= high; ++last) {
            joined_low = std::min(joined_low, last->first);
            joined_high = std::max(joined_high, last->second);
        }
        const auto at_first = joined.erase(first, last);
        joined.insert(at_first, {joined_low, joined_high});
    }
}

// Every interval of values reachable from values low .. high at offset i by one segment.
// At each offset j the lines' ends w = v + d s are formed once per vertex (and once for
// each vertex a cut makes): they tell whether the floor or the ceiling cuts the polygon
// (cut() forms, to the bit, what clip() would) and are the ends at j themselves.
void one_way_search::spread(int i, double low, double high) {
    const std::vector<double>& x = c_.x;
    if (i + 1 >= n_) {
        return;
    }
    const double d1 = x[i + 1] - x[i];
    const double s_low = std::max(-c_.max_slope, (c_.floor[i + 1] + inside - high) / d1);
    const double s_high = std::min(c_.max_slope, (ceiling(i + 1) - inside - low) / d1);
    if (!(s_low <= s_high)) {
        return;
    }
    const bool limited = std::isfinite(c_.max_slope);
    ring_.at.assign(
        {{low, s_low, 0.0}, {high, s_low, 0.0}, {high, s_high, 0.0}, {low, s_high, 0.0}});
    ring_.size = 4;
    for (int j = i + 1; j < n_; ++j) {
        const double d = x[j] - x[i];
        const double lowest = c_.floor[j] + inside;
        const double highest = ceiling(j) - inside;
        double w_low = infinity;
        double w_high = -infinity;
        for (std::size_t k = 0; k < ring_.size; ++k) {
            vertex& p = ring_.at[k];
            p.w = p.v + d * p.s;
            w_low = std::min(w_low, p.w);
            w_high = std::max(w_high, p.w);
        }
        if (w_low < lowest) {
            cut<true>(ring_, cut_, d, lowest, w_low, w_high);
            std::swap(ring_, cut_);
        }
        if (w_high > highest) {
            cut<false>(ring_, cut_, d, highest, w_low, w_high);
            std::swap(ring_, cut_);
        }
        if (ring_.size == 0) {
            return;
        }
        span_ = std::max(span_, j - i);
        if (limited) {
            const double limit = c_.max_slope - written_log_margin / d;
            const auto first = ring_.at.begin();
            const auto last = first + static_cast<std::ptrdiff_t>(ring_.size);
            const bool steep = std::any_of(
                first, last, [limit](const vertex& p) { return p.s > limit || p.s < -limit; });
            if (steep) {
                slab_.clear();
                for (auto p = first; p != last; ++p) {
                    slab_.push_back({p->v, p->s});
                }
                clip(slab_, scratch_, 0.0, 1.0, limit);
                clip(slab_, scratch_, 0.0, -1.0, limit);
                w_low = infinity;
                w_high = -infinity;
                for (const point2& p : slab_) {
                    const double w = p.v + d * p.s;
                    w_low = std::min(w_low, w);
                    w_high = std::max(w_high, w);
                }
            }
        }
        w_low = std::max(w_low, lowest);
        w_high = std::min(w_high, highest);
        if (w_low <= w_high) {
            add(j, w_low, w_high);
        }
    }
}

// The next frontier: at each offset reached anew, every stretch of connected pieces that
// holds a new one, whole. Spreading an older piece again reaches nothing it has not
// reached, and one stretch spreads in one pass where its slivers would take many.
void one_way_search::expand() {
    next_.clear();
    for (const reached& r : frontier_) {
        spread(r.at, r.low, r.high);
    }
    ++level_;
    std::vector<int> touched;
    for (const reached& r : next_) {
        touched.push_back(r.at);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    frontier_.clear();
    for (const int j : touched) {
        const std::vector<piece>& at = pieces_[j];
        for (std::size_t p = 0; p < at.size();) {
            reached stretch{j, at[p].low, at[p].high};
            bool fresh = at[p].level == level_;
            for (++p; p < at.size() && at[p].low <= stretch.high; ++p) {
                stretch.high = std::max(stretch.high, at[p].high);
                fresh = fresh || at[p].level == level_;
            }
            if (fresh) {
                frontier_.push_back(stretch);
            }
        }
    }
}

// The lowest value at some offset before j, reached with level - 1 points, from which a
// segment reaches value w at j; the lowest offset among equal values.
bool one_way_search::reach(int j, int level, double w, std::pair<int, double>& from) const {
    const std::vector<double>& x = c_.x;
    bool found = false;
    for (int i = j - 1; i >= std::max(0, j - span_); --i) {
        const bool any = std::any_of(pieces_[i].begin(), pieces_[i].end(),
                                     [level](const piece& p) { return p.level < level; });
        if (!any) {
            continue;
        }
        const double d = x[j] - x[i];
        double v_low = c_.floor[i];
        double v_high = ceiling(i);
        if (std::isfinite(c_.max_slope)) {
            const double rise = c_.max_slope * d - written_log_margin;
            v_low = std::max(v_low, w - rise);
            v_high = std::min(v_high, w + rise);
        }
        for (int k = i + 1; k < j && v_low <= v_high; ++k) {
            const double t = (x[k] - x[i]) / d;
            const double rest = (x[j] - x[k]) / d;
            v_low = std::max(v_low, (c_.floor[k] - w * t) / rest);
            v_high = std::min(v_high, (ceiling(k) - w * t) / rest);
        }
        if (!(v_low <= v_high)) {
            continue;
        }
        for (const piece& p : pieces_[i]) {
            if (p.level >= level) {
                continue;
            }
            double v = std::max(v_low, p.low);
            if (v > std::min(v_high, p.high + piece_slack)) {
                v = std::max(v_low, p.low - piece_slack);
            }
            if (v <= std::min(v_high, p.high + piece_slack) && (!found || v <= from.second)) {
                from = {i, v};
                found = true;
            }
        }
    }
    return found;
}

bool one_way_search::trace(int j, int level, double w,
                           std::vector<std::pair<int, double>>& path) const {
    for (; level > 1; --level) {
        std::pair<int, double> from;
        if (!reach(j, level, w, from)) {
            return false;
        }
        path.push_back(from);
        j = from.first;
        w = from.second;
    }
    return j == 0;
}

// A point where a profile from the first offset and one from the last meet.
struct meeting {
    int at = -1;  // offset in the run
    double value = 0.0;
    int forward_level = 0;
    int backward_level = 0;
};

// The search from both ends of a run: the fewest points are found where a profile of a
// points from the start and one of b points from the end share a point and a value,
// a + b - 1 points in all, expanding the side with fewer new intervals first.
class run_search {
  public:
    explicit run_search(const corridor& c)
        : c_(c),
          mirror_(mirrored(c)),
          forward_(c_),
          backward_(mirror_),
          n_(static_cast<int>(c.x.size())) {}

    // The fewest points at ceiling base + width, or most + 1 when more than most are
    // needed.
    int count(double width, int most);
    // The profile of the last count() that found one: (offset, ln value), ascending.
    bool trace(std::vector<std::pair<int, double>>& path) const;
    // Whether the last count() found its profile before its count of points reached
    // most: count() at the same width with that most would have searched the same way.
    bool met_below(int most) const { return met_.at >= 0 && checked_ < most; }

  private:
    // Meetings of the new pieces of one side with every piece of the other.
    void meet(const one_way_search& side, const one_way_search& other, bool side_is_forward);

    const corridor& c_;
    corridor mirror_;
    one_way_search forward_;
    one_way_search backward_;
    int n_;
    meeting met_;
    int checked_ = 0;  // the largest count of points held against most before meeting
};

void run_search::meet(const one_way_search& side, const one_way_search& other,
                      bool side_is_forward) {
    for (const reached& r : side.fresh()) {
        const int at = side_is_forward ? r.at : n_ - 1 - r.at;
        for (const piece& p : other.pieces(n_ - 1 - r.at)) {
            const double low = std::max(r.low, p.low);
            if (low > std::min(r.high, p.high)) {
                continue;
            }
            if (met_.at < 0 || low < met_.value || (low == met_.value && at < met_.at)) {
                met_.at = at;
                met_.value = low;
                met_.forward_level = side_is_forward ? side.level() : p.level;
                met_.backward_level = side_is_forward ? p.level : side.level();
            }
        }
    }
}

int run_search::count(double width, int most) {
    forward_.start(width);
    backward_.start(width);
    met_ = meeting{};
    checked_ = 0;
    meet(forward_, backward_, true);
    while (met_.at < 0) {
        checked_ = std::max(checked_, forward_.level() + backward_.level() - 1);
        if (forward_.level() + backward_.level() - 1 >= most) {
            return most + 1;
        }
        const bool forward_next =
            !forward_.fresh().empty() &&
            (backward_.fresh().empty() || forward_.fresh().size() <= backward_.fresh().size());
        one_way_search& side = forward_next ? forward_ : backward_;
        if (side.fresh().empty()) {
            return most + 1;
        }
        side.expand();
        meet(side, forward_next ? backward_ : forward_, forward_next);
    }
    return met_.forward_level + met_.backward_level - 1;
}

bool run_search::trace(std::vector<std::pair<int, double>>& path) const {
    path.clear();
    if (met_.at < 0) {
        return false;
    }
    std::vector<std::pair<int, double>> before;
    std::vector<std::pair<int, double>> after;
    if (!forward_.trace(met_.at, met_.forward_level, met_.value, before) ||
        !backward_.trace(n_ - 1 - met_.at, met_.backward_level, met_.value, after)) {
        return false;
    }
    path.assign(before.rbegin(), before.rend());
    path.push_back({met_.at, met_.value});
    for (const auto& [k, v] : after) {
        path.push_back({n_ - 1 - k, v});
    }
    return true;
}

// The fewest points for one run at width (first), and whether the widest width the
// least-excess refinement tries below it needs more (second, which then holds no profile
// worth keeping). With second_thread the two searches run at the same time, the second
// without a bound on its count: the answers are the same.
struct first_searches {
    int fewest;
    bool widest_needs_more;
};
first_searches search_first(run_search& first, run_search& second, double width,
                            double widest_width, int n, bool second_thread) {
    if (second_thread) {
        std::future<int> widest;
        try {
            widest = std::async(std::launch::async, [&second, widest_width, n] {
                return second.count(widest_width, n);
            });
        } catch (const std::system_error&) {
            second_thread = false;  // no thread to be had: one after the other
        }
        if (second_thread) {
            const int fewest = first.count(width, n);
            return {fewest, widest.get() > fewest};
        }
    }
    const int fewest = first.count(width, n);
    return {fewest, second.count(widest_width, fewest) > fewest};
}

// The fewest points for one run, at the least largest excess (see the header), appended.
void fit_run(std::span<const double> curve, const corridor& c, double limit_db, bool second_thread,
             std::vector<breakpoint>& points) {
    const int n = static_cast<int>(c.x.size());
    // Two searches take turns: the one that last met within fewest points at high_db is
    // kept for the trace while the other tries the next middle; the first is the search
    // at the limit itself.
    run_search first(c);
    run_search second(c);
    const double width = std::max(ln_of_db(limit_db), least_width);
    double low_db = 0.0;
    double high_db = limit_db;
    // Mostly no narrower corridor keeps as few points (a noisy curve's fewest are found
    // at the limit): the middles would then all fail, and the last of them, the widest,
    // fails only if all the narrower do. Tried first, it settles that case in one search.
    double widest_middle = low_db;
    for (double high = high_db; high - widest_middle > refine_step_db;) {
        widest_middle = widest_middle + (high - widest_middle) / 2.0;
    }
    int fewest = 0;
    if (widest_middle > 0.0) {
        const first_searches found = search_first(
            first, second, width, std::max(ln_of_db(widest_middle), least_width), n, second_thread);
        fewest = found.fewest;
        low_db = found.widest_needs_more ? widest_middle : low_db;
    } else {
        fewest = first.count(width, n);
    }
    // The search at the limit, kept unless the search with at most fewest would differ.
    const run_search* kept = first.met_below(fewest) ? &first : nullptr;
    run_search* trial = &second;
    while (high_db - low_db > refine_step_db) {
        const double middle = low_db + (high_db - low_db) / 2.0;
        if (trial->count(std::max(ln_of_db(middle), least_width), fewest) <= fewest) {
            high_db = middle;
            kept = trial;
            trial = trial == &first ? &second : &first;
        } else {
            low_db = middle;
        }
    }
    if (kept == nullptr) {
        // The search at the limit itself, as the middles were searched: at most fewest.
        trial->count(std::max(ln_of_db(high_db), least_width), fewest);
        kept = trial;
    }
    std::vector<std::pair<int, double>> path;
    if (!kept->trace(path)) {
        // Not seen: every Hz on the ceiling's base is a profile that keeps every promise.
        path.clear();
        for (int k = 0; k < n; ++k) {
            path.push_back({k, c.base[k]});
        }
    }
    for (const auto& [k, v] : path) {
        const std::int32_t hz = c.first_hz + k;
        const double psd = v - c.floor[k] <= 2.0 * inside ? curve[hz] : std::exp(v);
        points.push_back({hz, psd, k == 0});
    }
}

breakpoint_fit fit_value_runs(std::span<const double> curve, const value_runs& runs,
                              double tolerance_db, double max_slope_db, bool second_thread) {
    breakpoint_fit fit;
    fit.gaps = runs.gaps;
    fit.zero_hz_left_out = runs.zero_hz_left_out;
    const double limit_db = std::max(tolerance_db - written_margin_db, 0.0);
    for (const hz_range& run : runs.runs) {
        fit_run(curve, make_corridor(curve, run, max_slope_db), limit_db, second_thread,
                fit.points);
    }
    return fit;
}

// The fewest points over all runs at a limit, without tracing a profile.
std::size_t count_value_runs(const std::vector<corridor>& corridors, double limit_db) {
    std::size_t total = 0;
    for (const corridor& c : corridors) {
        const int n = static_cast<int>(c.x.size());
        total += static_cast<std::size_t>(
            run_search(c).count(std::max(ln_of_db(limit_db), least_width), n));
    }
    return total;
}

}  // namespace

void peak_hold(std::span<const double> psd_eq, band b, double octaves, std::span<double> envelope) {
    std::fill(envelope.begin(), envelope.end(), 0.0);
    const std::int64_t first = std::max<std::int64_t>(b.first, 0);
    const std::int64_t last =
        std::min<std::int64_t>({b.last, static_cast<std::int64_t>(psd_eq.size()) - 1,
                                static_cast<std::int64_t>(envelope.size()) - 1});
    if (first > last) {
        return;
    }
    if (first == 0) {
        envelope[0] = psd_eq[0];
    }
    const double up = std::exp2(octaves / 2.0);
    const double down = std::exp2(-octaves / 2.0);
    std::deque<std::int64_t> window;  // offsets with values, their values falling
    std::int64_t pushed = std::max<std::int64_t>(first, 1) - 1;
    for (std::int64_t k = std::max<std::int64_t>(first, 1); k <= last; ++k) {
        const std::int64_t top =
            std::min(last, static_cast<std::int64_t>(std::floor(static_cast<double>(k) * up)));
        const std::int64_t bottom =
            std::max(first, static_cast<std::int64_t>(std::ceil(static_cast<double>(k) * down)));
        for (; pushed < top; ++pushed) {
            const std::int64_t m = pushed + 1;
            if (!has_value(psd_eq[m])) {
                continue;
            }
            while (!window.empty() && psd_eq[window.back()] <= psd_eq[m]) {
                window.pop_back();
            }
            window.push_back(m);
        }
        while (!window.empty() && window.front() < bottom) {
            window.pop_front();
        }
        if (has_value(psd_eq[k]) && !window.empty()) {
            envelope[k] = psd_eq[window.front()];
        }
    }
}

breakpoint_fit fit_free_breakpoints(std::span<const double> curve, band b, double tolerance_db,
                                    double max_slope_db_per_octave, bool second_thread) {
    return fit_value_runs(curve, find_value_runs(curve, b), tolerance_db, max_slope_db_per_octave,
                          second_thread);
}

tolerance_fit fit_free_at_most(std::span<const double> curve, band b, int max_breakpoints,
                               double max_slope_db_per_octave, bool second_thread) {
    const value_runs runs = find_value_runs(curve, b);
    std::vector<corridor> corridors;
    std::size_t fewest = 0;
    double range_db = 0.0;
    for (const hz_range& run : runs.runs) {
        corridors.push_back(make_corridor(curve, run, max_slope_db_per_octave));
        const std::vector<double>& base = corridors.back().base;
        fewest += run.first == run.last ? 1 : 2;
        const auto [low, high] = std::minmax_element(base.begin(), base.end());
        range_db = std::max(range_db, (*high - *low) * 10.0 / std::log(10.0));
    }
    const auto limit_at_step = [](std::int64_t step) {
        return std::max(static_cast<double>(step) / tolerance_steps_per_db - written_margin_db,
                        0.0);
    };
    // A flat line at a run's highest ceiling base keeps within that run's range.
    std::int64_t high = static_cast<std::int64_t>(
                            std::ceil((range_db + written_margin_db) * tolerance_steps_per_db)) +
                        1;
    const bool met = max_breakpoints >= 0 && fewest <= static_cast<std::size_t>(max_breakpoints);
    const std::size_t wanted = met ? static_cast<std::size_t>(max_breakpoints) : fewest;
    std::int64_t low = 1;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (count_value_runs(corridors, limit_at_step(middle)) <= wanted) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const double tolerance = static_cast<double>(low) / tolerance_steps_per_db;
    return {tolerance, met,
            fit_value_runs(curve, runs, tolerance, max_slope_db_per_octave, second_thread)};
}

excess_ranges ranges_beyond(std::span<const double> profile, std::span<const double> curve, band b,
                            double tolerance_db) {
    excess_ranges found;
    const std::int64_t first = std::max<std::int64_t>(b.first, 0);
    const std::int64_t last = std::min<std::int64_t>(
        b.last, static_cast<std::int64_t>(std::min(profile.size(), curve.size())) - 1);
    for (std::int64_t k = first; k <= last; ++k) {
        if (!has_value(profile[k]) || !has_value(curve[k])) {
            continue;
        }
        const double excess = 10.0 * std::log10(profile[k] / curve[k]);
        if (!(excess > tolerance_db + 1e-9)) {
            continue;
        }
        const auto hz = static_cast<std::int32_t>(k);
        if (!found.ranges.empty() && found.ranges.back().last == hz - 1) {
            found.ranges.back().last = hz;
        } else {
            found.ranges.push_back({hz, hz});
        }
        found.largest_db = std::max(found.largest_db, excess);
    }
    return found;
}

}  // namespace corvadel
