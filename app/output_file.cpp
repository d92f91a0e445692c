#include "app/output_file.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/platform.hpp"
#include "io/psd_writer.hpp"

namespace corvadel {

bool open_output(const std::string& name, output_target& target) {
    namespace fs = std::filesystem;
    if (name.empty()) {
        return false;
    }
    // The transcript's own file (/dev/stdout, or the file it is redirected to): the rows
    // go through the same stream, in order, instead of cutting or replacing it.
    const std::optional<platform::file_identity> id = platform::identity_of(name);
    if (id && id == platform::standard_output_identity()) {
        target.file = stdout;
        target.is_transcript = true;
        return true;
    }
    if (platform::write_in_place(name)) {
        // Appending: a name such as /dev/stderr may lead to a file that others write too.
        target.file = std::fopen(name.c_str(), "a");
        return target.file != nullptr;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(name, ec);
    if (fs::is_directory(st)) {
        return false;
    }
    target.path = name;
    if (fs::exists(st) && fs::is_symlink(fs::symlink_status(name, ec))) {
        target.path = fs::canonical(name, ec).string();  // replace the file, keep the link
        if (ec) {
            return false;
        }
    }
    target.file = platform::create_file_beside(target.path, target.temp_path);
    return target.file != nullptr;
}

// Closes the output; a sound result takes the place of the file. Returns false when the
// file could not be written completely (nothing has then replaced an existing file).
bool finish_output(output_target& target, bool keep) {
    if (target.is_transcript) {
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && keep;
    }
    const bool written = finish_output_stream(target.file) && keep;
    if (target.temp_path.empty()) {
        return written;
    }
    if (written && platform::replace_file(target.temp_path, target.path)) {
        return true;
    }
    std::remove(target.temp_path.c_str());
    return false;
}

}  // namespace corvadel
