// Handles of compiled rule modules and the ordered, label-unique sets of them
// that a context is built from. Both are values: changing a set yields a new
// one, and copies of a handle share one immutable module.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace morvek::ziwei {

struct JsonRuleModuleSource;  // ziwei_astrology/catalog/json_rule_module.hpp

namespace detail {
struct ZiweiRuleModuleData;  // ziwei_astrology/catalog/json_rule_module.hpp
}  // namespace detail

class ZiweiRuleModule {
public:
    // An empty handle; a filled one comes only from compile_json_rule_module.
    ZiweiRuleModule() = default;

    // Throws std::logic_error "ZiweiRuleModule is not initialized" when empty.
    const detail::ZiweiRuleModuleData& data() const;

    explicit operator bool() const noexcept { return data_ != nullptr; }

private:
    explicit ZiweiRuleModule(std::shared_ptr<const detail::ZiweiRuleModuleData> data) noexcept
        : data_(std::move(data)) {}

    friend ZiweiRuleModule compile_json_rule_module(const JsonRuleModuleSource& source);

    std::shared_ptr<const detail::ZiweiRuleModuleData> data_;
};

// Invariant: no empty handle, no two modules with the same (trimmed) label.
// A failing operation leaves the set it was called on unchanged.
class ZiweiRuleSet {
public:
    ZiweiRuleSet() = default;

    // Throws std::invalid_argument for an empty handle or a repeated label,
    // whichever comes first in list order.
    explicit ZiweiRuleSet(std::vector<ZiweiRuleModule> modules);

    static ZiweiRuleSet empty() { return ZiweiRuleSet(); }

    // In the order given; the module merge applies them in this order.
    const std::vector<ZiweiRuleModule>& modules() const noexcept { return modules_; }

    ZiweiRuleSet with_module(const ZiweiRuleModule& module) const;
    // Drops the module of that label, trimmed like a module label.
    ZiweiRuleSet without_module(std::string_view label) const;
    // compile_json_rule_module, then with_module.
    ZiweiRuleSet with_json_module(const JsonRuleModuleSource& source) const;

private:
    std::vector<ZiweiRuleModule> modules_;
};

}  // namespace morvek::ziwei
