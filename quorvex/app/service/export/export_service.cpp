#include "service/export/export_service.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/export/write_places.hpp"
#include "core/engine/build_stamp.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/samples/resolutions_shared.hpp"
#include "core/pcg/pcg_layout.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/context/progress_files.hpp"
#include "service/context/request_faults.hpp"
#include "service/export/last_export.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/project/project_state.hpp"
#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/later_closes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LISTED_VALIDATION_ERRORS = 20;
constexpr std::size_t LISTED_FAILED_MESSAGES = 5;
constexpr std::size_t LISTED_BLOCKING_ERRORS = 8;

// "check: message" with colons and spaces stripped from both ends, for the failed messages of a
// validation (levels "error" and "critical").
std::vector<std::string> failed_message_lines(const Json& validation) {
    std::vector<std::string> lines;
    if (!validation.is_object()) return lines;
    auto messages = validation.find("messages");
    if (messages == validation.end() || !messages->is_array()) return lines;
    for (const Json& message : *messages) {
        if (!message.is_object()) continue;
        auto level = message.find("level");
        if (level == message.end() || !level->is_string()) continue;
        if (*level != "error" && *level != "critical") continue;
        auto text_of = [&](const char* key) {
            auto found = message.find(key);
            return found == message.end() || found->is_null() ? std::string() : json_str(*found);
        };
        std::string line = text_of("check") + ": " + text_of("message");
        const std::size_t first = line.find_first_not_of(": ");
        if (first == std::string::npos) {
            lines.emplace_back();
            continue;
        }
        lines.push_back(line.substr(first, line.find_last_not_of(": ") - first + 1));
    }
    return lines;
}

std::string validation_status(const Json& validation) {
    if (!validation.is_object()) return {};
    auto status = validation.find("status");
    return status == validation.end() || status->is_null() ? std::string() : json_str(*status);
}

Json list_of(const std::optional<std::vector<std::string>>& values) {
    Json out = Json::array();
    if (values)
        for (const std::string& value : *values) out.push_back(value);
    return out;
}

// Whether the set's file open as `info` is the set's own .PCG: the same file, told by its device
// and inode, however the two paths are spelt. A set with no .PCG says so as the record does.
bool is_primary_pcg(const DonorRecord& donor, const struct stat& info) {
    const std::optional<FileIdentity> primary = look_at_set_file_identity(set_ref_of(donor), LoadedSets::primary_pcg(donor));
    return primary && primary->device == static_cast<std::uint64_t>(info.st_dev) &&
           primary->inode == static_cast<std::uint64_t>(info.st_ino);
}

// The refusal of the set's .PCG `path` (open as `info`) when its chunk heads are damaged, "" when
// they hold. Judged from the bytes the build reads next (`fresh` when read already, else read now
// and held in `read_now`). The judgement is kept by the identity of the file it was read from, so
// another file at the path (or one saved again) is judged afresh; the words are made as they are
// told, naming the set being built as it is now (a new set, or the user's own one added to).
std::string damage_refusal(const Project& project, const DonorRecord& donor, const fs::path& path,
                           const struct stat& info, std::shared_ptr<const Bytes> fresh,
                           std::vector<std::shared_ptr<const Bytes>>& read_now) {
    static std::mutex judged_lock;
    static FileAnswers<pcg_layout::LayoutReport> judged;
    const auto key_of = [](const FileIdentity& identity) {
        return std::to_string(identity.device) + ':' + std::to_string(identity.inode);
    };
    std::optional<pcg_layout::LayoutReport> report;
    if (!fresh) {
        const FileIdentity now = identity_of(info);
        const std::lock_guard<std::mutex> guard(judged_lock);
        if (const pcg_layout::LayoutReport* kept = judged.find(key_of(now), now)) report = *kept;
    }
    if (!report) {
        std::optional<FileIdentity> read_from;  // none for bytes read afresh, or a file that moved
        if (!fresh) {
            SetFileRead read = read_set_file_once(set_ref_of(donor), path, SetFileKind::Pcg);
            read_from = read.identity;
            read_now.push_back(fresh = std::move(read.bytes));
        }
        report = pcg_layout::judge(*fresh);
        if (read_from && !identity_cannot_tell_a_rewrite(*read_from)) {
            const std::lock_guard<std::mutex> guard(judged_lock);
            judged.keep(key_of(*read_from), read_from, *report);
        }
    }
    return pcg_layout::refusal_words(path.filename().string(), *report, your_set(project));
}

