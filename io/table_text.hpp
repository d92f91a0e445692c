// Reading PSD table text point by point, exactly as the C library's "%lf %lf" would,
// but without its per-character cost.
#pragma once

#include "io/text_input.hpp"

namespace corvadel {

class table_text {
  public:
    // Reads from in, which must outlive this object.
    explicit table_text(text_input& in) : in_(in) {}

    // Reads one point as fscanf(in, "%lf %lf", &freq, &amp) would and returns the number
    // of fields converted: 0 (also at the end of the text), 1 or 2. A field that is not
    // converted is left as it was. Takes exactly the bytes fscanf takes, and asks the
    // source for a byte only when the conversion needs it. Marks (text_input::set_mark)
    // the first byte after the white space before the frequency.
    int read_point(double& freq, double& amp);

    // Reads on, at most max points into freq[0..]/amp[0..], while every point is plain
    // text wholly buffered, with its amplitude on its frequency's line, an amplitude above
    // 0 and a frequency not below the one before (previous, then each point's); stops
    // before the first that is not, which read_point then reads. Returns how many it
    // read: the same values and bytes as that many read_point calls, with the mark on the
    // last one's frequency (untouched when none).
    int read_easy_points(double* freq, double* amp, int max, double previous);

    // Whether the last read_point returned 2 and a line feed lay between the frequency's
    // text and the amplitude's.
    bool amplitude_on_later_line() const { return amplitude_on_later_line_; }

  private:
    int read_point_slowly(double& freq, double& amp);

    text_input& in_;
    bool amplitude_on_later_line_ = false;
};

}  // namespace corvadel
