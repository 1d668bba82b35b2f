// Exceptions of catalog loading and rule-module compilation. The chart engine
// never throws these; it reports by status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace morvek::ziwei {

// Bad catalog or rule-module content.
class RuleLoadError : public std::runtime_error {
public:
    explicit RuleLoadError(const std::string& message) : std::runtime_error(message) {}
};

// A TOML file of the catalog (or a directory on its path) does not exist.
class RuleFileNotFoundError : public RuleLoadError {
public:
    explicit RuleFileNotFoundError(const std::string& message) : RuleLoadError(message) {}
};

// The one shape of every catalog-side message: source + ": " + path + ": " + detail,
// each part shown by printable_text. Returns the error; the caller throws it.
RuleLoadError make_rule_load_error(std::string_view source, std::string_view path,
                                   std::string_view detail);

// The handler that a loading entry point puts around its whole work; call it
// inside `catch (...)`. Rethrows a RuleLoadError (with its dynamic type) and
// std::bad_alloc unchanged, replaces any other std::exception by a
// RuleLoadError reading `prefix` followed by its what(), and lets anything else
// pass unchanged.
[[noreturn]] void rethrow_as_rule_load_error(std::string_view prefix);

}  // namespace morvek::ziwei
