#include "core/doctor/doctor_scan.hpp"

#include <algorithm>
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

std::vector<DoctorNamedSeam>& doctor_seams() {
    static std::vector<DoctorNamedSeam> seams{
        {"muteTimbres", seam_mute_timbres},
        {"placeholders", seam_placeholders},
        {"renamedFiles", seam_renamed},
    };
    return seams;
}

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
    };
    return list;
}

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
            std::vector<Finding> found = detector.run(inp);
            findings.insert(findings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        } catch (const std::exception&) {
            failed.push_back(std::string(detector.key));
        }
    }
    Json seams = Json::array();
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
        report["checked"] = outcome.has_value();
        seams.push_back(std::move(report));
    }
    for (Finding& finding : findings) {
        if (!finding.repairs.empty()) continue;
        Json asked = Json::object();
        asked["class"] = finding.cls;
        asked["objects"] = Json(finding.objects);
        if (doctor_repairs::repairable(asked))
            finding.repairs.assign(doctor_repairs::KINDS.begin(), doctor_repairs::KINDS.end());
    }
    std::vector<std::pair<std::size_t, Finding*>> ranked;
    ranked.reserve(findings.size());
    for (Finding& finding : findings) ranked.emplace_back(doctor_severity_rank(finding.severity), &finding);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second->cls != b.second->cls) return a.second->cls < b.second->cls;
        return a.second->id < b.second->id;
    });
    Json out = Json::object();
    out["findings"] = Json::array();
    Json counts = Json::object();
    for (std::string_view severity : SEVERITIES) counts[std::string(severity)] = 0;
    Json classes = Json::object();
    for (const auto& [rank, finding] : ranked) {
        out["findings"].push_back(finding->to_dict());
        counts[finding->severity] = counts[finding->severity].get<std::int64_t>() + 1;
        classes[finding->cls] = classes.value(finding->cls, std::int64_t{0}) + 1;
    }
    out["counts"] = std::move(counts);
    out["classes"] = std::move(classes);
    out["seams"] = std::move(seams);
    out["failed"] = std::move(failed);
    return out;
}

std::set<std::string> deleted_multisamples(const KmpPaths& paths) {
    std::set<std::string> out;
    for (const auto& [id, path] : paths) {
        try {
            if (kmp_is_deleted_placeholder(path)) out.insert(id);
        } catch (const FileError&) {
            // An unreadable file counts as not deleted.
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    return out;
}

}  // namespace quorvex::doctor
