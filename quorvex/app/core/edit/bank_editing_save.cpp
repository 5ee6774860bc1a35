// Saving an edited set as a new copy in a folder of its own, with its readme.
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/export_verification.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/own/own_folders.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/whole/second_names.hpp"
#include "utils/faults.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/log/json_logging.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "utils/json_values.hpp"
#include "utils/secure_random.hpp"

namespace quorvex::bank_editing {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SAVE_EDITED_README = "READ ME - EDITED SET.txt";

// A folder of our own in the engine's private temporary folder, made and removed through that
// folder's descriptor.
class SaveEditedScratch {
public:
    SaveEditedScratch() : above_(own_folder(OwnFolder::Temporary).folder()) {
        for (int attempt = 0;; ++attempt) {
            name_ = "plexa-edit-" + random_uuid4_hex().substr(0, 12);
            try {
                dir_ = above_.make_folder(name_, 0700);
                return;
            } catch (const FileError& fault) {
                if (fault.error_number() != EEXIST || attempt >= 16) throw;
            }
        }
    }
    SaveEditedScratch(const SaveEditedScratch&) = delete;
    SaveEditedScratch& operator=(const SaveEditedScratch&) = delete;
    // Through its own descriptor, no link followed: a folder below swapped for a link leads nowhere.
    ~SaveEditedScratch() { (void)above_.remove_tree(name_, dir_); }
    const Dir& dir() const { return dir_; }

private:
    Dir above_;
    std::string name_;
    Dir dir_;
};

struct SaveEditedTrim {
    Bytes pcg;
    std::vector<std::string> kept;  // the banks changed, as the keyboard names them
    // The banks the copy holds as the set holds them, and why each is there ("played", "placed",
    // "needed": see BankPruneReport::AsSaved).
    std::vector<std::pair<std::string, std::string>> kept_as_saved;
    std::string note;
};

SaveEditedTrim save_edited_only_changed(const SaveEditedScratch& scratch, const Bytes& edited, const fs::path& original_path) {
    const std::string working = "EDITED.PCG";
    set_tidying::write_new(scratch.dir(), working, edited);
    const bank_pruning::BankPruneReport report =
        bank_pruning::prune_unused_banks(scratch.dir(), working, original_path, {}, true);
    if (!report.applied) {
        if (report.reason == bank_pruning::EVERY_BANK_IN_USE)
            return {edited, {}, {}, "Every bank of the file is changed, so the whole edited set is saved."};
        // The check's reason is for the log; the user is told what it means for the copy.
        log_event(get_logger(std::string(LOGGER_NAME) + ".edit_save"), "changed_banks_not_saved_alone",
                  Json::object({{"reason", report.reason}}));
        return {edited, {}, {},
                "Only the changed banks could not be saved on their own, so the whole edited set is saved instead."};
    }
    // Named as the keyboard names them, and as changed only where the bytes differ from the set's.
    const PcgInventory banks = parse_pcg_inventory_bytes(edited, {}, DEFAULT_PCG_MAX_DEPTH, 0);
    const std::string platform = detect_model_profile_in(ByteView(edited));
    std::map<std::string, std::string> as_saved;
    for (const bank_pruning::BankPruneReport::AsSaved& bank : report.kept_as_saved) as_saved[bank.label] = bank.why;
    SaveEditedTrim trim{scratch.dir().read(working, PCG_MAX_BYTES), {}, {}, ""};
    for (const std::string& label : report.kept) {
        const std::string named = bank_pruning::keyboard_bank_name(banks, label, platform);
        if (const auto same = as_saved.find(label); same != as_saved.end())
            trim.kept_as_saved.emplace_back(named, same->second);
        else
            trim.kept.push_back(named);
    }
    return trim;
}

std::string save_edited_label(const Json& op) {
    auto label = op.is_object() ? op.find("label") : Json::const_iterator{};
    if (op.is_object() && label != op.end() && json_truthy(*label)) return json_str(*label);
    auto type = op.is_object() ? op.find("type") : Json::const_iterator{};
    return op.is_object() && type != op.end() ? json_str(*type) : "None";
}

// A fault of writing into the chosen folder (or its stage) in the words the user sees; the
// recipe's own faults pass as they are.
template <class Write>
decltype(auto) writing_there(Write&& write) {
    try {
        return write();
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        // A computer out of open files, or a drive gone, is told as that, not as the folder chosen.
        if (!is_os_error(fault) || is_out_of_open_files(fault) || is_drive_gone_number(os_error_number(fault))) throw;
        std::throw_with_nested(
            TidyError("We could not write the edited copy there: " + set_tidying::fault_words(fault) + ". Choose another folder."));
    }
}

// The copy read as the keyboard loads it: laid over the set it was made from, whose banks it may
// leave out. What the set as saved shows read the same way is the set's own, not the copy's.
Json checked_over_set(ByteView pcg_bytes, ByteView saved_bytes, const fs::path& pcg,
                      const export_verification::SavedSet& saved, std::string_view set_name) {
    const export_verification::PcgExportIntegrityResult check =
        export_verification::validate_exported_pcg_bytes(pcg_bytes, pcg.filename().string(), std::nullopt, std::nullopt, saved);
    std::set<std::pair<std::string, std::string>> own;
    if (!check.issues.empty())
        for (const export_verification::PcgIntegrityIssue& issue :
             export_verification::validate_exported_pcg_bytes(saved_bytes, pcg.filename().string(), std::nullopt,
                                                              std::nullopt, saved)
                 .issues)
            own.emplace(issue.check, issue.message);
    std::int64_t errors = 0, warnings = 0;
    Json issues = Json::array();
    std::string found;  // the first few, said with the verdict
    for (const export_verification::PcgIntegrityIssue& issue : check.issues) {
        if (own.contains({issue.check, issue.message})) continue;
        (issue.level == "error" ? errors : warnings) += 1;
        if (issues.size() < 3) found += (found.empty() ? ": " : "; ") + issue.message;
        issues.push_back(issue.to_dict());
    }
    const std::string said = errors > 0 ? std::to_string(errors) + " problem(s) found" + found
                             : warnings > 0 ? "Passed, with warnings" + found
                                            : "Passed";
    std::string line = "Checked over your set " + std::string(set_name) + ": " + said;
    if (!line.ends_with('.')) line += '.';
    return {{"status", errors > 0 ? "Failed" : warnings > 0 ? "PassedWithWarnings" : "Passed"},
            {"line", std::move(line)},
            {"issues", std::move(issues)}};
}

}  // namespace

