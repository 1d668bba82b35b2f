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

static_assert(sizeof(void*) >= sizeof(std::uint64_t), "a capsule's context holds a serial");

// The capsule carries the serial of the catalog object it was made for, so
// that it is refused once that object is gone, even when another catalog
// has been made at the same address since.
py::capsule catalog_context_capsule(CatalogObject& object) {
    py::capsule capsule(&object.catalog(), kCatalogCapsuleName);
    const std::uintptr_t serial = serial_of(&object.catalog());
    if (PyCapsule_SetContext(capsule.ptr(), reinterpret_cast<void*>(serial)) != 0) {
        throw py::error_already_set();
    }
    return capsule;
}

void catalog_reload(CatalogObject& object) { object.catalog().reload(); }

std::uint64_t catalog_generation(CatalogObject& object) { return object.catalog().generation(); }

OpenedCatalog open_catalog_capsule(const py::capsule& capsule) {
    const void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCatalogCapsuleName);
    if (pointer == nullptr) throw py::error_already_set();
    // A capsule made elsewhere under the name carries no serial: it stands for
    // the catalog that lives at its address now.
    const auto serial = reinterpret_cast<std::uintptr_t>(PyCapsule_GetContext(capsule.ptr()));
    return {pointer, serial != 0 ? serial : serial_of(pointer)};
}

const ZiweiDataCatalog& live_catalog(const OpenedCatalog& opened) {
    if (opened.serial == 0 || serial_of(opened.pointer) != opened.serial) {
        throw py::value_error("catalog capsule does not refer to a live catalog");
    }
    return *static_cast<const ZiweiDataCatalog*>(opened.pointer);
}

}  // namespace morvek::ziwei::bindings
