// packager_samples: the sample files an exported set carries and the root script that loads them.
//
// The copy plan gathers the .KMP and .KSF files the placed sounds need, gives each the name its
// own set's scripts and multisamples reference it by (a renamed set copy keeps working), ships a
// file once when two sets bring the very same bytes under one name, and refuses two different
// files under one name. The copy itself streams file to file through the builder's file-system
// seam (a clone where the file system shares blocks, else a kernel copy), a few files at once,
// never holding a sample in memory. The root script lists the shipped multisamples for Sampling Mode.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/objects/merge_plan_records.hpp"
#include "core/package/packager.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "files/identity/hashing.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

// One sample file a placed sound needs, in project order.
struct SampleNeed {
    fs::path path;
    std::string sound;     // the sound's display name
    std::string set_name;  // its donor set's name
    std::string donor_id;
    std::optional<std::uint64_t> bytes;  // its size, when it was found a regular file
    SetRef set;                          // the set it is a file of (none: read by its path)
    // Its name below that set's folder as the set's record keeps it, which its readers take; its
    // path where no record of the set keeps it.
    fs::path name;
    // The file as the descriptor opened beneath its set's folder told it (device and inode, which
    // every spelling of its way shares); none when nothing could be opened there.
    std::optional<FileIdentity> identity;
};

// Which file a need is, the same for every spelling of its path: its identity where it was opened,
// else its path's text.
using SampleFileKey = std::pair<std::optional<std::pair<std::uint64_t, std::uint64_t>>, std::string>;
SampleFileKey sample_file_key(const SampleNeed& need);

// One entry of the copy plan.
struct SampleCopy {
    fs::path source;
    std::string destination;  // "/"-joined, relative to the package folder ("<slug>/...")
    std::string donor_id;     // the set whose folder holds the source
    std::uint64_t bytes = 0;
    bool ships = true;        // false: the same bytes are already shipped under this name
    // A .KMP shipped under another multisample number than its set gave it: the copy carries
    // this number instead.
    std::optional<std::uint32_t> number;
    // A script written with these lines in place of its set's (CR LF after each).
    std::optional<std::vector<std::string>> lines;
    // The folder of the set the source belongs to: the source is opened from beneath it, so no
    // link or mount put in the set's folder leads the copy out of it. Empty: opened by its path.
    fs::path root;

    // The set the source is read from, by its id (no root: by its path).
    SetRef source_set() const { return SetRef{donor_id, root}; }
};

struct SampleCopyPlan {
    std::vector<SampleCopy> copies;        // one per (file, set), duplicates included
    std::vector<std::string> blocking;     // sentences for the user
    std::vector<std::string> renames;      // "<source> -> <destination>" where the name changed
    std::vector<std::string> kmp_names;    // shipped .KMP files as the root script names them: bare names
    std::vector<std::string> renumbered;   // "<set>: multisample <n> (<file>) ships as <m> (<file>)"
    std::set<std::int64_t> settled;        // set numbers that several sets claimed and now ship apart
    std::uint64_t bytes = 0;               // of the shipped files

    // {"copyOperations": [{source, destination, donorId, bytes, ships}], "renames", "collisions"}.
    Json to_json() const;
    // The builder's copy plan for provenance: every entry, duplicates included.
    ExportCopyPlan export_plan() const;
};

// The .KMP and .KSF files the selected sounds placed in a slot need, from their resolved file lists, in
// project order, each (file, set) once however its path is spelt. A file that is absent, and a sound whose samples are
// missing, adds a line "<sound> (set <set>): <file> not found" to `missing`.
std::vector<SampleNeed> required_sample_files(const Project& project, std::vector<std::string>& missing);

// The sample files of the Programs the plan carries that no placed sound is: the Drum Track
// Programs of placed Programs and the Programs repointed timbres play. Each is resolved like a
// placed sound of its set, added to `needs` ((file, set) once) and reported in `missing` the same
// way.
void add_companion_sample_files(Project& project, const PcgMergePlan& plan, std::vector<SampleNeed>& needs,
                                std::vector<std::string>& missing);

// The copy plan of `needs` into the package's sample folder `slug`. Each file's owner is the set
// whose folder holds it; its shipped name comes from that set's renames. A name that could lead
// out of the folder blocks the sound with a sentence and is never planned.
SampleCopyPlan plan_sample_copies(const Project& project, const std::vector<SampleNeed>& needs, std::string_view slug);

// Gives every shipped .KMP a multisample number no other shipped .KMP carries: where different
// files carry one number, the first keeps it and each other one ships under the lowest free
// number (at most 999), its name's closing digits and its sample folder following, so that the
// package's Sampling Mode answers each number with one file and each sound can be renumbered
// onto its own. A number with no free number left stays claimed twice, and its sounds stay on
// their sets' banks.
void renumber_claimed_twice(SampleCopyPlan& plan, std::string_view slug);

