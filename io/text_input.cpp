#include "io/text_input.hpp"

#include <algorithm>

namespace corvadel {

text_input::text_input(byte_source& in) : in_(in), buffer_(new char[initial_capacity + 1]) {
    buffer_[0] = '\0';
}

bool text_input::fill() {
    if (ended_) {
        return false;
    }
    // Every buffered byte has been taken: count its line feeds, and the mark's line if the
    // mark is about to leave the buffer, then start over at the front.
    if (mark_line_ == 0 && mark_ >= base_ && mark_ < position()) {
        mark_line_ = 1 + lines_before(mark_);
    }
    lines_before_base_ += std::count(buffer_.get(), buffer_.get() + end_, '\n');
    base_ += static_cast<std::int64_t>(end_);
    const bool was_full = end_ == capacity_;
    pos_ = 0;
    end_ = 0;
    if (was_full && capacity_ < max_capacity) {
        capacity_ *= 2;
        buffer_.reset();  // first, so that the two never take memory together
        buffer_.reset(new char[capacity_ + 1]);
    }
    const std::int64_t got = in_.read_some(buffer_.get(), capacity_);
    if (got <= 0) {
        ended_ = true;
        failed_ = got < 0;
        buffer_[0] = '\0';
        return false;
    }
    end_ = static_cast<std::size_t>(got);
    buffer_[end_] = '\0';
    return true;
}

std::int64_t text_input::lines_before(std::int64_t position) const {
    const char* b = buffer_.get();
    return lines_before_base_ + std::count(b, b + (position - base_), '\n');
}

std::int64_t text_input::line_at_mark() const {
    return mark_line_ != 0 ? mark_line_ : 1 + lines_before(mark_);
}

}  // namespace corvadel
