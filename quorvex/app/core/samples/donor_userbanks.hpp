// donor_userbanks: the UserBank scripts of several donor sets, read and merged into the one
// trimmed UserBank .KSC of an exported set.
//
// A set that plays its own samples loads a User Sample Bank (an activation line "#>uuid:...")
// and declares the bank's multisamples ("#>>uuid:<bank>.MS<n>.<load>.<reserved>.<name>") and
// samples (".DS" lines). When an exported set takes sounds from several donors, one script must
// serve them all: build_trimmed_userbank_ksc declares exactly the shipped .KMP files, each line
// taken from the donor script that owns it, settles two claims on one number by how firmly each
// file is referred to, and reports what it settled. The readers here match their line forms
// strictly (36-character uuid, markers in upper case); bank_directory reads the same scripts
// with its own looser pattern. The one file written goes through a temporary sibling and a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/samplefiles/sample_keys.hpp"
#include "files/folder/dir.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex::donor_userbanks {

namespace fs = std::filesystem;

// How firmly a shipped .KMP is referred to; a lower value wins a contested declaration.
enum class RefKind : int { Primary = 0, Unknown = 1, Bank2 = 2 };
// "decoded primary-bank reference", "name-matched, reference kind unknown", "sub-bank-2 only".
std::string_view kind_label(RefKind kind) noexcept;

// One "#>>uuid:<36>.MS<index>.<load>.<reserved>.<name>" line, matched whole as given.
struct MsDeclaration {
    std::string uuid;  // as written
    std::int64_t index = 0;
    std::string load;
    std::string reserved;
    std::string name;
};
std::optional<MsDeclaration> parse_ms_declaration(std::string_view line);
// One "#>uuid:<36>.<ms>.<ds>.<name>" line, matched whole as given.
struct Activation {
    std::string uuid;
    std::string ms;
    std::string ds;
    std::string name;
};
std::optional<Activation> parse_activation(std::string_view line);
// True for a "#>>uuid:<36>.DS<n>.<n>.<n>.<name>" line; `uuid` receives its bank.
bool is_sample_declaration(std::string_view line, std::string* uuid = nullptr);

// Multisample index -> its declaration lines (as read, without line end), in file order; the
// indices in the order of their first line.
using DeclarationIndex = sample_uses::InsertionMap<std::int64_t, std::vector<std::string>>;
// Lower-cased bank uuid -> its sample declaration lines, in file order.
using SampleDeclarations = sample_uses::InsertionMap<std::string, std::vector<std::string>>;

// The multisample number a .KMP's stem carries: its trailing digits, at most the last three
// ("Strings_012" 12, "Bass1234" 234); none without a trailing digit.
std::optional<std::int64_t> kmp_index(std::string_view stem);
// The script's multisample declarations; empty when it cannot be read.
DeclarationIndex index_declarations(const fs::path& userbank_path, const SetRef& set = {});
// The script's sample declarations by bank; empty when it cannot be read.
SampleDeclarations sample_declarations(const fs::path& path, const SetRef& set = {});
// The lower-cased bank uuid of a multisample declaration (the line as given); "" for any other line.
std::string decl_uuid(std::string_view line);

// A donor's claim on one index: the donor script's file name and its declaration lines there.
using Candidate = std::pair<std::string, std::vector<std::string>>;
// The candidate whose first line's name agrees longest with the stem (ASCII letters and digits,
// upper-cased, from the start); the first of equal scores. ValueError for no candidates.
const Candidate& best_candidate(std::string_view stem, const std::vector<Candidate>& candidates);
// The activation line of `uuid` named `name`, its ms and ds fields from the first script in
// `paths` that activates that bank, else from the first activation line of any bank, else 0 and 0.
// Missing paths are passed over; a path that cannot be read fails.
std::string find_activation(const std::vector<fs::path>& paths, std::string_view uuid, std::string_view name,
                            const SetsByFile& sets = {});

// How a shipped .KMP is referred to: the primary-bank numbers that decoded references reach it
// at, and whether it is reached through sub-bank 2.
struct KmpRefs {
    std::vector<std::int64_t> userbank;
    bool bank2 = false;
};

struct TrimOptions {
    std::map<std::string, KmpRefs> kmp_refs;                 // lower-cased .KMP name ->
    std::map<std::string, std::string> kmp_donor_userbank;   // lower-cased .KMP name -> donor script name
    std::optional<std::string> consolidate_to_uuid;          // every declaration into this one bank
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> renumber;  // (lower uuid, index) -> new index
    std::vector<std::string> skip_kmps;                      // .KMP names left out (any case)
    // The set each donor script is a file of, read beneath the folder held for it; a script it
    // names none of is read as a file named by itself.
    SetsByFile sets;
};

struct UserBankTrimResult {
    std::string ksc_path;
    std::string shared_uuid;
    std::vector<std::int64_t> declared_indices;  // ascending, each once
    std::int64_t declared_sample_count = 0;      // DS lines written
    std::vector<std::string> unresolved_kmps;    // shipped .KMPs that got no declaration
    std::vector<std::string> index_collisions;   // equal-priority claims on one index
    std::vector<std::string> resolved_shadows;   // claims settled by priority, sub-bank-2 pairs
    std::vector<std::string> warnings;
    std::string sample_table_source;             // the donor script whose DS table was written (consolidating)

    // "kscPath", "sharedUuid", "declaredIndices", "declaredSampleCount", "unresolvedKmps",
    // "indexCollisions", "resolvedShadows", "warnings".
    Json to_json() const;
};

// The name of the script written for a set: "<set name>_UserBank.KSC".
std::string userbank_ksc_name(std::string_view set_name);

// Writes "<set_name>_UserBank.KSC" into the held folder `package_dir`, through its descriptor,
// declaring the shipped .KMP files from the donors' scripts (`donor_userbank_paths`, whose order
// decides ties), replacing any file of that name. A set name that cannot name a file on the
// keyboard is refused (ValueError) before any file is read or written; faults of reading an
// activation line or writing leave any earlier file as it was. `flush` false leaves the file to
// the folder's owner to flush (a package's staging folder, flushed whole before it takes its name).
UserBankTrimResult build_trimmed_userbank_ksc(const Dir& package_dir, std::string_view set_name,
                                              const std::vector<std::string>& kmp_filenames,
                                              const std::vector<fs::path>& donor_userbank_paths,
                                              std::string_view shared_uuid, const TrimOptions& options = {},
                                              bool flush = true);

}  // namespace quorvex::donor_userbanks
