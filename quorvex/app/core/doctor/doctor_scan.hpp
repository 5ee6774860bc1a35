// doctor_scan: checks one imported set and returns its findings, counts, seams and failed checks.
//
// Detectors always run; a seam check answers "not checked" (nullopt) when the facts it needs were
// not gathered. A check that throws is listed in "failed" and hides no other check's findings.
// The checks only read the scan input.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/ksf_input.hpp"
#include "core/doctor/doctor_findings.hpp"
#include "core/doctor/doctor_graph.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "models/project_schema.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
struct SetRef;
}

namespace quorvex::doctor {

// A multisample file's id (the value of its graph node id) and its .KMP path.
using KmpPaths = std::vector<std::pair<std::string, std::filesystem::path>>;

// Facts the doctor service gathers once per kept graph. Borrowed records stay the caller's.
struct ScanExtras {
    const Project* project = nullptr;
    const DonorRecord* donor = nullptr;
    std::optional<std::string> platform;      // "duderu", "nautilus", "oasys", "unknown"
    std::optional<std::string> userbank;      // the set's own user sample bank id
    std::optional<std::set<std::int64_t>> held;
    std::optional<KmpPaths> kmp_paths;
    std::optional<std::set<std::string>> deleted_kmps;
    std::optional<std::string> primary_name;  // the file name of the set's .PCG
};

struct ScanInput {
    const doctor_graph::Graph& graph;
    const ref_index::ReferenceIndex& index;
    ByteView primary;
    const slot_occupancy::KnownInits* known_inits = nullptr;
    std::vector<std::string> unreadable_kmps;
    std::optional<std::set<std::int64_t>> held_sampling;
    std::vector<ref_index::Owner> damaged;
    // The set's samples whose head does not fit their audio, by the path the set records for each,
    // with every field that does not fit.
    std::map<std::string, std::vector<KsfPlayFault>> unplayable_samples;
    ScanExtras extras;
};

using Detector = std::function<std::vector<Finding>(const ScanInput&)>;
using Seam = std::function<std::optional<std::vector<Finding>>(const ScanInput&)>;

struct NamedDetector {
    std::string_view key;
    Detector run;
};
// The eleven detectors in scan order.
const std::vector<NamedDetector>& detectors();

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> SEAM_WORDS{{
    {"muteTimbres", "Combination parts whose Program plays no sample"},
    {"placeholders", "Samples deleted from the set"},
    {"renamedFiles", "Files renamed outside Plexa Studio"},
}};

// "findings", "counts", "classes", "seams", "failed".
Json scan(const ScanInput& inp);
// Puts `seam` behind a seam name for the rest of the process; an empty function switches the seam
// off. KeyError for a name that is not a seam.
void wire(std::string_view name, Seam seam);

// The ids of `paths` whose file is the placeholder of a deleted multisample; a file that cannot be
// read counts as not deleted.
std::set<std::string> deleted_multisamples(const KmpPaths& paths);
// The same of the multisamples of `set`, each read beneath the folder held for the set.
std::set<std::string> deleted_multisamples(const KmpPaths& paths, const SetRef& set);

// The detectors and seams, one by one.
std::vector<Finding> unreadable(const ScanInput& inp);
std::vector<Finding> plays_empty_slot(const ScanInput& inp);
std::vector<Finding> missing_set_object(const ScanInput& inp);
std::vector<Finding> keyboard_memory(const ScanInput& inp);
std::vector<Finding> unverified_drum_tracks(const ScanInput& inp);
std::vector<Finding> file_edges(const ScanInput& inp);
std::vector<Finding> unreadable_multisamples(const ScanInput& inp);
std::vector<Finding> damaged(const ScanInput& inp);
std::vector<Finding> mute_layers(const ScanInput& inp);
// The set's .PCG (its primary bytes) as the keyboard walks its chunk heads and reads its index.
std::vector<Finding> damaged_file(const ScanInput& inp);
// The set's samples whose head does not fit their audio, each with the sounds that play it.
std::vector<Finding> unplayable_samples(const ScanInput& inp);
std::optional<std::vector<Finding>> seam_mute_timbres(const ScanInput& inp);
std::optional<std::vector<Finding>> seam_placeholders(const ScanInput& inp);
std::optional<std::vector<Finding>> seam_renamed(const ScanInput& inp);

// Zone file names found renamed or ambiguous, per multisample node id.
struct ZoneRename {
    bool found = false;                    // else ambiguous
    std::string on_disk;                   // found: the name on disk
    std::vector<std::string> candidates;   // ambiguous: the file names that could be it, sorted
};
using ZoneRenames = std::vector<std::pair<std::string, std::vector<std::pair<std::string, ZoneRename>>>>;
// Nothing without "kmpPaths". Worked out anew on each call: the scan input is never written.
std::optional<ZoneRenames> renamed_zones(const ScanInput& inp);
// The file name an edge's target stands for.
std::string zone_name(const doctor_graph::Graph& graph, const doctor_graph::Edge& edge);

}  // namespace quorvex::doctor
