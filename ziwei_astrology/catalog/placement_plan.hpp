// The natal tables of sealed compiled tables regrouped for charts: tables over
// the same inputs form one group and share one index computation, and all
// their entries lie in one array.
#pragma once

#include <cstdint>
#include <vector>

#include "ziwei_astrology/catalog/placement_table.hpp"

namespace morvek::ziwei {

class PlacementPlan {
public:
    PlacementPlan() = default;

    // A plan over `tables`, which hold consistent shapes. Throws std::bad_alloc.
    explicit PlacementPlan(const std::vector<PlacementTable>& tables);

    // Every input some table reads, each once.
    const std::vector<RuleInputSource>& inputs() const noexcept { return inputs_; }

    // Calls place(star, branch) for the star of every table, group by group.
    // TableLookup::failed at the first table that cannot be looked up (an
    // unknown input included), placed otherwise.
    template <class Place>
    TableLookup place_all(const RuleInputValues& values, Place place) const {
        for (const Group& group : groups_) {
            std::uint64_t index = 0;
            if (placement_index(group.inputs, group.strides, values, &index, nullptr) !=
                TableLookup::placed) {
                return TableLookup::failed;
            }
            for (std::uint32_t m = group.first_member; m < group.member_end; ++m) {
                const Member& member = members_[m];
                std::uint8_t branch = 0;
                if (placement_entry({entries_.data() + member.first_entry, group.combinations},
                                    index, &branch) != TableLookup::placed) {
                    return TableLookup::failed;
                }
                place(member.star, branch);
            }
        }
        return TableLookup::placed;
    }

private:
    struct Group {
        std::vector<RuleInputSource> inputs;
        std::vector<std::uint64_t> strides;
        std::uint64_t combinations = 0;  // entries per member
        std::uint32_t first_member = 0;
        std::uint32_t member_end = 0;
    };
    struct Member {
        StarId star = kNoStar;
        std::uint64_t first_entry = 0;  // in entries_
    };

    std::vector<RuleInputSource> inputs_;
    std::vector<Group> groups_;
    std::vector<Member> members_;  // by group
    std::vector<std::uint8_t> entries_;
};

}  // namespace morvek::ziwei
