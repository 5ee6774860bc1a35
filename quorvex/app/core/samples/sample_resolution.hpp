// sample_resolution: the pieces the sample resolution's own files share: the set files a run reads
// once, the passes the chain asks in turn, the answers a request shares and the resolver's log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/samples/bank_directory.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "files/log/json_logging.hpp"
#include "models/project_schema.hpp"
#include "files/identity/hashing.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::sample_resolution {

using Files = std::vector<ResolvedFile>;

// The resolver's logger, one for the process.
Logger& resolver_log();
// One log line of the files a sound was found to need (or of none found).
void log_answer(const PatchSelection& patch, const DonorRecord& donor, const std::vector<ResolvedFile>& files);

// --- the set files read once ---------------------------------------------------------------------

// The bytes are the ones held in common (read_shared_set_file): while a set is loaded here, the
// export's other readers of it take them instead of reading the file again.
struct LoadedPcg {
    std::shared_ptr<const PcgInventory> inventory;
    std::shared_ptr<const Bytes> bytes;
};

// What the set's scripts say (its UserBank uuid and multisamples), worked out once per version of
// the scripts rather than once per sound and pass. Each ask reads the scripts once beneath the
// set's held folder and is answered from those bytes: the facts are kept under the identities of
// the descriptors the bytes came from, and the bytes are held so a later read of an unchanged
// script takes them again instead of reading it.
struct ScriptFacts {
    std::vector<std::optional<FileIdentity>> stamp;
    bool steady = false;  // no script changed while it was read: the stamp names these bytes
    std::vector<std::shared_ptr<const Bytes>> held;
    std::optional<std::string> uuid;
    BankDirectory index;
};

// The .PCG `path` of `set`, loaded or taken from what was loaded while it stands as it was read:
// found again by the file's identity (by its bytes' digest where its drive's times cannot show a
// rewrite), however it is spelt. A caller names it by its name below the set's folder
// (name_in_set), the path of its one file for a set with no folder.
std::shared_ptr<const LoadedPcg> load_pcg(const SetRef& set, const std::string& path);
// The same for a file of `donor`, named so; null when nothing stands there.
std::shared_ptr<const LoadedPcg> pcg_for_donor(const DonorRecord& donor, const std::string& path);
// The facts of the set's scripts as they stand.
std::shared_ptr<const ScriptFacts> script_facts(const DonorRecord& donor);
// The .KMP's report parsed from the file as it stands, for a .KMP the set's records hold no report
// of; an empty object when it cannot be read (it names no sample, its folder is looked in).
Json read_kmp_report(const DonorRecord& donor, const FileRecord& kmp);
// The set's samples by number: those of the run in force, else the kept ones while they stand,
// else read afresh.
std::shared_ptr<const kit_sample_refs::DonorSamples> donor_samples(const DonorRecord& donor);

// The set's .KMP records in the order its .KSC files list them, the rest by name. Within a
// resolution run worked out once for each set record while its scripts stand, as the run's other
// passes find them.
std::vector<const FileRecord*> ordered_kmp_records(const DonorRecord& donor);
// The same from the scripts read now.
std::vector<const FileRecord*> kmp_records_in_script_order(const DonorRecord& donor);

struct ResolutionRun;

// While one lives on a thread, a resolution run is in force there; the outermost counts. Samples
// too fresh to be kept past a run are then read once a run.
class ResolutionRunScope {
public:
    ResolutionRunScope();
    ~ResolutionRunScope();
    ResolutionRunScope(const ResolutionRunScope&) = delete;
    ResolutionRunScope& operator=(const ResolutionRunScope&) = delete;

private:
    std::unique_ptr<ResolutionRun> run_;
    bool installed_;
};

// The run in force on this thread, if any, goes on to its next sound: that sound's passes take one
// look at its set's scripts.
void next_run_sound();

// --- the files a .KMP takes with it --------------------------------------------------------------

// Whether a .KSF stands in the .KMP's same-name sample folder.
bool kmp_folder_has_samples(const DonorRecord& donor, const FileRecord& kmp);
// The samples the .KMP plays: by its report's references, else those of its sample folder, else
// those of an identical .KMP's folder in another set of `project`.
Files resolve_kmp_ksfs(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                       const std::string& selected_name);
// The .KMP (completed from another set when its own folder lacks samples), its samples and their
// alias targets; none for an empty placeholder.
Files ship_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                            const std::string& selected_name, std::string reason, const std::string& confidence);
// The same for a .KMP its caller judged no empty placeholder already (kmp_is_empty_placeholder):
// the file is not read again for it.
Files ship_judged_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                                   const std::string& selected_name, std::string reason, const std::string& confidence);

// --- the passes, in the chain's order --------------------------------------------------------------

// The files of a pass that decodes the sound's record, and whether its answer is final.
using Answer = std::pair<Files, bool>;
Answer resolve_via_decoded_program_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch);
Answer resolve_via_decoded_combi_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch);

Files resolve_named_patch_files(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                const std::string& search_name);
Files resolve_via_userbank_ms_names(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                    const std::vector<std::string>& search_names);
Files resolve_via_kmp_stem_prefix(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names);
Files resolve_via_pcg_userbank_ms(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names);

// --- the answers a request shares ------------------------------------------------------------------

// The files a sound of `donor` needs and whether some stay missing: while a ResolutionsShared is
// held on this thread, the answer it kept for the sound and its set as they stand; else (and then
// kept) `resolve`'s. `kept`, when given, says whether the answer was the one kept.
using SoundAnswer = std::pair<Files, bool>;
SoundAnswer shared_or_resolved(const DonorRecord& donor, const PatchSelection& patch,
                               const std::function<SoundAnswer()>& resolve, bool* kept = nullptr);

}  // namespace quorvex::sample_resolution
