// The least any corvadel run over the same inputs has to do: read the batch list name
// from standard input, read each listed file whole and turn every number in it into a
// double. Nothing is resampled, combined or written. The benchmark times corvadel
// against this floor to show how much of a run is spent beyond reading the input.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The C locale's white space, without a locale look-up per byte.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whole file into buf with one fread; false when it cannot be opened or read.
bool read_whole(const std::string& name, std::vector<char>& buf) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        buf.resize(static_cast<std::size_t>(size));
        ok = std::fread(buf.data(), 1, buf.size(), f) == buf.size();
    }
    std::fclose(f);
    return ok;
}

// Names of a batch list: every other token, starting with the first.
std::vector<std::string> list_names(const std::vector<char>& buf) {
    std::vector<std::string> names;
    const char* p = buf.data();
    const char* const end = p + buf.size();
    bool want_name = true;
    while (p < end) {
        while (p < end && is_space(*p)) {
            ++p;
        }
        const char* const start = p;
        while (p < end && !is_space(*p)) {
            ++p;
        }
        if (p > start) {
            if (want_name) {
                names.emplace_back(start, p);
            }
            want_name = !want_name;
        }
    }
    return names;
}

}  // namespace

int main() {
    char list_name[4096];
    if (std::scanf("%4095s", list_name) != 1) {
        return 1;
    }
    std::vector<char> buf;
    if (!read_whole(list_name, buf)) {
        std::fprintf(stderr, "cannot read %s\n", list_name);
        return 1;
    }
    const std::vector<std::string> names = list_names(buf);

    // The sum is printed so that no conversion can be dropped as unused.
    double sum = 0.0;
    long count = 0;
    for (const std::string& name : names) {
        if (!read_whole(name, buf)) {
            std::fprintf(stderr, "cannot read %s\n", name.c_str());
            return 1;
        }
        const char* p = buf.data();
        const char* const end = p + buf.size();
        while (p < end) {
            if (is_space(*p)) {
                ++p;
                continue;
            }
            // from_chars takes no '+': skip it, so that glued numbers ("1+1+...") count.
            if (*p == '+' && p + 1 < end) {
                ++p;
            }
            double v = 0.0;
            const std::from_chars_result r = std::from_chars(p, end, v);
            if (r.ec == std::errc{}) {
                sum += v;
                ++count;
                p = r.ptr;
            } else {
                while (p < end && !is_space(*p)) {
                    ++p;
                }
            }
        }
    }
    std::printf("%ld numbers, sum %.17g\n", count, sum);
    return 0;
}
