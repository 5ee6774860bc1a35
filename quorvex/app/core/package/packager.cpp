#include "core/package/packager.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "core/adding/set_adding.hpp"
#include "core/objects/groove_table.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_layout.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/room_shortfall.hpp"
#include "core/planning/sound_place.hpp"
#include "core/package/keyboard_survey.hpp"
#include "core/package/packager_build.hpp"
#include "core/package/set_list_room.hpp"
#include "core/sets/intake_issues.hpp"
#include "core/export/validation.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/user_bank_owners.hpp"
#include "core/samples/package_sample_check.hpp"
#include "core/sets/own_set.hpp"
#include "core/timbres/exi_survey.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "core/sets/full_save.hpp"
#include "core/sets/set_shown_names.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/staging/check_reads.hpp"
#include "files/staging/folder_listings.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "utils/faults.hpp"
#include "utils/parallel_each.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/name_case.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace packager_detail {

namespace {

// Where the caller's check warnings go among the build's, until they are asked: no sentence.
constexpr std::string_view CHECK_WARNINGS_PLACE = "\x01";

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The SHA-256 of `bytes`, made on a thread of its own; none (invalid) when no thread is to be had.
// The digest of `bytes` on a thread of its own: from the states of `base` hashed ahead, when given.
// `shared`, when given, takes the bytes the digest took from the base's states.
std::shared_future<std::string> digest_later(const std::shared_ptr<const Bytes>& bytes,
                                             std::shared_ptr<BaseDigestStates> ahead = nullptr,
                                             std::shared_ptr<const Bytes> base = nullptr,
                                             std::shared_ptr<std::size_t> shared = nullptr) {
    try {
        return std::async(std::launch::async,
                          [bytes, ahead = std::move(ahead), base = std::move(base), shared = std::move(shared)] {
                              return pcg_sha256(ahead, base, ByteView(*bytes), shared.get());
                          })
            .share();
    } catch (const std::system_error&) {
        return {};
    }
}

Json string_list(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const std::string& text : texts) out.push_back(text);
    return out;
}

template <class T>
Json optional_list(const std::optional<std::vector<T>>& values) {
    if (!values) return nullptr;
    Json out = Json::array();
    for (const T& value : *values) out.push_back(value);
    return out;
}

// As placedAt tells it: an allocation that landed nowhere (a sound of the keyboard's own banks is
// played where it is). Its Set List slot is left empty.
bool found_no_place(const PatchTargetReference& reference) {
    return reference.target_object_slot_index < 0 && !reference.allocation_status.empty() &&
           reference.allocation_status != "rom_reference";
}

// What the check of the written file reads of the plan: its allocations, and the slot of each sound
// placed in a Set List. A sound placed in the banks only writes no Set List slot: the number of the
// list it was placed beside is none the file must hold.
export_verification::PlanFacts plan_facts(const PcgMergePlan& plan, const Project& project) {
    export_verification::PlanFacts facts;
    for (const PcgObjectAllocation& allocation : plan.object_allocations)
        facts.object_allocations.push_back({allocation.source.name, allocation.status});
    std::set<std::string_view> banks_only;
    for (const PatchSelection& patch : project.patches)
        if (placed_in_banks_only(patch)) banks_only.insert(patch.id);
    for (const PatchTargetReference& reference : plan.patch_references)
        if (!banks_only.contains(reference.patch_id))
            facts.patch_references.push_back({reference.target_set_list_index, reference.target_slot_index,
                                              reference.display_name, reference.reference_hex,
                                              reference.allocation_status, reference.detail,
                                              !found_no_place(reference)});
    return facts;
}

std::string set_list_slot_text(std::int64_t set_list, std::int64_t slot) {
    return "Set List " + zero_padded(set_list) + " slot " + zero_padded(slot);
}

}  // namespace

namespace {

// Buffers of a set's size kept between exports (the working .PCG and its read-back): fresh
// memory costs a fault and a zeroed page for every page touched, and a later export of the same
// set fills pages already in use. Two are kept, each no larger than a scratch buffer may be.
struct KeptBuffer {
    Bytes bytes;
    KeptAlike alike;
};
struct KeptBuffers {
    std::mutex lock;
    std::vector<KeptBuffer> kept;
};

KeptBuffers& kept_buffers() {
    static KeptBuffers buffers;
    return buffers;
}

}  // namespace

Bytes take_kept_buffer(KeptAlike* alike) {
    KeptBuffers& buffers = kept_buffers();
    std::lock_guard guard(buffers.lock);
    if (buffers.kept.empty()) return {};
    // The working copy takes the one that holds a base's bytes, a read-back the other: the next
    // export of the same base then copies only what differs from it.
    auto taken = buffers.kept.end() - 1;
    for (auto at = buffers.kept.begin(); at != buffers.kept.end(); ++at)
        if ((at->alike.to > 0) == (alike != nullptr)) taken = at;
    Bytes bytes = std::move(taken->bytes);
    if (alike) *alike = std::move(taken->alike);
    buffers.kept.erase(taken);
    return bytes;
}

void give_back_buffer(Bytes&& bytes, KeptAlike alike) noexcept {
    // Kept at its size: the next set of about the same size is copied or read over it without
    // the buffer being zeroed first.
    if (bytes.capacity() == 0 || bytes.capacity() > ScratchBytes::KEPT_CAPACITY) return;
    alike.to = std::min(alike.to, bytes.size());
    KeptBuffers& buffers = kept_buffers();
    std::lock_guard guard(buffers.lock);
    if (buffers.kept.size() < 2) buffers.kept.push_back({std::move(bytes), std::move(alike)});
}

std::shared_ptr<const Bytes> kept_when_released(Bytes&& bytes, const std::shared_ptr<const Bytes>& base,
                                                std::shared_ptr<const std::size_t> same_to) {
    // Its holder is made first: when that fails, `bytes` are left as they were, never released here.
    // What its digest found them to share with their base is read as they go: it was found while
    // they were held.
    std::shared_ptr<Bytes> held(new Bytes(), [base = std::weak_ptr<const Bytes>(base),
                                              same_to = base ? std::move(same_to) : nullptr](Bytes* kept) {
        give_back_buffer(std::move(*kept), {base, same_to ? *same_to : 0});
        delete kept;
    });
    held->swap(bytes);
    return held;
}

PackageBuild::PackageBuild(Project& project, const PackagerEnv& env, const BuildRequest& request)
    : project_(project),
      env_(env),
      request_(request),
      files_(*env.files),
      started_(std::chrono::steady_clock::now()),
      output_(request.output_dir && request.output_dir->valid() ? request.output_dir : nullptr),
      pcg_(take_kept_buffer(&pcg_alike_)) {
    result_.dry_run = request.dry_run;
}

PackageBuild::~PackageBuild() {
    if (early_copy_.valid()) early_copy_.wait();  // it writes into pcg_
    write_ahead_.reset();                         // it may read pcg_
    wait_for_flushing();
    // A build that copied nothing over it (its checks alone, a dry run) leaves it holding what it
    // held of a base: the next export of that base still copies only what follows.
    give_back_buffer(std::move(pcg_), std::exchange(pcg_alike_, {}));
}

// The order of the build: what is decided before anything is written, then what is written into
// the staging folder, each step with its progress stage and percentage.
const std::vector<PackageBuild::StepRow>& PackageBuild::before_writing() {
    // The project is copied and planned while what earlier builds left in the output folder is
    // swept (the CPU's work beside the disk's); the names are judged once the sweep is done.
    static const std::vector<StepRow> rows = {
        {"working_copy", 0, 2, &PackageBuild::working_copy, false, false, true},
        {"plan", 0, 4, &PackageBuild::plan, false, false, true},
        {"leftovers", 0, 8, &PackageBuild::recover_leftovers},
        {"names", 0, 9, &PackageBuild::names_and_folders},
        {"keyboard_refusals", 0, 10, &PackageBuild::keyboard_refusals},
        {"required_files", 0, 12, &PackageBuild::required_files},
        {"sample_copy_plan", 0, 16, &PackageBuild::sample_copy_plan},
        {"library_copy_plan", 0, 18, &PackageBuild::library_copy_plan},
        {"precopy_check", 0, 18, &PackageBuild::precopy_check},
    };
    return rows;
}

