/*
 * Builds the catalog's error messages in one shape and converts other standard exceptions into
 * RuleLoadError.
 */
#include "ziwei_astrology/catalog/rule_load_error.hpp"

#include <exception>
#include <new>

#include "ziwei_astrology/catalog/printable_text.hpp"

namespace morvek::ziwei {

RuleLoadError make_rule_load_error(std::string_view source, std::string_view path,
                                   std::string_view detail) {
    // Each of the three may carry caller text: a file path, a key, a label.
    std::string message = printable_text(source);
    message.append(": ").append(printable_text(path)).append(": ").append(printable_text(detail));
    return RuleLoadError(message);
}

void rethrow_as_rule_load_error(std::string_view prefix) {
    try {
        // The bare throw rethrows the exception being handled, so this must run inside a catch
        // block; with no active exception it calls std::terminate.
        throw;
    } catch (const RuleLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The foreign what() text is appended after prefix without escaping.
        std::string message(prefix);
        message.append(error.what());
        throw RuleLoadError(message);
    }
}

}  // namespace morvek::ziwei
