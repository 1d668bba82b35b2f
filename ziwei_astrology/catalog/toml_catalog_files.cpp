/*
 * Turns catalog files into checked TOML documents and into stars and options. parse_toml_file
 * opens a path once without blocking and refuses anything but a regular file. It then reads at
 * most one block past kMaxTomlFileBytes, runs the lexical check, and only then hands the same
 * bytes to the TOML library. The other helpers read an already parsed document and throw rule-load
 * errors. Each error names the source and the element path, such as "natal_stars[2].key".
 */
#include "ziwei_astrology/catalog/toml_catalog_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ziwei_astrology/catalog/printable_text.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/toml_lexical_check.hpp"

namespace morvek::ziwei::detail {
namespace {

// Uses the catalog-file vocabulary, so a module-only word such as "custom" fails at
// "<element_path>.category".
StarCategory category_of_word(std::string_view source, const std::string& element_path,
                              const std::string& word) {
    const std::optional<StarCategory> category =
        star_category_from_word(word, CategoryWords::catalog_file);
    if (!category) {
        throw make_rule_load_error(source, element_path + ".category",
                                   "unknown category '" + word + "'");
    }
    return *category;
}

// A NUL byte would end the name the operating system sees: shown as "\0" so
// that the message is not cut short either.
std::string printable_path(std::string_view path) {
    std::string shown;
    for (char byte : path) {
        if (byte == '\0') {
            shown.append("\\0");
        } else {
            shown.push_back(byte);
        }
    }
    return shown;
}

[[noreturn]] void refuse_to_open(const std::string& path) {
    throw std::runtime_error("failed to open TOML file " + quoted_text(path));
}

[[noreturn]] void refuse_as_too_large(const std::string& path) {
    // With a 4 << 20 limit this reads "TOML file larger than 4 MiB (4194304 bytes)".
    throw make_rule_load_error(path, "",
                               "TOML file larger than " + std::to_string(kMaxTomlFileBytes >> 20) +
                                   " MiB (" + std::to_string(kMaxTomlFileBytes) + " bytes)");
}

// An open descriptor, closed on every way out.
class FileDescriptor {
public:
    // Takes ownership of a descriptor that is already open. Copies are deleted so that only one
    // object ever closes it.
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(descriptor_); }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Opening does not block: a FIFO with no writer would hold the caller for
// ever, with the interpreter lock.
int open_without_blocking(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) return descriptor;
    // Only a missing file or directory becomes RuleFileNotFoundError; every other open failure
    // becomes a runtime_error.
    if (errno == ENOENT || errno == ENOTDIR) {
        throw RuleFileNotFoundError("TOML file not found " + quoted_text(path));
    }
    refuse_to_open(path);
}

// Reads in whole blocks (some files of /proc answer nothing else) and stops
// one block past the limit: the size a file states may be wrong, for a file
// of /proc or one still growing.
std::string read_bounded(const FileDescriptor& file, const std::string& path,
                         std::size_t stated_size) {
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    std::string bytes;
    // Reserving the stated size plus one block avoids reallocation when the stated size is right.
    bytes.reserve(stated_size + kBlock);
    // Each pass grows the buffer by one block and trims it back to what read() returned. An EINTR
    // read adds nothing and the pass is tried again. With a limit of 4194304 and 64 KiB blocks, a
    // file of exactly 4194304 bytes ends on a zero-byte read and is returned. One more byte pushes
    // the size past the limit, and the file is refused.
    while (bytes.size() <= kMaxTomlFileBytes) {
        const std::size_t start = bytes.size();
        bytes.resize(start + kBlock);
        const ssize_t count = ::read(file.get(), bytes.data() + start, kBlock);
        if (count < 0 && errno != EINTR) {
            throw std::runtime_error("failed to read TOML file " + quoted_text(path));
        }
        bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        if (count == 0) return bytes;
    }
    refuse_as_too_large(path);
}

// The path is opened once and everything after looks at what was opened, so
// a file swapped for another between a check and the open cannot slip
// through; anything but a regular file is refused before a byte is read.
std::string read_file_bytes(const std::string& path) {
    const FileDescriptor file(open_without_blocking(path));
    struct stat status {};
    // fstat looks at the open descriptor, not the path, so a directory, FIFO or device opened
    // above is refused here.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) refuse_to_open(path);
    const auto stated_size = static_cast<std::uintmax_t>(status.st_size);
    if (stated_size > kMaxTomlFileBytes) refuse_as_too_large(path);
    return read_bounded(file, path, static_cast<std::size_t>(stated_size));
}

}  // namespace

toml::value parse_toml_file(const std::string& path) {
    // c_str() would end the path at the NUL, so the system would open a shorter name. The message
    // shows the NUL as "\0".
    if (path.find('\0') != std::string::npos) {
        throw make_rule_load_error(printable_path(path), "", "path must not contain a NUL byte");
    }
    std::string bytes = read_file_bytes(path);
    // The library is handed exactly the bytes that were checked.
    check_toml_lexically(path, bytes);
    std::istringstream stream(std::move(bytes));
    // The path is given only as the file name for the library's messages; the content comes from
    // the stream.
    return toml::parse(stream, path);
}

