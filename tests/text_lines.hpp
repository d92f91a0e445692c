// Reading back what the program wrote, on either platform.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace corvadel {

// The lines of text, each without its line end and without the carriage return a Windows
// program writes before it; a last line without a line end counts too.
inline std::vector<std::string> lines_of_text(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace corvadel