SavedAnalysis analyse_saved(const StateFiles& files, std::shared_ptr<const void> owner) {
    // Both halves only read the bytes: they are worked out side by side, while the caller goes on
    // with what does not need them (its samples, the kept state).
    constexpr auto policy = std::launch::async | std::launch::deferred;
    SavedAnalysis analysis;
    analysis.side_ready = std::async(policy, [files, owner]() mutable {
                              CompareSide side = compare_side(files);
                              owner.reset();
                              return side;
                          }).share();
    analysis.facts_ready = std::async(policy, [files, owner]() mutable {
                               SavedAnalysis::Facts facts{set_tidying::saved_facts(files.primary), std::nullopt};
                               if (files.companion) facts.companion = set_tidying::saved_facts(*files.companion);
                               owner.reset();
                               return facts;
                           }).share();
    if (owner == nullptr) {
        analysis.side_ready.wait();
        analysis.facts_ready.wait();
    }
    return analysis;
}

struct EditedCopy::Making {
    fs::path source_pcg, companion_pcg, folder;
    const Json& recipe;
    const SaveEditedOptions& options;
    const set_tidying::KnownState& known;
    SavedSources sources;
    Bytes primary_read;
    std::optional<Bytes> companion_read;
    std::optional<SavedAnalysis> own_analysis;  // when the caller brought none
    const SavedAnalysis* analysis = nullptr;
    std::optional<set_tidying::SavedFacts> companion_facts;  // when the analysis has none
    std::exception_ptr refused;  // a fault before the thread started: finish() throws it

