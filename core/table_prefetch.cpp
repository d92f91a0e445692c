#include "core/table_prefetch.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace corvadel {

bool read_ahead_wanted(const char* threads, unsigned cores) {
    if (threads != nullptr) {
        unsigned count = 0;
        const char* end = threads + std::strlen(threads);
        const auto [stop, error] = std::from_chars(threads, end, count);
        if (error == std::errc() && stop == end && count >= 1) {
            return count >= 2;
        }
    }
    return cores >= 2;
}

table_prefetch::~table_prefetch() {
    if (reader_.joinable()) {
        in_->stop();
        reader_.join();
    }
}

void table_prefetch::read_into(byte_source& in, int which) {
    ahead_.table = tables_[which];
    ahead_.file_band = band{};
    ahead_.result = read_psd_table(in, *tables_[which], ahead_.file_band);
}

table_read table_prefetch::read_now(byte_source& in) {
    read_into(in, handed_out_);
    return ahead_;
}

void table_prefetch::start(std::unique_ptr<byte_source> in) {
    in_ = std::make_unique<stoppable_source>(std::move(in));
    const int which = 1 - handed_out_;
    try {
        reader_ = std::thread([this, which] { read_into(*in_, which); });
    } catch (const std::system_error&) {
        read_into(*in_, which);
    }
}

table_read table_prefetch::take() {
    if (reader_.joinable()) {
        reader_.join();
    }
    in_.reset();
    handed_out_ = 1 - handed_out_;
    return ahead_;
}

}  // namespace corvadel
