#include "core/timbres/mute_timbres.hpp"

#include <filesystem>
#include <set>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "models/project_schema.hpp"
#include "utils/faults.hpp"
#include "utils/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

std::optional<std::int64_t> whole(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) {
        std::string text = strip_unicode(value.get<std::string>());
        if (text.empty() || text.size() > 18) return std::nullopt;
        for (char c : text)
            if (c < '0' || c > '9') return std::nullopt;
        return std::stoll(text);
    }
    return std::nullopt;
}

std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace

Replacement Replacement::from_dict(const Json& data) {
    if (!data.is_object()) throw TypeError("a replacement is an object");
    Replacement out;
    out.gm = text_of(data, "kind") == "gm";
    out.source_pcg_path = text_of(data, "sourcePcgPath");
    std::optional<std::int64_t> bank = data.contains("deviceBankId") ? whole(data["deviceBankId"]) : std::nullopt;
    std::optional<std::int64_t> slot = data.contains("slot") ? whole(data["slot"]) : std::nullopt;
    if (!bank || !slot) throw ValueError("a replacement needs a whole bank id and slot");
    out.device_bank_id = *bank;
    out.slot = *slot;
    out.name = text_of(data, "name");
    return out;
}

bool stereo_sampling_zone_silent(std::int64_t number) noexcept { return number != 0; }

std::string norm_path(std::string_view path) {
    std::string text = strip_unicode(path);
    if (text.empty()) return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return text;
    return absolute.lexically_normal().string();
}

std::map<int, Replacement> repoints_for(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                        std::int64_t slot, ByteView blob) {
    std::map<int, Replacement> active;
    if (!project.timbre_repoints.is_object() || project.timbre_repoints.empty()) return active;
    const std::string own = norm_path(pcg_path);
    std::string digest;
    for (const auto& [key, entry] : project.timbre_repoints.items()) {
        if (!entry.is_object()) continue;
        std::optional<std::int64_t> bank = entry.contains("deviceBankId") ? whole(entry["deviceBankId"]) : std::nullopt;
        std::optional<std::int64_t> place = entry.contains("slot") ? whole(entry["slot"]) : std::nullopt;
        if (!bank || !place || *bank != device_bank_id || *place != slot) continue;
        if (norm_path(text_of(entry, "sourcePcgPath")) != own) continue;
        if (digest.empty()) digest = sha256_hex(blob);
        // An entry recorded for other bytes belongs to a Combination edited since.
        if (text_of(entry, "combiDigest") != digest) continue;
        std::map<int, Replacement> kept;
        auto timbres = entry.find("timbres");
        if (timbres != entry.end() && timbres->is_object()) {
            for (const auto& [number, row] : timbres->items()) {
                std::optional<std::int64_t> timbre = whole(Json(number));
                if (!timbre) throw ValueError("timbre number is not a whole number: " + py_repr(number));
                if (*timbre < 1 || *timbre > 16 || !row.is_object()) continue;
                auto replacement = row.find("replacement");
                try {
                    kept[static_cast<int>(*timbre - 1)] = Replacement::from_dict(
                        replacement != row.end() && replacement->is_object() ? *replacement : Json::object());
                } catch (const TypeError&) {
                    continue;
                } catch (const ValueError&) {
                    continue;
                }
            }
        }
        if (!kept.empty()) active = std::move(kept);
    }
    return active;
}

std::vector<std::pair<std::int64_t, std::int64_t>> effective_program_references(
    const Project& project, std::string_view pcg_path, std::int64_t device_bank_id, std::int64_t slot, ByteView blob,
    bool include_idle) {
    std::map<int, Replacement> repoints = repoints_for(project, pcg_path, device_bank_id, slot, blob);
    if (repoints.empty()) return hd1_timbre_decoding::combi_program_references(blob, include_idle);
    const std::string own = norm_path(pcg_path);
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(blob)) {
        if (timbre.sends_midi_out()) continue;
        if (!include_idle && !timbre.plays) continue;
        std::pair<std::int64_t, std::int64_t> pair{timbre.device_bank_id, timbre.program_slot};
        auto repoint = repoints.find(timbre.timbre_index);
        if (repoint != repoints.end()) {
            const Replacement& replacement = repoint->second;
            if (replacement.gm || norm_path(replacement.source_pcg_path) != own) continue;
            pair = {replacement.device_bank_id, replacement.slot};
        }
        if (seen.insert(pair).second) out.push_back(pair);
    }
    return out;
}

}  // namespace quorvex
