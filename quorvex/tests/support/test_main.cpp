// Each test program starts as the engine does: with every kind of recipe change registered.
#include <gtest/gtest.h>

#include "core/edit/operation_types.hpp"

int main(int argc, char** argv) {
    quorvex::operation_types::register_all();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
