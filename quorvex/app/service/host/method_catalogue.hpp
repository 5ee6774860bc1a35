// method_catalogue: every request method the engine answers, with the service that owns it.
//
// The dispatcher serves only what is registered; this list is the full protocol surface that
// the registered handlers are checked against, and what the app may name.
#pragma once

#include <array>
#include <string_view>

namespace quorvex {

// The service class that binds a method's handler.
enum class Owner {
    SignIn,
    Settings,
    EngineInfo,
    SupportBundle,
    ProjectState,
    DonorImport,
    DonorLibrary,
    SetState,
    Placement,
    Export,
    TimbreReplacement,
    EditMySet,
    Tidy,
    Doctor,
    ObjectViews,
};

struct CatalogueEntry {
    std::string_view method;
    Owner owner;
    bool app_calls;
};

extern const std::array<CatalogueEntry, 122> METHOD_CATALOGUE;

}  // namespace quorvex