const std::vector<PackageBuild::StepRow>& PackageBuild::writing() {
    static const std::vector<StepRow> rows = {
        {"staging", 0, 20, &PackageBuild::create_staging},
        // Stage 1 is shown only while files are copied. The samples copy while the .PCG is made:
        // the steps beside the copy only read the multisamples, which are copied first.
        {"copy_samples", 0, 20, &PackageBuild::copy_samples},
        {"base_copy", 2, 60, &PackageBuild::base_copy, true},
        {"records", 2, 62, &PackageBuild::write_records, true},
        {"bank_transplants", 2, 66, &PackageBuild::bank_transplants, true},
        {"provenance", 2, 68, &PackageBuild::provenance, true},
        {"set_objects", 2, 70, &PackageBuild::carry_objects, true},
        {"patterns", 2, 72, &PackageBuild::carry_patterns, true},
        {"set_lists", 2, 75, &PackageBuild::set_lists, true},
        {"root_ksc", 2, 78, &PackageBuild::root_ksc, true},
        {"sampling_mode", 2, 80, &PackageBuild::sampling_mode, true},
        // Before any layer is switched off: two records of one name made alike are one sound.
        {"namesake_slots", 2, 80, &PackageBuild::namesake_slots, true},
        {"carried_samples", 2, 81, &PackageBuild::carried_bank_samples, true},
        {"carried_timbres", 2, 81, &PackageBuild::carried_bank_timbres, true},
        {"silent_layers", 2, 81, &PackageBuild::silent_layers, true},
        {"pruning", 2, 82, &PackageBuild::prune_banks, true},
        // From here on files are only added to the staging folder, none replaced: the disk flushes
        // what was written while the package is checked (a flush holds up a rename over a file).
        // The checksum step starts that flush once it has written the .PCG.
        {"checksums", 3, 85, &PackageBuild::checksums},
        {"integrity", 3, 88, &PackageBuild::integrity},
        {"guide", 3, 91, &PackageBuild::guide_and_read_me},
        {"manifest", 3, 93, &PackageBuild::logs_reports_manifest},
        {"package_validation", 3, 95, &PackageBuild::package_validation},
        {"promote", 3, 97, &PackageBuild::promote},
        {"record_output", 3, 98, &PackageBuild::record_output},
    };
    return rows;
}

static std::string step_detail(std::string_view name) {
    if (name == "names" || name == "leftovers") return "Checking the output folder…";
    if (name == "working_copy" || name == "plan") return "Planning where each sound goes…";
    if (name == "keyboard_refusals") return "Checking what the keyboard can play…";
    if (name == "required_files" || name == "sample_copy_plan" || name == "library_copy_plan" ||
        name == "precopy_check")
        return "Finding the samples your sounds play…";
    if (name == "copy_samples") return "Copying samples…";
    if (name == "root_ksc" || name == "sampling_mode") return "Writing the sample script…";
    if (name == "silent_layers") return "Switching off silent layers…";
    if (name == "staging") return "Preparing the package folder…";
    if (name == "base_copy" || name == "set_lists" || name == "records" || name == "bank_transplants" ||
        name == "provenance" || name == "set_objects" || name == "patterns" || name == "pruning" ||
        name == "carried_samples" || name == "carried_timbres" || name == "namesake_slots")
        return "Writing the set's .PCG…";
    if (name == "checksums" || name == "integrity") return "Checking the .PCG…";
    if (name == "guide" || name == "manifest") return "Writing the read-me and reports…";
    return "Checking the package…";
}

void PackageBuild::run_step(const StepRow& row) {
    if (sample_copies_ && (!row.beside_copy || sample_copies_->tell(copy_progress()))) finish_copying();
    if (row.starts_flush) start_flushing();
    // While samples copy, the copy is what the user waits for: the step is shown once it is done.
    if (sample_copies_) quiet_step_ = &row;
    else progress(row.stage, row.percent, step_detail(row.name));
    const auto step_started = std::chrono::steady_clock::now();
    (this->*row.step)();
    Json fields = Json::object();
    fields["step"] = row.name;
    fields["ms"] = std::round(elapsed_ms(step_started) * 10.0) / 10.0;
    log("export_step", std::move(fields));
}

void PackageBuild::finish_copying() {
    if (!sample_copies_) return;
    sample_copies_->finish(copy_progress());
    copied_digests_ = sample_copies_->written_digests();
    sample_copies_.reset();
    if (quiet_step_) progress(quiet_step_->stage, quiet_step_->percent, step_detail(quiet_step_->name));
    quiet_step_ = nullptr;
}

std::optional<Dir> PackageBuild::take_turn_at_output() {
    // Long enough for any export of another engine to finish; one that holds the folder longer
    // than that is stuck, and the user is told instead of kept waiting.
    constexpr auto kLongestWait = std::chrono::minutes(10);
    if (request_.dry_run || !output_) return std::nullopt;
    const fs::path& root = output_->shown();
    // The folder itself is locked, through a description of its own, so no file of the lock's is
    // left in it and the lock goes with this build.
    std::optional<Dir> folder;
    try {
        folder.emplace(output_->copy());
    } catch (const FileError&) {
        return std::nullopt;
    }
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    bool waiting = false;
    while (!lock_without_waiting(*folder)) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            // A file system that takes no locks (some USB drivers): exports there do not wait for
            // each other; each still proves what it removes.
            log("export_folder_not_locked", Json::object({{"error", std::string(std::strerror(error))}}));
            return std::nullopt;
        }
        if (!waiting) {
            waiting = true;
            log("export_waits_for_folder", Json::object({{"folder", root.string()}}));
            progress(0, 0, "Waiting for another export writing in " + root.string() + "…");
        }
        if (std::chrono::steady_clock::now() > until)
            throw ValueError("Another export was writing in " + root.string() + " all the while, so " + exported_set() +
                             " was not exported. Let that export finish, then export again.");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return folder;
}

void PackageBuild::run_before_writing() {
    const std::vector<StepRow>& rows = before_writing();
    start_sweep();
    look_ahead_at_earlier();
    std::size_t at = 0;
    // A fault of the planning waits for the sweep and the names: an output folder that cannot take
    // the package is told first, as when they ran before it.
    std::exception_ptr planning_fault;
    try {
        for (; rows[at].beside_sweep; ++at) run_step(rows[at]);
    } catch (...) {
        planning_fault = std::current_exception();
        while (rows[at].beside_sweep) ++at;
    }
    for (; rows[at].step != &PackageBuild::keyboard_refusals; ++at) run_step(rows[at]);
    if (planning_fault) std::rethrow_exception(planning_fault);
    // The names step's verdict on the earlier package, when its look still reads, is taken once the
    // steps after it are done, and told before any fault of theirs, as the names step tells it.
    try {
        for (; at < rows.size(); ++at) run_step(rows[at]);
    } catch (...) {
        judge_earlier_files();
        throw;
    }
    judge_earlier_files();
}

BuildResult PackageBuild::run() {
    // From the first look at the output folder to the last write there, no other export works in
    // it: one that set aside or replaced a package there would find it changed under it.
    std::optional<Dir> turn = take_turn_at_output();
    {
        // Every refusal is gathered before the build stops, so the user sees them all at once.
        try {
            run_before_writing();
            // A build that writes nothing still ends with its mark made, as the caller expects.
            if (request_.dry_run || blocked()) wait_for_mark();
        } catch (const std::exception& fault) {
            // Told as the computer's, not as a fault of the folder or the sets being looked at.
            if (is_out_of_open_files(fault)) throw OutOfOpenFiles(out_of_open_files_text());
            // A set's drive that stopped answering while its files were looked at is told as its own.
            if (is_drive_gone(fault)) throw ValueError(drive_gone_text(fault));
            throw_drive_gone_for_changed_set(fault);
            throw;
        }
    }
    if (request_.dry_run || blocked()) {
        (void)take_check_warnings();
        // What loading it would replace, told before anything is written.
        if (!blocked()) result_.replaced_banks = replaced_banks_told();
        result_.saved_over = earlier_files_.saved_over();
        if (blocked()) {
            result_.package.stands = false;
            log("export_blocked", Json::object({{"errors", string_list(*result_.blocking_errors)}}));
        }
        return std::move(result_);
    }
    try {
        for (const StepRow& row : writing()) run_step(row);
        // The working copy and its plan, which no step reads any more, go with the result's other
        // spent state, where the caller no longer waits for their memory.
        // Where no memory is left to hand them over they stay until the build goes: never a fault.
        try {
            result_.spent.push_back(
                std::make_shared<const std::pair<Project, PcgMergePlan>>(std::move(copy_), std::move(plan_)));
        } catch (const std::bad_alloc&) {
        }
        // No other export works in the folder until the earlier package is gone.
        if (result_.remove_replaced && turn)
            result_.remove_replaced = [held = std::make_shared<std::optional<Dir>>(std::move(turn)),
                                       remove = std::move(result_.remove_replaced)] {
                const bool removed = remove();
                held->reset();
                return removed;
            };
    } catch (const std::exception& fault) {
        // No worker outlives the staging folder; a copy that failed while the .PCG was made failed first.
        const std::exception_ptr copy_fault = sample_copies_ ? sample_copies_->stop() : nullptr;
        sample_copies_.reset();
        if (!copy_fault) fail_with(fault);
        try {
            std::rethrow_exception(copy_fault);
        } catch (const std::exception& first) {
            fail_with(first);
        }
    }
    return std::move(result_);
}

