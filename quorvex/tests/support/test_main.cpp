// Each test program starts as the engine does: with every kind of recipe change registered; and
// keeps the engine's private temporary folder and caches in a folder of its own, never in the
// runtime folder or the cache of the account running the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/edit/operation_types.hpp"

int main(int argc, char** argv) {
    quorvex::operation_types::register_all();
    const char* base = std::getenv("TMPDIR");
    std::string own = std::string(base && *base ? base : "/tmp") + "/quorvex-tests-XXXXXX";
    const bool made = ::mkdtemp(own.data()) != nullptr;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("PLEXA_PRIVATE_TEMP");
    if (made) ::setenv("XDG_CACHE_HOME", (own + "/cache").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    std::error_code ignored;
    if (made) std::filesystem::remove_all(own, ignored);
    return code;
}