    // Declared in the order they must outlive each other: the scratch folder and the stage outlive
    // all that writes into them, the bytes outlive the threads that read them.
    std::optional<SaveEditedScratch> scratch;  // when only the changed banks are kept
    std::optional<set_tidying::SaveStage> stage;
    std::string readme_name;
    set_tidying::FileBuffers buffers;  // the edited set, settled
    std::shared_ptr<const PcgInventory> edited_inventory;
    SaveEditedTrim trim;  // only the changed banks, when asked for
    bool only_changed = false;
    fs::path pcg;
    std::optional<fs::path> companion;
    Json checked;  // the copy read over the set it was made from
    std::future<Json> compared;
    std::future<void> files_written;
    std::future<void> pcg_written;

    Making(const fs::path& source, const fs::path& lists, const Json& recipe_, const fs::path& target,
           const SaveEditedOptions& options_, const set_tidying::KnownState& known_)
        : source_pcg(source), companion_pcg(lists), folder(target), recipe(recipe_), options(options_), known(known_) {}

    ~Making() {
        // A copy left unfinished: its threads end before the bytes and the stage go.
        for (std::future<void>* thread : {&pcg_written, &files_written})
            if (thread->valid()) thread->wait();
        if (compared.valid()) compared.wait();
    }

    void read_sources() {
        if (options.sources) {
            sources = *options.sources;
            analysis = options.analysis.get();
            return;
        }
        try {
            primary_read = read_set_file(set_ref_for(options.set, source_pcg), source_pcg, SetFileKind::Pcg);
            if (!companion_pcg.empty())
                companion_read = read_set_file(set_ref_for(options.set, companion_pcg), companion_pcg, SetFileKind::Pcg);
        } catch (const std::exception& fault) {
            if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
            if (is_out_of_open_files(fault)) throw;  // the computer's, not the set's
            std::throw_with_nested(TidyError("We could not read the set's file: " + set_tidying::fault_words(fault)));
        }
        sources.primary = ByteView(primary_read);
        if (companion_read) sources.companion = ByteView(*companion_read);
        // Each file hashed once: for the drift check and as the key of a kept state.
        sources.primary_sha = set_tidying::sha256_bytes(sources.primary);
        sources.companion_sha = set_tidying::sha256_bytes(sources.companion);
    }

    const Bytes& primary() const { return buffers.at(std::string(ref_index::PRIMARY)); }
    const Bytes* edited_companion() const {
        if (!sources.companion) return nullptr;
        auto found = buffers.find(std::string(ref_index::COMPANION));
        return found == buffers.end() ? nullptr : &found->second;
    }
    Bytes* edited_companion() { return const_cast<Bytes*>(std::as_const(*this).edited_companion()); }

    // Both files into the stage, flushed.
    void write_files(ByteView pcg_bytes) const {
        writing_there([&] {
            set_tidying::write_new(stage->dir(), pcg.filename().string(), pcg_bytes);
            if (companion) set_tidying::write_new(stage->dir(), companion->filename().string(), *edited_companion());
        });
    }