void PackageBuild::fail_with(const std::exception& fault) {
    // The early flush opens the staged files: on a FUSE drive one removed while it is open stays
    // under a hidden name, and its folder could not go.
    wait_for_flushing();
    write_ahead_.reset();
    remove_staging();
    log("export_fault", Json::object({{"error", std::string(fault.what())}, {"type", std::string(own_fault_name(fault))}}));
    // A full disk is the user's to mend, so it is told in words of its own.
    if (is_out_of_space(fault)) throw NotEnoughSpace(out_of_space_text());
    // So is a disk that turned read-only on the way.
    const auto* file = dynamic_cast<const FileError*>(&fault);
    const auto* system = dynamic_cast<const std::system_error*>(&fault);
    if ((file && file->error_number() == EROFS) || (system && system->code() == std::errc::read_only_file_system))
        throw PermissionError(unwritable_folder_text());
    // And a limit on the size of the files the engine may write (ulimit -f).
    if ((file && file->error_number() == EFBIG) || (system && system->code() == std::errc::file_too_large))
        throw ValueError(too_large_text());
    // And a computer out of open files (ulimit -n, or the whole system's).
    if (is_out_of_open_files(fault)) throw OutOfOpenFiles(out_of_open_files_text());
    // And a drive pulled out, or one whose driver stopped (a FUSE drive's process ended).
    if (is_drive_gone(fault)) throw ValueError(drive_gone_text(fault));
    throw_drive_gone_for_changed_set(fault);
    throw;
}

void PackageBuild::throw_move_fault(int error) const {
    if (is_drive_gone_number(error)) throw ValueError(drive_gone_text());
    if (error == EACCES || error == EPERM || error == EROFS) throw PermissionError(unwritable_folder_text());
    throw ValueError(unfinished_write_text());
}

std::string PackageBuild::unfinished_write_text() const {
    std::string text = "Plexa Studio could not finish writing " + exported_set() + " in " + root_.string() + ", so " +
                       exported_set() + " was not exported.";
    if (earlier_package_) text += earlier_kept_text();
    return text + " Export again; if this happens again, choose another output folder.";
}

void PackageBuild::throw_drive_gone_for_changed_set(const std::exception& fault) const {
    // A set's file that reads as another version once its drive is gone (its mount folder
    // answering in its place) was not saved again: the drive went away.
    if (!dynamic_cast<const SetFileChanged*>(&fault)) return;
    if (std::optional<std::string> text = set_drive_gone_text()) throw ValueError(*text);
}

void PackageBuild::progress(int stage, double percent, const std::string& detail) {
    if (!request_.progress) return;
    request_.progress(PACKAGE_STAGES[static_cast<std::size_t>(stage)], percent, detail, stage);
}

void PackageBuild::block(std::string text) {
    if (!result_.blocking_errors) {
        result_.blocking_errors.emplace();
        // A refusal that follows from sounds left without room says so before its details.
        if (!room_shortfall_.empty()) result_.blocking_errors->push_back(room_shortfall_);
    }
    result_.blocking_errors->push_back(std::move(text));
}

void PackageBuild::tell_user(std::string text) {
    if (!result_.customer_warnings) result_.customer_warnings.emplace();
    // Said once: the read-me, the result and the warnings file list each sentence one time.
    std::vector<std::string>& told = *result_.customer_warnings;
    if (std::find(told.begin(), told.end(), text) != told.end()) return;
    told.push_back(std::move(text));
}

const std::vector<PackageMessage>& PackageBuild::take_check_warnings() {
    if (check_warnings_) return *check_warnings_;
    // The keyboard's survey is the one its refusals were told from, handed to the caller's checks.
    if (request_.check_warnings && !keyboard_) keyboard_ = survey_keyboard(copy_);
    check_warnings_ = request_.check_warnings ? request_.check_warnings(*keyboard_) : std::vector<PackageMessage>{};
    if (!result_.customer_warnings) {
        // The planning never ran to their place: they follow what was told.
        for (const PackageMessage& warning : *check_warnings_) tell_user(warning.message);
        return *check_warnings_;
    }
    std::vector<std::string>& told = *result_.customer_warnings;
    const auto place = std::find(told.begin(), told.end(), CHECK_WARNINGS_PLACE);
    if (place == told.end()) {
        for (const PackageMessage& warning : *check_warnings_) tell_user(warning.message);
        return *check_warnings_;
    }
    auto at = static_cast<std::size_t>(place - told.begin());
    told.erase(place);
    // As if told at their place: a sentence told before it stays there, one a later step told
    // again moves up to it.
    for (const PackageMessage& warning : *check_warnings_) {
        const auto found = std::find(told.begin(), told.end(), warning.message);
        if (found != told.end()) {
            if (static_cast<std::size_t>(found - told.begin()) < at) continue;
            told.erase(found);
        }
        told.insert(told.begin() + static_cast<std::ptrdiff_t>(at++), warning.message);
    }
    if (told.empty()) result_.customer_warnings.reset();
    return *check_warnings_;
}

bool PackageBuild::usable() const {
    return !blocked() && result_.validation.value("status", std::string()) != "Failed";
}

void PackageBuild::log(std::string_view event, Json fields) {
    Json line = Json::object();
    line["event"] = std::string(event);
    line["ms"] = std::round(elapsed_ms(started_));
    for (auto& [key, value] : fields.items()) line[key] = value;
    log_lines_.push_back(line);
    if (env_.log) log_event(*env_.log, event, fields);
}

// ---- Steps before writing --------------------------------------------------------------------

void PackageBuild::working_copy() {
    copy_ = project_;
    if (is_add_mode(copy_)) result_.package_mode = std::string(PACKAGE_MODE_SET_ADDING);
}

void PackageBuild::plan() {
    for (const std::string& refusal : request_.refusals) block(refusal);
    plan_ = build_pcg_merge_plan(copy_);
    // The cause of every sound left behind for want of room, before the lines about each.
    if (std::optional<std::string> room = room_shortfall_text(plan_.object_allocations, your_set_first(copy_), is_add_mode(copy_))) {
        room_shortfall_ = std::move(*room);
        tell_user(room_shortfall_);
    }
    for (const std::string& warning : plan_.warnings) tell_user(warning);
    for (const std::string& note : plan_.repoint_notes) tell_user(note);
    // A sound whose chosen slot the export could not keep: a note of the plan says it, naming the
    // sound and its set (the plan knows which it told); a bare name is no sentence.
    for (const std::string& moved : plan_.pins_moved)
        if (!plan_.pins_told.contains(moved))
            tell_user(moved + ": the slot chosen for it is not kept, and the export gives it another slot.");
    // The import said it once; the sounds exported from such a set may not play right either.
    for (auto& [set, sentence] : early_save_warnings(copy_)) tell_user(std::move(sentence));
    // The caller's check warnings come here, once asked (take_check_warnings).
    if (request_.check_warnings && !check_warnings_) tell_user(std::string(CHECK_WARNINGS_PLACE));
    if (plan_.ready()) {
        refuse_damaged_base();
        return copy_base_early();
    }
    // Verbatim: a base refusal's own words say what to do.
    for (const std::string& error : plan_.errors) block(error);
    result_.needs_a_set = plan_.base_needs_a_set;
    if (plan_.errors.empty()) block("No base .PCG could be chosen for " + your_set(copy_) + ".");
}

SetRef PackageBuild::base_set_of(const fs::path& pcg) const {
    const DonorRecord* own_set = add_base_donor(copy_);
    return own_set ? set_ref_for(*own_set, pcg) : set_ref_in(plan_.sets, pcg);
}

void PackageBuild::refuse_damaged_base() {
    const std::string& base = plan_.base_pcg_path;
    if (base.empty()) return;
    try {
        judged_base_ = read_shared_set_file(base_set_of(base), base, SetFileKind::Pcg);
    } catch (const std::exception& fault) {
        // One that cannot be read is told by the step that copies it, in its own words.
        if (is_computer_fault(os_error_number(fault))) throw;
        return;
    }
    const pcg_layout::LayoutReport report = pcg_layout::judge(*judged_base_);
    if (report.heads.empty()) return;
    // An emptied base was made from a set of the user's: that set is what the user can mend. The
    // export's own check of the sets in use may have said so already, in the same words.
    const fs::path source = emptied_copy_source(base).value_or(fs::path(base));
    block_once(pcg_layout::refusal_words(source.filename().string(), report, your_set(copy_)));
}

