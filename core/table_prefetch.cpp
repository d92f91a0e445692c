#include "core/table_prefetch.hpp"

#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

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
    if (worker_.joinable()) {
        in_->stop();
        worker_.join();
    }
}

void table_prefetch::start(std::unique_ptr<byte_source> in, job work) {
    in_ = std::make_unique<stoppable_source>(std::move(in));
    work_ = std::move(work);
    try {
        worker_ = std::thread([this] {
            try {
                work_(*in_);
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        work_(*in_);
    }
}

void table_prefetch::take() {
    if (worker_.joinable()) {
        worker_.join();
    }
    in_.reset();
    work_ = nullptr;
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

}  // namespace corvadel
