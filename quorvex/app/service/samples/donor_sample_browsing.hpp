// donor_sample_browsing: the sample view of one imported set.
//
// A view answers the Sample Editor for one set: pages of its samples, a sample's or a
// multisample's detail with the Programs and Combinations that use it, peaks and an audition WAV.
// Building a view reads no file; it reads sample headers (once each), the alias stubs, the
// multisamples and the set's .PCG lazily, the first time a request needs them, and keeps them for
// its life. A set that changes gets a new view from the cache (sample_browsing), never a refreshed
// one. Callers that only need who plays what (Edit my set) call ensure_usage() and read the map.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "core/samples/sample_uses.hpp"
#include "models/project_schema.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "service/project/recorded_set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

class Logger;
struct PcgInventory;

// What the engine hands a view; the callables run only when the usage map is first built.
struct SampleViewOptions {
    std::string package_id;
    std::optional<std::string> pcg_path;  // the set's primary .PCG; none without one
    SetRef pcg_set;                       // the set it is read as a file of
    std::function<std::shared_ptr<const PcgInventory>(const std::string& pcg_path)> inventory;
    std::function<std::optional<std::string>()> userbank_uuid;
    std::function<std::int64_t()> factory_count;
    sample_uses::PlaceholderTest is_placeholder;
    // None (empty) for a set without a .PCG.
    std::function<std::shared_ptr<const slot_occupancy::BankOccupancy>()> slot_conditions;
    Logger* log = nullptr;
};

class DonorSampleBrowsing {
public:
    // A header read, or the text that says why it could not be.
    using Header = std::variant<KsfHeader, std::string>;
    // Where a sample's audio comes from: the source sample and its header, or the problem.
    struct AudioSource {
        std::optional<std::string> source;
        std::optional<KsfHeader> header;
        std::optional<std::string> problem;
    };

    DonorSampleBrowsing(DonorRecord donor, SampleViewOptions options);
    DonorSampleBrowsing(const DonorSampleBrowsing&) = delete;
    DonorSampleBrowsing& operator=(const DonorSampleBrowsing&) = delete;

    // Distinct for every view made in this process: the view's identity.
    std::uint64_t serial() const noexcept { return serial_; }
    const std::string& package_id() const noexcept { return options_.package_id; }
    const std::optional<std::string>& pcg_path() const noexcept { return options_.pcg_path; }

    // ---- Requests ------------------------------------------------------------------------------
    Json page(const Json& offset = Json(0), const Json& limit = Json(500));
    Json detail(const Json& sample);
    Json multisamples();
    Json multisample(const Json& ms);
    Json peaks(const Json& sample, const Json& buckets = Json(1200));
    Json wav(const Json& sample);

    // ---- The index and the usage map -----------------------------------------------------------
    // The sample id of a request's key; ValueError "Choose a sample." or "no sample ...".
    std::string lookup(const Json& sample) const;
    fs::path path(const std::string& sid) const;  // KeyError for an id not in records
    // The sample as the set's readers take it: the set and its name below the set's folder.
    SetFileAt set_file(const std::string& sid) const;  // KeyError for an id not in records
    const Header& header(const std::string& sid);
    void index();
    // Builds the usage map once; an error leaves it unbuilt for the next call to try again.
    void ensure_usage();
    bool usage_built() const noexcept { return used_; }

    AudioSource audio_source(const std::string& sid);
    // The source opened once, as a set's file is, and its header read from that descriptor just now:
    // the audio a request goes on to read is the very file's whose header and identity it took.
    // ValueError "<name> has no audio: <reason>", or "<name> could not be read (<reason>)" when the
    // file cannot be opened or read (a refusal in its own words); running out of open files passes.
    struct FreshSource {
        std::string sid;
        UniqueFd file;
        struct stat status;
        KsfHeader header;
    };
    FreshSource fresh_source(const std::string& sid);
    std::string display_name(const std::string& sid);
    std::pair<std::vector<sample_uses::ProgramUser>, std::vector<sample_uses::CombiUser>> users(const std::string& sid);
    Json row(const std::string& sid);
    std::string list_note() const;
    std::string where(const sample_uses::ProgramRef& ref, std::string_view object_type) const;
    std::string used_by_note(const std::string& sid, bool has_zones, std::int64_t users) const;

    // ---- State, public for the services that read it ---------------------------------------------
    DonorRecord donor;
    fs::path root;
    // Sample id -> the set's file record, in record order (a later record of one id replaces it).
    sample_uses::InsertionMap<std::string, FileRecord> records;

    // Set by index().
    sample_uses::KsfLookup ksf_lookup;
    sample_uses::KsfByName by_name;
    sample_uses::Aliases aliases;

    // Set by ensure_usage().
    std::vector<std::string> unread_kmps;
    std::map<std::string, std::string> unread_folders;  // folder key -> .KMP file name
    std::vector<sample_uses::KmpEntry> kmps;             // readable multisamples, in list order
    std::map<std::string, std::string> kmp_name;
    std::map<std::string, KmpInfo> kmp_by_id;
    sample_uses::ZoneUses uses;
    std::vector<sample_uses::MissingZoneFile> missing;
    std::map<std::string, std::vector<std::string>> aliased_by;
    std::vector<std::string> order;
    sample_uses::ProgramUses programs;
    sample_uses::CombiUses combis;
    bool readable = false;
    std::vector<std::string> scope_notes;
    std::string no_programs_note;
    std::int64_t factory = 0;
    std::string platform;

private:
    SampleViewOptions options_;
    std::uint64_t serial_;
    std::map<std::string, Header> headers_;
    bool indexed_ = false;
    bool used_ = false;
};

}  // namespace quorvex
