#include "ziwei_astrology/bindings/catalog_class.hpp"

#include <unordered_set>
#include <utility>

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Guarded by the interpreter lock: catalog objects are made and destroyed
// with it held.
std::unordered_set<const ZiweiDataCatalog*>& live_catalogs() {
    static std::unordered_set<const ZiweiDataCatalog*> catalogs;
    return catalogs;
}

}  // namespace

CatalogObject::CatalogObject(std::string profile_path) : catalog_(std::move(profile_path)) {
    live_catalogs().insert(&catalog_);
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

const void* catalog_capsule_pointer(const py::capsule& capsule) {
    const void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCatalogCapsuleName);
    if (pointer == nullptr) throw py::error_already_set();
    return pointer;
}

const ZiweiDataCatalog& live_catalog(const void* pointer) {
    const auto* catalog = static_cast<const ZiweiDataCatalog*>(pointer);
    if (!live_catalogs().contains(catalog)) {
        throw py::value_error("catalog capsule does not refer to a live catalog");
    }
    return *catalog;
}

}  // namespace morvek::ziwei::bindings