// The sets placed sounds come from whose .PCG or .KSC is no longer the file that was imported, or
// whose chunk heads are damaged. A set saved again in place, even at the same size, would ship its
// new sounds under the old ones' names or its samples as the old script numbered them, so each is
// refused; the digests were just refreshed, so
// unchanged files are not read again. A file whose times cannot tell is read again: `read_now`
// holds the bytes read for the build that follows.
std::vector<std::string> set_refusals(Connection& conn, const Project& project,
                                              std::vector<std::shared_ptr<const Bytes>>& read_now) {
    std::set<std::string> in_use;
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty()) in_use.insert(patch.donor_record_id);
    std::vector<std::string> refusals;
    for (const DonorRecord& donor : project.donor_records) {
        if (!in_use.contains(donor.id) || !donor.set_layout.is_object()) continue;
        auto id = donor.set_layout.find("provenance_package_id");
        if (id == donor.set_layout.end() || id->is_null()) continue;
        CachedStatement rows(conn, "SELECT filename, full_path, file_type, size_bytes, sha256 FROM source_file "
                                   "WHERE package_id=?");
        Statement& query = *rows;
        query.bind(1, json_str(*id));
        std::vector<std::string> changed;
        while (query.step()) {
            std::string type = lower_unicode(query.column_text(2));
            type.erase(0, std::min(type.find_first_not_of('.'), type.size()));
            // The scripts too: which samples its sounds play is the set's scripts' to say.
            if ((type != "pcg" && type != "ksc") || query.is_null(1)) continue;
            const SetFileKind kind = type == "pcg" ? SetFileKind::Pcg : SetFileKind::Ksc;
            const fs::path path(query.column_text(1));
            // Opened once as a set's file is, from beneath its set's folder held: its size and its
            // digest are of that one file. A file gone or of another kind is told by the checks
            // that read it.
            struct stat info {};
            UniqueFd fd(-1);
            try {
                fd = open_set_file(set_ref_of(donor), path, std::numeric_limits<std::uint64_t>::max());
                if (const std::optional<struct stat> held = held_status(fd)) info = *held;
                else continue;
            } catch (const std::exception& fault) {
                if (is_computer_fault(os_error_number(fault))) throw;
                continue;
            }
            std::shared_ptr<const Bytes> fresh;  // the file's bytes, once read here
            bool differs = !query.is_null(3) && static_cast<std::int64_t>(info.st_size) != query.column_int(3);
            if (!differs && !query.is_null(4) && !query.column_text(4).empty()) {
                // Known by the digest its import recorded, asked as every reader asks.
                const FileMark imported{std::nullopt, query.column_text(4)};
                try {
                    FileMark now;
                    if (identity_cannot_tell_a_rewrite(identity_of(info))) {
                        // Only its bytes tell: they are read now, and the build takes these very bytes.
                        fd = UniqueFd(-1);
                        SetFileRead read = read_set_file_afresh(set_ref_of(donor), path, kind);
                        // One that moved while it was read is no file its sounds came from.
                        if (read.identity) now = file_mark(*read.identity, ByteView(*read.bytes));
                        fresh = read.bytes;
                        read_now.push_back(std::move(read.bytes));
                    } else {
                        now = file_mark(path, std::move(fd), true);
                    }
                    differs = !same_file(imported, now).same;
                } catch (const std::exception& fault) {
                    // A set that cannot be read whole is never passed as unchanged in silence.
                    if (is_computer_fault(os_error_number(fault))) throw;
                    continue;
                }
            }
            if (differs) {
                changed.push_back(query.column_text(0));
                continue;
            }
            // The set's own .PCG, its chunk heads as the keyboard walks them: a damaged one is never
            // carried. A set that cannot be read so is told by the build that reads it next; the
            // computer's own faults end the export here.
            try {
                if (kind != SetFileKind::Pcg || !is_primary_pcg(donor, info)) continue;
                std::string damaged = damage_refusal(project, donor, path, info, fresh, read_now);
                if (!damaged.empty()) refusals.push_back(std::move(damaged));
            } catch (const std::exception& fault) {
                if (is_computer_fault(os_error_number(fault))) throw;
            }
        }
        if (changed.empty()) continue;
        std::string files;
        for (std::size_t i = 0; i < changed.size(); ++i) files += (i ? ", " : "") + changed[i];
        refusals.push_back("The set '" + donor.name + "' was saved again since you imported it: " + files +
                           (changed.size() == 1 ? " is" : " are") +
                           " no longer what your sounds came from. Import the set again, then export.");
    }
    return refusals;
}

// The earlier package the export replaced goes while the project, the audit and the last-export
// record are written, and its files' blocks are freed once they and the mark's answer are on the
// disk: the flush after freeing them waits for the disk to discard them. On another drive than
// the data folder's (a USB stick) no flush of theirs waits for it: the build began its removal as
// soon as the package had its name, and `finish` waits for it.
class ReplacedPackageRemoval {
public:
    // Begins the removal on a thread of its own (where none is to be had, `finish` removes it).
    void begin(BuildResult& result, Logger& log) noexcept {
        remove_ = std::exchange(result.remove_replaced, nullptr);
        if (!remove_) return;
        try {
            removing_ = std::async(std::launch::async, [this, &log] { return removed(log); });
        } catch (...) {
            // No thread to spare: removed where it is finished.
        }
    }

    // False when the earlier package was left beside the new one. Asked again, the same answer.
    bool finish(BuildResult& result, Logger& log) noexcept {
        if (!settled_) {
            if (removing_.valid()) settled_ = removing_.get();
            else {
                if (!remove_) remove_ = std::exchange(result.remove_replaced, nullptr);
                settled_ = removed(log);
            }
        }
        return *settled_;
    }

    // Once every flush before the reply is done.
    void free_blocks() noexcept { freed_later_.let_go(); }

