// Reading the TOML files of a catalog: opening and parsing one file, its
// version key, the rule-file paths a profile names, the star file, and the
// profile's default and selected options. Every failure throws; the catalog
// loader turns what is not already a RuleLoadError into one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <toml.hpp>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei::detail {

// The largest catalog file read: the standard catalog's largest is 37 KB, and
// every byte is held and parsed with the caller's interpreter lock held.
inline constexpr std::size_t kMaxTomlFileBytes = std::size_t{4} << 20;

// Parses the regular file at `path` as TOML 1.0.0. Throws
// RuleFileNotFoundError "TOML file not found '<path>'" when the file or a
// directory on its path does not exist, std::runtime_error
// "failed to open TOML file '<path>'" when it cannot be opened or what was
// opened is not a regular file, and "failed to read TOML file '<path>'" when
// reading fails; RuleLoadError "<path>: : TOML file larger than 4 MiB (4194304
// bytes)" for a file beyond kMaxTomlFileBytes, for a path holding a NUL byte
// and for bytes that the lexical check refuses (toml_lexical_check.hpp); and
// the library's toml::syntax_error for other malformed content.
toml::value parse_toml_file(const std::string& path);

// Requires the integer format_version 1 at the top level of `document`.
void check_format_version(std::string_view source, const toml::value& document);

// The path under which a rule file named by the profile is opened: an absolute
// value ('/' or '\\' first, or ':' second) as it is, anything else under the
// profile's directory. Nothing is normalised or tested on disk.
std::string resolve_rule_path(std::string_view profile_path, std::string_view value);

// Registers the stars of the array `list_name` ("natal_stars" or "flow_stars")
// in array order; stops at the first bad entry, keeping the stars before it.
void load_star_list(std::string_view source, const toml::value& document,
                    const std::string& list_name, bool natal, StarRegistry& registry);

// The `option` of one rule-file entry, "option1" when it has none. An option
// holding a line feed fails at entry_path + ".option".
std::string read_entry_option(std::string_view source, std::string_view entry_path,
                              const toml::value& entry);

// The key's id; an unregistered key fails at `path` with "unknown star key '<key>'".
StarId resolve_star_key(std::string_view source, std::string_view path,
                        const StarRegistry& registry, std::string_view key);

// defaults.<component> of the profile, else "option1".
std::string profile_default_option(const toml::value& profile, const std::string& component);

// <component>.<key> of the profile when that component is a table holding the
// key, else the component's default option.
std::string profile_selected_option(const toml::value& profile, const std::string& component,
                                    const std::string& key);

// True when the profile's array under `component` ("brightness" or "sihua")
// is that component's rule array, because the profile names itself as that
// rule file. Compares paths as plain text.
bool profile_is_rules_file(std::string_view profile_path, const toml::value& profile,
                           std::string_view component, toml::value_t value_type);

}  // namespace morvek::ziwei::detail