namespace {

// The bytes of a base the new set keeps: its chunk tree, without what follows PCG1's end.
std::size_t kept_length(ByteView base) {
    const std::optional<std::uint64_t> end = pcg_chunk_tree_end(base);
    return end && *end < base.size() ? static_cast<std::size_t>(*end) : base.size();
}

// `length` bytes of `from` copied into `to`, a few pieces at once: one thread copies 30 MB at
// well under what the memory takes. The first `held` bytes of `to` are `from`'s already.
void copy_pieces(Bytes& to, const Bytes& from, std::size_t length, std::size_t held = 0) {
    held = std::min({held, length, to.size()});
    to.resize(length);
    constexpr std::size_t piece = std::size_t{4} << 20;
    parallel_each(
        (length - held + piece - 1) / piece,
        [&](std::size_t at) {
            const std::size_t start = held + at * piece;
            std::memcpy(to.data() + start, from.data() + start, std::min(piece, length - start));
        },
        1);
}

}  // namespace

void PackageBuild::copy_base_early() {
    // Only what base_copy will copy: the plan's own base, judged whole, for a build that writes.
    if (request_.dry_run || request_.checks_only || !judged_base_ || may_build_on_a_twin()) return;
    early_base_ = judged_base_;
    early_length_ = kept_length(ByteView(*early_base_));
    try {
        early_held_ = holds_of_base(early_base_);
        early_copy_ = std::async(std::launch::async, [this, held = early_held_] {
            copy_pieces(pcg_, *early_base_, early_length_, held);
        });
    } catch (const std::system_error&) {
        early_base_.reset();  // no thread to spare: base_copy copies it whole
    }
}

std::size_t PackageBuild::holds_of_base(const std::shared_ptr<const Bytes>& base) {
    const KeptAlike alike = std::exchange(pcg_alike_, {});
    const bool same = base && !alike.base.expired() && !alike.base.owner_before(base) && !base.owner_before(alike.base);
    return same ? alike.to : 0;
}

bool PackageBuild::copied_early(const std::shared_ptr<const Bytes>& base, std::size_t length) {
    if (!early_copy_.valid()) return false;
    bool copied = true;
    try {
        early_copy_.get();
    } catch (const std::exception&) {
        copied = false;  // copied again below
    }
    copied = copied && early_base_ == base && early_length_ == length;
    early_base_.reset();
    return copied;
}

void PackageBuild::mend_index() {
    // Judged first: bytes lent to their writer are taken back only when a flag will change.
    if (pcg_layout::judge(pcg_).index.empty()) return;
    // The bytes move on: what was known of them goes.
    const std::vector<std::string> mended = pcg_layout::mend_index(changed_pcg());
    for (const std::string& said : mended)
        result_.warnings.push_back(pcg_name() + " says what it holds: the base's index was mended (" + said + ").");
}

void PackageBuild::keyboard_refusals() {
    keyboard_ = survey_keyboard(copy_);
    const std::vector<Json>& nautilus = keyboard_->nautilus_for_duderu;
    if (!nautilus.empty()) {
        std::map<std::string, const PatchSelection*> by_id;
        for (const PatchSelection& patch : copy_.patches) by_id.emplace(patch.id, &patch);
        const std::string platform = target_platform(copy_.output.target_device);
        const auto label_names = [&] {
            try {
                return korg_bank_names(copy_);
            } catch (const std::exception&) {
                return std::map<std::string, std::string>();  // the pinned label is named instead
            }
        };
        std::vector<NautilusSound> sounds;
        for (const Json& row : nautilus) {
            const auto found = by_id.find(row.value("patchId", std::string()));
            sounds.push_back({row.value("name", std::string("unnamed")), row.value("source", std::string()),
                              found == by_id.end() ? std::string() : placed_sound_where(*found->second, platform, label_names)});
        }
        block(nautilus_for_duderu_refusal(std::move(sounds), own_set_name().empty() ? "" : your_set(own_set_name())));
    }
    const DuderuExiSurvey& exi = keyboard_->exi;
    for (const Json& sound : exi.sounds) block(sound.value("text", std::string()));
    for (const std::string& note : exi.notes) tell_user(note);
    const UserSampleSurvey& survey = keyboard_->user_samples;
    if (!survey.records.empty()) {
        // One refusal a sound: the NAUTILUS's conversion, which these need first, also makes them
        // its own sounds, so the plan's refusal of their whole DUDERU bank is not said beside it.
        if (result_.blocking_errors)
            std::erase_if(*result_.blocking_errors, [&](const std::string& error) {
                return std::any_of(survey.records.begin(), survey.records.end(), [&](const Json& record) {
                    const std::string head = record.value("name", std::string()) + ", a ";
                    return error.starts_with(head) && error.find(" of your DUDERU set ") != std::string::npos &&
                           error.find(" plays a DUDERU sound only inside its whole bank") != std::string::npos;
                });
            });
        // The want of room said before the lines about each holds no line of its own now.
        if (result_.blocking_errors && result_.blocking_errors->size() == 1 &&
            result_.blocking_errors->front() == room_shortfall_)
            result_.blocking_errors->clear();
        block(usersample_survey_refusal(survey.records));
    }
    for (const std::string& problem : keyboard_->into_list) block(problem);
    // A Set List the base's file does not hold: the writer adds none, so the sounds in it could not be written.
    if (!plan_.base_pcg_path.empty())
        for (std::string& text : set_lists_without_place(copy_, plan_.base_pcg_path, plan_.base_set))
            block(std::move(text));
}

// ---- Steps writing ---------------------------------------------------------------------------

void PackageBuild::base_copy() {
    if (base_file_.empty()) base_file_ = base_file();  // settled before the samples were copied
    // The user's own set added to, and the set an emptied base was made from, are read beneath the
    // folders held for them; the engine's own base copies (emptied or tidied) in its own folders.
    const auto set_of = [this](const fs::path& pcg) { return base_set_of(pcg); };
    const SetRef base_set = set_of(base_file_);
    // Bytes after PCG1's end belong to no chunk, yet the keyboard would take them in: the new set
    // is the chunk tree alone, and the user hears of what was left out.
    auto bytes_after_end = [&set_of](const fs::path& pcg) -> std::uint64_t {
        // Its head and its size from one descriptor, opened as a set's file is.
        const UniqueFd fd = open_set_file(set_of(pcg), pcg, set_file_cap(SetFileKind::Pcg));
        const struct stat info = held_status(fd, pcg);
        std::uint8_t head[28];
        const std::size_t got = read_held_at(fd, 0, head, sizeof head, pcg);
        const std::optional<std::uint64_t> end = pcg_chunk_tree_end(ByteView(head, got));
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        return end && *end < size ? size - *end : 0;
    };
    // An emptied base was made without them: the set it was made from tells.
    const fs::path source = emptied_copy_source(base_file_).value_or(base_file_);
    if (const std::uint64_t extra = bytes_after_end(source); extra > 0)
        tell_user(source.filename().string() + " has " + group_thousands(static_cast<std::int64_t>(extra)) +
                  " bytes after its end; they were left out of " + your_set(copy_) + ".");
    // The base as the planner read it (usually held in common still), copied into the working
    // buffer: the steps after change it there, and the checksum step writes it once.
    const std::shared_ptr<const Bytes> base = read_shared_set_file(base_set, base_file_, SetFileKind::Pcg);
    judged_base_.reset();
    // A base of the engine's own (an emptied or tidied copy, kept to its user) is no measure of
    // how open the user's package may be: that is the user's umask's.
    // A user's set's base is read beneath its folder; an own copy tells itself so.
    bool own_base = false;
    const UniqueFd base_fd = open_set_file(base_set, base_file_, PCG_MAX_BYTES, &own_base);
    if (const std::optional<struct stat> base_info = own_base ? std::nullopt : held_status(base_fd))
        pcg_mode_ = static_cast<mode_t>(base_info->st_mode & 0644);
    const std::size_t length = kept_length(ByteView(*base));
    const bool cut = length < base->size();
    // The same bytes: their inventory, the one the planner made of them where it still holds it,
    // is the working copy's until it changes.
    if (!cut) pcg_inventory_ = shared_pcg_inventory_bytes(base, base_file_, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES);
    pcg_platform_ = detect_model_profile(base_file_, base_set);
    // The file is begun from these bytes while they are copied and changed here, and its digest
    // for the manifest from their own.
    if (!cut) start_writing_ahead(base, *pcg_inventory_);
    digest_ahead_ = hash_base_ahead(base);
    digest_base_ = base;
    // Over the kept buffer (already of about its size), unless it was copied while the steps
    // before the writing ran.
    std::size_t held = early_held_;
    if (!copied_early(base, length)) {
        held = holds_of_base(base);
        copy_pieces(pcg_, *base, length, held);
    }
    log("export_base_copied", Json::object({{"bytes", length - std::min(held, length)}, {"of", length}}));
}

