#include "io/table_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace corvadel {

namespace {

constexpr std::size_t chunk = std::size_t{1} << 20;
// Kept in the byte just past the bytes read, so that scanning loops stop there without
// bounds checks.
constexpr char sentinel = '\0';
constexpr std::size_t padding = 1;

constexpr std::array<bool, 256> make_space_table() {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] = true;
    }
    return table;
}

constexpr std::array<bool, 256> space_table = make_space_table();

bool is_space(char c) {
    return space_table[static_cast<unsigned char>(c)];
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> exact_powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

enum class token_kind { plain, incomplete, other };

// Digits that fit a 64-bit mantissa whatever they are.
constexpr int max_exact_digits = 19;

// Appends the run of digits at s to mantissa and returns how many there were.
[[gnu::always_inline]] inline int read_digits(const char*& s, std::uint64_t& mantissa) {
    const char* start = s;
    for (;;) {
        const unsigned d = static_cast<unsigned char>(*s) - static_cast<unsigned>('0');
        if (d > 9) {
            break;
        }
        mantissa = mantissa * 10 + d;
        ++s;
    }
    return static_cast<int>(s - start);
}

// Reads a plain decimal token at p: optional sign, digits with an optional point, an
// optional exponent with at least one digit, ended by white space. Anything else ("inf",
// "0x1p3", "1e", "1,5", a token running into the end of the buffer) is left for the C
// library's own conversion. On plain, value is the correctly rounded double and p moves
// to the white space after the token. *end must be a byte that is neither a digit, a
// point, a sign nor an exponent letter, so that no loop needs a bounds check.
[[gnu::always_inline]] inline token_kind read_plain(const char*& p, const char* end, bool at_eof,
                                                    double& value) {
    const char* s = p;
    const char* number = s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
        number = negative ? number : s;  // from_chars takes '-' but not '+'
    }
    std::uint64_t mantissa = 0;
    int digit_count = read_digits(s, mantissa);
    int exponent = 0;
    if (*s == '.') {
        ++s;
        const int fraction_digits = read_digits(s, mantissa);
        exponent = -fraction_digits;
        digit_count += fraction_digits;
    }
    if (digit_count == 0) {
        return s == end && !at_eof ? token_kind::incomplete : token_kind::other;
    }
    if (*s == 'e' || *s == 'E') {
        ++s;
        bool exponent_negative = false;
        if (*s == '+' || *s == '-') {
            exponent_negative = *s == '-';
            ++s;
        }
        if (!is_digit(*s)) {
            return s == end && !at_eof ? token_kind::incomplete : token_kind::other;
        }
        int e = 0;
        while (is_digit(*s)) {
            e = e < 100000 ? e * 10 + (*s - '0') : e;
            ++s;
        }
        exponent += exponent_negative ? -e : e;
    }
    if (s == end) {
        if (!at_eof) {
            return token_kind::incomplete;
        }
    } else if (!is_space(*s)) {
        return token_kind::other;
    }
    // A mantissa below 2^53 and a power of ten up to 1e22 are both exact, so one IEEE
    // multiplication or division gives the correctly rounded value, as strtod does.
    if (digit_count <= max_exact_digits && mantissa < (std::uint64_t{1} << 53) && exponent >= -22 &&
        exponent <= 22) {
        const double m = static_cast<double>(mantissa);
        const double v = exponent < 0 ? m / exact_powers[-exponent] : m * exact_powers[exponent];
        value = negative ? -v : v;
    } else {
        const auto [ptr, ec] = std::from_chars(number, s, value);
        if (ec != std::errc() || ptr != s) {
            return token_kind::other;  // overflow, underflow: the C library decides
        }
    }
    p = s;
    return token_kind::plain;
}

}  // namespace

table_text::table_text(std::FILE* in) : in_(in), buffer_(new char[chunk + padding]), size_(chunk) {
    std::memset(buffer_.get(), sentinel, padding);
}

int table_text::read_point(double& freq, double& amp) {
    for (;;) {
        const char* p = buffer_.get() + pos_;
        const char* end = buffer_.get() + end_;
        while (is_space(*p)) {
            ++p;
        }
        if (p == end) {
            if (eof_) {
                pos_ = end_;
                return 0;
            }
            pos_ = static_cast<std::size_t>(p - buffer_.get());
            refill();
            continue;
        }
        const char* q = p;
        double f = 0.0;
        double a = 0.0;
        token_kind kind = read_plain(q, end, eof_, f);
        if (kind == token_kind::plain) {
            while (is_space(*q)) {
                ++q;
            }
            kind = q == end ? (eof_ ? token_kind::other : token_kind::incomplete)
                            : read_plain(q, end, eof_, a);
        }
        if (kind == token_kind::plain) {
            freq = f;
            amp = a;
            pos_ = static_cast<std::size_t>(q - buffer_.get());
            return 2;
        }
        pos_ = static_cast<std::size_t>(p - buffer_.get());
        if (kind == token_kind::incomplete) {
            refill();
            continue;
        }
        return read_point_by_c_library(freq, amp);
    }
}

// Moves the unread bytes to the front and appends what the stream gives next; the
// buffer grows when one point's text fills half of it.
void table_text::refill() {
    const std::size_t unread = end_ - pos_;
    if (size_ - unread < size_ / 2) {
        std::unique_ptr<char[]> larger(new char[size_ * 2 + padding]);
        std::memcpy(larger.get(), buffer_.get() + pos_, unread);
        buffer_ = std::move(larger);
        size_ *= 2;
    } else {
        std::memmove(buffer_.get(), buffer_.get() + pos_, unread);
    }
    base_ += pos_;
    pos_ = 0;
    end_ = unread;
    const std::size_t got = std::fread(buffer_.get() + end_, 1, size_ - end_, in_);
    end_ += got;
    std::memset(buffer_.get() + end_, sentinel, padding);
    if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(in_) != 0;
    }
}

// Whether the buffer holds, from pos_: white space, a token, white space, a token and
// one byte more, or the whole rest of the stream. No conversion of "%lf %lf" reads
// further than that, since no number contains white space.
bool table_text::holds_whole_point() const {
    const char* p = buffer_.get() + pos_;
    const char* end = buffer_.get() + end_;
    for (int token = 0; token < 2; ++token) {
        while (p != end && is_space(*p)) {
            ++p;
        }
        while (p != end && !is_space(*p)) {
            ++p;
        }
    }
    return p != end || eof_;
}

// Text that is not a plain decimal ("nan", "0x1p4", "1e", a comma...) is converted by
// the C library itself, over an in-memory stream of the same bytes, so every quirk of
// its conversion is kept.
int table_text::read_point_by_c_library(double& freq, double& amp) {
    while (!holds_whole_point() && !eof_) {
        refill();
    }
    if (end_ == pos_) {
        return 0;
    }
    std::FILE* text = fmemopen(buffer_.get() + pos_, end_ - pos_, "rb");
    if (text == nullptr) {
        failed_ = true;
        return 0;
    }
    const int fields = std::fscanf(text, "%lf %lf", &freq, &amp);
    const long used = std::ftell(text);
    std::fclose(text);
    pos_ += used > 0 ? static_cast<std::size_t>(used) : 0;
    return fields < 0 ? 0 : fields;
}

}  // namespace corvadel
