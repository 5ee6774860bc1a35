#include "core/tidy/factory_banks.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/platform/factory_object_table.hpp"
#include "utils/faults.hpp"

namespace quorvex::set_tidying {

namespace {

namespace ms = hd1_ms_decoding;

// The keyboard's own sample banks that a zone names by an identifier rather than a number.
bool keyboard_bank_id(const ms::Field& field) {
    for (const auto& entry : NAUTILUS_SAMPLE_BANKS) {
        const SampleBankIdentifier& bank = nautilus_sample_bank_identifier(entry.first);
        if (std::equal(bank.begin(), bank.end(), field.begin())) return true;
    }
    return false;
}

}  // namespace

BankSet protected_banks(std::string_view platform) {
    BankSet out;
    const std::string program(ref_index::PROGRAM);
    const std::string combination(ref_index::COMBINATION);
    for (std::int64_t bank = 0; bank <= 5; ++bank) out.emplace(program, bank);
    if (platform == "duderu") {
        for (std::int64_t bank = 0; bank <= 6; ++bank) out.emplace(combination, bank);
    } else {
        for (std::int64_t bank = 17; bank <= 25; ++bank) out.emplace(program, bank);
        out.emplace(combination, 0);
        out.emplace(combination, 1);
    }
    return out;
}

// No factory content ships with the engine, so what is KORG's cannot be compared. This asks only
// what KORG's sounds can never do: they play the keyboard's ROM and expansion banks, never the
// Sampling Mode banks (2 and 3) nor a User Sample Bank, whose id the user's keyboard made. A
// multisample 0 of a Sampling bank is not counted: a zone left at its default may name it.
bool zone_plays_user_samples(ByteView field, int number) {
    if (field.size() != 16) return false;
    if (field.starts_with("KORG")) {
        if (!sample_program_output::is_rom_field(field)) return false;
        const int code = field.data()[14] * 256 + field.data()[15];
        return number != 0 && (code == ms::SAMPLING_MONO_BANK || code == ms::SAMPLING_STEREO_BANK);
    }
    ms::Field bytes{};
    std::copy(field.begin(), field.end(), bytes.begin());
    return ms::is_bank_id_field(field) && !keyboard_bank_id(bytes);
}

bool plays_user_samples(ByteView program_record) {
    std::vector<std::pair<ms::Field, int>> zones;
    try {
        zones = ms::playing_zone_fields(program_record);
    } catch (const ValueError&) {
        return false;  // a record that cannot be read proves nothing
    }
    return std::any_of(zones.begin(), zones.end(), [](const auto& zone) {
        return zone_plays_user_samples(ByteView(zone.first.data(), zone.first.size()), zone.second);
    });
}

std::string pcg_platform(ByteView primary, const ref_index::ReferenceIndex& index) {
    if (primary.size() >= 5) {
        if (primary.data()[4] == 104) return "duderu";
        if (primary.data()[4] == 221) return "nautilus";
    }
    for (const auto& [key, value] : index.banks)
        if (key.first == ref_index::PROGRAM && value.second == 4960) return "duderu";
    return "nautilus";
}

// A bank is the user's only on proof: a Program that plays the user's samples cannot be KORG's,
// and a Combination is counted only when every part that sounds plays such a Program (a factory
// Combination may name one factory slot the user wrote over, never all of its parts). A sound the
// user edited from ROM samples proves nothing, so a bank of such sounds stays protected.
BankSet factory_banks(ByteView primary, const ref_index::ReferenceIndex& index) {
    BankSet out = protected_banks(pcg_platform(primary, index));
    std::map<ref_index::Coord, bool> users;
    const auto plays_users = [&](const ref_index::Coord& program) {
        auto [known, added] = users.try_emplace(program, false);
        if (added) {
            const std::optional<ByteView> record = index.record_view(primary, program);
            known->second = record && plays_user_samples(*record);
        }
        return known->second;
    };
    const auto own_combination = [&](const ref_index::Coord& coord) {
        const std::vector<ref_index::Reference>* references = index.owned().find(ref_index::owner_of(coord));
        if (!references) return false;
        bool sounding = false;
        for (const ref_index::Reference& reference : *references) {
            if (reference.field != "timbre" || reference.status != hd1_timbre_decoding::STATUS_INT) continue;
            if (!reference.in_file || reference.target.kind != ref_index::PROGRAM || !plays_users(reference.target))
                return false;
            sounding = true;
        }
        return sounding;
    };
    BankSet own;
    for (const auto& object : index.objects) {
        const ref_index::Coord& coord = object.first;
        const std::pair<std::string, std::int64_t> bank{coord.kind, coord.bank};
        if (!out.contains(bank) || own.contains(bank)) continue;
        if (coord.kind == ref_index::PROGRAM ? plays_users(coord)
                                             : coord.kind == ref_index::COMBINATION && own_combination(coord))
            own.insert(bank);
    }
    for (const auto& bank : own) out.erase(bank);
    return out;
}

BankSet factory_banks_of(ByteView primary) { return factory_banks(primary, ref_index::build_index(primary)); }

}  // namespace quorvex::set_tidying