    // The .PCG side, on its own thread: the files settled are written while they are checked and
    // compared, and count only once they check out.
    void write_pcg_side() {
        std::optional<set_tidying::FileBuffers> state;
        if (known) state = known(sources.primary, sources.companion, sources.primary_sha, sources.companion_sha);
        buffers = state ? std::move(*state) : set_tidying::applied_state(sources.primary, sources.companion, recipe);
        if (!analysis) analysis = &own_analysis.emplace(analyse_saved(StateFiles{sources.primary, sources.companion}));

        struct Changed {
            Bytes* bytes;
            ByteView saved;
            const set_tidying::SavedFacts* facts;
            bool primary;
        };
        std::vector<Changed> changed;
        Bytes& edited = buffers.at(std::string(ref_index::PRIMARY));
        if (ByteView(edited) != sources.primary) changed.push_back({&edited, sources.primary, &analysis->primary(), true});
        if (Bytes* lists = edited_companion(); lists && ByteView(*lists) != *sources.companion) {
            const set_tidying::SavedFacts* facts = analysis->companion();
            if (!facts) facts = &companion_facts.emplace(set_tidying::saved_facts(*sources.companion));
            changed.push_back({lists, *sources.companion, facts, false});
        }
        for (const Changed& file : changed) set_tidying::repair_checksums(*file.bytes, file.saved, *file.facts);

        pcg = folder / stage->free_name(source_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG");
        if (!companion_pcg.empty() && edited_companion())
            companion = folder / stage->free_name(companion_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG");
        // The whole set is written at once; only its changed banks once they are known.
        if (!options.only_changed_banks)
            files_written = std::async(std::launch::async, [this] { write_files(ByteView(primary())); });
        for (const Changed& file : changed)
            set_tidying::refuse_unsettled(
                set_tidying::settled_problems(*file.bytes, file.saved, *file.facts, file.primary ? &edited_inventory : nullptr));

        // The comparison covers the whole edited set, before any trimming, over the files in place;
        // it is worked out while the disk takes them.
        compared = std::async(std::launch::async, [this] {
            StateFiles after{ByteView(primary()), std::nullopt};
            if (const Bytes* lists = edited_companion()) after.companion = ByteView(*lists);
            return compare(StateFiles{sources.primary, sources.companion}, after, &analysis->side(), edited_inventory.get());
        });
        if (options.only_changed_banks) {
            trim = save_edited_only_changed(*scratch, primary(), source_pcg);
            scratch.reset();
            only_changed = trim.note.empty();
            write_files(ByteView(trim.pcg));
        } else {
            files_written.get();
        }
        checked = checked_over_set(ByteView(options.only_changed_banks ? trim.pcg : primary()), sources.primary, pcg,
                                   {source_pcg, set_ref_for(options.set, source_pcg)}, options.set_name);
    }
};

EditedCopy::EditedCopy(const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe,
                       set_tidying::SaveTarget folder, const SaveEditedOptions& options, const set_tidying::KnownState& known)
    : making_(std::make_unique<Making>(source_pcg, companion_pcg, recipe, folder.path, options, known)) {
    Making& m = *making_;
    try {
        m.read_sources();
        set_tidying::check_drift_digests(recipe, m.sources.primary_sha, m.sources.companion_sha);
        // The scratch folder comes first, before anything is staged in the chosen folder: a fault
        // of the engine's temporary folder is not one of the chosen folder, so it keeps its own
        // words, whatever an earlier save left loaded from there (the marker key).
        if (options.only_changed_banks) m.scratch.emplace();
        // Every name is chosen against the target before anything is moved in; the copy is built
        // in the stage.
        writing_there([&] { m.stage.emplace(std::move(folder)); });
        m.readme_name = m.stage->free_name(std::string(SAVE_EDITED_README));
    } catch (...) {
        m.refused = std::current_exception();
        return;
    }
    m.pcg_written = std::async(std::launch::async, [&m] { m.write_pcg_side(); });
}

EditedCopy::~EditedCopy() = default;

Json EditedCopy::finish(SaveEditedSamples samples) {
    Making& m = *making_;
    if (m.refused) std::rethrow_exception(m.refused);
    std::vector<std::string> names;
    sample_editing::WrittenFiles written_samples;
    if (samples.files && !samples.files->empty())
        writing_there([&] {
            const fs::path sample_folder = m.folder / m.stage->free_name(std::string(sample_editing::CHANGED_FOLDER));
            const sample_editing::WrittenFiles staged = sample_editing::write_changed(m.stage->dir(), *samples.files);
            const fs::path staged_folder = m.stage->path() / staged.folder_name;
            if (sample_folder.filename() != staged.folder_name)
                if (const int error = rename_no_replace(m.stage->dir(), staged.folder_name, m.stage->dir(),
                                                        sample_folder.filename().string());
                    error != 0)
                    throw_os_error(error, (m.stage->path() / sample_folder.filename()).string());
            written_samples.folder_name = sample_folder.filename().string();
            for (const std::string& path : staged.paths)
                written_samples.paths.push_back((sample_folder / fs::path(path).lexically_relative(staged_folder)).string());
            names.push_back(written_samples.folder_name);
        });
    m.pcg_written.get();

    Json diff = m.compared.get();
    if (samples.rows.is_array() && !samples.rows.empty()) diff["samples"] = samples.rows;
    std::vector<std::string> labels;
    if (m.recipe.is_object() && m.recipe.contains("ops") && m.recipe["ops"].is_array())
        for (const Json& op : m.recipe["ops"]) labels.push_back(save_edited_label(op));
    const ReadmeExtras extras{static_cast<std::int64_t>(written_samples.paths.size()), samples.ksc_name,
                              written_samples.folder_name, m.options.own_kscs, json_str(m.checked["line"]),
                              m.trim.kept_as_saved};
    // The places named as the keyboard names them (USER-A 003), for the keyboard the set is of.
    std::string platform = detect_model_profile_in(m.sources.primary);
    if (platform != "duderu" && platform != "nautilus") platform.clear();
    const std::string readme =
        edited_readme(m.options.set_name, m.pcg.filename().string(), m.companion ? m.companion->filename().string() : "",
                      labels, report_lines(m.recipe), compare_lines(diff, 500, platform), m.only_changed, m.trim.kept,
                      extras);
    writing_there([&] {
        set_tidying::write_new(m.stage->dir(), m.readme_name, ByteView(std::string_view(readme)));
        // The readme goes in first and the .PCG last: no edited copy stands without its readme.
        names.insert(names.begin(), m.readme_name);
        if (m.companion) names.push_back(m.companion->filename().string());
        names.push_back(m.pcg.filename().string());
        m.stage->commit(names);
    });

    if (m.options.give_back) {
        set_tidying::FileBuffers spent;
        spent[std::string(ref_index::PRIMARY)] = std::move(m.buffers.at(std::string(ref_index::PRIMARY)));
        if (m.edited_companion()) spent[std::string(ref_index::COMPANION)] = std::move(m.buffers.at(std::string(ref_index::COMPANION)));
        m.options.give_back(std::move(spent));
    }
    return {{"pcgPath", m.pcg.string()},
            {"companionPath", m.companion ? m.companion->string() : ""},
            {"readmePath", (m.folder / m.readme_name).string()},
            {"folder", m.folder.string()},
            {"onlyChangedBanks", m.only_changed},
            {"keptBanks", m.trim.kept},
            {"keptAsSaved", [&] {
                 Json banks = Json::array();
                 for (const auto& [bank, why] : m.trim.kept_as_saved) banks.push_back(Json{{"bank", bank}, {"why", why}});
                 return banks;
             }()},
            {"note", m.trim.note},
            {"report", change_report(m.recipe, diff, platform)},
            {"sampleFiles", written_samples.paths},
            {"sampleFolder", written_samples.folder_name.empty() ? "" : (m.folder / written_samples.folder_name).string()},
            {"ownKscStep", set_tidying::own_ksc_step(m.options.own_kscs)},
            {"ownFolderLine", written_samples.paths.empty() ? std::string() : own_folder_line(m.options.own_kscs)},
            {"driveNote", m.stage ? removable_drive_note(m.stage->home(), m.folder) : std::string()},
            {"checked", m.checked}};
}

Json save_edited(const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe, set_tidying::SaveTarget folder,
                 const SaveEditedOptions& options, const set_tidying::KnownState& known) {
    EditedCopy copy(source_pcg, companion_pcg, recipe, std::move(folder), options, known);
    return copy.finish(options.samples ? options.samples() : SaveEditedSamples{});
}

}  // namespace quorvex::bank_editing
