// An input stream over text held in memory, for feeding readers without fixture files.
#pragma once

#include <cstdio>
#include <string>

namespace corvadel {

class text_stream {
  public:
    explicit text_stream(std::string text) : text_(std::move(text)) {
        // A zero-length buffer is refused by fmemopen; a stream over an empty file
        // behaves the same, and says what the stream is.
        file_ = text_.empty() ? std::tmpfile() : fmemopen(text_.data(), text_.size(), "rb");
    }
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;
    ~text_stream() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    std::FILE* get() const { return file_; }
    // Position of the next unread byte.
    long position() const { return std::ftell(file_); }

  private:
    std::string text_;
    std::FILE* file_;
};

}  // namespace corvadel