PcgWriteAhead::PcgWriteAhead(PackageFileSystem& files, std::shared_ptr<const Dir> folder, std::string name,
                             std::shared_ptr<const Bytes> base, std::size_t length, mode_t mode)
    : length_(length) {
    std::shared_future<std::shared_ptr<const Bytes>> bytes = final_.get_future().share();
    written_ = std::async(std::launch::async, [&files, folder = std::move(folder), name = std::move(name),
                                               base = std::move(base), length, mode, bytes, loan = loan_, this] {
        LentBytes lent;
        lent.wait = [&loan] {
            std::unique_lock lock(loan->lock);
            loan->told.wait(lock, [&] { return loan->lent || loan->closed; });
            if (!loan->lent || loan->taken_back) return ByteView();
            loan->reading = true;
            return loan->bytes;
        };
        lent.still_lent = [&loan] {
            const std::lock_guard lock(loan->lock);
            return !loan->taken_back;
        };
        lent.returned = [&loan] {
            {
                const std::lock_guard lock(loan->lock);
                loan->reading = false;
            }
            loan->told.notify_all();
        };
        lent.stand = [&loan] {
            const std::lock_guard lock(loan->lock);
            return loan->lent && !loan->taken_back;
        };
        const FinalBytes final_bytes([&bytes] { return bytes.get(); },
                                     [&bytes] {
                                         return bytes.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                                                    ? bytes.get()
                                                    : nullptr;
                                     },
                                     std::move(lent));
        return files.write_staged_ahead(*folder, name, ByteView(*base).sub(0, length), final_bytes, mode,
                                        [this] { return !abandoned_.load(std::memory_order_relaxed); });
    });
}

void PcgWriteAhead::lend(const Bytes& bytes) {
    {
        const std::lock_guard lock(loan_->lock);
        if (loan_->lent || loan_->closed) return;
        loan_->lent = true;
        loan_->bytes = ByteView(bytes);
    }
    loan_->told.notify_all();
}

void PcgWriteAhead::take_back() noexcept {
    std::unique_lock lock(loan_->lock);
    // Once the final bytes are given, the bytes lent are theirs.
    if (!loan_->lent || loan_->taken_back || loan_->closed) return;
    loan_->taken_back = true;
    // Its writer stops at its next piece.
    loan_->told.wait(lock, [&] { return !loan_->reading; });
    loan_->bytes = ByteView();
}

void PcgWriteAhead::close_loan() noexcept {
    {
        const std::lock_guard lock(loan_->lock);
        loan_->closed = true;
    }
    loan_->told.notify_all();
}

void PcgWriteAhead::give(std::shared_ptr<const Bytes> bytes) {
    if (given_) return;
    given_ = true;
    close_loan();
    final_.set_value(std::move(bytes));
}

std::optional<FileIdentity> PcgWriteAhead::finish() { return written_.get(); }

void PcgWriteAhead::abandon() noexcept {
    if (!written_.valid()) return;
    abandoned_ = true;
    close_loan();
    if (!given_) {
        given_ = true;
        final_.set_value(nullptr);
    }
    try {
        written_.get();
    } catch (...) {
        // Abandoned: the fault that ended the build is the one told.
    }
}

bool PackageBuild::prunes_banks() const {
    return is_add_mode(copy_) ? !add_base_original_pcg(copy_).empty() : emptied_copy_source(plan_.base_pcg_path).has_value();
}

bool PackageBuild::may_prune_before(ByteView base, std::size_t ahead) const {
    if (prunes_banks()) return true;
    // A DUDERU set drops the patterns nothing plays (one added to keeps them).
    if (pcg_platform_ != MODEL_DUDERU || is_add_mode(copy_)) return false;
    const std::optional<groove_table::Span> patterns = groove_table::find_dpi1(base);
    return patterns && static_cast<std::uint64_t>(patterns->first) < ahead;
}

void PackageBuild::start_writing_ahead(const std::shared_ptr<const Bytes>& base, const PcgInventory& inventory) {
    // A record written, a bank carried whole, each changes pages the disk may have had already;
    // the index and the checksums change a few. Where more than a twentieth of the file may change,
    // it is written once its bytes are final.
    constexpr std::size_t record_room = 8192;
    std::size_t records = 0;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations)
        if (allocation.status == "transplanted") ++records;
    if (!staging_dir_ || !plan_.bank_transplants.empty() || records * record_room * 20 > base->size()) return;
    // The Set Lists' step writes every list of the new set: what goes ahead are the bytes before them.
    std::size_t ahead = base->size();
    for (const PcgSetListMap& list : inventory.set_list_bank_maps)
        if (list.offset >= 0) ahead = std::min(ahead, static_cast<std::size_t>(list.offset));
    if (ahead < base->size() / 4) return;
    // What is dropped moves every byte after it: each page written ahead would be written again.
    if (may_prune_before(ByteView(*base), ahead)) return;
    try {
        write_ahead_ = std::make_unique<PcgWriteAhead>(files_, staging_dir_, pcg_name(), base, ahead, pcg_mode_);
    } catch (const std::system_error&) {
        // No thread to spare: written once its bytes are final.
    }
}

const std::shared_ptr<const PcgInventory>& PackageBuild::pcg_inventory() {
    if (!pcg_inventory_) {
        // Held here for as long as these bytes stand: the scope keeps no copy of them.
        const PcgInventoryUnremembered once;
        pcg_inventory_ =
            shared_pcg_inventory_bytes(ByteView(pcg_), pcg_shown(), DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES);
        check_set_list_names(*pcg_inventory_);
    }
    return pcg_inventory_;
}

bool PackageBuild::set_list_names_unchecked() const { return set_list_result_ && set_list_result_->names_unchecked; }

void PackageBuild::check_set_list_names(const PcgInventory& parsed) {
    if (!set_list_names_unchecked()) return;
    const std::size_t told = set_list_result_->errors.size();
    check_written_set_list_names(*set_list_result_, parsed);
    for (std::size_t i = told; i < set_list_result_->errors.size(); ++i) block(set_list_result_->errors[i]);
}

void PackageBuild::lend_working_copy() {
    if (write_ahead_ && pcg_.size() > write_ahead_->ahead()) write_ahead_->lend(pcg_);
}

void PackageBuild::take_back_working_copy() noexcept {
    if (write_ahead_) write_ahead_->take_back();
}

void PackageBuild::take_back_working_copy_from(std::size_t at) noexcept {
    if (write_ahead_ && at >= write_ahead_->ahead()) write_ahead_->take_back();
}

Bytes& PackageBuild::changed_pcg() {
    take_back_working_copy();
    // The Set Lists' names are checked on the bytes they wrote, before a step changes them.
    if (set_list_names_unchecked()) (void)pcg_inventory();
    pcg_inventory_.reset();
    set_list_checksums_.reset();
    return pcg_;
}

void PackageBuild::replace_pcg(Bytes&& bytes) {
    take_back_working_copy();
    if (set_list_names_unchecked()) (void)pcg_inventory();
    pcg_inventory_.reset();
    set_list_checksums_.reset();
    pcg_.swap(bytes);
    pcg_alike_ = {};
    give_back_buffer(std::move(bytes));
}

