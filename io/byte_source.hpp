// Where the readers' bytes come from: a file, a pipe, standard input, or text in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvadel {

class byte_source {
  public:
    virtual ~byte_source() = default;

    // Reads at most size (> 0) bytes into data and returns how many: at least 1 while the
    // source has bytes left, waiting only until some are available (a pipe or a terminal
    // is read as its data arrives, never until a buffer is full); 0 at the end of the
    // data; -1 on a read error.
    virtual std::int64_t read_some(char* data, std::size_t size) = 0;

    // The bytes the source held when it was opened, where that is known at once (a regular
    // file's size); -1 where it is not. A hint for sizing work space: the bytes read may
    // differ.
    virtual std::int64_t size_hint() const { return -1; }
};

// Text held in memory, given out at most chunk bytes per call (1 shows every boundary).
class memory_source final : public byte_source {
  public:
    explicit memory_source(std::string text, std::size_t chunk = SIZE_MAX)
        : text_(std::move(text)), chunk_(chunk) {}

    std::int64_t read_some(char* data, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, text_.size() - pos_});
        std::memcpy(data, text_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t size_hint() const override { return static_cast<std::int64_t>(text_.size()); }

  private:
    std::string text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

}  // namespace corvadel
