// timbre_parts: the Program each timbre of a Combination plays, named as the keyboard names its
// bank and as the set names the Program there. The Combinations list and the timbre replacement
// both read a Combination's parts through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct TimbrePart {
    hd1_timbre_decoding::CombiTimbre timbre;
    std::string bank_name;  // program_bank_name of the played Program's bank
    std::string program;    // the Program's name in the set; "" when the set holds none there
};

// Every timbre of the record (idle and MIDI-out ones too), the Programs' names looked up in
// `inventory` (none: every name ""). `platform` names the banks ("duderu", "nautilus").
std::vector<TimbrePart> timbre_parts(ByteView combination, const PcgInventory* inventory, std::string_view platform);

// The timbres that play, as list rows show them: [{timbre (from 1), bankName, slot, name}].
Json playing_parts_json(const std::vector<TimbrePart>& parts);

}  // namespace quorvex
