// What differs between operating systems, and nothing else: how names are written,
// opening an input file for reading as bytes, telling whether two names are the same
// file, standard input as bytes, and the final key wait. One implementation file per
// platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "io/byte_source.hpp"

namespace corvadel::platform {

// Whether names follow Windows' rules: '\' separates folders as '/' does, and a drive
// ("C:") begins a name that is not relative to the current folder.
#ifdef _WIN32
inline constexpr bool windows_names = true;
#else
inline constexpr bool windows_names = false;
#endif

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

// Creates a new, empty file in the folder of path (which need not exist yet), open for
// writing in text mode (line ends as the platform writes them), with the permissions
// that a file created under path would get, or path's own when it is a file already.
// Returns null when no file can be created there; otherwise temp_path is its name.
// Where path names a device that the file system does not show (Windows' NUL), the
// device itself is opened and temp_path is left empty: nothing is to replace it.
std::FILE* create_file_beside(const std::string& path, std::string& temp_path);

// Whether an output named name must be written where it is rather than replaced by a new
// file: a device, a FIFO or a pipe, and on POSIX systems every name under /dev/ or /proc/
// (/dev/stdout may lead to the very file the transcript goes to).
bool write_in_place(const std::string& name);

// Puts the file from over the file to (which may exist), in one step where the file
// system allows. Returns false when that fails; from is then left as it was.
bool replace_file(const std::string& from, const std::string& to);

// Sets the process up before the run: a closed pipe on standard output must show as a
// write error, not end the process unannounced.
void prepare_process();

// The identity of the file standard output writes to, when it is a file (not a terminal,
// a pipe or a device on Windows; on POSIX systems a pipe or terminal has one too).
std::optional<file_identity> standard_output_identity();

// The process's standard input, as bytes.
byte_source& standard_input();

// Waits for one fresh key press on the console keyboard itself (never from standard
// input), without echo and without Enter. Keys typed before the call are discarded, and a
// modifier key pressed alone does not end the wait. Returns at once when the process has
// no console. The console's settings are restored before returning.
void wait_for_key();

}  // namespace corvadel::platform
