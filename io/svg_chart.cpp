/*
 * Renders a chart of data series, horizontal rules and labels as one SVG document string.
 * svg_chart takes the extent of the points that can be fitted and widens its y range to hold every
 * rule and every y_must_hold value. It then builds a frame of two axes snapped to 1-2-5 steps,
 * where x is always logarithmic and y is logarithmic or linear. It emits the background, grid and
 * tick labels, axis labels, rules, series, plot border and legend, in that drawing order. Series
 * points become whole 0.1 px positions, are thinned per pixel column and then simplified before
 * they are written as relative path commands.
 */
#include "io/svg_chart.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "io/number_format.hpp"

namespace corvadel {

namespace {

constexpr int margin_left = 78;
constexpr int margin_right = 22;
constexpr int title_height = 34;
constexpr int top_without_title = 12;
constexpr int legend_gap = 64;  // from the plot's bottom to the legend's first row
constexpr int legend_row = 20;
// The SVG's fixed width in px; the plot's left edge sits at margin_left.
constexpr int image_width = margin_left + chart_plot_width + margin_right;
// Axes of up to this many decades have labels at 2 and 5 times the powers of ten, and
// up to twice as many minor grid lines at every whole multiple.
constexpr double labelled_decades = 4.5;
// A logarithmic y axis is first widened by this factor below and above the data, then snapped
// outward to 1-2-5 steps.
constexpr double y_log_margin = 1.1;
// A linear y axis is widened by this fraction of the data span on each side before it is snapped
// to whole steps.
constexpr double y_linear_margin = 0.05;
// The axes are fitted to values within these magnitudes, whose 1-2-5 neighbours are all
// normal doubles; a point beyond is drawn where it falls, outside the frame.
constexpr double min_fitted = 1e-300;
constexpr double max_fitted = 1e300;
// Squared distance, in (0.1 px)^2, within which a point is taken as lying on the line
// through its neighbours.
constexpr std::int64_t on_line_tenths = 1;

// The bytes markup_text writes in place of each malformed UTF-8 byte, each control byte and DEL.
const char* const replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // low and high bound the second byte: E0 and F0 exclude overlong forms, ED excludes
    // surrogates, and F4 stops at U+10FFFF.
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF never start a sequence.
        return 0;
    }
    // The length is checked first so that no byte past the end of text is read.
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

// A value m * 10^e, read as the decimal it is: the same double everywhere.
double decimal(int m, int e) {
    // from_chars rounds the decimal text correctly, so "5e-3" gives the nearest double to 0.005,
    // which m * pow(10, e) need not.
    const std::string text = concat({format_ld(m), "e", format_ld(e)});
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

struct step_value {
    double value;
    int exponent;  // value = m * 10^exponent
};

// The greatest m * 10^e at or below x > 0 (above: the least at or above), m in steps.
step_value step_below(double x, std::initializer_list<int> steps) {
    // log10 may round across a power of ten, so the decades k + 1 down to k - 1 are all tried. For
    // x = 300, k = 2: at e = 3 the values 5000, 2000 and 1000 are too big, and at e = 2 the value
    // 500 is too big but 200 fits, giving {200, 2}.
    const int k = static_cast<int>(std::floor(std::log10(x)));
    for (int e = k + 1; e >= k - 1; --e) {
        for (auto m = std::rbegin(steps); m != std::rend(steps); ++m) {
            if (decimal(*m, e) <= x) {
                return {decimal(*m, e), e};
            }
        }
    }
    return {decimal(1, k - 2), k - 2};
}

// The mirror of step_below. For x = 300 with steps {1, 2, 5, 10}, every value at e = 1 and the
// values 100 and 200 at e = 2 fall short, and 500 is returned.
double step_above(double x, std::initializer_list<int> steps) {
    const int k = static_cast<int>(std::floor(std::log10(x)));
    for (int e = k - 1; e <= k + 1; ++e) {
        for (int m : steps) {
            if (decimal(m, e) >= x) {
                return decimal(m, e);
            }
        }
    }
    return decimal(1, k + 2);
}

// A length in 0.1 px as SVG number text: "12.3", ".5", "-4", "0".
std::string tenths(std::int64_t t) {
    // The leading zero is dropped and a whole value has no point. For example, -45 gives "-4.5", 5
    // gives ".5", -5 gives "-.5" and 30 gives "3".
    const std::int64_t a = t < 0 ? -t : t;
    std::string s = t < 0 ? "-" : "";
    if (a >= 10 || a == 0) {
        s += format_ld(a / 10);
    }
    if (a % 10 != 0) {
        s += '.';
        s += static_cast<char>('0' + a % 10);
    }
    return s;
}

std::string px(double v) {
    // Rounds to the nearest 0.1 px before formatting.
    return tenths(std::llround(v * 10.0));
}

// A tick's label: plain decimals from 0.0001 to 100000, else "2e-5".
std::string log_label(int m, int e) {
    // Fixed notation shows the exact decimal, for example (2, -3) gives "0.002"; outside these
    // exponents the label is m and e joined by "e".
    if (e >= -4 && e <= 5) {
        char buffer[32];
        const auto r =
            std::to_chars(buffer, buffer + sizeof buffer, decimal(m, e), std::chars_format::fixed);
        return std::string(buffer, r.ptr);
    }
    return concat({format_ld(m), "e", format_ld(e)});
}

struct tick {
    double value;
    std::string label;  // empty for a minor tick
};

// An axis from low to high. A logarithmic axis places values by their log10; ticks hold the grid
// lines and labels.
struct axis {
    bool log = true;
    double low = 1.0;
    double high = 10.0;
    std::vector<tick> ticks;

    double t(double v) const { return log ? std::log10(v) : v; }
    // v's place from 0 (low) to 1 (high).
    double place(double v) const { return (t(v) - t(low)) / (t(high) - t(low)); }
    // A point is drawn only if this holds on both axes; zero or negative values cannot appear on a
    // log axis.
    bool shows(double v) const { return std::isfinite(v) && (!log || v > 0.0); }
};

void add_log_ticks(axis& a) {
    const double decades = std::log10(a.high / a.low);
    // One extra decade on each side absorbs log10 rounding; candidates outside [low, high] are
    // skipped below.
    const int first = static_cast<int>(std::floor(std::log10(a.low))) - 1;
    const int last = static_cast<int>(std::ceil(std::log10(a.high))) + 1;
    // Wide axes label every second or third decade only.
    const int every = std::max(1, static_cast<int>(std::ceil(decades / 10.0)));
    for (int e = first; e <= last; ++e) {
        for (int m = 1; m <= 9; ++m) {
            const double v = decimal(m, e);
            if (v < a.low || v > a.high) {
                continue;
            }
            const bool decade = m == 1 && (e % every == 0);
            const bool labelled = decade || (decades <= labelled_decades &&
                                             (m == 2 || m == 5 || v == a.low || v == a.high));
            if (labelled) {
                a.ticks.push_back({v, log_label(m, e)});
            } else if (decades <= 2 * labelled_decades || m == 1) {
                a.ticks.push_back({v, ""});
            }
        }
    }
}

axis log_axis(double low, double high, bool x_axis) {
    axis a;
    if (x_axis) {
        // The x axis is snapped outward to the data with no margin.
        a.low = step_below(low, {1, 2, 5}).value;
        a.high = step_above(high, {1, 2, 5, 10});
    } else {
        a.low = step_below(low / y_log_margin, {1, 2, 5}).value;
        a.high = step_above(high * y_log_margin, {1, 2, 5, 10});
    }
    // This happens when the data collapse onto one step value. For example, low = high = 100 snaps
    // both ends to 100, and high becomes the step above 150, which is 200.
    if (a.high <= a.low) {
        a.high = step_above(a.low * 1.5, {1, 2, 5, 10});
    }
    add_log_ticks(a);
    return a;
}

axis linear_axis(double low, double high) {
    axis a;
    a.log = false;
    // The 0.02 floor gives flat data a nonzero span, so step_below has a positive input.
    const double span = std::max(high - low, 0.02);
    // The step is the largest 1-2-5 value at or below a quarter of the span, so the axis has at
    // least about four intervals.
    const step_value step = step_below(span / 4, {1, 2, 5});
    // For example, data from 0 to 10 give a step of 2, first = floor(-0.5 / 2) = -1 and last =
    // ceil(10.5 / 2) = 6, so the ticks run from -2 to 12 with 0 decimals.
    const double first = std::floor((low - y_linear_margin * span) / step.value);
    const double last = std::ceil((high + y_linear_margin * span) / step.value);
    // A step with exponent -2, such as 0.05, gets two decimals.
    const int decimals = std::max(0, -step.exponent);
    for (double k = first; k <= last; k += 1.0) {
        const double v = k * step.value;
        char buffer[64];
        // This turns -0.0 into 0.0, so the zero tick is never labelled "-0".
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v == 0.0 ? 0.0 : v,
                                     std::chars_format::fixed, decimals);
        a.ticks.push_back({v, std::string(buffer, r.ptr)});
    }
    a.low = first * step.value;
    a.high = last * step.value;
    return a;
}

struct pixel {
    std::int64_t x;  // 0.1 px
    std::int64_t y;
};

// Douglas-Peucker on whole 0.1 px: the points the line needs, within on_line_tenths.
std::vector<pixel> simplified(const std::vector<pixel>& p) {
    if (p.size() <= 2) {
        return p;
    }
    std::vector<bool> keep(p.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, p.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        const std::int64_t dx = p[b].x - p[a].x;
        const std::int64_t dy = p[b].y - p[a].y;
        const std::int64_t length2 = dx * dx + dy * dy;
        std::size_t far = 0;
        // -1 marks a span with no interior point, which is never split.
        std::int64_t far_cross = -1;
        for (std::size_t i = a + 1; i < b; ++i) {
            const std::int64_t ex = p[i].x - p[a].x;
            const std::int64_t ey = p[i].y - p[a].y;
            // The cross product's magnitude is the point's distance from the chord times its
            // length. When the chord's ends coincide, the squared distance to a is used instead.
            const std::int64_t cross = length2 == 0 ? ex * ex + ey * ey : dx * ey - dy * ex;
            const std::int64_t c = cross < 0 ? -cross : cross;
            if (c > far_cross) {
                far_cross = c;
                far = i;
            }
        }
        // distance^2 = cross^2 / length^2, compared without division; cross < 2^40 here.
        const bool off = length2 == 0 ? far_cross > on_line_tenths
                                      : static_cast<double>(far_cross) * far_cross >
                                            static_cast<double>(on_line_tenths) * length2;
        if (far_cross >= 0 && off) {
            keep[far] = true;
            spans.push_back({a, far});
            spans.push_back({far, b});
        }
    }
    std::vector<pixel> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (keep[i]) {
            out.push_back(p[i]);
        }
    }
    return out;
}

