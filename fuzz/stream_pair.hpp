// Two independent read streams over the same bytes: one for the reader under test, one
// for the C library's own conversion it is compared with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace corvadel {

class stream_pair {
  public:
    // size must not be 0: fmemopen refuses an empty buffer.
    stream_pair(const std::uint8_t* data, std::size_t size)
        : ours_text_(data, data + size),
          theirs_text_(data, data + size),
          ours_(fmemopen(ours_text_.data(), size, "rb")),
          theirs_(fmemopen(theirs_text_.data(), size, "rb")) {}
    stream_pair(const stream_pair&) = delete;
    stream_pair& operator=(const stream_pair&) = delete;
    ~stream_pair() {
        std::fclose(ours_);
        std::fclose(theirs_);
    }
    std::FILE* ours() const { return ours_; }
    std::FILE* theirs() const { return theirs_; }

  private:
    std::vector<char> ours_text_;
    std::vector<char> theirs_text_;
    std::FILE* ours_;
    std::FILE* theirs_;
};

}  // namespace corvadel
