/*
 * Reads the items of a Python sequence or iterable into a std::vector one converted item at a
 * time, so nothing is sized from a length the object states. read_sequence_items refuses anything
 * that is not a sequence, and also str and bytes. It reads lists and tuples by index and passes
 * any other sequence to read_iterated_items. Both stop once the vector passes kMaxSequenceItems.
 * The explicit instantiations at the end are the only element types defined.
 */
#include "ziwei_astrology/bindings/int_list_argument.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace morvek::ziwei::bindings {

namespace {

// True from kMaxSequenceItems + 1 items on: with the cap of 64, reading stops at 65 items, a count
// the caller's length check refuses.
bool full(std::size_t count) noexcept { return count > kMaxSequenceItems; }

template <class Item>
bool append_converted(py::handle item, bool convert, std::vector<Item>* items) {
    py::detail::make_caster<Item> caster;
    // A failed conversion ends the read with false, and the items already appended stay in the
    // vector.
    if (!caster.load(item, convert)) return false;
    items->push_back(py::detail::cast_op<Item&&>(std::move(caster)));
    return true;
}

}  // namespace

template <class Item>
bool read_iterated_items(py::handle source, bool convert, std::vector<Item>* items) {
    for (const py::handle item : py::iter(source)) {
        if (!append_converted(item, convert, items)) return false;
        if (full(items->size())) break;
    }
    return true;
}

template <class Item>
bool read_sequence_items(py::handle source, bool convert, std::vector<Item>* items) {
    if (!py::isinstance<py::sequence>(source) || py::isinstance<py::bytes>(source) ||
        py::isinstance<py::str>(source)) {
        return false;
    }
    PyObject* const sequence = source.ptr();
    if (!PyList_Check(sequence) && !PyTuple_Check(sequence)) {
        return read_iterated_items(source, convert, items);
    }
    // The size is read anew for each item: converting one may run Python
    // code that shortens a list.
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(sequence) && !full(items->size()); ++k) {
        const auto item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(sequence, k));
        if (!append_converted(item, convert, items)) return false;
    }
    return true;
}

template bool read_sequence_items(py::handle, bool, std::vector<std::int32_t>*);
template bool read_sequence_items(py::handle, bool, std::vector<std::uint8_t>*);
template bool read_iterated_items(py::handle, bool, std::vector<std::uint8_t>*);

}  // namespace morvek::ziwei::bindings
