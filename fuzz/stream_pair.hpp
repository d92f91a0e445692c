// The fuzz input twice: as a byte source for the reader under test, given out in pieces
// of a size the input's first byte chooses (so that the source's ends fall anywhere), and
// as a C library stream over the rest of the bytes, for the conversion it is compared with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/byte_source.hpp"

namespace corvadel {

class stream_pair {
  public:
    // size must be at least 2: the first byte is the chunk size, and fmemopen refuses an
    // empty buffer.
    stream_pair(const std::uint8_t* data, std::size_t size)
        : ours_(std::string(data + 1, data + size), chunk_of(data[0])),
          theirs_text_(data + 1, data + size),
          theirs_(fmemopen(theirs_text_.data(), theirs_text_.size(), "rb")) {}
    stream_pair(const stream_pair&) = delete;
    stream_pair& operator=(const stream_pair&) = delete;
    ~stream_pair() { std::fclose(theirs_); }
    memory_source& ours() { return ours_; }
    std::FILE* theirs() const { return theirs_; }

  private:
    // Mostly whole, else 1 to 16 bytes a time.
    static std::size_t chunk_of(std::uint8_t b) { return b < 128 ? SIZE_MAX : 1 + b % 16; }

    memory_source ours_;
    std::vector<char> theirs_text_;
    std::FILE* theirs_;
};

}  // namespace corvadel