    // Once finished: the words that take the reply's replaced note's place when the package stays
    // under its hidden name (kept by its removal, or the removal cut short by a fault); empty when
    // it went.
    std::string kept_note(const BuildResult& result) const {
        if (unfinished_) return result.replaced_kept_note;
        if (kept_) return result.replaced_kept_words ? *result.replaced_kept_words : result.replaced_kept_note;
        return {};
    }

private:
    bool removed(Logger& log) noexcept {
        const HeldCloses::Here held(freed_later_);
        try {
            if (const std::function<bool()> remove = std::exchange(remove_, nullptr)) kept_ = !remove();
            return true;
        } catch (const std::exception& fault) {
            // Left under its hidden name, with its proof: the next start's or export's sweep removes it.
            log_event(log, "replaced_package_kept", Json::object({{"error", fault_type_name(fault)}}));
            unfinished_ = true;
            return false;
        }
    }

    std::function<bool()> remove_;
    bool kept_ = false;
    bool unfinished_ = false;
    std::optional<bool> settled_;
    HeldCloses freed_later_;  // goes after the thread that hands it descriptors
    std::future<bool> removing_;
};

}  // namespace

ExportParams ExportParams::from_json(const Json& params) {
    ExportParams out;
    out.output_root = strip_unicode(set_text(params, "outputRoot"));
    // As typed: what it becomes (blanks at its ends are no part of a name) is name_package's to say.
    out.package_name = set_text(params, "packageName");
    out.dry_run = flag_param(params, "dryRun");
    out.switch_off_mute_layers = flag_param(params, "switchOffMuteLayers");
    if (const Json& agreed = optional_param(params, "agreedToLose"); !agreed.is_null()) {
        constexpr std::string_view WRONG = "agreedToLose must list the names of the files you agreed to lose.";
        if (!agreed.is_array()) throw ValueError(std::string(WRONG));
        for (const Json& name : agreed) {
            if (!name.is_string()) throw ValueError(std::string(WRONG));
            out.agreed_to_lose.insert(name.get<std::string>());
        }
    }
    return out;
}

Json ExportParams::to_json() const {
    Json out = Json::object();
    out["outputRoot"] = output_root;
    out["packageName"] = naming.written;
    out["dryRun"] = dry_run;
    out["switchOffMuteLayers"] = switch_off_mute_layers;
    if (naming.name != naming.written) out["typedName"] = naming.name;
    return out;
}

void Export::bind_handlers(Dispatcher& table) {
    table.bind("plexa.export", *this, &Export::on_plexa_export);
    table.bind("plexa.export_folder", *this, &Export::on_export_folder);
    table.bind("plexa.export_told", *this, &Export::on_export_told);
    table.bind("validation.run", *this, &Export::on_validation_run);
}

// ---- plexa.export ------------------------------------------------------------------------------

ExportParams Export::export_params(const Json& params) const { return settled(ExportParams::from_json(params)); }

ExportParams Export::settled(ExportParams out) const {
    if (out.output_root.empty()) throw ValueError(std::string(CHOOSE_OUTPUT_FOLDER));
    out.naming = package_naming(out.package_name);
    return out;
}

PackageNaming Export::package_naming(std::string_view typed) const {
    return name_package(typed, state_.shown_name(), own_save_names(state_.project()));
}

std::shared_ptr<const Dir> open_output_root(const std::string& root) {
    if (!fs::path(root).is_absolute()) return nullptr;
    try {
        return std::make_shared<const Dir>(open_named_folder(root));
    } catch (const ForeignLinkRefusal&) {
        throw;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return nullptr;
    }
}

Json Export::on_export_told(const Json& params) {
    host_.sessions().require_session();
    // The record's notices the user was shown at once, by their keptAs (a list, or one name alone):
    // only those are told, in one write of the record.
    const Json shown = params.is_object() ? params.value("damagedKeptAs", Json()) : Json();
    std::vector<std::string> kept_as;
    if (shown.is_string()) kept_as.push_back(shown.get<std::string>());
    else if (shown.is_array())
        for (const Json& name : shown)
            if (name.is_string()) kept_as.push_back(name.get<std::string>());
    told_export(host_.data_folder(), kept_as);
    return Json::object();
}

