// NativeZiweiDataCatalog: a reloadable catalog for Python, and the capsule by
// which NativeZiweiContext borrows it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ziwei_astrology/bindings/registered_type_caster.hpp"
#include "ziwei_astrology/bindings/text_argument.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"

namespace morvek::ziwei::bindings {

inline constexpr char kCatalogCapsuleName[] = "morvek_ziwei._native.NativeZiweiDataCatalog.v1";

// The C++ side of one NativeZiweiDataCatalog object. Its catalog's address is
// listed as live from construction to destruction, under a serial number of
// its own, so that a capsule which outlived its catalog object can be refused
// instead of read.
class CatalogObject {
public:
    explicit CatalogObject(std::string profile_path);
    ~CatalogObject();
    CatalogObject(const CatalogObject&) = delete;
    CatalogObject& operator=(const CatalogObject&) = delete;

    ZiweiDataCatalog& catalog() noexcept { return catalog_; }

private:
    ZiweiDataCatalog catalog_;
};

}  // namespace morvek::ziwei::bindings

// Every member refuses a NativeZiweiDataCatalog whose __init__ never ran.
template <>
class pybind11::detail::type_caster<morvek::ziwei::bindings::CatalogObject>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<
          morvek::ziwei::bindings::CatalogObject> {};

namespace morvek::ziwei::bindings {

// The members of NativeZiweiDataCatalog.
std::unique_ptr<CatalogObject> make_catalog_object(TextArgument profile_path);
pybind11::capsule catalog_context_capsule(CatalogObject& object);
void catalog_reload(CatalogObject& object);
std::uint64_t catalog_generation(CatalogObject& object);

// A catalog capsule as it was opened: its pointer, and the serial number of
// the catalog object it was made for (0 for none).
struct OpenedCatalog {
    const void* pointer;
    std::uint64_t serial;
};

// Opens a catalog capsule; a capsule of another name raises the interpreter's
// ValueError.
OpenedCatalog open_catalog_capsule(const pybind11::capsule& capsule);

// The catalog of an opened capsule, checked against the live catalog objects
// right before use: Python code run since the capsule was opened may have
// released its object, and another may have been made at its address. Raises
// ValueError "catalog capsule does not refer to a live catalog" unless the
// catalog object that the capsule was made for still lives.
const ZiweiDataCatalog& live_catalog(const OpenedCatalog& opened);

}  // namespace morvek::ziwei::bindings
