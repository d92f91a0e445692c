// What differs between operating systems, and nothing else: opening an input file for
// reading as bytes, telling whether two names are the same file, standard input as bytes,
// and the final key wait. One implementation file per platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/byte_source.hpp"

namespace corvadel::platform {

// What makes a file the same file under any name: device and inode on POSIX systems,
// volume serial number and file index on Windows.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// An input file open for reading as bytes; closed on destruction.
class input_file : public byte_source {
  public:
    virtual file_identity identity() const = 0;
};

// Opens name for reading as bytes. Returns null when it cannot be opened, or when it is
// a folder (which opens on some systems but has no bytes to give).
std::unique_ptr<input_file> open_input_file(const std::string& name);

// The identity of the file that name refers to now, if there is one.
std::optional<file_identity> identity_of(const std::string& name);

// The process's standard input, as bytes.
byte_source& standard_input();

// Waits for one fresh key press on the console keyboard itself (never from standard
// input), without echo and without Enter. Keys typed before the call are discarded, and a
// modifier key pressed alone does not end the wait. Returns at once when the process has
// no console. The console's settings are restored before returning.
void wait_for_key();

}  // namespace corvadel::platform