void PackageBuild::set_lists() {
    (void)pcg_inventory();
    // The names written are checked from the next parse of these bytes: the checking thread's,
    // beside the .PCG's write, when no step before it parses or changes them.
    set_list_result_ =
        apply_plexa_set_list_layout(pcg_, pcg_inventory_, pcg_shown(), plan_.base_pcg_path, copy_, &plan_, true);
    // The writer fixes the checksums of what it changed; that note is not the package check.
    for (const std::string& warning : set_list_result_->warnings) {
        if (warning.starts_with(CHECKSUM_SUMMARY_PREFIX)) result_.warnings.push_back("Set Lists: " + warning);
        else tell_user(warning);
    }
    // Refusals are among the errors too.
    for (const std::string& error : set_list_result_->errors) block(error);
    set_list_checksums_ = std::move(set_list_result_->checksums);
    std::vector<std::string> slots;
    for (const SetListSlotPatch& patch : set_list_result_->slot_patches)
        slots.push_back(set_list_slot_text(patch.target_set_list_index, patch.target_slot_index) + ": " +
                        patch.display_name);
    result_.set_list_slots = std::move(slots);
    // The new set's banks as the keyboard names them: its banks are the base's.
    std::map<std::pair<std::string, std::string>, std::string> bank_names;
    if (!plan_.base_pcg_path.empty()) {
        const SetRef& base_set = plan_.base_set;
        const std::string platform = detect_model_profile(plan_.base_pcg_path, base_set);
        for (const PcgBankMap& bank : cached_pcg_inventory(plan_.base_pcg_path, base_set)->bank_maps)
            bank_names.emplace(std::pair(bank.object_type, bank.label), keyboard_bank_name(bank, platform));
    }
    auto bank_name = [&](const PatchTargetReference& reference) {
        auto found = bank_names.find({reference.object_type, reference.target_bank_label});
        return found == bank_names.end() ? reference.target_bank_label : found->second;
    };
    // A sound placed in the banks only is in no Set List slot: it is said by its bank place alone.
    std::set<std::string> banks_only;
    std::map<std::string_view, const PatchSelection*> patch_of;
    for (const PatchSelection& patch : copy_.patches) {
        if (placed_in_banks_only(patch)) banks_only.insert(patch.id);
        patch_of.emplace(patch.id, &patch);
    }
    // Named as the read-me names them: a name two sets' sounds share, with its set beside it.
    std::vector<SoundOfSet> sounds;
    const ProjectSetNames set_names(copy_);
    for (const PatchTargetReference& reference : plan_.patch_references) {
        const auto found = patch_of.find(reference.patch_id);
        const PatchSelection* patch = found == patch_of.end() ? nullptr : found->second;
        const std::string set = !patch ? std::string() : patch->source_pcg_path.empty() ? patch->pcg_file : patch->source_pcg_path;
        sounds.push_back({reference.object_type, reference.display_name, set,
                          patch && !patch->source_donor_name.empty() ? set_names.placed(*patch)
                                                                     : fs::path(set).stem().string()});
    }
    const std::vector<std::string> told = names_told_apart(sounds);
    std::vector<std::string> placed;
    for (std::size_t i = 0; i < plan_.patch_references.size(); ++i) {
        const PatchTargetReference& reference = plan_.patch_references[i];
        std::string where = (banks_only.contains(reference.patch_id)
                                 ? std::string("In banks only")
                                 : set_list_slot_text(written_set_list(reference.target_set_list_index),
                                                      reference.target_slot_index)) +
                            ": " + told[i];
        if (reference.allocation_status == "rom_reference")
            where += " -> " + reference.object_type + " bank " + reference.target_bank_label + " (GM/ROM)";
        else if (reference.target_object_slot_index >= 0)
            where += " -> " + reference.object_type + " " + bank_name(reference) + " " +
                     zero_padded(reference.target_object_slot_index);
        else if (!reference.allocation_status.empty())
            where += " -> not placed (" + reference.allocation_status + ")";
        placed.push_back(std::move(where));
    }
    result_.placed_at = std::move(placed);
}

void PackageBuild::checksums() {
    // Every writer of the .PCG has run: each bank chunk of the tree, at any depth, gets its byte
    // here, so a chunk some writer forgot cannot reach the keyboard. The integrity check after this
    // recomputes them all from the file as written.
    const fs::path out = staging_file(pcg_name());
    mend_index();
    const bool set_lists_fix = set_list_checksums_ && set_list_checksums_->warnings.empty();
    if (set_lists_fix) {
        // Nothing changed the bytes since the Set Lists fixed every chunk: a second walk would
        // find each checksum right and fix none.
        checksum_report_ = std::move(*set_list_checksums_);
        for (BankChunkChecksum& chunk : checksum_report_->chunks) chunk.fixed = false;
    } else {
        if (set_list_names_unchecked()) (void)pcg_inventory();
        // Walked before any byte is fixed: only a stale checksum in the bytes lent takes them back.
        BankChunkWalk walked = walk_bank_chunks(pcg_);
        if (walked.whole)
            for (const BankChunkChecksum& chunk : walked.chunks)
                if (!chunk.matches())
                    take_back_working_copy_from(static_cast<std::size_t>(chunk.chunk_offset) + CHECKSUM_BYTE_OFFSET);
        checksum_report_ = fix_bank_checksums(pcg_, std::move(walked));
    }
    set_list_checksums_.reset();
    // The .PCG's bytes are final: the room they take is known now, before the first is written.
    require_room_for_pcg(pcg_.size());
    bool left_stale = false;
    if constexpr (PACKAGE_FAULT_HOOK) left_stale = leave_checksum_stale();
    // The set is whole now: its digest for the manifest is made while it is written and read back.
    // The bytes lent to its writer are given to it at once: nothing that can fail comes between,
    // so they never go while it may still read them.
    written_pcg_shared_ = std::make_shared<std::size_t>(0);
    const std::shared_ptr<const Bytes> image = kept_when_released(std::move(pcg_), digest_base_, written_pcg_shared_);
    if (write_ahead_) write_ahead_->give(image);
    // The working parse is let go on the checking thread: the write need not wait for its freeing.
    std::shared_ptr<const PcgInventory> spent = std::move(pcg_inventory_);
    // The Set Lists parsed these very bytes once they had fixed their checksums, and nothing changed
    // them since: the checks of the file as read back take that parse for theirs.
    std::shared_ptr<const PcgInventory> parsed;
    if (set_lists_fix && !left_stale && spent) {
        parsed = std::move(spent);
        hold_pcg_inventory_with(image, pcg_shown(), parsed, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES);
    }
    written_pcg_base_ = digest_base_;
    std::shared_future<std::string> digest = digest_later(image, std::exchange(digest_ahead_, nullptr),
                                                          std::exchange(digest_base_, nullptr), written_pcg_shared_);
    // The walk that fixed the checksums is these bytes' own, unless the test hook changed them since.
    std::optional<BankChunkWalk> walk;
    if (!left_stale && checksum_report_->warnings.empty()) walk = BankChunkWalk{checksum_report_->chunks, {}, true};
    // The integrity check of these bytes runs while they are written and read back; it stands
    // only when what is read back is what was written. Where a thread finishes the file, it is made
    // here while that thread writes, as a thread of its own would make it: this one would only wait.
    std::function<CheckedPcg()> check = integrity_check(image, walk, std::move(parsed));
    if (!write_ahead_) {
        try {
            early_integrity_ = std::async(std::launch::async, [check = std::move(check), spent = std::move(spent)]() mutable {
                spent.reset();
                return check();
            });
            early_integrity_of_ = image;
        } catch (const std::system_error&) {
            // No thread to spare: the integrity step checks the bytes read back.
        }
    }
    // While the file is finished from these bytes, the caller's checks before the export run here.
    // Its identity once its writer read every byte back: then it is not read again below.
    std::optional<FileIdentity> read_back;
    (void)take_check_warnings();
    // Named as it stands in the package: the staging folder is gone once the package takes its name.
    checksum_report_->path = (package_dir_ / out.filename()).string();
    // Its digest from the bytes written, as the other reports': its mark needs no read of it back.
    const auto write_report = [&] {
        own_digests_[std::string(CHECKSUM_REPORT_FILE)] =
            sha256_hex(std::string_view(write_checksum_report(*staging_dir_, *checksum_report_, false)));
    };
    // Beside the .PCG's writer, unless it would take the clusters after the .PCG's last: the .PCG
    // would then be found through its chain of clusters at each later write, read and removal.
    const bool report_after = write_ahead_ && allocates_as_written(*staging_dir_);
    if (!report_after) write_report();
    if (write_ahead_) {
        spent.reset();
        {
            const PcgInventoryScopeSetAside aside;
            early_integrity_ = std::async(std::launch::deferred, std::move(check));
            early_integrity_.wait();
        }
        early_integrity_of_ = image;
        read_back = std::exchange(write_ahead_, nullptr)->finish();
        if (report_after) write_report();
    } else {
        files_.write_staged(*staging_dir_, pcg_name(), *image, pcg_mode_);
    }
    if constexpr (PACKAGE_FAULT_HOOK) tamper_written(true);
    start_flushing();
    make_report_folders_early();
    // The checks after this read the file as it is on the disk: every byte of it read back and
    // found to be the bytes written (by its writer, the file still the one it read, or here), which
    // then stand for it (with the walk that fixed their checksums and their digest), else the file
    // as read back.
    std::optional<struct stat> read_as;
    if (read_back) read_as = still_as_read_back(*staging_dir_, pcg_name(), *read_back, PCG_MAX_BYTES);
    if (!read_as) {
        const UniqueFd written = staging_dir_->open_regular(pcg_name(), PCG_MAX_BYTES);
        flush_pcg_beside_read_back(written);
        read_as = holds_exactly(written, *image, staging_dir_->shown_for(pcg_name()));
    }
    if (read_as) {
        written_pcg_ = image;
        written_pcg_identity_ = identity_of(*read_as);
        share_set_file(identity_of(*read_as), SetFileKind::Pcg, written_pcg_);
        written_pcg_walk_ = std::move(walk);
        written_pcg_digest_ = digest.valid() ? digest : digest_later(written_pcg_);
        if (!digest.valid()) written_pcg_base_.reset();
    } else {
        written_pcg_base_.reset();
        Bytes read_back = take_kept_buffer();
        const struct stat read_back_as = read_into(*staging_dir_, pcg_name(), PCG_MAX_BYTES, read_back);
        written_pcg_ = kept_when_released(std::move(read_back));
        written_pcg_identity_ = identity_of(read_back_as);
        share_set_file(identity_of(read_back_as), SetFileKind::Pcg, written_pcg_);
        written_pcg_digest_ = digest_later(written_pcg_);
    }
    result_.warnings.push_back(checksum_summary_line(*checksum_report_));
    if (checksum_report_->mismatch_count() > 0)
        block(std::to_string(checksum_report_->mismatch_count()) +
              " bank checksum(s) of the .PCG of " + your_set(own_set_name()) + " do not match.");
}