// Within each pixel column of consecutive points, the first, lowest, highest and last.
std::vector<pixel> by_columns(const std::vector<pixel>& p) {
    // For dense data this keeps at most four points per whole pixel column and still shows the
    // column's full vertical reach. Points are taken in input order, without duplicates.
    std::vector<pixel> out;
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = i;
        std::size_t lowest = i;
        std::size_t highest = i;
        while (j < p.size() && p[j].x / 10 == p[i].x / 10) {
            lowest = p[j].y < p[lowest].y ? j : lowest;
            highest = p[j].y > p[highest].y ? j : highest;
            ++j;
        }
        std::vector<std::size_t> picks{i, lowest, highest, j - 1};
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (std::size_t k : picks) {
            out.push_back(p[k]);
        }
        i = j;
    }
    return out;
}

struct frame {
    axis x;
    axis y;
    int top;
    double left() const { return margin_left; }
    double bottom() const { return top + chart_plot_height; }
    // Maps a data point to 0.1 px. SVG y grows downward, so the place is measured up from the
    // bottom edge.
    pixel at(chart_point p) const {
        return {std::llround((left() + x.place(p.x) * chart_plot_width) * 10.0),
                std::llround((bottom() - y.place(p.y) * chart_plot_height) * 10.0)};
    }
};

