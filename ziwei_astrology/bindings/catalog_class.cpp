#include "ziwei_astrology/bindings/catalog_class.hpp"

#include <unordered_set>
#include <utility>

#include "ziwei_astrology/bindings/text_argument.hpp"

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

void define_catalog_constructor(CatalogClass& catalog_class) {
    catalog_class.def(py::init([](TextArgument profile_path) {
                          return std::make_unique<CatalogObject>(std::move(profile_path.utf8));
                      }),
                      py::arg("profile_path"));
}

void define_catalog_context_capsule(CatalogClass& catalog_class) {
    catalog_class.def("_core_context_capsule", [](CatalogObject& object) {
        return py::capsule(&object.catalog(), kCatalogCapsuleName);
    });
}

void define_catalog_reload(CatalogClass& catalog_class) {
    catalog_class.def("reload", [](CatalogObject& object) { object.catalog().reload(); });
}

void define_catalog_generation(CatalogClass& catalog_class) {
    catalog_class.def_property_readonly(
        "generation", [](CatalogObject& object) { return object.catalog().generation(); });
}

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
