// The files of a run on this machine: inputs opened by name, the output written beside
// its name and put in its place (app/output_file.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.hpp"
#include "core/run_files.hpp"

namespace corvadel {

class console_files final : public run_files {
  public:
    std::unique_ptr<byte_source> open_input(const std::string& name) override;
    std::unique_ptr<byte_source> open_ahead(const std::string& name) override;
    bool is_input(const std::string& name) override;
    std::unique_ptr<output_file> open_output(const std::string& name) override;
    bool is_written(const std::string& name) override;
    std::string found_beside_list(const std::string& list_name, const std::string& name) override;
    // The same name, or the same file under two names; never a device, FIFO or socket.
    bool same_file(const std::string& a, const std::string& b) override;
    std::optional<std::string> existing_start(const std::string& name, std::size_t size) override;
    std::string current_folder() override;
    void will_write(void* start, std::size_t bytes) override {
        platform::populate_memory(start, bytes);
    }

  private:
    std::vector<platform::file_identity> inputs_;   // every file opened for reading
    std::vector<platform::file_identity> written_;  // every regular file written and kept
};

}  // namespace corvadel