// The shown runs of a series as whole 0.1 px, split where a point cannot be shown.
std::vector<std::vector<pixel>> pixel_runs(const chart_series& s, const frame& f) {
    // Each input run starts a new output run. A point that cannot be shown ends the current run,
    // so no line is drawn across it. Each run that is returned holds at least one point, because
    // an empty run is opened only after a point and a trailing empty run is removed.
    std::vector<std::vector<pixel>> runs;
    for (const std::vector<chart_point>& run : s.runs) {
        runs.emplace_back();
        for (const chart_point& p : run) {
            if (f.x.shows(p.x) && f.y.shows(p.y)) {
                runs.back().push_back(f.at(p));
            } else if (!runs.back().empty()) {
                runs.emplace_back();
            }
        }
        if (runs.back().empty()) {
            runs.pop_back();
        }
    }
    return runs;
}

// Attributes shared by series lines, legend swatches and rules; the colour and dash text are
// escaped.
std::string stroke(const line_look& look) {
    std::string s = concat({" fill=\"none\" stroke=\"", markup_text(look.colour),
                            "\" stroke-width=\"", px(look.width), "\""});
    if (!look.dashes.empty()) {
        s += concat({" stroke-dasharray=\"", markup_text(look.dashes), "\""});
    }
    return s + " stroke-linejoin=\"round\"";
}