// "same", "reroute" or "clash" for the sample files several sets bring under one multisample
// number: other names (ignoring case) reroute; one name with one content is the same file; one
// name with different contents, or a file that cannot be read, clashes.
std::string classify_cross_donor_index_clash(const std::vector<std::string>& paths);
// The same for files each read as a file of its set, beneath the folder held for it.
std::string classify_set_files_index_clash(const std::vector<std::pair<std::string, SetRef>>& files);

// What the check before copying found about multisample numbers that several sets claim.
struct PrecopyNumberCheck {
    std::vector<std::string> blocking;  // sentences for the user
    std::vector<std::string> warnings;  // for the user
};

// Groups the needed .KMP files by number (the number the file carries, else the one its name ends
// with) and judges each number two or more sets claim. "same" ships one file and "clash" is
// already refused by the copy plan. "reroute" (different files) keeps each set's sounds on its
// own User Sample Bank: a warning, or, when `check_runs` and a claiming set has no bank of its own
// (not in `donor_banks`, set id -> bank id), a sentence that blocks its sound. Numbers in
// `settled` already ship apart and are passed over.
PrecopyNumberCheck precopy_number_check(const std::vector<SampleNeed>& needs,
                                        const std::map<std::string, std::string>& donor_banks, bool check_runs,
                                        const std::set<std::int64_t>& settled = {});

// The root script, CR LF after every line: header, v2, the package identity, the sets' expansion
// bank lines (one per EXs number), the .KMP paths sorted by lower-case form, then one
// "#>User.0.2." line per name.
std::string root_ksc_text(std::string_view package_id, const std::vector<std::string>& exs_bank_lines,
                          std::vector<std::string> kmp_names);

// The exs_bank lines of the scripts, the first per EXs number, in script order; each script read
// as a file of the set beside it, by its name below that set's folder.
std::vector<std::string> exs_bank_lines(const std::vector<std::pair<fs::path, SetRef>>& scripts);

// copied(files done, files total, bytes done, bytes total), after each file, on the caller's
// thread and in the order the files finish.
using SampleCopyProgress = std::function<void(std::size_t, std::size_t, std::uint64_t, std::uint64_t)>;

// The shipped entries of a plan copied below the held folder `package_dir` (their folders made
// first, beneath it, and every file written through it) by a few workers side by side, while the
// caller goes on: the build makes its .PCG meanwhile. The .KMP files go first, since the .PCG
// steps read them from the package. The first fault stops the workers from taking more files and
// passes on unchanged from the next wait, once every worker has returned. No worker outlives the
// run. With no thread to be had for any worker, the run copies every file as it is made.
class SampleCopyRun {
public:
    SampleCopyRun(PackageFileSystem& files, const SampleCopyPlan& plan, const Dir& package_dir);
    ~SampleCopyRun();
    SampleCopyRun(const SampleCopyRun&) = delete;
    SampleCopyRun& operator=(const SampleCopyRun&) = delete;

    // Their paths below the package folder, in plan order.
    const std::vector<std::string>& copied() const { return copied_; }
    // Tells the files finished since the last telling, without waiting; true once there is
    // nothing left to wait for (every file told, or a fault).
    bool tell(const SampleCopyProgress& progress);
    // Waits until every .KMP is copied.
    void wait_for_multisamples();
    // Waits for every file, telling each as it finishes.
    void finish(const SampleCopyProgress& progress);
    // Stops the workers and waits for them; the fault one of them met, if any.
    std::exception_ptr stop() noexcept;
    // Where the package's drive cannot show a rewrite by a file's identity (exFAT, FAT), the
    // SHA-256 of each file copied, by its path below the package folder, taken from the bytes it
    // was written from as they were written (never read back through the drive, nor the source
    // read again); empty elsewhere, and for a copy that passed none through (its mark reads it
    // back). Once every file is copied.
    std::map<std::string, std::string> written_digests() const;

private:
    struct Queue;
    void work();
    void join() noexcept;
    void rethrow_fault();

    PackageFileSystem& files_;
    Dir package_dir_;
    std::vector<const SampleCopy*> jobs_;  // the .KMP files first
    std::size_t multisamples_ = 0;         // how many jobs are .KMP files
    std::vector<std::string> copied_;
    bool digests_wanted_ = false;
    std::vector<std::string> digests_;  // by job
    std::uint64_t total_bytes_ = 0;
    std::size_t told_ = 0;
    std::uint64_t told_bytes_ = 0;
    std::unique_ptr<Queue> queue_;
    std::vector<std::thread> workers_;
};

// Copies the shipped entries below the held folder `package_dir` (creating their folders) with a
// few workers side by side and returns their paths below the package folder, in plan order. The
// first fault stops the workers from taking more files and passes on unchanged once every worker
// has returned.
std::vector<std::string> copy_sample_files(PackageFileSystem& files, const SampleCopyPlan& plan,
                                           const Dir& package_dir, const SampleCopyProgress& progress = {});

// Added to the user's own set with the samples linked: who loads Sampling Mode numbers on the
// keyboard, "your set" first, then each library the added sounds play ('name' in quotes), with the
// numbers of its multisamples and each one's own name.
std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>> linked_sampling_loaders(const Project& project);

}  // namespace quorvex
