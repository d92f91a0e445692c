#include "io/text_input.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvadel {

namespace {

// Line feeds in [p, p + size), counted in blocks small enough for a one-byte count, which
// the compiler turns into vector instructions: this runs over every byte read.
std::int64_t count_line_feeds(const char* p, std::size_t size) {
    constexpr std::size_t block = 255;
    std::int64_t total = 0;
    while (size > 0) {
        const std::size_t n = std::min(size, block);
        unsigned char in_block = 0;
        for (std::size_t k = 0; k < n; ++k) {
            in_block = static_cast<unsigned char>(in_block + (p[k] == '\n'));
        }
        total += in_block;
        p += n;
        size -= n;
    }
    return total;
}

}  // namespace

text_input::text_input(byte_source& in) : in_(in), buffer_(new char[initial_capacity + padding]) {
    clear_padding();
}

void text_input::clear_padding() {
    std::memset(buffer_.get() + end_, 0, padding);
}

bool text_input::fill() {
    if (ended_) {
        return false;
    }
    // Every buffered byte has been taken: count its line feeds in one pass, telling on the
    // way the lines of the marks about to leave the buffer, then start over at the front.
    struct leaving_mark {
        std::int64_t position;
        std::int64_t* line;
    };
    leaving_mark leaving[2];
    int count = 0;
    for (const leaving_mark m : {leaving_mark{mark_, &mark_line_}, {kept_, &kept_line_}}) {
        if (*m.line == 0 && m.position >= base_ && m.position < position()) {
            leaving[count++] = m;
        }
    }
    if (count == 2 && leaving[1].position < leaving[0].position) {
        std::swap(leaving[0], leaving[1]);
    }
    std::int64_t counted = base_;
    for (int k = 0; k < count; ++k) {
        lines_before_base_ +=
            count_line_feeds(buffer_.get() + (counted - base_),
                             static_cast<std::size_t>(leaving[k].position - counted));
        counted = leaving[k].position;
        *leaving[k].line = 1 + lines_before_base_;
    }
    lines_before_base_ += count_line_feeds(buffer_.get() + (counted - base_),
                                           static_cast<std::size_t>(position() - counted));
    base_ += static_cast<std::int64_t>(end_);
    if (end_ > 0) {
        before_buffer_ = static_cast<unsigned char>(buffer_[end_ - 1]);
    }
    const bool was_full = end_ == capacity_;
    pos_ = 0;
    end_ = 0;
    if (was_full && capacity_ < max_capacity) {
        capacity_ *= 2;
        buffer_.reset();  // first, so that the two never take memory together
        buffer_.reset(new char[capacity_ + padding]);
    }
    const std::int64_t got = in_.read_some(buffer_.get(), capacity_);
    if (got <= 0) {
        ended_ = true;
        failed_ = got < 0;
        clear_padding();
        return false;
    }
    end_ = static_cast<std::size_t>(got);
    clear_padding();
    return true;
}

// Whether the first bytes not yet taken start with mark; reads only as many bytes as it
// takes to tell. Only before any byte is taken: the buffer holds at least
// initial_capacity bytes, room for any mark.
bool text_input::buffered_start_is(std::span<const unsigned char> mark) {
    for (std::size_t k = 0; k < mark.size(); ++k) {
        while (end_ == pos_ + k) {
            const std::int64_t got =
                ended_ ? 0 : in_.read_some(buffer_.get() + end_, capacity_ - end_);
            if (got <= 0) {
                ended_ = true;
                failed_ = failed_ || got < 0;
                return false;
            }
            end_ += static_cast<std::size_t>(got);
            clear_padding();
        }
        if (static_cast<unsigned char>(buffer_[pos_ + k]) != mark[k]) {
            return false;
        }
    }
    return true;
}

void text_input::skip_byte_order_mark() {
    constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};
    if (buffered_start_is(byte_order_mark)) {
        pos_ += sizeof byte_order_mark;
    }
}

bool text_input::starts_as_utf16() {
    constexpr unsigned char little_endian[] = {0xFF, 0xFE};
    constexpr unsigned char big_endian[] = {0xFE, 0xFF};
    return buffered_start_is(little_endian) || buffered_start_is(big_endian);
}

std::int64_t text_input::lines_before(std::int64_t position) const {
    const char* b = buffer_.get();
    return lines_before_base_ + count_line_feeds(b, static_cast<std::size_t>(position - base_));
}

std::int64_t text_input::line_at_mark() const {
    return mark_line_ != 0 ? mark_line_ : 1 + lines_before(mark_);
}

std::int64_t text_input::line_at_kept_mark() const {
    return kept_line_ != 0 ? kept_line_ : 1 + lines_before(kept_);
}

}  // namespace corvadel
