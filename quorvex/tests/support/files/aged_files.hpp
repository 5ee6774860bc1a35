// Every file counted as older while a test runs, so that what it wrote has settled at once: a
// status-change time cannot be set back. Undone when it goes.
#pragma once

#include <chrono>

#include "files/identity/file_answers.hpp"

namespace quorvex::testkit {

class AgedFiles {
public:
    explicit AgedFiles(std::chrono::nanoseconds by = std::chrono::hours(1)) { file_answers_detail::age_files(by); }
    ~AgedFiles() { file_answers_detail::age_files(std::chrono::nanoseconds(0)); }
    AgedFiles(const AgedFiles&) = delete;
    AgedFiles& operator=(const AgedFiles&) = delete;
};

}  // namespace quorvex::testkit
