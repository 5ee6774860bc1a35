// export_service: the export of the new set and the checks before and after it.
//
// plexa.export hands the project to the package builder inside one audited operation, keeps the
// export progress file up to date from the first step to the last (also when it fails), turns a
// package the keyboard cannot use into a failed export whose folder is set aside as "not
// exported", saves the project and answers with the export result record, whose verdict takes the
// warnings of the checks before an export as validation.run does. validation.run checks
// the project (placements, the imported sets and their recorded files, sample memory, what the
// target keyboard cannot play, transposed drums, sample clashes between sets) and the exported
// package, and answers with ordered findings, counts and a verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/export/validation.hpp"
#include "core/package/packager.hpp"
#include "models/project_schema.hpp"
#include "service/context/dispatcher.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

class HostContext;
class Logger;
class ProjectState;

// "Your sounds come from several sets…": the notice that the export checks sample numbers first.
inline constexpr std::string_view EXPORT_CHECKS_SAMPLE_NUMBERS =
    "Your sounds come from several sets. When you export, Plexa Studio checks that every sound plays its own set's "
    "samples before it copies any samples; if one would play another set's sample, the export stops and names it.";
inline constexpr std::string_view CHOOSE_OUTPUT_FOLDER = "Choose an output folder.";

// The output folder opened where a request names it `root`, once a request: another account's link
// on its way refused (ForeignLinkRefusal), the computer out of open files passed on; none when no
// folder stands there or the path is not a whole one, which each caller tells in its own words.
std::shared_ptr<const Dir> open_output_root(const std::string& root);

// The parameters of plexa.export and plexa.export_folder, read once where the request comes in.
struct ExportParams {
    std::string output_root;
    std::string package_name;  // as typed
    bool dry_run = false;
    bool switch_off_mute_layers = false;
    // The earlier package's files saved over since it was exported that the user agreed to lose,
    // by their names below it, as plexa.export_folder named them ("savedOver").
    std::set<std::string> agreed_to_lose;
    // What `package_name` becomes (name_package): set once the parameters are settled.
    PackageNaming naming;

    // The request's own values: "outputRoot" as a trimmed text, "packageName" as typed ("" when
    // not set), "dryRun" and "switchOffMuteLayers" by truth value,
    // "agreedToLose" as the texts it lists. A list of anything but texts is a ValueError; nothing
    // is defaulted yet.
    static ExportParams from_json(const Json& params);
    // {"outputRoot", "packageName" (the name written), "dryRun", "switchOffMuteLayers"}, and
    // "typedName" (the package's own name) when the name written stands in for it.
    Json to_json() const;
};

// One validation.run: its findings in the order added.
class Findings {
public:
    // Appends {level, check, target, message, detail} and "action" when it is a non-empty value.
    void add(std::string level, std::string check, std::string target, std::string message, std::string detail = {},
             const Json& action = nullptr);
    const Json& list() const noexcept { return findings_; }
    std::int64_t count(std::string_view level) const;
    // The sample memory the package's samples take on the keyboard, as the Size budget check
    // measured it (sample_memory_now); none before that check ran.
    std::optional<std::int64_t> sample_bytes;

private:
    Json findings_ = Json::array();
};

