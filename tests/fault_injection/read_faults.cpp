// Preloaded into a test's child process, this library makes the reads of one
// chosen file fail or come short, so that a test reaches the failure paths of
// the catalog-file reader through the product's one read call.
//
//   ZIWEI_FAULT_FILE   the end of the file's path, such as "/stars.toml"
//   ZIWEI_FAULT_READS  one step per read of that file, comma-separated:
//                      "pass", "short" (at most 7 bytes), or an errno name,
//                      "EINTR", "EAGAIN" or "EIO", for a read that fails
//                      with it; a step ending in "*" serves every read from
//                      there on, and reads past the plan pass.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

constexpr std::size_t kShortRead = 7;

bool reads_the_chosen_file(int descriptor) {
    const char* const chosen = std::getenv("ZIWEI_FAULT_FILE");
    if (chosen == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path);
    if (length < 0) return false;
    return std::string_view(path, static_cast<std::size_t>(length)).ends_with(chosen);
}

// The step of the plan for the read numbered `read_number` (0 first).
std::string_view step_for(std::size_t read_number) {
    const char* const plan = std::getenv("ZIWEI_FAULT_READS");
    std::string_view rest = plan == nullptr ? "" : plan;
    for (std::size_t step = 0; !rest.empty(); ++step) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view current = rest.substr(0, comma);
        if (current.ends_with('*')) return current.substr(0, current.size() - 1);
        if (step == read_number) return current;
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return "pass";
}

int error_named(std::string_view name) {
    if (name == "EINTR") return EINTR;
    if (name == "EAGAIN") return EAGAIN;
    if (name == "EIO") return EIO;
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t read(int descriptor, void* buffer,
                                                             size_t count) {
    static const auto real_read = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    static std::size_t reads_of_the_file = 0;
    if (!reads_the_chosen_file(descriptor)) return real_read(descriptor, buffer, count);
    const std::string_view step = step_for(reads_of_the_file++);
    if (const int error = error_named(step); error != 0) {
        errno = error;
        return -1;
    }
    if (step == "short") count = std::min(count, kShortRead);
    return real_read(descriptor, buffer, count);
}
