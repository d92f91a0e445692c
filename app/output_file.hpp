// The output file: written beside its name and put in its place only once complete, or
// written in place where the name is a device.
#pragma once

#include <cstdio>
#include <string>

namespace corvadel {

// Where the result goes. A regular file (or a name that does not exist yet), reached
// through any symbolic links, is written beside it under a temporary name and put in its
// place only once complete and sound, so that a failed or interrupted run never leaves a
// partial or wrong file, nor spoils an existing one. A device, a FIFO or a socket is
// written directly.
struct output_target {
    std::FILE* file = nullptr;  // standard output itself when the name leads there
    bool is_transcript = false;
    std::string path;       // the file to replace
    std::string temp_path;  // empty when written directly
};

// Opens the output named name into target. Returns false wherever fopen(name, "w") would
// fail (an empty name, a folder, a file the user may not write, a name that cannot be
// created), and nothing is left behind; target.file is then null.
bool open_output(const std::string& name, output_target& target);

// Closes the output; when keep, a sound result takes the place of the file. Returns false
// when the file could not be written completely, or keep is false (nothing has then
// replaced an existing file, and no temporary file is left).
bool finish_output(output_target& target, bool keep);

}  // namespace corvadel