bool PackageBuild::tamper_written(bool pcg) const {
    const char* asked = std::getenv("QUORVEX_TAMPER_PACKAGE");
    if (!asked || !*asked) return false;
    const std::string_view spec(asked);
    const std::size_t at = spec.rfind('@');
    const std::size_t equals = spec.find('=', at == std::string_view::npos ? 0 : at);
    if (at == std::string_view::npos || equals == std::string_view::npos) return false;
    const std::string file(spec.substr(0, at));
    if ((lower_name(file) == lower_name(pcg_name())) != pcg) return false;
    Bytes bytes = staging_dir_->read(file, PCG_MAX_BYTES);
    // A number, or "<tag>+<number>" from the first place the four bytes of the tag stand.
    std::string where(spec.substr(at + 1, equals - at - 1));
    std::size_t offset = 0;
    if (const std::size_t plus = where.find('+'); plus != std::string::npos) {
        const std::string_view tag = std::string_view(where).substr(0, plus);
        const auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        if (found == bytes.end()) return false;
        offset = static_cast<std::size_t>(found - bytes.begin());
        where.erase(0, plus + 1);
    }
    offset += std::stoul(where);
    const std::string_view hex = spec.substr(equals + 1);
    for (std::size_t i = 0; i + 1 < hex.size() && offset + i / 2 < bytes.size(); i += 2)
        bytes[offset + i / 2] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16));
    write_whole(*staging_dir_, file, ByteView(bytes), {.flush = false});
    return true;
}

bool PackageBuild::leave_checksum_stale() {
    const char* tag = std::getenv("QUORVEX_MISS_CHECKSUM");
    if (!tag || !*tag) return false;
    for (const BankChunkChecksum& chunk : checksum_report_->chunks) {
        if (chunk.tag != tag) continue;
        const std::size_t at = static_cast<std::size_t>(chunk.chunk_offset) + CHECKSUM_BYTE_OFFSET;
        take_back_working_copy_from(at);
        pcg_[at] ^= 0xFF;
        return true;
    }
    return false;
}

std::function<PackageBuild::CheckedPcg()> PackageBuild::integrity_check(
    std::shared_ptr<const Bytes> bytes, std::optional<BankChunkWalk> walk,
    std::shared_ptr<const PcgInventory> parsed) const {
    export_verification::WriterFacts writer;
    writer.sbk1_mirrored = set_list_result_ && set_list_result_->sbk1_mirrored;
    writer.written_set_lists = set_lists_written();
    if (set_list_result_)
        for (const SetListSlotPatch& patch : set_list_result_->slot_patches)
            writer.written_slots.emplace_back(patch.target_set_list_index, patch.target_slot_index);
    // A slot another placement took after the one that found no place holds that one's sound.
    for (const PatchTargetReference& reference : plan_.patch_references)
        if (const export_verification::SetListSlotNumber slot{written_set_list(reference.target_set_list_index),
                                                              reference.target_slot_index};
            found_no_place(reference) &&
            std::find(writer.written_slots.begin(), writer.written_slots.end(), slot) == writer.written_slots.end())
            writer.emptied_slots.push_back(slot);
    // The user's banks an added set leaves out stay on the keyboard as saved, and their Set Lists play them.
    export_verification::SavedSet saved;
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) {
        const std::string original = add_base_original_pcg(copy_);
        const DonorRecord* own = add_base_donor(copy_);
        saved = export_verification::SavedSet(original, own ? set_ref_for(*own, original) : SetRef{});
    }
    // The Set Lists' names not checked yet are checked here, from this parse, on a copy of their result.
    std::optional<SetListPatchResult> set_lists;
    if (set_list_names_unchecked()) set_lists = *set_list_result_;
    return [bytes = std::move(bytes), walk = std::move(walk), shown = pcg_shown(), facts = plan_facts(plan_, copy_),
            writer = std::move(writer), saved, parsed = std::move(parsed), set_lists = std::move(set_lists)]() mutable {
        // As the build's own thread parses: the names no check reads are left out. The parse is
        // held with the bytes for the package's checks after this one.
        const PcgNameCandidatesKept names(CACHED_NAME_CANDIDATES);
        CheckedPcg checked{{}, parsed ? std::move(parsed) : shared_pcg_inventory_bytes(bytes, shown)};
        if (set_lists) {
            check_written_set_list_names(*set_lists, *checked.inventory);
            writer.sbk1_mirrored = set_lists->sbk1_mirrored;
            checked.set_lists = std::move(set_lists);
        }
        checked.result = export_verification::validate_exported_pcg_bytes(bytes, shown, facts, writer, saved,
                                                                          walk ? &*walk : nullptr);
        return checked;
    };
}

void PackageBuild::integrity() {
    // Checked beside the read-back when the bytes read back were the ones written; else here.
    CheckedPcg checked = early_integrity_.valid() && early_integrity_of_ == written_pcg_
                             ? early_integrity_.get()
                             : integrity_check(written_pcg_, written_pcg_walk_)();
    early_integrity_of_.reset();
    if (checked.set_lists && set_list_names_unchecked()) {
        const std::size_t told = set_list_result_->errors.size();
        for (std::size_t i = told; i < checked.set_lists->errors.size(); ++i) block(checked.set_lists->errors[i]);
        set_list_result_->errors = std::move(checked.set_lists->errors);
        set_list_result_->applied = checked.set_lists->applied;
        set_list_result_->sbk1_mirrored = checked.set_lists->sbk1_mirrored;
        set_list_result_->names_unchecked = false;
    }
    integrity_ = std::move(checked.result);
    written_pcg_inventory_ = std::move(checked.inventory);
    for (const export_verification::PcgIntegrityIssue& issue : integrity_->issues) {
        if (issue.level == "error") block(issue.message);
        else tell_user(issue.message);
    }
}

