#include "ziwei_astrology/catalog/rule_load_error.hpp"

#include <exception>
#include <new>

namespace morvek::ziwei {

RuleLoadError make_rule_load_error(std::string_view source, std::string_view path,
                                   std::string_view detail) {
    std::string message;
    message.reserve(source.size() + path.size() + detail.size() + 4);
    message.append(source).append(": ").append(path).append(": ").append(detail);
    return RuleLoadError(message);
}

void rethrow_as_rule_load_error(std::string_view prefix) {
    try {
        throw;
    } catch (const RuleLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        std::string message(prefix);
        message.append(error.what());
        throw RuleLoadError(message);
    }
}

}  // namespace morvek::ziwei
