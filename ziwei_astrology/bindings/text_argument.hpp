// A str argument, as its UTF-8 bytes. The library's std::string conversion
// also takes bytes and bytearray; a TextArgument takes str (or a str
// subclass) only, so anything else fails the overload check with TypeError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace morvek::ziwei::bindings {

struct TextArgument {
    std::string utf8;
};

}  // namespace morvek::ziwei::bindings

namespace pybind11::detail {

template <>
class type_caster<morvek::ziwei::bindings::TextArgument> {
public:
    PYBIND11_TYPE_CASTER(morvek::ziwei::bindings::TextArgument, const_name("str"));

    bool load(handle source, bool convert) {
        if (!PyUnicode_Check(source.ptr())) return false;
        make_caster<std::string> text;
        if (!text.load(source, convert)) return false;
        value.utf8 = cast_op<std::string&&>(std::move(text));
        return true;
    }
};

}  // namespace pybind11::detail