std::string square_at(std::int64_t x, std::int64_t y) {
    // A 6 px filled square centred on a point given in 0.1 px, so it starts 3 px up and left.
    return concat({"M", tenths(x - 30), " ", tenths(y - 30), "h6v6h-6z"});
}

std::string series_paths(const chart_series& s, const frame& f) {
    const std::vector<std::vector<pixel>> runs = pixel_runs(s, f);
    std::string d;
    std::string markers;
    for (const std::vector<pixel>& run : runs) {
        // The line uses the thinned points, while markers below use every shown point of the run.
        const std::vector<pixel> drawn = simplified(by_columns(run));
        d += concat({"M", tenths(drawn[0].x), " ", tenths(drawn[0].y)});
        if (drawn.size() > 1) {
            d += "l";
        }
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            const std::string dx = tenths(drawn[i].x - drawn[i - 1].x);
            const std::string dy = tenths(drawn[i].y - drawn[i - 1].y);
            // A space separates two numbers only where the next one does not start with '-'. The
            // first pair after "l" needs none. For example, deltas (12, -3) then (4, 5) give "12-3
            // 4 5".
            d += concat({i > 1 && dx[0] != '-' ? " " : "", dx, dy[0] == '-' ? "" : " ", dy});
        }
        if (s.look.markers) {
            for (const pixel& p : run) {
                markers += square_at(p.x, p.y);
            }
        }
    }
    // A series with no shown point writes nothing, not even markers.
    if (d.empty()) {
        return "";
    }
    std::string out = concat({"<path d=\"", d, "\"", stroke(s.look), "/>"});
    if (!markers.empty()) {
        out += concat({"<path d=\"", markers, "\" fill=\"", markup_text(s.look.colour), "\"/>"});
    }
    return out;
}