Json Export::on_export_folder(const Json& params) {
    host_.sessions().require_session();
    const ExportParams wanted = export_params(params);
    PackageFolderChoice choice;
    choice.name = wanted.naming.folder;
    std::string refusal;
    std::shared_ptr<const Dir> output;
    // The earlier package's files the keyboard saved over since: looked at once, by the dry run
    // where one runs.
    std::vector<std::string> saved_over;
    answered_.reset();
    try {
        output = open_output_root(wanted.output_root);
        if (!fs::path(wanted.output_root).is_absolute())
            refusal = OUTPUT_FOLDER_NOT_WHOLE;
        else if (!output)
            refusal = OUTPUT_FOLDER_MISSING;
    } catch (const ForeignLinkRefusal& fault) {
        refusal = fault.what();
    }
    // The export's own answer on where a package cannot go, told before anything is written.
    if (output)
        if (const PlaceInside inside = package_place_inside(state_.project(), host_.data_folder(), *output, choice.name)) {
            refusal = place_refusal(inside, "The package cannot go", "Choose another output folder.");
            output.reset();
        }
    if (output) {
        bool chosen = false;
        try {
            choice = choose_package_folder(*output, wanted.naming, false);
            chosen = true;
        } catch (const ValueError& fault) {
            refusal = fault.what();
        }
        // A drive that takes no package is told here, in the export's words, not as a place ready
        // to write into (nor as an earlier package it would replace).
        if (refusal.empty()) {
            const DonorRecord* own = add_base_donor(state_.project());
            refusal = drive_refusal(*output, fs::path(wanted.output_root).lexically_normal(), own ? own->name : std::string());
            if (!refusal.empty()) choice.replaces = false;
        }
        // The folder answered for: an export of it writes only while that very folder is there.
        answered_ = AnsweredFolder{wanted.output_root, output_folder_identity(*output)};
        // What else the export would refuse there before writing anything (the room the package
        // takes, what the earlier package holds besides its own files), by a dry run of it in the
        // folder held, given the place judged and the folder chosen above; asked with `driveOnly`
        // (where a folder picker opens), the folder and its drive alone.
        if (refusal.empty() && chosen && !flag_param(params, "driveOnly") && !placed_sounds(state_.project()).empty()) {
            look_at_exported_sets();
            const ResolutionsShared resolutions;
            BeforeWriting says = before_writing(output, &wanted.naming, FolderDecided{choice});
            if (!says.refusals.empty()) {
                refusal = says.refusals.front();
                choice.replaces = false;
            }
            saved_over = std::move(says.saved_over);
        } else if (refusal.empty() && choice.replaces) {
            saved_over = saved_over_files(*output, choice.name);
        }
    }
    Json out = choice.to_json();
    out["refusal"] = refusal;
    // The earlier package's files the keyboard saved over since: the export replaces them only on
    // the user's word, so the window asks first, naming them.
    Json saved_over_names = Json::array();
    if (output && choice.replaces && refusal.empty())
        for (const std::string& name : saved_over) saved_over_names.push_back(name);
    out["savedOver"] = std::move(saved_over_names);
    // Which drive the folder is on, as the system tells it: the app remembers a folder chosen on a
    // removable drive, and tells the user when that folder is on the computer's own disk instead.
    out["removable"] = output && on_removable_drive(*output);
    // Whether a folder stands there to write into, opened and judged.
    out["opened"] = output != nullptr;
    return out;
}

Json Export::on_plexa_export(const Json& params) {
    std::optional<ExportParams> asked;
    try {
        host_.sessions().require_session();
        asked = ExportParams::from_json(params);
        look_at_exported_sets();
        // The size check and the export find the same sounds' files: once for both.
        ResolutionsShared resolutions;
        Json out = build_export(settled(*asked));
        // What they found is freed once the reply is written: the user need not wait for it.
        // Handed over, or freed here where no memory is left to hand it over: never a fault of the export.
        try {
            host_.after_reply_written([kept = resolutions.ended()] {});
        } catch (...) {
        }
        return out;
    } catch (const std::exception& fault) {
        // Out of open files, whatever the export made of the file that would not open, it is told
        // as the computer's, in the folder the user chose.
        if (!nearly_out_of_open_files() || dynamic_cast<const OutOfOpenFiles*>(&fault)) throw;
        const DonorRecord* own = add_base_donor(state_.project());
        const std::string exported = exported_set_words(own ? own->name : std::string());
        const std::string folder = asked && !asked->output_root.empty() ? asked->output_root : host_.data_dir().string();
        throw OutOfOpenFiles("This computer ran out of open files while Plexa Studio was writing " + exported + " in " +
                             clip_text(folder) + ", so " + exported +
                             " was not exported. Close some programs, or raise the limit on open files, then export "
                             "again.");
    }
}

void Export::look_at_exported_sets() {
    state_.sets().take_noted_facts();
    state_.sets().check_set_files(state_.sets().exported_sets());
}

BuildRequest Export::build_request(PackageNaming naming, std::vector<std::shared_ptr<const Bytes>>& read_now) {
    BuildRequest request;
    request.naming = std::move(naming);
    request.refusals = set_refusals(host_.db().conn(), state_.project(), read_now);
    return request;
}

Export::ExportNotes Export::export_notes(const std::optional<std::vector<std::string>>& told) {
    ExportNotes notes;
    if (!told) return notes;
    std::set<std::string> seen;
    for (const std::string& sentence : *told) {
        if (sentence.find_first_not_of(" \t\n") == std::string::npos || !seen.insert(sentence).second) continue;
        (is_routine_plan_note(sentence) ? notes.routine : notes.warnings).push_back(sentence);
    }
    return notes;
}

