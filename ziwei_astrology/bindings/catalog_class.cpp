#include "ziwei_astrology/bindings/catalog_class.hpp"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Each live catalog's serial number, from 1. Guarded by the interpreter lock:
// catalog objects are made and destroyed with it held.
std::unordered_map<const void*, std::uint64_t>& live_catalogs() {
    static std::unordered_map<const void*, std::uint64_t> catalogs;
    return catalogs;
}

std::uint64_t next_serial() {
    static std::uint64_t last = 0;
    return ++last;
}

std::uint64_t serial_of(const void* pointer) {
    const auto found = live_catalogs().find(pointer);
    return found == live_catalogs().end() ? 0 : found->second;
}

}  // namespace

CatalogObject::CatalogObject(std::string profile_path) : catalog_(std::move(profile_path)) {
    live_catalogs().insert_or_assign(&catalog_, next_serial());
}

CatalogObject::~CatalogObject() { live_catalogs().erase(&catalog_); }

std::unique_ptr<CatalogObject> make_catalog_object(TextArgument profile_path) {
    return std::make_unique<CatalogObject>(std::move(profile_path.utf8));
}

py::capsule catalog_context_capsule(CatalogObject& object) {
    return py::capsule(&object.catalog(), kCatalogCapsuleName);
}

void catalog_reload(CatalogObject& object) { object.catalog().reload(); }

std::uint64_t catalog_generation(CatalogObject& object) { return object.catalog().generation(); }

OpenedCatalog open_catalog_capsule(const py::capsule& capsule) {
    const void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCatalogCapsuleName);
    if (pointer == nullptr) throw py::error_already_set();
    return {pointer, serial_of(pointer)};
}

const ZiweiDataCatalog& live_catalog(const OpenedCatalog& opened) {
    if (opened.serial == 0 || serial_of(opened.pointer) != opened.serial) {
        throw py::value_error("catalog capsule does not refer to a live catalog");
    }
    return *static_cast<const ZiweiDataCatalog*>(opened.pointer);
}

}  // namespace morvek::ziwei::bindings
