// Charts as SVG text, drawn from numbers alone: log-log or log-linear axes fitted to the
// data, decade and 2-5 ticks, a grid, horizontal reference lines and a legend. The same
// numbers give the same bytes on every platform: coordinates are rounded to 0.1 px and
// printed by std::to_chars, and the text holds no line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvadel {

// Text for XML and HTML content and attribute values: & < > " ' as character
// references, a line feed, carriage return or tab as its numeric reference, every other
// control character and every byte that is not part of well-formed UTF-8 as U+FFFD, so
// that any bytes (a file name) show as text and never as markup.
std::string markup_text(std::string_view text);

struct chart_point {
    double x;
    double y;
};

// How a series is drawn. dashes: an SVG stroke-dasharray in px ("" for a solid line);
// a marker, when asked for, is a small filled square at every point.
struct line_look {
    std::string colour;  // an SVG colour, e.g. "#000000"
    double width = 1.0;  // px
    std::string dashes;
    bool markers = false;
};

// A legend entry and its lines. Each run is drawn as one line joining its points in
// order; points that an axis cannot show (x or, on a log axis, y not finite or not above
// 0) are left out and break the run there. A series without a label has no legend entry.
struct chart_series {
    std::string label;
    line_look look;
    std::vector<std::vector<chart_point>> runs;
};

// A horizontal line across the plot at y (a limit, a ratio of 1), labelled at its right
// end inside the plot when label is not empty.
struct chart_rule {
    double y;
    std::string label;
    line_look look;
};

struct chart {
    std::string title;  // drawn above the plot; empty for none
    std::string x_label;
    std::string y_label;
    bool log_y = true;
    // Series drawn in order, each over the ones before it; the legend lists them in
    // order too.
    std::vector<chart_series> series;
    std::vector<chart_rule> rules;
    // Values the y axis must hold besides the data (the rules' are always held).
    std::vector<double> y_must_hold;
};

// Plot area: this many px wide and high; the image is wider by its margins and higher
// by its title, axis labels and legend.
inline constexpr int chart_plot_width = 780;
inline constexpr int chart_plot_height = 400;

// The chart as one <svg> element (with its namespace, usable inline in HTML and as a
// file of its own), or an empty string when no series has a point to show. The x axis
// is logarithmic: from the last of 1, 2, 5 times a power of ten at or below the least x
// shown to the first at or above the greatest. A log y axis runs likewise, with 10 %
// between the data and the frame; a linear one between
// whole multiples of a 1-2-5 step of a quarter of the span or less, 5 % of the span
// beyond the data. Each line is thinned to what the plot can show: within each pixel
// column of a run its first, lowest, highest and last points.
std::string svg_chart(const chart& c);

}  // namespace corvadel
