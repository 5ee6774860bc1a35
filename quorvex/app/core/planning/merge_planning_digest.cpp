// merge_planning: the repoint part of a request digest.
//
// A Combination whose timbres were repointed must not be taken for the plain Combination already
// in the base, nor for a copy repointed otherwise; its digest therefore carries the repoints in a
// text that does not depend on the order they were recorded in.

#include "core/planning/merge_planning.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

std::string repoint_text(const std::map<int, Replacement>& repoints) {
    // Timbre numbers are unique, so the rows sort by timbre: the map's own order.
    std::string text = "[";
    for (const auto& [timbre, choice] : repoints) {
        if (text.size() > 1) text += ", ";
        text += "(" + std::to_string(timbre) + ", " + bool_word(choice.gm) + ", " + quoted_text(choice.source_pcg_path) +
                ", " + std::to_string(choice.device_bank_id) + ", " + std::to_string(choice.slot) + ")";
    }
    return text + "]";
}

std::string digest_with_repoints(std::string_view base_digest, const std::map<int, Replacement>& repoints) {
    if (repoints.empty()) return std::string(base_digest);
    return sha256_hex(std::string(base_digest) + "|repoint|" + repoint_text(repoints));
}

}  // namespace quorvex