Export::BeforeWriting Export::before_writing(std::shared_ptr<const Dir> output, const PackageNaming* naming,
                                            std::optional<FolderDecided> decided, Findings* checks) {
    // The name the next export takes when the user keeps it: the sample names it ships depend on it.
    std::vector<std::shared_ptr<const Bytes>> sets_read_now;  // held while the checks build of them
    BuildRequest request =
        build_request(naming ? *naming : package_naming(state_.project().output.package_name), sets_read_now);
    request.checks_only = true;
    // With the folder chosen, what the export there would say: a dry run in it, which writes
    // nothing and asks its room. A folder that could not be opened is judged by the export itself.
    if (output) {
        request.checks_only = false;
        request.dry_run = true;
        request.output_dir = std::move(output);
        request.folder_decided = std::move(decided);
    }
    // The checks are asked where an export asks its warnings, of the survey the build's refusals
    // were told from; they tell the build nothing, and a fault of theirs is theirs, not the build's.
    bool checked = false;
    std::exception_ptr checks_fault;
    if (checks) {
        // The project the build copies has its Set List, as the checks give it one.
        state_.project().ensure_target_set_lists();
        request.check_warnings = [&](const KeyboardSurvey& keyboard) {
            checked = true;
            try {
                check_before_export(*checks, &keyboard);
            } catch (...) {
                checks_fault = std::current_exception();
            }
            return std::vector<PackageMessage>{};
        };
    }
    const auto checks_done = [&] {
        if (checks_fault) std::rethrow_exception(checks_fault);
        if (checks && !checked) check_before_export(*checks);
    };
    // Nothing is exported: the log keeps no export step of it.
    Packager packager(state_.project(), PackagerEnv{host_.data_dir(), nullptr, APP_VERSION, nullptr,
                                                    std::make_shared<const Dir>(host_.data_folder().copy())});
    BeforeWriting says;
    try {
        const BuildResult built = packager.build(request);
        says = {built.blocking_errors.value_or(std::vector<std::string>{}), export_notes(built.customer_warnings),
                built.replaced_banks, built.saved_over};
    } catch (const std::exception& fault) {
        // What the export would refuse with is said as it would say it; the computer's own faults
        // end the checks as they end the export.
        const auto* engine = dynamic_cast<const EngineError*>(&fault);
        if (is_out_of_open_files(fault) || !engine || engine->family() != FaultFamilyKind::Value) throw;
        says = {{fault.what()}, {}};
    }
    checks_done();
    return says;
}