std::string text_at(double x, double y, std::string_view anchor, std::string_view text,
                    std::string_view extra = "") {
    // extra is inserted as it is, so the caller must pass complete attribute markup; only text is
    // escaped.
    return concat({"<text x=\"", px(x), "\" y=\"", px(y), "\" text-anchor=\"", anchor, "\"", extra,
                   ">", markup_text(text), "</text>"});
}

// All minor lines go into one path and all major lines into another. Minor lines are drawn first
// so major lines lie over them, and the labels come last.
std::string grid_and_ticks(const frame& f) {
    std::string major;
    std::string minor;
    std::string labels;
    const double right = f.left() + chart_plot_width;
    for (const tick& t : f.x.ticks) {
        const double x = f.left() + f.x.place(t.value) * chart_plot_width;
        (t.label.empty() ? minor : major) +=
            concat({"M", px(x), " ", px(f.top), "V", px(f.bottom())});
        if (!t.label.empty()) {
            // x labels are centred 19 px below the plot; y labels end 6 px left of it, lowered 5
            // px to sit about level with their line.
            labels += text_at(x, f.bottom() + 19, "middle", t.label);
        }
    }
    for (const tick& t : f.y.ticks) {
        const double y = f.bottom() - f.y.place(t.value) * chart_plot_height;
        (t.label.empty() ? minor : major) +=
            concat({"M", px(f.left()), " ", px(y), "H", px(right)});
        if (!t.label.empty()) {
            labels += text_at(f.left() - 6, y + 5, "end", t.label);
        }
    }
    std::string out;
    if (!minor.empty()) {
        out += concat({"<path d=\"", minor, "\" stroke=\"#e4e4e4\" stroke-width=\".6\"/>"});
    }
    if (!major.empty()) {
        out += concat({"<path d=\"", major, "\" stroke=\"#bdbdbd\" stroke-width=\".8\"/>"});
    }
    return out + labels;
}

std::string legend(const chart& c, const frame& f) {
    std::string out;
    // One row per labelled series, matching the rows svg_chart counts when it sizes the image.
    double y = f.bottom() + legend_gap;
    for (const chart_series& s : c.series) {
        if (s.label.empty()) {
            continue;
        }
        const double x = f.left();
        // A 36 px sample of the line, with its marker, if any, at its middle and the label 8 px
        // after its end.
        out += concat({"<path d=\"M", px(x), " ", px(y - 4), "h36\"", stroke(s.look), "/>"});
        if (s.look.markers) {
            out += concat({"<path d=\"",
                           square_at(std::llround((x + 18) * 10), std::llround((y - 4) * 10)),
                           "\" fill=\"", markup_text(s.look.colour), "\"/>"});
        }
        out += text_at(x + 44, y + 1, "start", s.label);
        y += legend_row;
    }
    return out;
}

std::string rules(const chart& c, const frame& f) {
    std::string out;
    const double right = f.left() + chart_plot_width;
    for (const chart_rule& r : c.rules) {
        const double y = f.bottom() - f.y.place(r.y) * chart_plot_height;
        out += concat(
            {"<path d=\"M", px(f.left()), " ", px(y), "H", px(right), "\"", stroke(r.look), "/>"});
        if (!r.label.empty()) {
            // The label is right-aligned 4 px inside the plot's right edge, just below its rule,
            // in the rule's colour.
            out += text_at(right - 4, y + 14, "end", r.label,
                           concat({" font-size=\"12\" fill=\"", markup_text(r.look.colour), "\""}));
        }
    }
    return out;
}

struct extent {
    double x_low = std::numeric_limits<double>::infinity();
    double x_high = -std::numeric_limits<double>::infinity();
    double y_low = std::numeric_limits<double>::infinity();
    double y_high = -std::numeric_limits<double>::infinity();
    // Holds until a first point is taken, because x_low starts at +inf and x_high at -inf.
    bool empty() const { return !(x_low <= x_high); }
    void hold_y(double y) {
        y_low = std::min(y_low, y);
        y_high = std::max(y_high, y);
    }
};

