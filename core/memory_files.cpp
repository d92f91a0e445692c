/*
 * Implements the in-memory run_files: inputs are served as memory_source readers over the text in
 * the inputs map, and outputs are buffered by memory_output and copied into the outputs map only
 * when finished with keep set. open_input records each name it opens, so is_input can later tell
 * which names a run read. open_ahead serves the same text but records nothing, and it refuses
 * names listed in read_when_reached.
 */
#include "core/memory_files.hpp"

#include "io/list_folder.hpp"

namespace corvadel {

namespace {

// Collects written text in its own buffer and touches the shared outputs map only in finish, so a
// discarded output leaves any earlier entry under that name as it was.
class memory_output final : public output_file {
  public:
    memory_output(std::map<std::string, std::string>& outputs, std::string name)
        : outputs_(outputs), name_(std::move(name)) {}

    void write(std::string_view text) override { text_.append(text); }

    bool finish(bool keep) override {
        if (keep) {
            // Replaces any earlier output of the same name with the whole buffer.
            outputs_[name_] = std::move(text_);
        }
        return keep;
    }

  private:
    std::map<std::string, std::string>& outputs_;
    std::string name_;
    std::string text_;
};

}  // namespace

std::unique_ptr<byte_source> memory_files::open_input(const std::string& name) {
    const auto found = inputs.find(name);
    if (found == inputs.end()) {
        return nullptr;
    }
    // Recorded as soon as a source is handed out, whether or not it is read, so is_input answers
    // true for it from then on.
    opened_.insert(name);
    return std::make_unique<memory_source>(found->second);
}

std::unique_ptr<byte_source> memory_files::open_ahead(const std::string& name) {
    const auto found = inputs.find(name);
    if (found == inputs.end() || read_when_reached.count(name) != 0) {
        return nullptr;
    }
    return std::make_unique<memory_source>(found->second);
}

bool memory_files::is_input(const std::string& name) {
    return opened_.count(name) != 0;
}

std::unique_ptr<output_file> memory_files::open_output(const std::string& name) {
    if (unwritable.count(name) != 0) {
        return nullptr;
    }
    return std::make_unique<memory_output>(outputs, name);
}

bool memory_files::is_written(const std::string& name) {
    return outputs.count(name) != 0;
}

std::string memory_files::found_beside_list(const std::string& list_name, const std::string& name) {
    std::string joined = join_list_folder(list_name, name, false);
    return inputs.count(joined) != 0 ? joined : std::string();
}

std::optional<std::string> memory_files::existing_start(const std::string& name, std::size_t size) {
    // Outputs are searched before inputs, so a name that is both written and given as input yields
    // the written text. substr clamps to the text's length, so a file shorter than size comes back
    // whole.
    for (const std::map<std::string, std::string>* files : {&outputs, &inputs}) {
        const auto found = files->find(name);
        if (found != files->end()) {
            return found->second.substr(0, size);
        }
    }
    return std::nullopt;
}

}  // namespace corvadel