Json Export::build_export(const ExportParams& params) {
    const MonotonicTime started = std::chrono::steady_clock::now();
    // Every step reports, and a quick export would spend its time creating records the app never
    // sees: the file gets one a gap at most, the last one at once.
    ProgressWriter progress_file(host_.progress_path(EXPORT_PROGRESS_FILE));
    auto write_record = [&](const Json& record) {
        if (progress_observer_) progress_observer_(record);
        progress_file.write(record);
    };
    auto write_progress = [&](bool active, const std::string& phase, double percent, const std::string& detail,
                              double phase_index) {
        write_record(export_progress_record(started, active, phase, percent, detail, phase_index));
    };
    // The output folder opened once, here where the request names it (another account's link on
    // its way refused): every later act in it goes through this descriptor, and its path is for
    // words alone. Missing or not a folder, the build tells it in its own words.
    std::shared_ptr<const Dir> output;
    try {
        output = open_output_root(params.output_root);
    } catch (const std::exception&) {
        write_record(failed_export_progress_record(started));
        throw;
    }
    // Marked once the build has chosen its folder, before anything is written, so that a start
    // after the engine was stopped in this export can say which package stands.
    bool marked = false;
    const auto mark = [&](const std::string& folder) {
        try {
            record_export_under_way(host_.data_folder(), *output, params.naming.name, folder);
            marked = true;
        } catch (const std::exception& fault) {
            log_event(host_.log(), "export_mark_warn", Json::object({{"error", fault_type_name(fault)}}));
        }
    };
    // A mark that could not be answered goes once the app has the reply; an answered one stays until
    // the app told the user (plexa.export_told): an app gone before then (killed, quit) learns at
    // its next start how the export ended, and where its package is.
    const auto clear_mark_once_told = [this] {
        host_.after_reply_written([&host = host_] { clear_export_under_way(host.data_folder()); });
    };
    write_progress(true, "Starting", 1, "Preparing export\u2026", -1);

    BuildResult result;
    ReplacedPackageRemoval removal;
    // The sample memory the checks measured during the build, told in the reply as they told it.
    std::optional<std::int64_t> measured;
    // The last-export record is written and flushed while the project and the audit are, with the
    // mark's answer once the earlier package is gone: each is durable before the reply, and none
    // waits for another's flush.
    std::future<bool> recording;
    std::optional<Json> reply;
    std::exception_ptr reply_fault;
    try {
        OpRefs refs;
        refs.summary = "Exported Plexa package '" + params.naming.written + "' to " + params.output_root +
                       (params.dry_run ? " (dry run)" : "");
        refs.target_ref = "EXPORT " + params.naming.written;
        state_.audited_change("plexa_export", refs, [&](const std::string&) -> std::optional<std::string> {
            // The checks and the build take many records of each set they use: each set file is
            // opened once for them.
            const SetFileRanges ranges;
            // The sets' bytes read by the check below, held while the package is built of them.
            std::vector<std::shared_ptr<const Bytes>> sets_read_now;
            Packager packager(state_.project(), PackagerEnv{host_.data_dir(), &host_.log(), APP_VERSION, nullptr,
                                                                 std::make_shared<const Dir>(host_.data_folder().copy())});
            BuildRequest request = build_request(params.naming, sets_read_now);
            // The folder the question answered for under this path, if it did: only that very one.
            if (answered_ && answered_->path == params.output_root) request.output_identity = answered_->identity;
            request.dry_run = params.dry_run;
            if (!params.dry_run && output) request.folder_chosen = mark;
            request.allow_existing = true;
            request.full_reports = host_.developer_machine() || state_.project().output.developer_mode;
            request.switch_off_mute_layers = params.switch_off_mute_layers;
            request.agreed_to_lose = params.agreed_to_lose;
            // Asked by the build while the disk writes the .PCG; the project it plans has its Set
            // List, as the checks would give it one.
            state_.project().ensure_target_set_lists();
            // A set saved again while they read it stops the export, as it does when the build reads it.
            request.check_warnings = [this, &measured](const KeyboardSurvey& keyboard) {
                std::vector<PackageMessage> warnings = warnings_before_export(keyboard, &measured);
                throw_if_a_set_file_changed();
                return warnings;
            };
            // Not opened there, it still names the folder for the build's words.
            request.output_dir = output ? output : std::make_shared<const Dir>(UniqueFd(-1), fs::path(params.output_root));
            request.caller_removes_replaced = true;
            request.progress = [&](std::string_view phase, double percent, std::string_view detail,
                                   double phase_index) {
                write_progress(true, std::string(phase), percent, std::string(detail), phase_index);
            };
            result = packager.build(request);
            raise_if_export_unusable(result, params.dry_run, &host_.log());
            // Begun before the record, which answers the mark once the earlier package is gone.
            removal.begin(result, host_.log());
            // The support bundle takes the last export's logs only from a package recorded here.
            if (!params.dry_run && result.package.stands) {
                // The data folder is the host's, held past this request, and the package is the
                // folder the build named in the output folder it wrote through, wherever that went
                // meanwhile: through them, never by path.
                auto record = [&data = host_.data_folder(), package = result.package, answer = marked, &removal,
                               &result, &log = host_.log()] {
                    const std::optional<Dir> folder = package.open();
                    if (!folder)
                        throw ValueError("The package's folder " + quoted_text(package.path().string()) +
                                         " could not be opened.");
                    if (!answer) {
                        record_last_export(data, *folder, package.path());
                        return false;
                    }
                    // The mark answered in the record's own write: one flush of it, not two in turn.
                    return record_last_export_answered(data, *folder, package.path(),
                                                       [&] { return removal.finish(result, log); });
                };
                try {
                    recording = std::async(std::launch::async, record);
                } catch (const std::system_error&) {
                    // No thread to spare: recorded once the project is saved.
                    recording = std::async(std::launch::deferred, record);
                }
            }
            write_progress(true, "Write manifest", 99, "Saving the project\u2026", 4);
            return std::nullopt;  // an export is no step to undo
        });
        // The reply's record is made while the last-export record is flushed (the reply waits for
        // that flush anyway); a fault of it is told where it was told before.
        try {
            reply.emplace(export_result(result, &state_.project()));
        } catch (...) {
            reply_fault = std::current_exception();
        }
        bool answered = false;
        if (recording.valid()) {
            try {
                answered = recording.get();
            } catch (const std::exception& fault) {
                log_event(host_.log(), "last_export_record_warn", Json::object({{"error", fault_type_name(fault)}}));
            }
        }
        const bool settled = removal.finish(result, host_.log());
        // Whole before the reply: an engine stopped once its ok is sent tells no export stopped.
        if (marked && !answered && !answer_export_under_way(host_.data_folder(), settled)) clear_mark_once_told();
        // Told complete only once nothing more is written: the earlier package is gone from the
        // stick, and the user may pull it out.
        write_progress(false, "Complete", 100, "Package built", 5);
        removal.free_blocks();
    } catch (...) {
        // The record's write ends before anything else touches the record, and before the reply.
        if (recording.valid()) {
            try {
                recording.get();
            } catch (const std::exception& fault) {
                log_event(host_.log(), "last_export_record_warn", Json::object({{"error", fault_type_name(fault)}}));
            }
        }
        removal.finish(result, host_.log());
        // An output folder that no longer answers (its drive went away) kept what the export left
        // there: the mark stays, answered, for the start after the drive is back to mend.
        const bool answers = output && drive_answers(*output);
        if (marked && !answer_export_under_way(host_.data_folder(), answers)) clear_mark_once_told();
        write_record(failed_export_progress_record(started));
        throw;
    }
    // The build's parse of the package is freed once the reply is written: the user need not wait
    // for it, and as the step runs before the next request is read, no more than this request's
    // copies are ever held (dropped with the step when the reply cannot be written).
    if (!result.spent.empty()) {
        try {
            host_.after_reply_written([spent = std::move(result.spent)] {});
        } catch (...) {
        }
    }
    if (reply_fault) std::rethrow_exception(reply_fault);
    Json out = std::move(*reply);
    // Never told as replaced when it stays beside the new package.
    if (std::string kept = removal.kept_note(result); !kept.empty()) out["replacedNote"] = std::move(kept);
    // A set added to is checked over the user's own set, as the keyboard loads it.
    const DonorRecord* base = result.package_mode == PACKAGE_MODE_SET_ADDING ? add_base_donor(state_.project()) : nullptr;
    out["checkedOver"] = base ? shown_set_name(state_.project(), *base) : std::string();
    // Beside the bytes written (scripts and whole carried folders too): the sample memory the
    // package takes on the keyboard, the figure the Set Lists page's bar and the checks tell.
    const std::int64_t samples = measured ? *measured : sample_memory_now();
    out["sampleBytes"] = samples;
    out["sampleSize"] = display_size(static_cast<double>(samples));
    return out;
}

