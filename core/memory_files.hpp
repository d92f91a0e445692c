// Files held in memory, for running the core without a file system: tests, tools and
// callers that have their tables as text already.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/run_files.hpp"

namespace corvadel {

class memory_files final : public run_files {
  public:
    // The files a run may read, by name.
    std::map<std::string, std::string> inputs;
    // The files runs have written, by name: what a kept output held when finished.
    std::map<std::string, std::string> outputs;
    // Names that cannot be opened for writing.
    std::set<std::string> unwritable;
    // Inputs that stand for what is read only when the dialogue reaches it (a FIFO, a
    // device): open_ahead refuses them.
    std::set<std::string> read_when_reached;

    std::unique_ptr<byte_source> open_input(const std::string& name) override;
    std::unique_ptr<byte_source> open_ahead(const std::string& name) override;
    bool is_input(const std::string& name) override;
    std::unique_ptr<output_file> open_output(const std::string& name) override;
    bool is_written(const std::string& name) override;
    // By POSIX rules.
    std::string found_beside_list(const std::string& list_name, const std::string& name) override;
    // An output kept by a run, else an input, by that name.
    std::optional<std::string> existing_start(const std::string& name, std::size_t size) override;

  private:
    std::set<std::string> opened_;
};

}  // namespace corvadel
