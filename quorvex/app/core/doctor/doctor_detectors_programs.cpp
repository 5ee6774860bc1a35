// The checks over what Programs and Combinations play: silent layers, Combination parts that
// stay silent on the keyboard built for, and multisamples the user deleted.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/doctor/doctor_findings.hpp"
#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/timbres/mute_layers.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/set_files.hpp"

namespace quorvex::doctor {

namespace {

namespace ri = ref_index;
using doctor_graph::object_node;

// The objects of one kind in coordinate order.
std::vector<const ri::ObjectEntry*> doctor_programs_sorted(const ri::ReferenceIndex& index, std::string_view kind) {
    // The pointers lead into the index, which has to stay alive and unchanged while the list is
    // used.
    std::vector<const ri::ObjectEntry*> out;
    for (const auto& [coord, entry] : index.objects)
        if (coord.kind == kind) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->coord < b->coord; });
    return out;
}

// The record's bytes, cut where the data ends; none for an offset outside it.
ByteView doctor_programs_record(ByteView primary, const ri::ObjectEntry& entry) {
    // Tested before the casts: a negative value turned into size_t would become a huge offset or
    // length.
    if (entry.offset < 0 || entry.size < 0) return {};
    return primary.sub(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
}

}  // namespace

// One finding per Program, with a record for each of its silent layers. Without knowledge of the
// samples held, no layer can be judged, and the list is empty.
std::vector<Finding> mute_layers(const ScanInput& inp) {
    if (!inp.held_sampling) return {};
    std::vector<Finding> out;
    for (const ri::ObjectEntry* entry : doctor_programs_sorted(inp.index, ri::PROGRAM)) {
        // Written with its full namespace because the function that judges one record has the same
        // name as this check.
        std::vector<MuteLayer> layers = ::quorvex::mute_layers(doctor_programs_record(inp.primary, *entry), *inp.held_sampling);
        if (layers.empty()) continue;
        Json records = Json::array();
        for (const MuteLayer& layer : layers) {
            Json record = Json::object();
            record["oscillator"] = layer.oscillator;
            record["zone"] = layer.zone;
            record["multisample"] = layer.number;
            records.push_back(std::move(record));
        }
        out.push_back(make(inp, "silentLayer", WARNING, {object(inp, object_node(entry->coord))},
                           Json{{"layers", std::move(records)}}));
    }
    return out;
}

// Gives no value, rather than an empty list, when the project, the held samples or one of the two
// platforms named below is missing: then nothing was judged. Otherwise it makes at most one
// finding per Combination.
std::optional<std::vector<Finding>> seam_mute_timbres(const ScanInput& inp) {
    const ScanExtras& extras = inp.extras;
    if (extras.project == nullptr || !extras.held) return std::nullopt;
    if (!extras.platform || (*extras.platform != "duderu" && *extras.platform != "nautilus")) return std::nullopt;
    JudgeContext context = judge_context(*extras.project);
    std::string own_uuid = extras.userbank.value_or("");
    // Many Combinations can play the same Program, so each verdict is kept by coordinate and
    // judge_program runs once per Program.
    std::map<ri::Coord, Judgement> verdicts;
    std::vector<Finding> out;
    for (const ri::ObjectEntry* combination : doctor_programs_sorted(inp.index, ri::COMBINATION)) {
        Json parts = Json::array();
        std::vector<std::string> programs;
        bool warning = false;
        for (const auto& timbre : candidate_timbres(doctor_programs_record(inp.primary, *combination))) {
            // Parts that play a GM bank are not judged.
            if (is_gm(static_cast<std::int64_t>(timbre.device_bank_id))) continue;
            ri::Coord program{std::string(ri::PROGRAM), timbre.device_bank_id, timbre.program_slot};
            const ri::ObjectEntry* entry = inp.index.objects.find(program);
            // A Program outside this file has no record here to judge.
            if (entry == nullptr) continue;
            auto judged = verdicts.find(program);
            if (judged == verdicts.end())
                judged = verdicts
                             .emplace(program, judge_program(doctor_programs_record(inp.primary, *entry), context,
                                                             *extras.platform, *extras.held, own_uuid))
                             .first;
            const Judgement& judgement = judged->second;
            if (judgement.verdict == VERDICT_OK) continue;
            std::string node = object_node(program);
            Json part = Json::object();
            // The index counts from 0, the part shown to the user from 1: index 0 is part 1.
            part["part"] = timbre.timbre_index + 1;
            part["off"] = !timbre.plays;
            part["verdict"] = judgement.verdict;
            part["reasons"] = Json(judgement.reasons);
            part["program"] = node;
            parts.push_back(std::move(part));
            // Just one part that plays and is silent lifts the whole finding to a warning. A
            // silent part that is switched off, or a part with a milder verdict, leaves it at
            // information.
            if (judgement.verdict == VERDICT_SILENT && timbre.plays) warning = true;
            // Parts 1 and 4 playing the same Program give two entries in the evidence but a single
            // object.
            if (std::find(programs.begin(), programs.end(), node) == programs.end()) programs.push_back(node);
        }
        if (parts.empty()) continue;
        std::vector<Json> objects{object(inp, object_node(combination->coord))};
        for (const std::string& node : programs) objects.push_back(object(inp, node, {{"role", "target"}}));
        Json evidence = Json::object();
        evidence["keyboard"] = model_name(context.target);
        evidence["parts"] = std::move(parts);
        // The key rests on the Combination alone, so the id holds when its parts or their verdicts
        // change.
        Json key = Json::array({identity_key(objects.front()), "C1"});
        out.push_back(make(inp, "silentTimbre", warning ? WARNING : INFO, objects, std::move(evidence), key));
    }
    return out;
}

std::optional<std::vector<Finding>> seam_placeholders(const ScanInput& inp) {
    if (!inp.extras.kmp_paths) return std::nullopt;
    // A list of deleted multisamples handed in by the caller comes first. Otherwise it is worked
    // out from the paths, with the donor's set when there is a donor.
    std::set<std::string> deleted =
        inp.extras.deleted_kmps ? *inp.extras.deleted_kmps
        : inp.extras.donor      ? deleted_multisamples(*inp.extras.kmp_paths, set_ref_of(*inp.extras.donor))
                                : deleted_multisamples(*inp.extras.kmp_paths);
    std::vector<Finding> out;
    for (const std::string& id : deleted) {
        std::string node = "Multisample:" + id;
        const std::vector<doctor_graph::Edge>* users = inp.graph.used_by.find(node);
        // A deleted multisample that nothing plays any more does no harm and is left out.
        if (users == nullptr || users->empty()) continue;
        std::vector<Json> objects{object(inp, node, {{"role", "target"}})};
        for (const auto& edge : *users) objects.push_back(object(inp, edge.source, {{"use", edge.field}}));
        // The user sees only the file name, "PIANO.KMP" for "KEYS/PIANO.KMP"; the key keeps the
        // full id, so files of the same name in two folders stay apart.
        std::size_t cut = id.rfind('/');
        Json evidence{{"multisampleFile", cut == std::string::npos ? id : id.substr(cut + 1)}};
        out.push_back(make(inp, "deletedMultisample", WARNING, objects, std::move(evidence), Json(id)));
    }
    return out;
}

}  // namespace quorvex::doctor
