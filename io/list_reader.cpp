#include "io/list_reader.hpp"

#include "io/console.hpp"

namespace corvadel {

int read_list_entry(std::FILE* list, std::string& psd_filename, double& time_ratio) {
    if (!read_token(list, psd_filename)) {
        return EOF;
    }
    double ratio = 0.0;
    if (std::fscanf(list, "%lf", &ratio) != 1) {
        return 1;
    }
    time_ratio = ratio;
    return 2;
}

}  // namespace corvadel
