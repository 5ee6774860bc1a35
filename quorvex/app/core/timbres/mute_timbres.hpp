// mute_timbres: the Programs a Combination plays once the project's timbre repoints apply.
//
// The project keeps, per placed Combination, the timbres the user pointed at another Program
// (`timbre_repoints`). Whoever asks which Programs a Combination plays must see those instead of
// the references written in its record. A stored repoint counts only while the Combination's
// bytes still have the digest recorded with it; a Combination edited in its set since plays its
// own Programs again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct Project;

// The Program chosen for one timbre.
struct Replacement {
    bool gm = false;
    std::string source_pcg_path;
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    std::string name;

    // "kind" ("gm" or "program"), "sourcePcgPath", "deviceBankId", "slot", "name"; TypeError or
    // ValueError when the place is not whole numbers.
    static Replacement from_dict(const Json& data);
    bool operator==(const Replacement&) const = default;
};

// Whether a zone playing stereo Sampling Mode multisample `number` stays silent in an exported
// set. A set cannot carry stereo Sampling Mode multisamples yet, so a zone naming one (any number
// but 0) is silent even when the set's folder holds a .KMP of that number. The one rule for the
// Program judgement and the silent-layer scan alike.
bool stereo_sampling_zone_silent(std::int64_t number) noexcept;

// The path text made absolute and lexically normal; "" for blank text.
std::string norm_path(std::string_view path);

// The stored repoints of one Combination (0-based timbre index -> replacement) that still apply
// to these Combination bytes; empty when none.
std::map<int, Replacement> repoints_for(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                        std::int64_t slot, ByteView blob);

// Distinct (device bank id, Program slot) pairs the Combination plays after its repoints, first
// appearance first; timbres sending MIDI out never count, idle ones only with `include_idle`. A
// timbre repointed to a General MIDI Program or to another .PCG gives no pair.
std::vector<std::pair<std::int64_t, std::int64_t>> effective_program_references(
    const Project& project, std::string_view pcg_path, std::int64_t device_bank_id, std::int64_t slot, ByteView blob,
    bool include_idle = false);

}  // namespace quorvex
