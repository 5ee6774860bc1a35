// set_folder_fixture: builds Save All set folders on disk for tests.
//
// A set folder as the keyboard saves it: the set's .PCG (bytes the test supplies), its .KSC script,
// a folder named like the script holding the .KMP multisamples, and beside each .KMP its sample
// folder of .KSF files. On top of that, the things real copies bring along: the clutter macOS and
// Windows leave (.DS_Store, "._" companions, a __MACOSX tree, Thumbs.db, desktop.ini) and copies
// whose names a copying tool changed (an apostrophe or a space that became "_").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"
#include "utils/byte_view.hpp"
#include "support/sample_fixture.hpp"

namespace quorvex::testkit {

struct MultisampleFixture {
    std::string kmp_name = "Piano.KMP";  // the .KMP file's name
    std::string folder;                  // its sample folder; default: the .KMP's stem
    KmpFixture kmp;                      // default: one zone per sample, in sample order
    std::vector<std::pair<std::string, KsfFixture>> samples;  // .KSF name and content
    bool kmp_given = false;              // true: `kmp` is written as given
};

// A multisample `name` carrying `number`, one zone per sample; each .KSF (name, sample number)
// holds 1000 + its number frames of plain audio named after its stem.
MultisampleFixture numbered_multisample(std::string kmp_name, std::vector<std::pair<std::string, std::uint32_t>> samples,
                                        std::uint32_t number, std::string name);

struct SetFolderFixture {
    std::string name = "SET";            // folder name and the stem of the .PCG and .KSC
    std::string pcg_bytes;               // the .PCG as the caller built it
    std::optional<std::vector<std::string>> ksc_lines;  // default: the header and each .KMP name
    std::string samples_folder;          // folder (under the set) holding the .KMPs; default: `name`
    std::vector<MultisampleFixture> multisamples;
    bool os_clutter = false;             // add_os_clutter over the finished set
    // Lines of "<name>_UserBank.KSC" in the set folder; none: no UserBank script.
    std::optional<std::vector<std::string>> userbank_ksc_lines;
};

struct SetFolder {
    std::filesystem::path root;
    std::filesystem::path pcg;
    std::filesystem::path ksc;
    std::filesystem::path userbank_ksc;            // empty without one
    std::vector<std::filesystem::path> kmp_files;  // in fixture order
    std::vector<std::filesystem::path> ksf_files;  // in fixture order
    std::vector<std::filesystem::path> clutter;    // metadata entries added, folders included
};

// Writes the set under `parent`/`fixture.name` and returns its paths.
SetFolder build_set_folder(const std::filesystem::path& parent, const SetFolderFixture& fixture);

// A set folder NAME/NAME.PCG holding `pcg_bytes`, NAME.KSC and one multisample with two samples
// (PIANO_C2.KSF, PIANO_C3.KSF).
SetFolder piano_set_folder(const std::filesystem::path& parent, const std::string& name, std::string pcg_bytes);

// The UserBank script lines and ksc_text are in sample_fixture.hpp.

// Adds, in every folder of the tree, a .DS_Store, a "._" companion per file, Thumbs.db and
// desktop.ini, and at the top a __MACOSX tree mirroring the files' companions. Returns what it
// made.
std::vector<std::filesystem::path> add_os_clutter(const std::filesystem::path& root);

// What a careless copying tool does to a name: apostrophes and spaces become "_".
std::string copying_tool_name(const std::string& name);

// Copies a tree, passing every file and folder name below `from` through `rename`; the copy
// lands at `to`. Contents are copied unchanged.
void copy_renamed(const std::filesystem::path& from, const std::filesystem::path& to,
                  const std::function<std::string(const std::string&)>& rename = copying_tool_name);

// A donor set record for a folder as a scan would make it: every regular file below `root`
// (links to files followed, metadata left out) filed by extension, in sorted path order.
DonorRecord donor_record_for(const std::filesystem::path& root, const std::string& id);
// One file record of that set.
FileRecord file_record_for(const std::filesystem::path& root, const std::filesystem::path& file, const std::string& id);

// A donor set NAME that plays multisamples `numbers` of its own User Sample Bank `uuid`. NAME.KSC
// names the bank on its second line ("#uuid:<uuid>") and lists the .KMPs; NAME_UserBank.KSC
// declares each number's multisample ("<name> Pad <n>") and sample, then activates the bank. Each
// number n has "MS<nnn>.KMP" carrying n, with one zone playing "S<nnn>.KSF", whose sample number
// is n and whose audio test_audio(64 + n, audio_step) makes differ from set to set.
SetFolder userbank_donor_set(const std::filesystem::path& parent, const std::string& name, std::string_view uuid,
                             const std::vector<int>& numbers, int audio_step = 997, std::string pcg_bytes = {});

// One multisample of a banked set: its number in the set's User Sample Bank, the .KMP's name, the
// name it carries (and its UserBank script declares), and its samples. Sample i of multisample n
// has sample number 8n + i and audio test_audio(64 + n + i, audio_step), so two sets given the
// same multisample bring byte-identical files.
struct BankedMultisample {
    int number = 1;
    std::string kmp_name;
    std::string label;
    std::vector<std::string> samples;
    int audio_step = 997;
    std::size_t frames = 64;  // audio frames of sample 0 of multisample 0; others add n + i
};

// A donor set NAME as a keyboard saves a set that plays its own User Sample Bank `uuid`: NAME.KSC
// names the bank on its second line and lists the .KMPs; NAME_UserBank.KSC declares each
// multisample and sample by number, then activates the bank.
SetFolder banked_donor_set(const std::filesystem::path& parent, const std::string& name, std::string_view uuid,
                           const std::vector<BankedMultisample>& multisamples, std::string pcg_bytes);

// The device bank number of a written set's first Program bank, as a Set List slot names it;
// -1 when the set has none.
int first_program_bank(const Bytes& pcg);

// While alive, the calling thread cannot bypass file permissions even as root, so a folder made
// unreadable with chmod really is unreadable to it. Does nothing when not root.
class PermissionsEnforced {
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    bool dropped_ = false;
};

// The record of the file `file` of the set whose folder is `root`, described from the file itself,
// opened as a reader opens it.
FileRecord described_file(const std::filesystem::path& file, const std::filesystem::path& root, std::string donor_id,
                          std::optional<std::string> sha256 = std::nullopt);

}  // namespace quorvex::testkit