class Export {
public:
    Export(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_plexa_export(const Json& params);
    Json on_validation_run(const Json& params);

    // Sees every export progress record as it is written; the file keeps only the last one.
    void observe_progress(std::function<void(const Json&)> observer) { progress_observer_ = std::move(observer); }
    // Before a set's recorded files are compared: the sample library's own edits are recorded
    // first, so that they never show as damaged files.
    void hand_library_refingerprint(std::function<void(const std::string& package_id)> step) {
        library_refingerprint_ = std::move(step);
    }

    // The request's parameters, read once (ExportParams::from_json) and settled: the package name
    // named (name_package), ValueError "Choose an output folder." for an empty root. Everything after takes
    // this record, never the request.
    ExportParams export_params(const Json& params) const;
    // The same, of parameters already read.
    ExportParams settled(ExportParams read) const;
    // What the package name `typed` becomes (name_package over the project's name as the user sees
    // it): asked once for an export, of the request's name, and once for the checks, of the name
    // the last export took; each build is given the answer.
    PackageNaming package_naming(std::string_view typed) const;
    // plexa.export_folder {outputRoot, packageName}: the folder an export of that name would write
    // there now, before anything is written: {"folderName", "replaces", "note", "refusal", "savedOver",
    // "removable", "opened" (the folder opened there)}; nothing is written or swept. The folder
    // answered for is kept: an export of that path writes only into that very folder.
    Json on_export_folder(const Json& params);
    // plexa.export_told {damagedKeptAs?}: the app told the user how the last export ended, or what
    // engine.info's "stoppedExport" said, and the record's notices whose keptAs it gives (a list of
    // those shown at once, or one name; those alone): the next start says nothing of them. Answers {}.
    Json on_export_told(const Json& params);
    // The export result record (20 keys) of a build result.
    // A dry run's files are measured as files of the sets of `project` that hold them.
    static Json export_result(const BuildResult& result, const Project* project = nullptr);
    // Nothing for a dry run or a usable package; otherwise sets the folder aside and throws the
    // ValueError that lists why, and says where the folder is (to `log` too when it could not be
    // set aside).
    static void raise_if_export_unusable(const BuildResult& result, bool dry_run, Logger* log = nullptr);
    // What became of a package folder that could not be used.
    struct SetAside {
        std::string name;  // its first free "not exported" name, when it went there
        std::string kept;  // where it stays when it could not go there (its name, or its path when it moved)
        std::string why;   // the system's words for why it could not
    };
    // Renames the package folder `name` of the output folder `root` held to its first free "not
    // exported" name: opened once beneath `root` (no link, no mount), judged and renamed through
    // that descriptor, never over anything. Nothing when no folder of ours stands there.
    static SetAside set_aside_unfinished_package(const Dir& root, const std::string& name);

    // The checks of validation.run before the package's own: the project, what the keyboard
    // cannot play, transposed drums and sample clashes between sets. What the keyboard cannot play
    // is told from `keyboard`, an export's own survey, or surveyed here when none is given.
    void check_before_export(Findings& findings, const KeyboardSurvey* keyboard = nullptr);
    // Their warnings, which an export's verdict takes as the Checks page does: each a warning
    // message whose text names the set or sound it is about.
    // `sample_bytes`, when given, takes the sample memory the checks measured (Findings::sample_bytes).
    std::vector<PackageMessage> warnings_before_export(const KeyboardSurvey& keyboard,
                                                       std::optional<std::int64_t>* sample_bytes = nullptr);
    // The steps of validation.run, each adding to `findings`.
    void validate_project(Findings& findings, const std::vector<const PatchSelection*>& placements);
    void validate_export_refusals(Findings& findings, const KeyboardSurvey* keyboard);
    void validate_transpose_hazards(Findings& findings, const std::vector<const PatchSelection*>& placements);
    void validate_sample_clashes(Findings& findings, const std::vector<const PatchSelection*>& placements);
    void validate_package(Findings& findings);

    // The export's own notes, as its result and the Checks page both tell them: each sentence once,
    // the warnings to look at apart from the routine notes the read-me files under its notes.
    struct ExportNotes {
        std::vector<std::string> warnings;
        std::vector<std::string> routine;
    };
    static ExportNotes export_notes(const std::optional<std::vector<std::string>>& told);
    // What the export would say before anything is written, in its own words: the steps every
    // export runs first (build_request's refusals and the builder's checks of the sets and
    // sounds, which also give its notes). No refusal when an export would go ahead.
    struct BeforeWriting {
        std::vector<std::string> refusals;
        ExportNotes notes;
        std::vector<std::string> replaced_banks;  // the keyboard's banks loading it replaces, as the export tells them
        // The earlier package's files saved over since, as the dry run in the folder found them.
        std::vector<std::string> saved_over;
    };
    // `output` (held; none for no folder): the folder the user chose to export into, whose room and
    // place the export's own checks then judge too, as a dry run there does; `naming` the name
    // typed for the export (the project's when none), whose earlier package there the dry run
    // judges; `decided` what the caller judged of that folder already, handed to the dry run;
    // `checks`, when given, takes the checks before the export (check_before_export), told from the
    // build's own survey of what the keyboard cannot play as an export's warnings are, so that
    // survey is made once (by the checks themselves when the build stops before it asks them).
    BeforeWriting before_writing(std::shared_ptr<const Dir> output = nullptr, const PackageNaming* naming = nullptr,
                                 std::optional<FolderDecided> decided = std::nullopt, Findings* checks = nullptr);

private:
    // The build request every build of the new set starts from, the export's and the checks': its
    // package name and the refusals only this service can know (a set saved again since its import,
    // or damaged); `read_now` holds the sets' bytes its check read afresh, for the build after it.
    BuildRequest build_request(PackageNaming naming, std::vector<std::shared_ptr<const Bytes>>& read_now);
    // The sets the new set is exported from, their recorded files looked at again before the checks.
    void look_at_exported_sets();
    Json build_export(const ExportParams& params);
    void check_set_references(Findings& findings, const DonorRecord& donor,
                              const std::vector<const PatchSelection*>& placements);
    // `shown`: the set as the user knows it among the sets (two of one name told apart).
    void check_recorded_files(Findings& findings, const DonorRecord& donor, const std::string& shown);
    void check_size_budget(Findings& findings, const std::vector<const PatchSelection*>& placements);
    // The sample memory the package's samples take on the keyboard (package_sample_memory), of
    // the sets' files as they are now; a file that cannot be measured counts 0 and is handed to
    // `unreadable`.
    std::int64_t sample_memory_now(const std::function<void(const std::string&, const std::exception&)>& unreadable = {});
    // The samples the placed sounds play whose head does not fit their audio, by set and sound.
    void check_unplayable_samples(Findings& findings, const std::vector<const PatchSelection*>& placements);

    HostContext& host_;
    ProjectState& state_;
    // The output folder the folder question answered for last: the path asked and the identity of
    // the folder found there then (output_folder_identity). One answer is kept: the app asks it as
    // the user picks the folder an export then writes into.
    struct AnsweredFolder {
        std::string path;
        std::optional<OutputFolderIdentity> identity;
    };
    std::optional<AnsweredFolder> answered_;
    std::function<void(const Json&)> progress_observer_;
    std::function<void(const std::string&)> library_refingerprint_;
};

}  // namespace quorvex
