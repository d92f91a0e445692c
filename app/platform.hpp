// What differs between operating systems, and nothing else: how names are written,
// opening an input file for reading as bytes, telling whether two names are the same
// file, what an output name leads to and replacing it, standard input as bytes, the
// console, and the final key wait. One implementation file per platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/key_event.hpp"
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

// Opens name for reading as open_input_file does, but only a regular file, found so before
// it is opened, that is not standard input's: null for a FIFO (whose writer would see the
// open), a device, a folder, standard input or a name that does not open. On Windows,
// names that start with two separators (pipes, devices, network shares) are never opened
// here.
std::unique_ptr<input_file> open_regular_input_file(const std::string& name);

// The identity of the file that name refers to now, if there is one.
std::optional<file_identity> identity_of(const std::string& name);

// What an output name leads to, once symbolic links are followed.
enum class output_kind {
    cannot_open,  // a folder, a file the user may not write, a name that cannot be created
    in_place,     // a device, a FIFO or a socket: written where it is
    replace,      // a regular file, or a name that does not exist yet
};

struct output_place {
    output_kind kind = output_kind::cannot_open;
    // replace: the file to write beside and replace (the target of the links the name
    // leads through, which need not exist yet). Otherwise empty.
    std::string path;
};

// Tells what an output named name would be, as fopen(name, "w") sees it: a file it
// would refuse (no write permission for the user running the program, or Windows'
// read-only attribute; a folder; a folder that does not exist; a name part too long)
// is cannot_open. Leaves nothing behind.
output_place resolve_output(const std::string& name);

// Creates a new, empty file in the folder of path, open for writing in text mode (line
// ends as the platform writes them), with the permissions (and, where the system lets
// the user keep them, the owner) that a file created under path would get, or path's own
// when it is a file already. Returns null when no file can be created there; otherwise
// temp_path is its name, and the process removes that file if a signal (Ctrl-C, a
// termination, a file size limit) ends it before replace_file or discard_file.
std::FILE* create_file_beside(const std::string& path, std::string& temp_path);

// Puts the file from (made by create_file_beside) over the file to (which may exist), in
// one step where the file system allows. Returns false when that fails; from is then
// left as it was.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file made by create_file_beside.
void discard_file(const std::string& temp_path);

// Maps the pages wholly inside [start, start + bytes) of this process's memory in one
// step, as writing to each of them would, where the system offers that (Linux 5.14 and
// later): on some machines a fault for every page costs many times more. The contents do
// not change; where the system cannot, nothing happens. Any thread may call it.
void populate_memory(void* start, std::size_t bytes);

// Sets the process up before the run: a closed pipe on standard output must show as a
// write error, not end the process unannounced; an interruption (Ctrl-C, Ctrl-\ (a quit), a
// termination, a hang-up, a file size limit; Ctrl-C, Ctrl-Break or a closed window on Windows)
// removes the temporary output file and ends the process as a failure (on POSIX systems by the
// signal itself, on Windows with status 130).
void prepare_process();

// How the run ends: choose_end_wait for this process's console or terminal.
end_wait end_wait_of_run(bool prompted, bool unattended);

// The identity of the file standard output writes to, when it is a file (not a terminal,
// a pipe or a device on Windows; on POSIX systems a pipe or terminal has one too).
std::optional<file_identity> standard_output_identity();

// The process's standard input, as bytes.
byte_source& standard_input();

// Waits for one fresh key press on the console keyboard itself (never from standard
// input), without echo and without Enter. Keys typed before the call are discarded, and a
// modifier key pressed alone does not end the wait; Ctrl-C (or Ctrl-Break) ends the
// process as an interruption would. Returns at once when the process has no console. The
// console's settings are restored before returning.
void wait_for_key();

}  // namespace corvadel::platform