namespace {

// The set whose folder, as its record names it, holds `path`; none for a file of no set.
// The sets by the folders their records keep, indexed once for a list of copied files: a file is
// copied from the first set, in record order, whose folder holds it (set_ref_for's test), found by
// the folders on its way instead of by every record for each file.
class SetsCopiedFrom {
public:
    explicit SetsCopiedFrom(const Project& project) {
        for (std::size_t i = 0; i < project.donor_records.size(); ++i) {
            const DonorRecord& donor = project.donor_records[i];
            if (donor.root_path.empty()) continue;
            if (!first_) first_ = &donor;
            folders_.try_emplace(folder_text(fs::path(donor.root_path).lexically_normal()), i);
        }
    }

    SetRef of(const Project& project, const fs::path& path) const {
        if (!first_) return {};
        if (path.is_relative()) return set_ref_of(*first_);
        std::optional<std::size_t> found;
        fs::path folder;
        auto look = [&] {
            if (const auto at = folders_.find(folder.native()); at != folders_.end() && (!found || at->second < *found))
                found = at->second;
        };
        for (const fs::path& part : path.lexically_normal()) {
            if (part.empty()) break;  // a trailing separator
            folder /= part;
            look();
        }
        return found ? set_ref_of(project.donor_records[*found]) : SetRef{};
    }

private:
    // A folder's text as the walk above builds it: no trailing separator.
    static std::string folder_text(const fs::path& folder) {
        fs::path out;
        for (const fs::path& part : folder)
            if (!part.empty()) out /= part;
        return out.native();
    }

    const DonorRecord* first_ = nullptr;
    std::map<std::string, std::size_t, std::less<>> folders_;
};

}  // namespace

Json Export::export_result(const BuildResult& result, const Project* project) {
    const Json validation = result.validation.is_object() ? result.validation : Json::object();
    std::int64_t copied_bytes = 0;
    // The files written are measured in the package folder, opened once beneath the output folder
    // the build wrote through; a dry run's are the sets' own.
    const std::optional<Dir> package = result.dry_run ? std::nullopt : result.package.open();
    std::optional<SetsCopiedFrom> sets;
    if (result.dry_run && project) sets.emplace(*project);
    for (const std::string& path : result.copied) {
        if (!result.dry_run) {
            const fs::path below(path);
            if (!package || below.empty() || below.is_absolute()) continue;
            if (const std::optional<struct stat> file = package->entry(below); file && S_ISREG(file->st_mode))
                copied_bytes += static_cast<std::int64_t>(file->st_size);
            continue;
        }
        try {
            const UniqueFd fd = open_set_file(sets ? sets->of(*project, path) : SetRef{}, path,
                                                        std::numeric_limits<std::uint64_t>::max());
            if (const std::optional<struct stat> info = held_status(fd)) copied_bytes += static_cast<std::int64_t>(info->st_size);
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
        }
    }
    std::vector<std::string> errors = failed_message_lines(validation);
    if (errors.size() > LISTED_VALIDATION_ERRORS) errors.resize(LISTED_VALIDATION_ERRORS);
    // Every sentence once, in the order told; which are routine notes, nothing to do, is the
    // read-me's and the Checks page's split.
    Json warnings = Json::array();
    std::set<std::string> seen;
    for (const std::string& warning : result.customer_warnings.value_or(std::vector<std::string>{}))
        if (seen.insert(warning).second) warnings.push_back(warning);
    Json routine = list_of(export_notes(result.customer_warnings).routine);
    const std::set<std::string> notes(result.warnings.begin(), result.warnings.end());

    // Every path of the package named from the one place the build gives (PackagePlace).
    const PackagePlace& place = result.package;
    Json out = Json::object();
    out["outputPath"] = place.path().string();
    out["dryRun"] = result.dry_run;
    out["packageMode"] = result.package_mode;
    out["copiedCount"] = result.copied.size();
    out["copiedBytes"] = copied_bytes;
    // In a unit that shows the size: a few KB read as "0.0 MB" would say nothing was copied.
    out["copiedSize"] = display_size(static_cast<double>(copied_bytes));
    out["missing"] = list_of(result.missing);
    out["warnings"] = std::move(warnings);
    out["routineNotes"] = std::move(routine);
    out["technicalNotes"] = notes.size();
    out["blockingErrors"] = list_of(result.blocking_errors);
    out["validationStatus"] = validation_status(validation);
    out["validationErrors"] = list_of(errors);
    out["generatedKsc"] = result.root_ksc ? place.path_of(place.name + ".KSC").string() : std::string();
    out["copiedPcg"] = place.path_of(place.name + ".PCG").string();
    out["manifestPath"] = place.path_of(MANIFEST_FILE).string();
    out["buildMode"] = result.package_mode == PACKAGE_MODE_SET_ADDING ? "add" : "new";
    out["placedAt"] = list_of(result.placed_at);
    out["setListSlots"] = list_of(result.set_list_slots);
    out["newSetLists"] = result.new_set_lists;
    out["loadingGuide"] =
        result.loading_guide && result.loading_guide->is_object() ? *result.loading_guide : Json::object();
    out["needs"] = list_of(result.needs);
    out["replacedBanks"] = list_of(result.replaced_banks);
    out["carriedFrom"] = list_of(result.carried_from);
    out["carriedChanges"] = list_of(result.carried_changes);
    // Said only once the package stands flushed under its name.
    out["folderName"] = place.name;
    out["folderNote"] = result.folder_note;
    out["replacedEarlier"] = result.replaced_earlier;
    out["replacedNote"] = result.replaced_note;
    out["setAsideNote"] = result.set_aside_note;
    out["driveNote"] = result.dry_run || !place.stands || !place.output
                           ? std::string()
                           : removable_drive_note(result.on_removable_drive, place.path().parent_path());
    return out;
}

