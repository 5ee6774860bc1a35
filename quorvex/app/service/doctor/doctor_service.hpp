// doctor_service: the Set Inspector's requests over one imported set in its tidied state.
//
// A scan runs every check of the doctor over the set after its recipe and words each object's
// place as the keyboard shows it; the graph request summarises or walks the set's uses / used-by
// graph; a repair of a finding is listed, previewed under a token and applied as one more change
// of the set's recipe (one audited, saved, undoable change; the set's files are never written).
// One graph is kept for the whole engine, with what scans work out from it; its key holds the
// stamps of the set's sample files, so a file deleted or put back shows in the next request.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/ksf_input.hpp"
#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/doctor/duplicates.hpp"
#include "core/objects/slot_condition.hpp"
#include "service/context/dispatcher.hpp"
#include "service/tidy/tidy_service.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
class EditMySet;
class ObjectViews;
class DonorSampleBrowsing;
struct DonorRecord;

class DoctorService {
public:
    DoctorService(HostContext& host, ProjectState& state, TidyService& tidy, EditMySet& edit, ObjectViews& views)
        : host_(host), state_(state), tidy_(tidy), edit_(edit), views_(views) {}
    void bind_handlers(Dispatcher& table);

    static constexpr std::string_view DRIFT_MESSAGE =
        "This set changed on disk since its changes were made. Check it again, or take its changes back.";

    // {"packageId", "setName", "library", "changes", "graphMs", "notes", "findings", "counts",
    // "classes", "seams", "failed"[, "severity"][, "truncated"]}; changes nothing.
    Json on_doctor_scan(const Json& params);
    // {"packageId", "setName", "library", "changes", "buildMs", "cached", then the summary or a walk}.
    Json on_doctor_graph(const Json& params);
    // {"packageId", "setName", "library", "changes", "notCompared", "objects", "counts",
    // "multisamples", "samples", "acrossSets"}: what the set holds twice, and with the other sets
    // unless "across" is false.
    Json on_doctor_duplicates(const Json& params);
    // {"packageId", "findingId", "title", "slot", "choices"} of one repairable finding.
    Json on_doctor_repairs(const Json& params);
    // {"packageId", "findingId", "choice", "label", "token", preview}; stores nothing.
    Json on_doctor_repair_preview(const Json& params);
    // Applies the previewed choice when "token" is the one a preview would give now:
    // {"packageId", "findingId", "applied", "label", "opIndex", "check", "findingCounts", preview}.
    Json on_doctor_repair(const Json& params);

    // Where an object lies in the keyboard's words: "INT-A 005", "bank 99 005", or a Drum Kit's or
    // Wave Sequence's three-digit number.
    static std::string korg_where(std::string_view platform, std::string_view kind, std::int64_t bank,
                                  std::int64_t slot);
    // Forgets the kept graph (a project was replaced).
    void drop_cache() { kept_.reset(); }

    // Whether the last graph request was answered from the kept graph; for tests of the cache.
    bool last_cached() const noexcept { return last_cached_; }

private:
    using Frame = TidyService::Frame;
    // What scans work out once per kept graph.
    struct ScanFacts {
        slot_occupancy::KnownInits known;
        std::optional<std::set<std::int64_t>> held;
        std::string platform;
        std::optional<std::string> userbank;
        doctor::KmpPaths kmp_paths;
        std::set<std::string> deleted_kmps;
        std::map<std::string, std::vector<KsfPlayFault>> unplayable;  // by sample id
    };
    struct Kept {
        std::string key;
        std::shared_ptr<doctor_graph::Graph> graph;
        std::shared_ptr<const ref_index::ResourceIndex> resources;
        double ms = 0;
        std::optional<ScanFacts> facts;
        std::shared_ptr<duplicates::SetSide> dup_side;
        std::shared_ptr<const Bytes> data;  // the primary .PCG after the recipe that `graph` was built from
        // The last duplicates report over this graph, with the other sides' stamps it compared.
        std::optional<std::pair<std::string, Json>> duplicates;
    };
    struct RepairState {
        Frame frame;
        Json finding;
        Json options;
        std::string nickname;
        Json scan;
        std::optional<set_tidying::ResolveContext> ctx;
        const Json* choice = nullptr;
        std::string token;
    };

    // Session first when asked, then the set, its recipe and its state; the tidy engine's drift
    // refusal is worded for the inspector.
    // Without `with_state` the frame holds the files alone; graph_for makes the state when it
    // builds a graph.
    Frame frame(const Json& params, bool with_state = true);
    // The set's graph, built or kept; `cached` tells which.
    Kept& graph_for(Frame& work, bool& cached);
    const ScanFacts& facts_for(Kept& kept, const Frame& work);
    // The scan reply without the session check (the repairs scan through it).
    Json scan(const Json& params);
    RepairState repair_state(const Json& params);
    RepairState chosen(const Json& params);
    // The side of a set in the duplicates report: over `data` and its index when given, else read
    // from disk and kept while the set's .PCG and sample files keep their stamps.
    struct SideInputs {
        std::shared_ptr<const Bytes> data;
        std::shared_ptr<const ref_index::ReferenceIndex> index;
        std::shared_ptr<const object_fingerprint::IdentityMap> identities;
        std::string library;
        std::shared_ptr<DonorSampleBrowsing> view;
    };
    std::shared_ptr<duplicates::SetSide> duplicate_side(const std::string& package_id, const DonorRecord& donor,
                                                        const std::optional<SideInputs>& given);
    // The report over the sides, the first this request's set.
    Json duplicates_report(const std::vector<std::shared_ptr<duplicates::SetSide>>& held);

    HostContext& host_;
    ProjectState& state_;
    TidyService& tidy_;
    EditMySet& edit_;
    ObjectViews& views_;
    std::optional<Kept> kept_;
    // The sample files' stamp per package the last time its sample view was used.
    std::map<std::string, std::string> sample_stamps_;
    bool last_cached_ = false;
    std::map<std::string, std::pair<std::string, std::shared_ptr<duplicates::SetSide>>> duplicate_sides_;
    // (path and file identity) -> the sample's audio key.
    std::unordered_map<std::string, std::optional<std::string>> payload_keys_;


public:
    // A file's size and the key of its mark (mark_key); a size of -1 when it cannot be examined.
    struct FileStamp {
        long long size = -1;
        std::string key;
    };

private:
    // Within one request each file is examined once; between requests always afresh.
    std::unordered_map<std::string, FileStamp> request_stamps_;
    bool stamping_ = false;
    class RequestStamps {
    public:
        explicit RequestStamps(DoctorService& doctor) : doctor_(doctor), outer_(doctor.stamping_) { doctor.stamping_ = true; }
        RequestStamps(const RequestStamps&) = delete;
        RequestStamps& operator=(const RequestStamps&) = delete;
        ~RequestStamps() {
            doctor_.stamping_ = outer_;
            if (!outer_) doctor_.request_stamps_.clear();
        }

    private:
        DoctorService& doctor_;
        bool outer_;
    };
    // The file `path` of `set` as it stands now.
    FileStamp stamp_of(const SetRef& set, const std::string& path);
    // Appends "<path>|<mark key>\n".
    void stamp(std::string& out, const SetRef& set, const std::string& path);
    // The same for each of the set's .KMP files, then each of its .KSF files; those not found go
    // to `missing`, when given.
    void stamp_samples(std::string& out, const DonorRecord& donor, std::vector<const FileRecord*>* missing = nullptr);
};

}  // namespace quorvex
