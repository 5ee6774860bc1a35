// checks_verdict: the verdict of validation.run's own checks of the set and its package, for
// tests that judge what those checks found apart from the export's notes told beside them.
#pragma once

#include <string>

#include "utils/json_value.hpp"

namespace quorvex::testkit {

// "Failed", "PassedWithWarnings" or "Passed", as validation.run counts its findings, the rows of
// the export's own notes ("Export notes") left out.
inline std::string checks_verdict(const Json& checked) {
    bool error = false;
    bool warning = false;
    if (const auto found = checked.find("findings"); found != checked.end() && found->is_array())
        for (const Json& finding : *found) {
            if (finding.value("check", std::string()) == "Export notes") continue;
            error = error || finding.value("level", std::string()) == "error";
            warning = warning || finding.value("level", std::string()) == "warning";
        }
    return error ? "Failed" : warning ? "PassedWithWarnings" : "Passed";
}

}  // namespace quorvex::testkit
