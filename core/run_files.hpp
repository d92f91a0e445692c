// Where a run's files come from and go to: the console program opens real files, the
// tests and tools hold them in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_source.hpp"

namespace corvadel {

// A file the run writes: nothing replaces an existing file until finish(true).
class output_file {
  public:
    virtual ~output_file() = default;
    // Adds text; a write error shows at finish.
    virtual void write(std::string_view text) = 0;
    // Ends the file: kept (complete, in its place) when keep, else dropped (an existing
    // file keeps its old content). Returns false when it was not kept completely.
    virtual bool finish(bool keep) = 0;
};

// Where a run's files come from and go to.
class run_files {
  public:
    virtual ~run_files() = default;
    // Opens name for reading (a list or a table); null when it cannot be opened.
    virtual std::unique_ptr<byte_source> open_input(const std::string& name) = 0;
    // Whether name leads to a file this object has opened for reading.
    virtual bool is_input(const std::string& name) = 0;
    // Opens name for writing; null when it cannot be opened.
    virtual std::unique_ptr<output_file> open_output(const std::string& name) = 0;
    // Whether name leads to a file this object has written and kept (a regular file: a
    // device such as a null device may take any number of outputs).
    virtual bool is_written(const std::string& name) = 0;
    // Where name, from the list list_name, would be found beside the list: the list's
    // folder joined with name, when that opens for reading; empty when not, or when name
    // is not relative or the list has no folder part.
    virtual std::string found_beside_list(const std::string& list_name,
                                          const std::string& name) = 0;
    // Whether names a and b lead to one file that writing under one of them would lose
    // (devices, which take any number of outputs, never do). By the names alone here.
    virtual bool same_file(const std::string& a, const std::string& b) { return a == b; }
    // The first size bytes (fewer when it is shorter) of the regular file name leads to;
    // none when there is no such file. Not counted as an input.
    virtual std::optional<std::string> existing_start(const std::string& name,
                                                      std::size_t size) = 0;
    // Opens name for reading before the dialogue reaches it, where that shows nowhere: a
    // regular file, found so before it is opened; null for anything else (a FIFO, whose
    // writer would see the open, a device, a terminal, standard input) and for a name that
    // does not open. Not counted by is_input: open_input counts the file when the dialogue
    // reaches it.
    virtual std::unique_ptr<byte_source> open_ahead(const std::string& /*name*/) { return nullptr; }
    // The folder relative names are opened from (the current folder), as the file system
    // names it; empty where it cannot be told.
    virtual std::string current_folder() { return {}; }
    // Told of bytes of the run's state that are about to be written for the first time,
    // which the console maps in one step (platform::populate_memory). Called from either
    // thread of a run; changes no byte.
    virtual void will_write(void* /*start*/, std::size_t /*bytes*/) {}
};

}  // namespace corvadel
