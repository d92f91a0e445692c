#include "app/output_file.hpp"

#include <optional>

#include "app/platform.hpp"
#include "io/psd_writer.hpp"

namespace corvadel {

bool open_output(const std::string& name, output_target& target) {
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
    const platform::output_place place = platform::resolve_output(name);
    switch (place.kind) {
        case platform::output_kind::cannot_open:
            return false;
        case platform::output_kind::in_place:
            target.file = std::fopen(name.c_str(), "w");
            return target.file != nullptr;
        case platform::output_kind::replace:
            break;
    }
    target.path = place.path;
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
    platform::discard_file(target.temp_path);
    return false;
}

}  // namespace corvadel
