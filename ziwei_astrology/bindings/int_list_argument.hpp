// A list-of-ints argument, shown as List[int] and taking the sequences of
// ints that the library's std::vector<std::int32_t> conversion takes, but
// read by the items the sequence holds: the library reserves what __len__
// claims before reading an item, so a sequence that lies about its length
// costs without bound. A list or tuple of at most six plain ints, as every
// chart call passes its birth options, is read in place: the per-item
// conversion and the vector's allocation cost a chart call more than the
// options' checks.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace morvek::ziwei::bindings {

// Appends the items of a sequence other than str and bytes, each converted as
// the library converts an Item, to `items`; false, as the library's vector
// conversion, when `source` is no such sequence or an item does not convert.
// A list or tuple, subclasses included, is read by the items it holds,
// whatever its __len__ says, and any other sequence by iterating it; no
// storage is reserved by a stated length. Reading stops one item past
// kMaxSequenceItems, so that an endless sequence ends and the caller's length
// check refuses it. Defined for std::int32_t and std::uint8_t.
inline constexpr std::size_t kMaxSequenceItems = 64;  // no call takes more than 25

template <class Item>
bool read_sequence_items(pybind11::handle source, bool convert, std::vector<Item>* items);

// Appends what iterating `source` yields, each item converted as above, up to
// one item past kMaxSequenceItems; false when an item does not convert.
// Defined for std::uint8_t.
template <class Item>
bool read_iterated_items(pybind11::handle source, bool convert, std::vector<Item>* items);

struct IntListArgument {
    static constexpr std::size_t kInlineCapacity = 6;

    std::span<const std::int32_t> values() const noexcept {
        if (read_in_place) return {in_place.data(), in_place_count};
        return converted;
    }

    bool read_in_place = false;
    std::array<std::int32_t, kInlineCapacity> in_place{};
    std::size_t in_place_count = 0;
    std::vector<std::int32_t> converted;  // item by item, for any other argument
};

}  // namespace morvek::ziwei::bindings

namespace pybind11::detail {

template <>
class type_caster<morvek::ziwei::bindings::IntListArgument> {
    using Library = make_caster<std::vector<std::int32_t>>;

public:
    PYBIND11_TYPE_CASTER(morvek::ziwei::bindings::IntListArgument, Library::name);

    bool load(handle source, bool convert) {
        value.read_in_place = load_in_place(source.ptr());
        if (value.read_in_place) return true;
        value.converted.clear();
        return morvek::ziwei::bindings::read_sequence_items(source, convert, &value.converted);
    }

private:
    // False, with nothing decided, for anything but a short list or tuple of
    // exact ints within range; it is then read item by item.
    bool load_in_place(PyObject* source) {
        if (!PyList_CheckExact(source) && !PyTuple_CheckExact(source)) return false;
        const auto count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(source));
        if (count > value.kInlineCapacity) return false;
        PyObject** items = PySequence_Fast_ITEMS(source);
        for (std::size_t k = 0; k < count; ++k) {
            if (!PyLong_CheckExact(items[k])) return false;
            int overflow = 0;
            const long item = PyLong_AsLongAndOverflow(items[k], &overflow);
            if (overflow != 0 || item < std::numeric_limits<std::int32_t>::min() ||
                item > std::numeric_limits<std::int32_t>::max()) {
                return false;
            }
            value.in_place[k] = static_cast<std::int32_t>(item);
        }
        value.in_place_count = count;
        return true;
    }
};

}  // namespace pybind11::detail