void PackageBuild::package_validation() {
    // Every check below reads one listing of each folder of the package, taken once the manifest
    // step wrote the last of its files; a test's change to a file is seen by one taken after it.
    if constexpr (PACKAGE_FAULT_HOOK)
        if (tamper_written(false)) package_listings_.reset();
    FolderListings& listings = package_listings();
    PackageReport report = validate_export_package(listings, slug_, result_.package_mode);
    // A sample the keyboard plays cut or silent ships, and the user is told so with the rest.
    for (const PackageMessage& message : report.messages)
        if (message.level == "warning" && message.check == "Sample files") tell_user(message.message);
    // Sounds of a set saved by an early system may not play right: the verdict says so, as the
    // checks before the export do.
    for (auto& [set, sentence] : early_save_warnings(copy_))
        add_package_warning(report, {"warning", "Saved by an early Duderu system", std::move(sentence), set});
    // What the checks before the export warn of lowers it as it lowers theirs; a warning the
    // build gave itself is counted once.
    for (const PackageMessage& warning : take_check_warnings())
        if (std::none_of(report.messages.begin(), report.messages.end(), [&](const PackageMessage& given) {
                return given.check == warning.check && given.message == warning.message;
            }))
            add_package_warning(report, warning);
    // Sounds that play from their sets' own banks need those banks loaded: never "Passed".
    if (!bank_route_.empty())
        add_package_warning(report, {"warning", "User Sample Banks", bank_route_,
                                     bank_ids_as_sets(linked_bank_ids_, copy_.donor_records)});
    // Read as the keyboard reads it: one file for each number a sound plays.
    for (std::string& problem :
         package_sample_problems(listings, slug_, result_.package_mode != PACKAGE_MODE_SET_ADDING, written_pcg_))
        add_package_warning(report, {"error", "Sample numbers", std::move(problem), {}});
    // A set added to is read over the sets the keyboard holds beside it.
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING)
        for (std::string& problem : held_bank_problems(listings, slug_, held_set_folders(copy_, !carries_libraries()), written_pcg_))
            add_package_warning(report, {"warning", "User Sample Banks", std::move(problem), {}});
    // Linked samples: what the user's set and the installed libraries load on the keyboard.
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING && !carries_libraries())
        for (std::string& problem : linked_sampling_problems(*staging_dir_, slug_, linked_sampling_loaders(copy_), written_pcg_))
            add_package_warning(report, {"error", "Sample numbers", std::move(problem), {}});
    auto first_ten = [](const std::vector<std::string>& items) {
        return joined(std::vector<std::string>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(items.size(), 10))), "; ");
    };
    // A folder can be complete and still not bring what was placed: files the sounds need that
    // were not found, and sounds whose Set List slot stays blank, keep the verdict from "Passed".
    if (!result_.missing.empty())
        add_package_warning(report, {"warning", "Sample files",
                                     std::to_string(result_.missing.size()) +
                                         " file(s) the placed sounds need were not found and are not in the package.",
                                     first_ten(result_.missing)});
    // What the package's own files name and it does not hold is missing too, whatever the
    // sounds' files were found to need.
    for (std::string& line : report.missing)
        if (std::find(result_.missing.begin(), result_.missing.end(), line) == result_.missing.end())
            result_.missing.push_back(std::move(line));
    std::vector<std::string> blank;
    for (const PatchTargetReference& reference : plan_.patch_references)
        if (found_no_place(reference))
            blank.push_back(set_list_slot_text(written_set_list(reference.target_set_list_index),
                                               reference.target_slot_index) + ": " +
                            reference.display_name);
    if (!blank.empty())
        add_package_warning(report, {"warning", "Set List slots",
                                     std::to_string(blank.size()) +
                                         " placed sound(s) found no place in " + your_set(own_set_name()) +
                                             "; their Set List slots are left empty.",
                                     first_ten(blank)});
    // A bank by the name of its set, as the user knows it.
    for (PackageMessage& message : report.messages)
        message.message = user_sample_banks_named(std::move(message.message), copy_.donor_records);
    result_.validation = report.to_json();
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) add_mode_checked(report.status);
    if (request_.full_reports) {
        files_.write_text(staging_dir_->make_folders("Reports"), "package-validation.json",
                          dump_json_indented(result_.validation, 2));
        listings.written("Reports/package-validation.json");
    }
    // The manifest says whether the package is usable, which the verdict can change, and lists
    // the report just written among the package's files.
    if (report.status == "Failed" || request_.full_reports) write_manifest();
    // Nothing writes into the folder for its checks after this: the listings go with them.
    package_listings_.reset();
    // Where the drive's times cannot tell a rewrite, the next export's look at this package tells
    // its .PCG by its bytes, not by hashing them again.
    // The digest is waited for first: the count of bytes shared with the base is its thread's too.
    if (written_pcg_ && written_pcg_base_ && written_pcg_shared_ && written_pcg_identity_ &&
        identity_cannot_tell_a_rewrite(*written_pcg_identity_) && written_pcg_digest_.valid()) {
        const std::string digest = written_pcg_digest_.get();
        keep_written_pcg(written_pcg_base_, *written_pcg_shared_, ByteView(*written_pcg_), digest);
    }
    written_pcg_base_.reset();
    // Nothing reads the set's bytes after this. Their parse, megabytes of small records, is left
    // to the result's holder to let go of.
    written_pcg_.reset();
    if (written_pcg_inventory_) result_.spent.push_back(std::move(written_pcg_inventory_));
    written_pcg_walk_.reset();
}

void PackageBuild::record_output() {
    if (!usable()) return;
    // Where the result names it: moved with its output folder, where it went.
    project_.output.path = result_.package.path().string();
    project_.output.package_name = slug_;
}

std::int64_t PackageBuild::written_set_list(std::int64_t list) const {
    if (!set_list_result_) return list;
    const auto moved = set_list_result_->moved_lists.find(list);
    return moved == set_list_result_->moved_lists.end() ? list : moved->second;
}

std::vector<std::int64_t> PackageBuild::set_lists_written() const {
    std::set<std::int64_t> indexes;
    if (set_list_result_)
        for (const SetListSlotPatch& patch : set_list_result_->slot_patches) indexes.insert(patch.target_set_list_index);
    return {indexes.begin(), indexes.end()};
}

}  // namespace packager_detail

void ready_export_buffers(std::size_t bytes) noexcept {
    if (bytes == 0 || bytes > ScratchBytes::KEPT_CAPACITY) return;
    packager_detail::KeptBuffers& buffers = packager_detail::kept_buffers();
    std::lock_guard guard(buffers.lock);
    std::size_t ready = 0;
    for (const packager_detail::KeptBuffer& kept : buffers.kept) ready += kept.bytes.capacity() >= bytes ? 1 : 0;
    try {
        for (; ready < 2; ++ready) {
            Bytes made(bytes);  // zeroed: each page touched now
            if (buffers.kept.size() < 2) {
                buffers.kept.push_back({std::move(made), {}});
            } else {
                // The smaller kept buffer gives way.
                auto smaller = std::min_element(buffers.kept.begin(), buffers.kept.end(), [](const auto& a, const auto& b) {
                    return a.bytes.capacity() < b.bytes.capacity();
                });
                *smaller = {std::move(made), {}};
            }
        }
    } catch (const std::bad_alloc&) {
        // Fewer are ready: the export takes its own, and tells a shortage then.
    }
}

// ---- Public surface ----------------------------------------------------------------------------

fs::path PackagePlace::path() const {
    if (!stands || !output || name.empty()) return {};
    return output->shown_for(name);
}

fs::path PackagePlace::path_of(std::string_view relative) const {
    const fs::path folder = path();
    return folder.empty() ? folder : folder / relative;
}

std::optional<Dir> PackagePlace::open() const {
    if (!stands || !output || !output->valid() || name.empty()) return std::nullopt;
    try {
        return output->folder(name);
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return std::nullopt;
    }
}

Json BuildResult::to_json(bool with_guide) const {
    using packager_detail::optional_list;
    using packager_detail::string_list;
    Json out = Json::object();
    out["validation"] = validation;
    out["copied"] = string_list(copied);
    out["package"] = Json::object({{"name", package.name}, {"path", package.path().string()}, {"stands", package.stands}});
    out["dry_run"] = dry_run;
    out["package_mode"] = package_mode;
    out["missing"] = string_list(missing);
    out["warnings"] = string_list(warnings);
    out["customer_warnings"] = optional_list(customer_warnings);
    out["blocking_errors"] = optional_list(blocking_errors);
    out["root_ksc"] = root_ksc;
    out["placed_at"] = optional_list(placed_at);
    out["set_list_slots"] = optional_list(set_list_slots);
    if (with_guide) out["loading_guide"] = loading_guide ? *loading_guide : Json();
    out["needs"] = string_list(needs);
    out["replaced_banks"] = string_list(replaced_banks);
    out["folder_note"] = folder_note;
    out["replaced_earlier"] = replaced_earlier;
    out["replaced_note"] = replaced_note;
    out["replaced_kept_note"] = replaced_kept_note;
    out["set_aside_note"] = set_aside_note;
    out["needs_a_set"] = needs_a_set;
    return out;
}

Packager::Packager(Project& project, PackagerEnv env) : project_(project), env_(std::move(env)) {
    if (!env_.files) env_.files = engine_package_file_system();
}

Packager::~Packager() = default;

BuildResult Packager::build(const BuildRequest& request) {
    // Its steps inventory the same sets, and the working .PCG between writes, again and again.
    PcgInventoryScope inventories;
    // No step reads the sets' names, only whether a set holds any: the names of a large set are
    // most of its parse, and the working .PCG is parsed again after each of its writers.
    PcgNameCandidatesKept names(CACHED_NAME_CANDIDATES);
    // The checks alone are a dry run in every step.
    BuildRequest checks = request;
    checks.dry_run = checks.dry_run || checks.checks_only;
    packager_detail::PackageBuild build(project_, env_, checks);
    return build.run();
}

}  // namespace quorvex
