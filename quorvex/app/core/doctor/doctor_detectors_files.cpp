// The checks over file references: missing multisamples and samples, broken aliases, and files a
// copy tool renamed.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/doctor/doctor_findings.hpp"
#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/sets/donor_renames.hpp"
#include "core/sets/unplayable_samples.hpp"
#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"

namespace quorvex::doctor {

namespace {

namespace ri = ref_index;
using doctor_graph::Edge;
namespace dfs = std::filesystem;

// Sources are told apart by the start of their node id. What follows the first colon is the key
// that renamed_zones looks up in kmp_paths.
constexpr std::string_view kMultisamplePrefix = "Multisample:";

// Gives an empty string for an unknown node, a record that is no object, and an absent or null
// name, so a caller can test for empty and fall back. A name that is not text comes back as its
// JSON text: the number 12 becomes "12".
std::string doctor_files_node_name(const doctor_graph::Graph& graph, const std::string& id) {
    const Json* record = graph.nodes.find(id);
    if (record == nullptr || !record->is_object()) return {};
    auto name = record->find("name");
    if (name == record->end() || name->is_null()) return {};
    return name->is_string() ? name->get<std::string>() : dump_json(*name);
}

// The number after the first "#", -1 without one; digits only, so a hostile id cannot overflow.
std::int64_t doctor_files_number(const std::string& target) {
    // A target without "#" is no error here and gives -1, which then goes into the finding as its
    // number.
    std::size_t hash = target.find('#');
    if (hash == std::string::npos) return -1;
    std::int64_t number = -1;
    const char* first = target.data() + hash + 1;
    const char* last = target.data() + target.size();
    auto [end, error] = std::from_chars(first, last, number);
    // The whole rest must be the number: "#12" gives 12, while "#12a" stops before the end and
    // throws, as do a bare "#" and a value too large for 64 bits.
    if (error != std::errc() || end != last) throw ValueError("invalid literal for int() with base 10: '" + target.substr(hash + 1) + "'");
    return number;
}

std::string doctor_files_name(const dfs::path& path) { return path.filename().string(); }

const std::vector<std::pair<std::string, ZoneRename>>* doctor_files_zones_of(const ZoneRenames& renames,
                                                                              const std::string& source) {
    // The result points into the given list, so that list must outlive it. Null means that nothing
    // was settled for this source.
    for (const auto& [id, zones] : renames)
        if (id == source) return &zones;
    return nullptr;
}

}  // namespace

// The file name a zone asks for: the node's name, or its id when it has none, without trailing
// question marks and without folders, so "PIANO/C4.KSF?" gives "C4.KSF". renamed_zones stores
// names in this form and file_edges compares against them, so both have to go through this
// function.
std::string zone_name(const doctor_graph::Graph& graph, const Edge& edge) {
    std::string name = doctor_files_node_name(graph, edge.target);
    if (name.empty()) name = edge.target;
    while (!name.empty() && name.back() == '?') name.pop_back();
    std::size_t cut = name.rfind('/');
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// For each multisample with missing samples, looks in its folder again for files that carry a
// changed name. No value means there were no paths to look with; an empty list means the search
// ran and settled nothing. file_edges uses the result to leave zones out, seam_renamed to report
// them.
std::optional<ZoneRenames> renamed_zones(const ScanInput& inp) {
    if (!inp.extras.kmp_paths) return std::nullopt;
    std::set<std::string> sources;
    for (const auto& [source, edges] : inp.graph.uses)
        if (source.starts_with(kMultisamplePrefix))
            for (const Edge& edge : edges)
                if (edge.confidence == ri::MISSING) {
                    // One missing edge is enough to make the folder worth listing, so the rest of
                    // this source's edges are not read. Being a set, the sources come out in text
                    // order, and so does the result.
                    sources.insert(source);
                    break;
                }
    ZoneRenames out;
    for (const std::string& source : sources) {
        // Cut at the first colon only, so a key that holds a colon itself stays whole.
        std::string key = source.substr(source.find(':') + 1);
        const dfs::path* kmp = nullptr;
        for (const auto& [id, path] : *inp.extras.kmp_paths)
            if (id == key) {
                kmp = &path;
                break;
            }
        // Without a path there is no folder to search. The multisample is left out of the result,
        // and file_edges goes on reporting its samples as missing.
        if (kmp == nullptr) continue;
        std::vector<std::string> zone_names;
        // The names of all its zones go into the match, not just those of the missing ones.
        if (const std::vector<Edge>* edges = inp.graph.uses.find(source))
            for (const Edge& edge : *edges)
                if (edge.field == "zone") zone_names.push_back(zone_name(inp.graph, edge));
        dfs::path folder;
        std::vector<dfs::path> entries;
        const SetRef set = inp.extras.donor ? set_ref_for(*inp.extras.donor, *kmp) : SetRef{};
        try {
            // Listed as the rename check lists it: beneath the folder held for the set, no link followed.
            folder = sample_folder(set, *kmp);
            entries = rename_listing(set, folder);
        } catch (const FileError&) {
            // A folder that cannot be found or listed costs this multisample alone its rename
            // check; the others are still searched.
            continue;
        }
        std::vector<std::pair<std::string, ZoneRename>> zones;
        // Replaces the entry of a name already known and keeps its place, so each name stands once
        // and the later result wins. The order of the two steps below rests on this.
        auto put = [&zones](const std::string& name, ZoneRename rename) {
            for (auto& [known, value] : zones)
                if (known == name) {
                    value = std::move(rename);
                    return;
                }
            zones.emplace_back(name, std::move(rename));
        };
        dfs::path plain = *kmp;
        plain.replace_extension();
        // The expected folder is the multisample's path without its extension: "PIANO.KMP" expects
        // "PIANO". When another folder was settled on, even a file with an unchanged name counts
        // as renamed, and its name on disk is written with the folder in front, as in
        // "PIANO_/C4.KSF".
        if (folder != plain) {
            std::map<std::string, std::string> folded;
            // emplace keeps the first entry for a key, so of two files whose names fold to the
            // same key the one listed first is used.
            for (const dfs::path& entry : entries) folded.emplace(same_name_key(doctor_files_name(entry)), doctor_files_name(entry));
            for (const std::string& name : zone_names) {
                auto hit = folded.find(same_name_key(name));
                if (hit != folded.end()) put(name, {true, doctor_files_name(folder) + "/" + hit->second, {}});
            }
        }
        // Runs after the folder step, so a match on the file itself replaces the folder entry of
        // the same name. A name with neither a match nor several candidates adds nothing here and
        // keeps the entry it may already have.
        for (const auto& [name, match] : match_references(set, zone_names, entries)) {
            if (match.path) {
                put(name, {true, doctor_files_name(*match.path), {}});
            } else if (match.ambiguous()) {
                std::vector<std::string> candidates;
                for (const dfs::path& candidate : match.candidates) candidates.push_back(doctor_files_name(candidate));
                // seam_renamed puts the candidates into the finding's key, so their order must not
                // depend on how the folder was listed.
                std::sort(candidates.begin(), candidates.end());
                put(name, {false, {}, std::move(candidates)});
            }
        }
        if (!zones.empty()) out.emplace_back(source, std::move(zones));
    }
    return out;
}

// Sorts the graph's edges into three groups in one pass, then makes one finding per unmatched
// target, one per source with missing samples and one per broken alias. The maps are ordered by
// key, which fixes the order of the findings.
std::vector<Finding> file_edges(const ScanInput& inp) {
    // Views of the graph's edges, in the order Graph::edges() lists them, without copying them.
    std::map<std::string_view, std::vector<const Edge*>> unmatched;
    // Keys and pointers refer to the edges inside the graph, so nothing here may outlive the scan
    // input.
    std::map<std::string_view, std::vector<const Edge*>> missing;
    std::vector<const Edge*> aliases;
    std::optional<ZoneRenames> renames = renamed_zones(inp);
    for (const auto& [owner, list] : inp.graph.uses)
        for (const Edge& edge : list) {
            if (edge.confidence == ri::UNMATCHED) {
                unmatched[edge.target].push_back(&edge);
            } else if (edge.confidence == ri::MISSING) {
                // A missing zone whose file was found under another name, or could be several
                // files, is dropped here, because seam_renamed reports it. Without a rename result
                // every missing edge is kept.
                if (renames) {
                    const auto* zones = doctor_files_zones_of(*renames, edge.source);
                    std::string name = zone_name(inp.graph, edge);
                    if (zones != nullptr &&
                        std::any_of(zones->begin(), zones->end(), [&](const auto& zone) { return zone.first == name; }))
                        continue;
                }
                missing[edge.source].push_back(&edge);
            } else if (edge.field == "alias" && edge.confidence != ri::DECODED) {
                // The confidence tests come first, so an alias edge lands here only when it was
                // neither unmatched nor missing, and its target was not simply decoded.
                aliases.push_back(&edge);
            }
        }
    std::vector<Finding> out;
    for (const auto& [target, edges] : unmatched) {
        std::int64_t number = doctor_files_number(std::string(target));
        std::vector<Json> objects;
        objects.reserve(edges.size());
        for (const Edge* edge : edges) objects.push_back(object(inp, edge->source, {{"use", edge->field}}));
        // The number serves as key too, so the id stays the same however many sounds play the
        // multisample.
        out.push_back(make(inp, "missingMultisample", WARNING, objects, Json{{"multisample", number}}, Json(number)));
    }
    for (const auto& [source, edges] : missing) {
        // Names are listed once, zone indexes once per edge: zones 3 and 1 both missing "C4.KSF"
        // give samples ["C4.KSF"] and zones [1, 3].
        std::set<std::string> samples;
        std::vector<std::int64_t> zones;
        for (const Edge* edge : edges) {
            samples.insert(zone_name(inp.graph, *edge));
            zones.push_back(edge->index);
        }
        std::sort(zones.begin(), zones.end());
        Json evidence = Json::object();
        evidence["samples"] = Json(std::vector<std::string>(samples.begin(), samples.end()));
        evidence["zones"] = Json(zones);
        out.push_back(make(inp, "missingSample", WARNING, {object(inp, std::string(source))}, std::move(evidence),
                           Json(std::string(source))));
    }
    // The sort is stable, so several aliases of one source keep the order the graph gave them.
    std::stable_sort(aliases.begin(), aliases.end(), [](const Edge* a, const Edge* b) { return a->source < b->source; });
    for (const Edge* alias : aliases) {
        const Edge& edge = *alias;
        // Unlike zone_name, this neither falls back to the id nor cuts the folders, so the target
        // is empty when the node has no name.
        std::string target = doctor_files_node_name(inp.graph, edge.target);
        while (!target.empty() && target.back() == '?') target.pop_back();
        Json evidence = Json::object();
        evidence["target"] = target;
        evidence["why"] = edge.confidence == ri::AMBIGUOUS ? "ambiguous" : "notFound";
        out.push_back(make(inp, "brokenAlias", WARNING, {object(inp, edge.source)}, std::move(evidence), Json(edge.source)));
    }
    return out;
}

// One finding for each sample that has faults. A sample no sound plays is reported as well, with
// an empty object list.
std::vector<Finding> unplayable_samples(const ScanInput& inp) {
    std::vector<Finding> out;
    for (const auto& [path, faults] : inp.unplayable_samples) {
        if (faults.empty()) continue;
        // The multisamples that name the sample, and the sounds that play those.
        const std::string node = std::string(ri::SAMPLE) + ":" + path;
        // Walks two steps back through used_by: from the sample to the multisamples that name it,
        // and from those to their players. A Program that reaches the sample through two zones
        // would turn up twice, so it is looked up before it is added; the order of first sight is
        // kept.
        std::vector<std::string> sounds;
        if (const std::vector<Edge>* zones = inp.graph.used_by.find(node))
            for (const Edge& zone : *zones)
                if (const std::vector<Edge>* players = inp.graph.used_by.find(zone.source))
                    for (const Edge& player : *players)
                        if (std::find(sounds.begin(), sounds.end(), player.source) == sounds.end()) sounds.push_back(player.source);
        std::vector<Json> objects;
        objects.reserve(sounds.size());
        for (const std::string& sound : sounds) objects.push_back(object(inp, sound));
        // A single refused fault is enough to make the whole finding blocking.
        const bool refused = std::any_of(faults.begin(), faults.end(), [](const KsfPlayFault& fault) { return fault.refused; });
        Json fields = Json::array();
        for (const KsfPlayFault& fault : faults) fields.push_back(fault.field);
        Json evidence = Json::object();
        evidence["file"] = doctor_files_name(dfs::path(path));
        evidence["words"] = unplayable_sample_words(doctor_files_name(dfs::path(path)), faults);
        evidence["fields"] = std::move(fields);
        // Played past its audio, the sample stops the export; played cut, it is told.
        out.push_back(make(inp, "unplayableSample", refused ? BLOCKING : WARNING, objects, std::move(evidence), Json(path)));
    }
    return out;
}

// No value without a donor, which differs from an empty list: the check did not run. Joins the
// renames known for the donor with those renamed_zones finds.
std::optional<std::vector<Finding>> seam_renamed(const ScanInput& inp) {
    if (inp.extras.donor == nullptr) return std::nullopt;
    DonorRenames renames = DonorRenames::of(*inp.extras.donor);
    // Keyed by the name in the set and the name on disk, so a rename known from both sources gives
    // one finding. The donor's pairs start without users; the zones add the multisamples that name
    // the file.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> pairs;
    for (const auto& pair : renames.renamed) pairs[pair];
    std::map<std::string, std::vector<std::string>> ambiguous;
    for (const auto& [name, candidates] : renames.ambiguous) ambiguous[name] = candidates;
    std::optional<ZoneRenames> zones = renamed_zones(inp);
    if (zones) {
        // Sorted on a copy, so the users of each pair are listed in the order of their ids.
        ZoneRenames sorted = *zones;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [source, names] : sorted) {
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [name, rename] : names) {
                if (rename.found) pairs[{name, rename.on_disk}].push_back(source);
                else ambiguous.try_emplace(name, rename.candidates);
            }
        }
    }
    std::vector<Finding> out;
    for (const auto& [pair, users] : pairs) {
        std::vector<Json> objects;
        for (const std::string& user : users) objects.push_back(object(inp, user));
        Json evidence = Json::object();
        evidence["setName"] = pair.first;
        evidence["onDisk"] = pair.second;
        out.push_back(make(inp, "renamedFile", INFO, objects, std::move(evidence), Json::array({pair.first, pair.second})));
    }
    for (const auto& [name, candidates] : ambiguous) {
        Json evidence = Json::object();
        evidence["name"] = name;
        evidence["candidates"] = Json(candidates);
        // The candidates are part of the key, so the finding gets a new id once a candidate is
        // added or removed.
        out.push_back(make(inp, "renamedAmbiguous", WARNING, {}, std::move(evidence), Json::array({name, Json(candidates)})));
    }
    return out;
}

}  // namespace quorvex::doctor
