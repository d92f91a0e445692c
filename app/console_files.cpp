/*
 * Provides the run's file access on this machine: inputs are opened through the platform calls and
 * their identities are recorded, and outputs are opened with open_output and wrapped in
 * target_file, which records the identity of a kept regular file when it finishes. is_input and
 * is_written compare a name's current identity with those two lists, so the same file is
 * recognised under another name. same_file, existing_start and found_beside_list only query the
 * file system and record nothing.
 */
#include "app/console_files.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/output_file.hpp"
#include "io/list_folder.hpp"

namespace corvadel {

namespace {

// An output_file over one output_target; finishing hands the target to finish_output, and a
// target_file destroyed before finish is finished with keep false.
class target_file final : public output_file {
  public:
    // written: where the identity of a regular file goes once it is kept.
    target_file(output_target target, std::vector<platform::file_identity>& written)
        : target_(std::move(target)), written_(written) {}
    // Copies are forbidden: each copy would finish the same target and append to the same list
    // from its destructor.
    target_file(const target_file&) = delete;
    target_file& operator=(const target_file&) = delete;
    ~target_file() override {
        if (!finished_) {
            finish(false);
        }
    }

    void write(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), target_.file);
    }

    bool finish(bool keep) override {
        finished_ = true;
        const bool kept = finish_output(target_, keep);
        // Only a target with a temporary path is recorded, which is the regular-file case written_
        // holds; the identity is read from the final path, after finish_output has put the file
        // there.
        if (kept && !target_.temp_path.empty()) {
            // When the identity cannot be read, nothing is recorded, but the file still counts as
            // kept.
            if (const std::optional<platform::file_identity> id =
                    platform::identity_of(target_.path)) {
                written_.push_back(*id);
            }
        }
        return kept;
    }

  private:
    output_target target_;
    std::vector<platform::file_identity>& written_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<byte_source> console_files::open_input(const std::string& name) {
    std::unique_ptr<platform::input_file> f = platform::open_input_file(name);
    // A failed open records nothing and returns null to the caller.
    if (f != nullptr) {
        inputs_.push_back(f->identity());
    }
    return f;
}

std::unique_ptr<byte_source> console_files::open_ahead(const std::string& name) {
    // Unlike open_input, nothing is recorded here, so is_input does not see files opened this way.
    return platform::open_regular_input_file(name);
}

bool console_files::is_input(const std::string& name) {
    const std::optional<platform::file_identity> id = platform::identity_of(name);
    // A name whose identity cannot be read never counts as an input.
    return id.has_value() && std::find(inputs_.begin(), inputs_.end(), *id) != inputs_.end();
}

std::unique_ptr<output_file> console_files::open_output(const std::string& name) {
    output_target target;
    if (!corvadel::open_output(name, target)) {
        return nullptr;
    }
    return std::make_unique<target_file>(std::move(target), written_);
}

bool console_files::is_written(const std::string& name) {
    const std::optional<platform::file_identity> id = platform::identity_of(name);
    return id.has_value() && std::find(written_.begin(), written_.end(), *id) != written_.end();
}

std::string console_files::found_beside_list(const std::string& list_name,
                                             const std::string& name) {
    // The joined file is opened only as a check: the temporary handle is closed at the end of the
    // condition, and a name that cannot be opened yields an empty string.
    std::string joined = join_list_folder(list_name, name, platform::windows_names);
    if (joined.empty() || platform::open_input_file(joined) == nullptr) {
        return {};
    }
    return joined;
}

bool console_files::same_file(const std::string& a, const std::string& b) {
    const auto written_in_place = [](const std::string& name) {
        return platform::resolve_output(name).kind == platform::output_kind::in_place;
    };
    // This test comes before the name comparison, so a device name given twice is still not the
    // same file.
    if (written_in_place(a) || written_in_place(b)) {
        return false;
    }
    if (a == b) {
        return true;
    }
    const std::optional<platform::file_identity> id_a = platform::identity_of(a);
    // Both identities must be readable; when a's cannot be read the answer is false even if b's
    // cannot either.
    return id_a.has_value() && id_a == platform::identity_of(b);
}

std::string console_files::current_folder() {
    // The narrow name may not exist (a Windows folder name outside the code page): none then.
    try {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        return error ? std::string() : folder.string();
    } catch (const std::exception&) {
        return {};
    }
}

// nullopt means no file to keep, either because the name has no identity or because it is written
// in place; an empty string means a file whose bytes cannot be read.
std::optional<std::string> console_files::existing_start(const std::string& name,
                                                         std::size_t size) {
    if (!platform::identity_of(name) ||
        platform::resolve_output(name).kind == platform::output_kind::in_place) {
        return std::nullopt;
    }
    const std::unique_ptr<platform::input_file> f = platform::open_input_file(name);
    if (f == nullptr) {
        return std::string();  // there, but its bytes cannot be read
    }
    std::string start(size, '\0');
    std::size_t got = 0;
    // Reads until size bytes are in or a read gives 0 or an error; for size 4 on a 2-byte file the
    // reads return 2 then 0, and start is cut to 2 bytes.
    while (got < size) {
        const std::int64_t n = f->read_some(start.data() + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    start.resize(got);
    return start;
}

}  // namespace corvadel
