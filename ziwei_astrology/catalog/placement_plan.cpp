/*
 * Builds a PlacementPlan by grouping tables whose input lists are equal, in first-seen order, and
 * collecting the union of their inputs into inputs_. Each group takes its strides and entry count
 * from its first table. Its members' positions are appended back to back to entries_, so place_all
 * computes one index per group. For example, tables A(x), B(y), C(x) give groups [A, C] and [B],
 * and entries_ holds A's positions, then C's, then B's.
 */
#include "ziwei_astrology/catalog/placement_plan.hpp"

#include <algorithm>

namespace morvek::ziwei {

PlacementPlan::PlacementPlan(const std::vector<PlacementTable>& tables) {
    // Groups in the order their inputs first occur; members in table order.
    std::vector<const PlacementTable*> shapes;
    std::vector<std::vector<const PlacementTable*>> grouped;
    for (const PlacementTable& table : tables) {
        const auto same_inputs = [&table](const PlacementTable* shape) {
            return shape->inputs == table.inputs;
        };
        const auto found = std::find_if(shapes.begin(), shapes.end(), same_inputs);
        if (found == shapes.end()) {
            for (RuleInputSource input : table.inputs) {
                if (std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end()) {
                    inputs_.push_back(input);
                }
            }
            shapes.push_back(&table);
            grouped.push_back({&table});
        } else {
            // shapes and grouped grow together, so the offset into shapes is the group's index.
            grouped[static_cast<std::size_t>(found - shapes.begin())].push_back(&table);
        }
    }
    for (std::size_t g = 0; g < shapes.size(); ++g) {
        // Other members are taken to share the first table's strides and entry count.
        Group group{shapes[g]->inputs, shapes[g]->strides, shapes[g]->positions.size(),
                    static_cast<std::uint32_t>(members_.size()), 0};
        for (const PlacementTable* table : grouped[g]) {
            members_.push_back({table->star, entries_.size()});
            entries_.insert(entries_.end(), table->positions.begin(), table->positions.end());
        }
        group.member_end = static_cast<std::uint32_t>(members_.size());
        groups_.push_back(std::move(group));
    }
}

}  // namespace morvek::ziwei