void check_format_version(std::string_view source, const toml::value& document) {
    // A missing key or a non-integer value throws from the library's at() or as_integer(). For
    // format_version = 2, the message reads "expected format_version 1, actual 2".
    const std::int64_t version = document.at("format_version").as_integer();
    if (version != 1) {
        throw make_rule_load_error(source, "format_version",
                                   "expected format_version 1, actual " + std::to_string(version));
    }
}

std::string resolve_rule_path(std::string_view profile_path, std::string_view value) {
    // A ':' second makes a value like "C:rules" count as absolute. An empty value is relative and
    // resolves to the profile's directory followed by '/'.
    const bool absolute = !value.empty() && (value[0] == '/' || value[0] == '\\' ||
                                             (value.size() >= 2 && value[1] == ':'));
    if (absolute) return std::string(value);

    // Profile "cat/profile.toml" with value "stars.toml" gives "cat/stars.toml". With profile
    // "profile.toml", which has no separator, it gives "./stars.toml".
    const std::size_t separator = profile_path.find_last_of("/\\");
    const std::string_view directory =
        separator == std::string_view::npos ? std::string_view(".") : profile_path.substr(0, separator);
    std::string resolved;
    resolved.reserve(directory.size() + 1 + value.size());
    resolved.append(directory).append(1, '/').append(value);
    return resolved;
}

void load_star_list(std::string_view source, const toml::value& document,
                    const std::string& list_name, bool natal, StarRegistry& registry) {
    const toml::array& stars = document.at(list_name).as_array();
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const std::string element_path = list_name + "[" + std::to_string(i) + "]";
        const std::string& key = stars[i].at("key").as_string().str;
        const std::string& word = stars[i].at("category").as_string().str;
        // The category is checked before add(), so a bad word fails at ".category" and registers
        // nothing for that entry.
        const StarCategory category = category_of_word(source, element_path, word);
        try {
            registry.add(key, category, natal);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& refusal) {
            throw make_rule_load_error(source, element_path + ".key", refusal.what());
        }
    }
}

std::string read_entry_option(std::string_view source, std::string_view entry_path,
                              const toml::value& entry) {
    const toml::table& fields = entry.as_table();
    const auto option = fields.find("option");
    if (option == fields.end()) return std::string(kDefaultOption);
    const std::string& name = option->second.as_string().str;
    // Tables are keyed by star key, line feed, option, as for star keys, so a line feed in an
    // option could make two keys collide.
    if (name.find('\n') != std::string::npos) {
        throw make_rule_load_error(source, std::string(entry_path) + ".option",
                                   "option name must not contain a line feed");
    }
    return name;
}

StarId resolve_star_key(std::string_view source, std::string_view path,
                        const StarRegistry& registry, std::string_view key) {
    StarId id = kNoStar;
    if (!registry.find(key, &id)) {
        throw make_rule_load_error(source, path, "unknown star key '" + std::string(key) + "'");
    }
    return id;
}

// A missing defaults table or component gives kDefaultOption. A defaults value that is not a table
// throws from as_table().
std::string profile_default_option(const toml::value& profile, const std::string& component) {
    const toml::table& top = profile.as_table();
    const auto defaults = top.find("defaults");
    if (defaults == top.end()) return std::string(kDefaultOption);
    const toml::table& options = defaults->second.as_table();
    const auto option = options.find(component);
    if (option == options.end()) return std::string(kDefaultOption);
    return option->second.as_string().str;
}

std::string profile_selected_option(const toml::value& profile, const std::string& component,
                                    const std::string& key) {
    // The fallback comes first so that every early return can use it. A component that is not a
    // table, such as a rule array written inline, falls back without throwing. For example, take
    // defaults.sihua = "option2" and sihua = { ziwei = "option3" }: key "ziwei" gives option3 and
    // key "tianji" gives option2.
    std::string fallback = profile_default_option(profile, component);
    const toml::table& top = profile.as_table();
    const auto selections = top.find(component);
    if (selections == top.end() || !selections->second.is_table()) return fallback;
    const toml::table& options = selections->second.as_table();
    const auto option = options.find(key);
    if (option == options.end()) return fallback;
    return option->second.as_string().str;
}

bool profile_is_rules_file(std::string_view profile_path, const toml::value& profile,
                           std::string_view component, toml::value_t value_type) {
    // Only an array under the component can stand for rules written in the profile itself.
    if (value_type != toml::value_t::array) return false;
    std::string rules_key;
    if (component == "brightness") {
        rules_key = "brightness_rules";
    } else if (component == "sihua") {
        rules_key = "sihua_rules";
    } else {
        return false;
    }
    const toml::table& top = profile.as_table();
    const auto rules = top.find(rules_key);
    if (rules == top.end()) return false;
    const std::string& value = rules->second.as_string().str;
    // Both the raw value and its resolved form are compared. Profile "cat/p.toml" with sihua_rules
    // = "p.toml" resolves to "cat/p.toml", which matches.
    return value == profile_path || resolve_rule_path(profile_path, value) == profile_path;
}

}  // namespace morvek::ziwei::detail
