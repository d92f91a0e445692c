// Text read from a byte source through a bounded buffer, byte by byte or block by block,
// asking the source for more only when the next byte is needed, and keeping the unread
// bytes for the next read (a list read entry by entry, standard input prompt by prompt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "io/byte_source.hpp"

namespace corvadel {

class text_input {
  public:
    // The buffer starts at initial_capacity bytes and doubles, up to max_capacity, while
    // the source fills it whole at every read; memory stays below max_capacity + padding bytes
    // whatever the text holds.
    static constexpr std::size_t initial_capacity = std::size_t{4} << 10;
    static constexpr std::size_t max_capacity = std::size_t{64} << 10;

    // in must outlive this object.
    explicit text_input(byte_source& in);

    // The next byte (0..255) without taking it, or -1 at the end of the text or after a
    // read error; reads from the source only when no unread byte is buffered.
    int peek() {
        if (pos_ == end_ && !fill()) {
            return -1;
        }
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    // Takes the byte peek() gave; only after a peek() that gave a byte.
    void advance() { ++pos_; }

    // The unread bytes buffered now: [cursor(), buffered_end()). *buffered_end() is a NUL
    // byte kept there, so that a scan for a byte class stops at the end by itself, and so
    // are the padding bytes after it: a word of 8 bytes may be loaded at any byte up to
    // buffered_end().
    static constexpr std::size_t padding = 16;
    const char* cursor() const { return buffer_.get() + pos_; }
    const char* buffered_end() const { return buffer_.get() + end_; }
    // Takes every byte up to p, which lies in [cursor(), buffered_end()].
    void advance_to(const char* p) { pos_ = static_cast<std::size_t>(p - buffer_.get()); }
    // Appends what the source gives next once every buffered byte has been taken (the
    // buffer's bytes move: cursor() is invalidated). Returns false at the end or on error.
    // Only call it with cursor() == buffered_end().
    bool fill();
    // Whether the source has reported its end (or an error): no byte beyond buffered_end().
    bool at_end() const { return ended_; }
    // Whether the source reported a read error.
    bool failed() const { return failed_; }

    // Takes the UTF-8 byte order mark (EF BB BF) when the text begins with it. Only before
    // any byte is taken; asks the source for no more bytes than it takes to tell.
    void skip_byte_order_mark();

    // Whether the text begins with a UTF-16 byte order mark (FF FE or FE FF). Takes no
    // byte; only before any byte is taken; asks the source for no more bytes than it takes
    // to tell.
    bool starts_as_utf16();

    // The last byte taken (0..255), or -1 when none has been taken.
    int previous_byte() const {
        return pos_ > 0 ? static_cast<unsigned char>(buffer_[pos_ - 1]) : before_buffer_;
    }

    // Stream offset of the next unread byte: bytes taken so far.
    std::int64_t position() const { return base_ + static_cast<std::int64_t>(pos_); }

    // Remembers the next unread byte's position, whose line line_at_mark() tells later,
    // however far reading has gone on by then.
    void set_mark() {
        mark_ = position();
        mark_line_ = 0;
    }
    // The position set_mark() remembered.
    std::int64_t mark() const { return mark_; }
    // The line (1 + the line feeds before it) of the position set_mark() remembered.
    std::int64_t line_at_mark() const;

    // Keeps the position set_mark() remembered, so that its line can still be told after
    // later set_mark() calls; keeping another replaces it.
    void keep_mark() {
        kept_ = mark_;
        kept_line_ = mark_line_;
    }
    // The line of the position keep_mark() kept.
    std::int64_t line_at_kept_mark() const;

  private:
    bool buffered_start_is(std::span<const unsigned char> mark);
    std::int64_t lines_before(std::int64_t position) const;
    void clear_padding();

    byte_source& in_;
    std::unique_ptr<char[]> buffer_;  // capacity_ bytes, then padding NUL bytes past end_
    std::size_t capacity_ = initial_capacity;
    std::size_t pos_ = 0;                 // next unread byte
    std::size_t end_ = 0;                 // end of the bytes read
    std::int64_t base_ = 0;               // stream offset of buffer_[0]
    std::int64_t lines_before_base_ = 0;  // line feeds in the bytes before buffer_[0]
    std::int64_t mark_ = 0;
    std::int64_t mark_line_ = 0;  // 0 while the mark's bytes are still buffered
    std::int64_t kept_ = 0;
    std::int64_t kept_line_ = 0;  // as mark_line_
    int before_buffer_ = -1;      // the byte before buffer_[0]; -1 at the start of the text
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace corvadel
