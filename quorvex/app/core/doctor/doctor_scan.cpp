/*
 * Runs a fixed list of checks over one scan input and builds the JSON reply from what they find.
 * scan gathers findings from the detectors, then from the seam checks in a process-wide table that
 * wire can change, adds repair kinds, ranks the findings and moves them into the reply. The checks
 * do not see each other's results; they meet only in the shared findings and failed lists. The
 * separate deleted_multisamples helpers ask file by file which multisamples are placeholders.
 */
#include "core/doctor/doctor_scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <map>
#include <stdexcept>

#include "core/doctor/doctor_repairs.hpp"
#include "parsers/kmp_input.hpp"
#include "utils/faults.hpp"

namespace quorvex::doctor {

namespace {

struct DoctorNamedSeam {
    std::string_view name;
    Seam run;
};

// Built on the first call and handed out by mutable reference, which is how wire changes what
// later scans run.
std::vector<DoctorNamedSeam>& doctor_seams() {
    static std::vector<DoctorNamedSeam> seams{
        {"muteTimbres", seam_mute_timbres},
        {"placeholders", seam_placeholders},
        {"renamedFiles", seam_renamed},
    };
    return seams;
}

// The rank is the position in SEVERITIES, and scan also uses it as an index into its counts. An
// unknown severity throws outside the per-check try blocks, so it ends the whole scan.
std::size_t doctor_severity_rank(const std::string& severity) {
    for (std::size_t rank = 0; rank < SEVERITIES.size(); ++rank)
        if (SEVERITIES[rank] == severity) return rank;
    throw ValueError("a finding of severity '" + severity + "' cannot be ordered");
}

std::string_view doctor_seam_words(std::string_view name) {
    for (const auto& [seam, words] : SEAM_WORDS)
        if (seam == name) return words;
    return {};
}

}  // namespace

// This order decides the order of "failed" and of findings that tie in the final sort. The key is
// the name a throwing detector is listed under.
const std::vector<NamedDetector>& detectors() {
    static const std::vector<NamedDetector> list{
        {"unreadable", unreadable},
        {"playsEmptySlot", plays_empty_slot},
        {"missingSetObject", missing_set_object},
        {"keyboardMemory", keyboard_memory},
        {"unverifiedDrumTrack", unverified_drum_tracks},
        {"fileEdges", file_edges},
        {"unreadableMultisample", unreadable_multisamples},
        {"damagedDuplicate", damaged},
        {"silentLayer", mute_layers},
        {"damagedFile", damaged_file},
        {"unplayableSample", unplayable_samples},
    };
    return list;
}

// Swaps the function in place, so the seam keeps its name and its position in the reply.
void wire(std::string_view name, Seam seam) {
    for (DoctorNamedSeam& entry : doctor_seams())
        if (entry.name == name) {
            entry.run = std::move(seam);
            return;
        }
    throw KeyError::missing(name);
}

Json scan(const ScanInput& inp) {
    std::vector<Finding> findings;
    Json failed = Json::array();
    // Only ordinary faults count as a failed check; the std::exception family covers the engine's
    // own faults and library ones (bad_alloc too: one check's blow-up should not end the scan).
    for (const NamedDetector& detector : detectors()) {
        try {
            // The result is complete before any of it is appended, so a detector that throws
            // midway leaves no partial findings.
            std::vector<Finding> found = detector.run(inp);
            findings.insert(findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        } catch (const std::exception&) {
            failed.push_back(std::string(detector.key));
        }
    }
    Json seams = Json::array();
    // A copy, so a wire call made from inside a seam check cannot replace the function being run
    // or those still to come.
    const std::vector<DoctorNamedSeam> wired = doctor_seams();  // as they are when the scan starts
    for (const DoctorNamedSeam& seam : wired) {
        std::optional<std::vector<Finding>> outcome;
        if (seam.run) {
            try {
                outcome = seam.run(inp);
            } catch (const std::exception&) {
                failed.push_back(std::string(seam.name));
                outcome.reset();
            }
        }
        if (outcome)
            findings.insert(findings.end(), std::make_move_iterator(outcome->begin()),
                            std::make_move_iterator(outcome->end()));
        Json report = Json::object();
        report["name"] = std::string(seam.name);
        report["words"] = std::string(doctor_seam_words(seam.name));
        // False when the seam is switched off, answered nullopt or threw; only the last is also in
        // "failed". An empty list of findings still counts as checked.
        report["checked"] = outcome.has_value();
        seams.push_back(std::move(report));
    }
    for (Finding& finding : findings) {
        // Repairs that a check has set itself are kept.
        if (!finding.repairs.empty()) continue;
        // Other classes are never repairable: their objects need not be copied to be asked.
        if (std::find(doctor_repairs::REPAIRABLE.begin(), doctor_repairs::REPAIRABLE.end(), finding.cls) ==
            doctor_repairs::REPAIRABLE.end())
            continue;
        Json asked = Json::object();
        asked["class"] = finding.cls;
        asked["objects"] = Json(finding.objects);
        if (doctor_repairs::repairable(asked))
            finding.repairs.assign(doctor_repairs::KINDS.begin(), doctor_repairs::KINDS.end());
    }
    // The pointers lead into findings, which must not grow or be reordered from here on.
    std::vector<std::pair<std::size_t, Finding*>> ranked;
    ranked.reserve(findings.size());
    for (Finding& finding : findings) ranked.emplace_back(doctor_severity_rank(finding.severity), &finding);
    // Lowest rank first, then class, then id; full ties keep the order in which they were
    // gathered.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second->cls != b.second->cls) return a.second->cls < b.second->cls;
        return a.second->id < b.second->id;
    });
    // Counted apart and written once: classes in the order first met, as the reply lists them.
    std::array<std::int64_t, SEVERITIES.size()> by_severity{};
    std::vector<std::pair<std::string, std::int64_t>> by_class;
    Json listed = Json::array();
    listed.get_ref<Json::array_t&>().reserve(ranked.size());
    for (const auto& [rank, finding] : ranked) {
        ++by_severity[rank];
        // A reference into the finding, so the class must be counted before to_dict takes the
        // finding apart below.
        const std::string& cls = finding->cls;
        auto known = std::find_if(by_class.begin(), by_class.end(), [&cls](const auto& entry) { return entry.first == cls; });
        if (known == by_class.end()) by_class.emplace_back(finding->cls, 1);
        else ++known->second;
        // Each finding is listed once, so its parts move into the reply.
        listed.push_back(std::move(*finding).to_dict());
    }
    Json out = Json::object();
    // An object's members are copied, not moved, when their list grows: room for all five first.
    out.get_ref<Json::object_t&>().reserve(5);
    out["findings"] = std::move(listed);
    Json counts = Json::object();
    // Each severity gets a count, zero included, while "classes" holds just the classes that were
    // met.
    for (std::size_t rank = 0; rank < SEVERITIES.size(); ++rank) counts[std::string(SEVERITIES[rank])] = by_severity[rank];
    Json classes = Json::object();
    for (auto& [cls, count] : by_class) classes[std::move(cls)] = count;
    out["counts"] = std::move(counts);
    out["classes"] = std::move(classes);
    out["seams"] = std::move(seams);
    out["failed"] = std::move(failed);
    return out;
}

namespace {

std::set<std::string> deleted_of(const KmpPaths& paths, const SetRef* set) {
    std::set<std::string> out;
    for (const auto& [id, path] : paths) {
        // Caught per path, so one bad file does not stop the rest; other kinds of fault reach the
        // caller.
        try {
            if (kmp_is_deleted_placeholder(set ? *set : SetRef{}, path)) out.insert(id);
        } catch (const FileError&) {
            // An unreadable file counts as not deleted.
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    return out;
}

}  // namespace

std::set<std::string> deleted_multisamples(const KmpPaths& paths) { return deleted_of(paths, nullptr); }

std::set<std::string> deleted_multisamples(const KmpPaths& paths, const SetRef& set) { return deleted_of(paths, &set); }

}  // namespace quorvex::doctor
