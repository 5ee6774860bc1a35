#pragma once
// shared_engine_suite: a suite whose cases share one real engine, started by the first case that
// asks for it (each suite its own, through its own type) and ended after the last.
#include <gtest/gtest.h>

#include <memory>

namespace plexa::views {

template <typename Suite, typename Engine>
class SharedEngineSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { s_engine.reset(); }
    static Engine& real() {
        if (!s_engine) s_engine = std::make_unique<Engine>();
        return *s_engine;
    }
    static inline std::unique_ptr<Engine> s_engine;
};

}  // namespace plexa::views
