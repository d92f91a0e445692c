// Reading PSD table text point by point, exactly as the C library's "%lf %lf" would,
// but without its per-character cost.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace corvadel {

class table_text {
  public:
    // Reads from in, which must stay open while this object is used; in's position after
    // use is unspecified (text is read ahead in large blocks).
    explicit table_text(std::FILE* in);

    // Reads one point as fscanf(in, "%lf %lf", &freq, &amp) would and returns the number
    // of fields converted: 0 (also at the end of the text), 1 or 2. A field that is not
    // converted is left as it was.
    int read_point(double& freq, double& amp);

    // Bytes of the stream consumed so far, as ftell would tell after the same fscanf calls.
    std::size_t consumed() const { return base_ + pos_; }

    // Whether the stream reported a read error (not the end of the file).
    bool failed() const { return failed_; }

  private:
    void refill();
    bool holds_whole_point() const;
    int read_point_by_c_library(double& freq, double& amp);

    std::FILE* in_;
    std::unique_ptr<char[]> buffer_;  // size_ bytes and padding, not zeroed up front
    std::size_t size_;
    std::size_t base_ = 0;  // stream offset of buffer_[0]
    std::size_t pos_ = 0;   // next unread byte
    std::size_t end_ = 0;   // end of the bytes read
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace corvadel
