/*
 * Packs the two compile-time version constants into a new JSON object.
 */
#include "core/engine/build_stamp.hpp"

namespace quorvex {

Json build_stamp_dict() {
    Json stamp = Json::object();
    stamp["appVersion"] = APP_VERSION;
    stamp["buildStamp"] = BUILD_STAMP;
    return stamp;
}

}  // namespace quorvex