extent data_extent(const chart& c) {
    extent e;
    for (const chart_series& s : c.series) {
        for (const std::vector<chart_point>& run : s.runs) {
            for (const chart_point& p : run) {
                // Only points within min_fitted and max_fitted shape the axes, and NaN fails every
                // comparison. Other points are still drawn if the axes can show them.
                if (p.x >= min_fitted && p.x <= max_fitted &&
                    (c.log_y ? p.y >= min_fitted && p.y <= max_fitted
                             : std::abs(p.y) <= max_fitted)) {
                    e.x_low = std::min(e.x_low, p.x);
                    e.x_high = std::max(e.x_high, p.x);
                    e.hold_y(p.y);
                }
            }
        }
    }
    return e;
}

}  // namespace

std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A well-formed multi-byte sequence is copied whole; each byte of a malformed one becomes
        // one replacement and reading resumes at the next byte.
        if (c >= 0x80) {
            const std::size_t n = utf8_length(text, i);
            out += n == 0 ? std::string_view(replacement) : text.substr(i, n);
            i += n == 0 ? 1 : n;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Tab, line feed and carriage return are written as character references so they keep
            // their value inside attribute values.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // XML does not allow other control characters, so they are replaced.
                if (c < 0x20 || c == 0x7F) {
                    out += replacement;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

std::string svg_chart(const chart& c) {
    extent e = data_extent(c);
    // With no point that can be fitted there is no chart at all.
    if (e.empty()) {
        return "";
    }
    // Rules and y_must_hold widen only the y range, after the check for points that can be fitted.
    for (const chart_rule& r : c.rules) {
        e.hold_y(r.y);
    }
    for (double y : c.y_must_hold) {
        e.hold_y(y);
    }
    frame f{log_axis(e.x_low, e.x_high, true),
            c.log_y ? log_axis(e.y_low, e.y_high, false) : linear_axis(e.y_low, e.y_high),
            c.title.empty() ? top_without_title : title_height};
    int rows = 0;
    for (const chart_series& s : c.series) {
        rows += s.label.empty() ? 0 : 1;
    }
    // Below the plot's bottom edge this leaves legend_gap for the tick labels and the x axis
    // label, then one legend_row per labelled series, less 6 px.
    const double height = f.bottom() + legend_gap + rows * legend_row - 6;
    std::string svg =
        concat({"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", format_ld(image_width),
                "\" height=\"", px(height), "\" viewBox=\"0 0 ", format_ld(image_width), " ",
                px(height), "\" font-family=\"sans-serif\" font-size=\"14\" role=\"img\">"});
    if (!c.title.empty()) {
        svg += concat({"<title>", markup_text(c.title), "</title>"});
    }
    // An opaque white background covers the full image.
    svg += concat({"<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>"});
    if (!c.title.empty()) {
        svg += text_at(image_width / 2.0, 23, "middle", c.title, " font-size=\"17\"");
    }
    svg += grid_and_ticks(f);
    svg += text_at(f.left() + chart_plot_width / 2.0, f.bottom() + 42, "middle", c.x_label);
    const double mid = f.top + chart_plot_height / 2.0;
    // Rotating by -90 degrees about (16, mid) sets the y label bottom to top, centred beside the
    // plot.
    svg += text_at(16, mid, "middle", c.y_label,
                   concat({" transform=\"rotate(-90 16 ", px(mid), ")\""}));
    svg += rules(c, f);
    for (const chart_series& s : c.series) {
        svg += series_paths(s, f);
    }
    // The border is drawn after the series so it lies over any line reaching the plot's edge.
    svg += concat({"<rect x=\"", px(f.left()), "\" y=\"", px(f.top), "\" width=\"",
                   format_ld(chart_plot_width), "\" height=\"", format_ld(chart_plot_height),
                   "\" fill=\"none\" stroke=\"#000\"/>"});
    svg += legend(c, f);
    return svg + "</svg>";
}

}  // namespace corvadel