void Export::raise_if_export_unusable(const BuildResult& result, bool dry_run, Logger* log) {
    if (dry_run) return;
    std::vector<std::string> errors = result.blocking_errors.value_or(std::vector<std::string>{});
    const Json validation = result.validation.is_object() ? result.validation : Json::object();
    if (validation_status(validation) == "Failed") {
        const std::vector<std::string> failed = failed_message_lines(validation);
        std::string entry = "The finished package failed validation with " + std::to_string(failed.size()) +
                            " error(s). ";
        for (std::size_t i = 0; i < failed.size() && i < LISTED_FAILED_MESSAGES; ++i)
            entry += (i ? "; " : "") + failed[i];
        if (failed.size() > LISTED_FAILED_MESSAGES)
            entry += "; and " + std::to_string(failed.size() - LISTED_FAILED_MESSAGES) + " more";
        errors.push_back(std::move(entry));
        // Why the package lacks what it lacks: each file the sounds need that was not found or
        // not read, unless the check's words told it already.
        for (const std::string& line : result.missing) {
            if (errors.size() >= LISTED_BLOCKING_ERRORS) break;  // more than are ever shown
            if (std::none_of(errors.begin(), errors.end(), [&](const std::string& said) { return said.find(line) != std::string::npos; }))
                errors.push_back(line);
        }
    }
    if (errors.empty()) return;
    // Through the output folder the build wrote through, wherever it went meanwhile. A build that
    // could not open it wrote nothing there.
    const SetAside aside = result.package.output && result.package.stands
                               ? set_aside_unfinished_package(*result.package.output, result.package.name)
                               : SetAside{};
    std::string message = "Nothing was exported: this set cannot play on the keyboard as it is.\n\n";
    for (std::size_t i = 0; i < errors.size() && i < LISTED_BLOCKING_ERRORS; ++i)
        message += (i ? "\n" : "") + std::string("\u2022 ") + errors[i];
    if (!aside.name.empty())
        message += "\n\nWhat the export had written is in the folder \"" + aside.name +
                   "\" - it is not a set to load; its Logs folder says what happened.";
    if (!aside.kept.empty()) {
        // Still under the package's name, or wherever it went: the user must not take it for a set.
        message += "\n\nWhat the export had written could not be set aside (" + aside.why + "), so it is in the folder \"" +
                   aside.kept + "\" - it is not a set to load; its Logs folder says what happened.";
        if (log) log_event(*log, "unfinished_package_kept", Json::object({{"folder", aside.kept}, {"error", aside.why}}));
    }
    if (result.needs_a_set) throw MarkedRefusal(NEEDS_A_SET_REASON, message);
    throw ValueError(message);
}

Export::SetAside Export::set_aside_unfinished_package(const Dir& root, const std::string& name) {
    if (name.empty()) return {};
    // The package folder opened once beneath the output folder held: never a link, nor a folder of
    // another mount put at its name; one that is not this user's is not ours to move.
    std::optional<Dir> folder;
    try {
        folder = root.folder_if_there(name);
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
    }
    const std::optional<struct stat> info = folder ? folder->entry(".") : std::nullopt;
    if (!info || info->st_uid != ::geteuid()) return {};
    // Only the newest failed copy of a package is kept; judged and emptied through the output folder held.
    SetAside out;
    const std::string aside = replace_set_aside(root, name);
    // Renamed through the same folder, never over anything, while the name still leads to the folder opened.
    const int error = rename_held_folder(root, name, root, aside, *folder);
    if (error == 0) {
        out.name = aside;
        return out;
    }
    if (error == ESTALE) {
        // Moved or replaced meanwhile: told where the folder opened stands now, and what stands
        // at its name is left as it is.
        out.why = "it was moved while it was being set aside";
        const std::optional<fs::path> now = current_place(*folder);
        out.kept = now ? now->string() : root.shown_for(name).string();
    } else {
        out.why = std::strerror(error);
        out.kept = name;
    }
    return out;
}

}  // namespace quorvex
