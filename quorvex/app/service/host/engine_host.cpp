#include "service/host/engine_host.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <new>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/plan_refusals.hpp"
#include "core/sets/full_save.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/user_named_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/params.hpp"
#include "service/context/request_faults.hpp"
#include "service/export/last_export.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/samples/sample_browsing.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/secure_random.hpp"
#include "files/writes/folder_rename_trial.hpp"
#include "files/writes/placeholder_proofs.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/log/json_logging.hpp"
#include "files/records/work_records.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Settles one record of work a stopped engine (or a drive gone) left, as the record proves: false
// when its folder cannot be reached now (a drive pulled out), the record then waits.
bool settle_left_work(HostContext& host, const RecordedWork& work) noexcept {
    try {
        bool reached = true;
        if (work.kind == set_tidying::SAVE_COMMIT_WORK)
            reached = set_tidying::take_back_recorded_commit(work.held, work.names, work.detail);
        else if (work.kind == set_tidying::SAVE_STAGE_WORK)
            for (const std::string& name : work.names) reached = set_tidying::sweep_recorded_stage(work.held, name) && reached;
        else if (work.kind == RENAME_TRIAL_WORK)
            reached = sweep_recorded_trials(work.held, work.names);
        else if (work.kind == IMPORT_COPY_WORK)
            reached = sweep_recorded_copy(work.held, work.names, work.detail);
        else if (work.kind == DAMAGED_RECORD_WORK)
            reached = note_kept_damaged_record(host.data_folder(), work.names, work.detail);
        else if (work.kind == WRITE_TEMPORARY_WORK) {
            std::vector<std::string> kept;
            reached = sweep_recorded_temporaries(work.held, work.names, work.detail, &kept);
            if (!kept.empty())
                log_event(host.log(), "left_work_kept",
                          Json::object({{"folder", work.folder.string()}, {"names", kept},
                                        {"why", "not proven the temporary a stopped write made"}}));
        } else if (work.kind == RENAME_PLACEHOLDER_WORK || work.kind == EMPTIED_FOLDER_WORK) {
            std::vector<std::string> kept;
            reached = sweep_recorded_placeholders(work.held, work.names, work.detail, &kept);
            if (!kept.empty())
                log_event(host.log(), "left_work_kept",
                          Json::object({{"folder", work.folder.string()}, {"names", kept},
                                        {"why", work.kind == EMPTIED_FOLDER_WORK
                                                    ? "not proven the empty folder a stopped removal left"
                                                    : "not proven the empty entry a stopped rename made"}}));
        }
        if (!reached) {
            log_event(host.log(), "left_work_unreached", Json::object({{"folder", work.folder.string()}, {"names", work.names}}));
            return false;
        }
        drop_work_record(host.data_folder(), work.file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The order records are settled in: a copy moved in part way goes back into its stage first, then
// each empty entry a rename took a name with (the marker's own in a stage among them) while the
// folder it is in still stands, then the rest, each save's stage too.
void order_left_work(std::vector<RecordedWork>& left) {
    const auto rank = [](const RecordedWork& work) {
        if (work.kind == set_tidying::SAVE_COMMIT_WORK) return 0;
        if (work.kind == RENAME_PLACEHOLDER_WORK || work.kind == EMPTIED_FOLDER_WORK) return 1;
        return 2;
    };
    std::stable_sort(left.begin(), left.end(),
                     [&](const RecordedWork& a, const RecordedWork& b) { return rank(a) < rank(b); });
}

// What a stopped engine left of its work, as its records prove: each copy a save was moving in
// (taken back, so a save's files stand together or not at all), each save's stage, each drive
// trial and probe, each temporary beside a user's file, each import's copy under way and each
// empty folder a rename took a name with, by the exact names recorded (a record whose folder
// cannot be reached now, a drive pulled out, waits for a later request or start), and the data
// folder's own temporaries of its records and files. Before any export's sweep: an empty folder
// left at a package's name would keep its earlier package from coming back.
void sweep_left_work(HostContext& host) noexcept {
    try {
        const Dir& data = host.data_folder();
        std::vector<RecordedWork> left = recorded_work(data);
        order_left_work(left);
        for (const RecordedWork& work : left)
            if (!settle_left_work(host, work)) wait_for_folder(work.file);
        (void)sweep_write_temporaries(data, std::vector<std::string>(std::begin(ENGINE_WHOLE_FILES), std::end(ENGINE_WHOLE_FILES)));
    } catch (const std::exception&) {
    }
}

// What work ended leaving behind where it could not be reached, settled as soon as a request finds
// its folder answering again (a stick mounted again while the engine runs): only the records that
// wait, never one of work under way.
void sweep_waiting_work(HostContext& host) noexcept {
    try {
        const std::vector<std::string> waiting = waiting_work_records();
        if (waiting.empty()) return;
        std::vector<RecordedWork> left = recorded_work(host.data_folder());
        std::erase_if(left, [&](const RecordedWork& work) {
            return !work.held.valid() || std::find(waiting.begin(), waiting.end(), work.file) == waiting.end();
        });
        order_left_work(left);
        for (const RecordedWork& work : left) (void)settle_left_work(host, work);
        // A waiting record whose file is gone (removed by hand) waits no more.
        for (const std::string& file : waiting)
            if (!host.data_folder().entry(file)) drop_work_record(host.data_folder(), file);
    } catch (const std::exception&) {
    }
}

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double elapsed_ms(double started) { return std::round((now_ms() - started) * 10.0) / 10.0; }

// The project's set folders as a request holds them, each compared with the folder the import took.
std::vector<SetFolderScope::Root> project_set_folders(const Project& project) {
    std::vector<SetFolderScope::Root> roots;
    for (const DonorRecord& donor : project.donor_records)
        if (!donor.root_path.empty())
            roots.push_back({donor.root_path, imported_folder_of(donor.set_layout), false, donor.id});
    return roots;
}

// The .PCG files the project names by their whole paths outside the folder of the set each is of
// (a file its record keeps, else as set_ref_for finds it): the base .PCG the user picked, a sound's
// .PCG (a project written by hand, or kept from before its sets were imported as folders). They are places the user named,
// read where they are named; UserNamedFiles says so, so the log does not tell them as reads that
// missed a held folder.
std::vector<fs::path> pcgs_outside_sets(const Project& project) {
    std::vector<fs::path> outside;
    std::set<std::string, std::less<>> told;
    auto add = [&](const std::string& text, bool of_a_set) {
        if (!text.empty() && !of_a_set && told.insert(text).second) outside.push_back(fs::path(text).lexically_normal());
    };
    // The base is a file of the set whose record keeps it, else of the one whose folder holds it.
    const std::string& base = project.output.master_pcg_path;
    if (!base.empty())
        add(base, std::any_of(project.donor_records.begin(), project.donor_records.end(), [&](const DonorRecord& donor) {
                return !donor.root_path.empty() && !set_file_of(donor, base).set.root.empty();
            }));
    // A sound's .PCG is of the set it was placed from.
    for (const PatchSelection& patch : project.patches)
        for (const std::string* pcg : {&patch.source_pcg_path, &patch.source_setlist_pcg_path})
            add(*pcg, !pcg->empty() && !patch.source_donor_root_path.empty() &&
                          !placed_set_file(project, patch, *pcg).set.root.empty());
    return outside;
}

std::vector<SetFolderScope::OwnFolder> own_folders_of(const HostContext& host) {
    std::vector<SetFolderScope::OwnFolder> own;
    for (const HostContext::OwnPlace& place : host.own_places()) own.push_back({place.path, place.folder});
    return own;
}

bool is_empty_params(const Json& params) {
    return !json_truthy(params);
}

// Reads lines from a descriptor. An over-long line is reported as such and skipped whole.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    struct Line {
        std::string text;
        bool too_long = false;
    };

    // False at end of input.
    // Every copy of a line is wiped once it is answered (the next call): a typed password must
    // not stay in the heap.
    bool next(Line& line) {
        wipe_text(line.text);
        line.too_long = false;
        while (true) {
            auto newline = buffer_.find('\n', scanned_);
            if (newline != std::string::npos) {
                if (newline > MAX_REQUEST_LINE_BYTES) line.too_long = true;
                if (!line.too_long) line.text.assign(buffer_, 0, newline);
                buffer_.erase(0, newline + 1);
                wipe_spare_room(buffer_);
                scanned_ = 0;
                return true;
            }
            scanned_ = buffer_.size();
            if (buffer_.size() > MAX_REQUEST_LINE_BYTES) {
                line.too_long = true;
                wipe_text(buffer_);
                scanned_ = 0;
            }
            if (eof_) {
                if (buffer_.empty() && !line.too_long) return false;
                if (buffer_.size() > MAX_REQUEST_LINE_BYTES) line.too_long = true;
                if (!line.too_long) line.text = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return true;
            }
            fill();
        }
    }

private:
    void fill() {
        char chunk[1 << 16];
        while (true) {
            const long n = read_stream(fd_, chunk, sizeof chunk);
            if (n < 0) throw_os_error(errno);
            if (n == 0) {
                eof_ = true;
                return;
            }
            const auto got = static_cast<std::size_t>(n);
            // Grown by hand: a string that grows itself leaves its old room, a typed line in it,
            // unwiped in the heap.
            if (buffer_.size() + got > buffer_.capacity()) {
                std::string grown;
                grown.reserve(std::max(buffer_.capacity() * 2, buffer_.size() + got));
                grown.assign(buffer_);
                wipe_text(buffer_);
                buffer_.swap(grown);
            }
            buffer_.append(chunk, got);
            wipe_bytes(chunk, got);
            return;
        }
    }

    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
};

}  // namespace

EngineHost::EngineHost(std::optional<fs::path> data_dir, std::optional<Dir> progress_folder, AuthStoreOptions auth)
    : host_(std::move(data_dir), std::move(progress_folder), std::move(auth)),
      state_(host_, *this),
      sounds_(state_, host_.log()),
      sign_in_(host_),
      settings_(host_, state_),
      engine_info_(host_, state_),
      support_bundle_(host_, state_),
      set_state_(host_, state_, sounds_),
      donor_import_(host_, state_),
      donor_library_(host_, state_),
      export_(host_, state_),
      placement_(host_, state_, sounds_, set_state_),
      tidy_(host_, state_),
      timbre_replacement_(host_, state_, sounds_, set_state_, donor_library_, tidy_),
      object_views_(host_, state_, set_state_, donor_library_),
      sample_intake_(host_, state_, donor_import_, object_views_),
      edit_my_set_(host_, state_, tidy_, object_views_),
      doctor_(host_, state_, tidy_, edit_my_set_, object_views_) {
    // The whole request surface, one service at a time.
    sign_in_.bind_handlers(dispatcher_);
    settings_.bind_handlers(dispatcher_);
    engine_info_.bind_handlers(dispatcher_);
    support_bundle_.bind_handlers(dispatcher_);
    state_.bind_handlers(dispatcher_);
    set_state_.bind_handlers(dispatcher_);
    donor_import_.bind_handlers(dispatcher_);
    donor_library_.bind_handlers(dispatcher_);
    export_.bind_handlers(dispatcher_);
    placement_.bind_handlers(dispatcher_);
    tidy_.bind_handlers(dispatcher_);
    timbre_replacement_.bind_handlers(dispatcher_);
    edit_my_set_.bind_handlers(dispatcher_);
    object_views_.wire_sample_intake(sample_intake_);
    object_views_.bind_handlers(dispatcher_);
    doctor_.bind_handlers(dispatcher_);
    donor_library_.hand_plexa_lists_to(
        [this](std::string_view object_type) { return object_views_.plexa_objects(object_type); });
    export_.hand_library_refingerprint([this](const std::string& package_id) {
        if (sample_intake_.is_library_package(package_id)) sample_intake_.refingerprint(package_id);
    });
    donor_library_.hand_forgetting_to([this](const std::string& package_id) { object_views_.forget(package_id); });
    {
        // My Samples' files are read beneath the data folder held since the start.
        const SetFolderScope own_sets({}, own_folders_of(host_));
        sample_intake_.finish_unfinished_changes();
    }
    // The run's audition files go when the request loop ends, not only at process exit.
    host_.add_finishing_step([] { sample_browsing::cleanup(); });
    sweep_left_work(host_);
}

Json EngineHost::state_report(const Json& params) { return report_in_project_sets(params, nullptr); }

Json EngineHost::judged_state_report(const Json& params, const Project&, PlanJudged& judged) {
    return report_in_project_sets(params, &judged);
}

Json EngineHost::report_in_project_sets(const Json& params, PlanJudged* judged) {
    // An undo or a redo may have brought back sets the request's scope does not hold. The plan is
    // judged beneath the same folders as the report reads: out of them it is another's, built again.
    const Project& project = state_.project();
    const SetFolderScope set_folders(project_set_folders(project), own_folders_of(host_));
    const UserNamedFiles named_sources(pcgs_outside_sets(project));
    Json report = set_state_.on_plexa_state(params);
    if (judged) *judged = judge_plan(project);
    return report;
}

void EngineHost::project_replaced(ProjectReplaced why) {
    donor_library_.project_replaced(why);
    set_state_.project_replaced(why);
    tidy_.drop_kept_states();
    doctor_.drop_cache();
}

void EngineHost::set_relocated(const std::string& package_id, const std::string& left_folder) {
    donor_library_.forget_set(package_id, left_folder);
}

void EngineHost::close() { host_.close(); }

Json EngineHost::dispatch(std::string_view method, const Json& params) {
    const Dispatcher::Handler* handler = dispatcher_.find(method);
    // The words never quote the method: a mistyped line may hold anything.
    if (!handler) throw ValueError(std::string(NO_SUCH_REQUEST));
    // What a request parsed of the sets it used stays only for the few used last.
    struct KeepRecent {
        LoadedSets& sets;
        std::uint64_t used_since = inventory_use_mark();
        ~KeepRecent() { sets.keep_recent_only(used_since); }
    } keep_recent{state_.sets()};
    // A set's files are read from beneath its folder for the whole request.
    // Each folder is the one the import took at its name, or its files are not the set's.
    // The engine's own sets (My Samples, the Save All copies) are opened beneath the folders held
    // since the start.
    const SetFolderScope set_folder_scope(project_set_folders(state_.project()), own_folders_of(host_));
    const UserNamedFiles named_sources(pcgs_outside_sets(state_.project()));
    // What ended waiting for its drive goes before the request holds that drive.
    sweep_waiting_work(host_);
    settle_answered_export(host_.data_folder());
    if (is_empty_params(params)) return (*handler)(Json::object());
    return (*handler)(params);
}

namespace {

// The methods whose requests carry what the user typed: a name, a password.
// Whether a method, trimmed and case folded, its dots spelt as dots or underscores, is one of
// sign-in's (auth.*).
bool is_auth_method(std::string_view method) {
    return Dispatcher::method_key(lower_unicode(strip_unicode(method))).starts_with("auth_");
}

// `value` with each value below it (a list whole) as `leaf` gives it, the keys of objects kept
// (clipped) so that the request's shape still tells what went wrong; a password's key masked.
Json values_for_log(const Json& value, const std::function<Json(const Json&)>& leaf, int depth) {
    constexpr int DEEPEST = 4;
    constexpr std::size_t MOST_KEYS = 32;
    if (!value.is_object() || depth >= DEEPEST) return leaf(value);
    Json out = Json::object();
    std::size_t kept = 0;
    for (const auto& [key, item] : value.items()) {
        if (++kept > MOST_KEYS) {
            out["(more)"] = std::to_string(value.size() - MOST_KEYS) + " more keys withheld";
            break;
        }
        out[clip_text(key, 64)] = is_sensitive_key(key) ? Json("***") : values_for_log(item, leaf, depth + 1);
    }
    return out;
}

// Every value below `value` as its length and keyed digest.
Json withheld_values(const Json& value, AuthStore& auth) {
    return values_for_log(value, [&](const Json& leaf) -> Json {
        return auth.withheld_ref(leaf.is_string() ? leaf.get_ref<const std::string&>() : dump_json(leaf));
    }, 0);
}

// Every value below `value` masked.
Json masked_values(const Json& value) {
    return values_for_log(value, [](const Json&) { return Json("***"); }, 0);
}

// The request's parameters as the object they are, never a copy of them: a copy's texts would be
// freed unwiped, a typed password among them.
const Json& params_object(const Json& params) {
    static const Json none = Json::object();
    return params.is_object() ? params : none;
}

}  // namespace

Json EngineHost::params_for_log(const std::string& method, const Json& params, bool refused) {
    // A sign-in or password method, however spelt, may carry a typed secret under any key and at
    // any depth: none of its values is kept, only the shape of its objects and an account's name.
    if (is_auth_method(method)) return auth_params_for_log(params);
    // A refused request that may be a sign-in spelt otherwise, or whose method is unknown, may
    // carry a typed password under any key: none of its values is kept as it was typed.
    const bool withheld = refused && !dispatcher_.find(method);
    return withheld ? withheld_values(params_object(params), host_.auth()) : redact_params(params);
}

Json EngineHost::auth_params_for_log(const Json& params) {
    Json logged = masked_values(params_object(params));
    if (!params.is_object()) return logged;
    auto name = params.find("username");
    if (name == params.end()) return logged;
    // A name that is no account's may be a password typed into the wrong field (the first
    // administrator's form refused, a sign-in): kept as its length and keyed digest, of its JSON
    // text when it is no text. An account's own name is kept as it is, as the audit log keeps it.
    const std::string text = name->is_string() ? name->get<std::string>() : dump_json(*name);
    bool known = false;
    try {
        known = name->is_string() && host_.auth().names_account(text);
    } catch (const std::exception&) {
    }
    logged["username"] = known ? redact_params(Json::object({{"username", *name}}))["username"]
                               : Json(host_.auth().unknown_name_ref(text));
    return logged;
}

std::string EngineHost::handle_line(std::string_view line) {
    Json id = nullptr;
    std::string method = "?";
    Json params = Json::object();
    Json request;
    // Every request's texts are wiped once it is answered, in the request as parsed and in its
    // parameters: a typed password may come to any method, however spelt (a zero-width or a
    // combining character in its name makes it no sign-in's), and a short one stands whole in its
    // string's own inline room, which the allocator hands on as it was.
    struct WipedAtEnd {
        Json& request;
        Json& params;
        ~WipedAtEnd() {
            wipe_json_texts(request);
            wipe_json_texts(params);
        }
    } wiped{request, params};
    double started = now_ms();
    try {
        if (!utf8_valid(line)) throw UnicodeDecodeError("The request line is not UTF-8 text.");
        request = parse_request_json(line);
        if (!request.is_object()) throw TypeError("the request is a JSON " + std::string(request.type_name()) +
                                                  ", not an object");
        // Moved, not copied: a request may be most of a 16 MB line.
        if (auto it = request.find("id"); it != request.end()) id = std::move(*it);
        if (auto it = request.find("method"); it != request.end()) method = json_str(*it);
        if (auto it = request.find("params"); it != request.end() && !is_empty_params(*it)) params = std::move(*it);
        if (out_fd_ >= 0 && Dispatcher::method_key(method) == "support_bundle") return start_bundle(id, method, params, started);
        Json result = dispatch(method, params);
        Json reply = Json::object();
        reply["id"] = id;
        reply["ok"] = true;
        reply["result"] = std::move(result);
        std::string text = dump_json(reply);
        Json fields = Json::object();
        fields["method"] = clip_text(method);
        fields["ok"] = true;
        fields["ms"] = elapsed_ms(started);
        fields["params"] = params_for_log(method, params, false);
        fields["resultChars"] = text.size();
        log_event(host_.log(), "rpc", fields);
        return text;
    } catch (const std::exception& fault) {
        return reply_for_fault(id, method, params, started, fault);
    }
}

std::string EngineHost::start_bundle(const Json& id, const std::string& method, const Json& params, double started) {
    // Refused, or its entries opened, here on the loop's thread; faults reply at once.
    std::function<Json()> job = support_bundle_.prepare(params);
    Json logged = params_for_log(method, params, false);
    Json logged_refused = params_for_log(method, params, true);
    finish_bundle();  // one bundle at a time
    bundle_job_ = std::thread([this, id, method, started, job = std::move(job), logged = std::move(logged),
                               logged_refused = std::move(logged_refused)] {
        std::string text;
        try {
            Json reply = Json::object();
            reply["id"] = id;
            reply["ok"] = true;
            reply["result"] = job();
            text = dump_json(reply);
            Json fields = Json::object();
            fields["method"] = clip_text(method);
            fields["ok"] = true;
            fields["ms"] = elapsed_ms(started);
            fields["params"] = logged;
            fields["resultChars"] = text.size();
            log_event(host_.log(), "rpc", fields);
        } catch (const std::exception& fault) {
            text = fault_reply(id, method, Json::object(), logged_refused, started, fault);
        }
        write_reply(std::move(text));
    });
    return {};
}

void EngineHost::write_reply(std::string reply) {
    reply += '\n';
    std::lock_guard lock(reply_guard_);
    try {
        write_all(out_fd_, ByteView(reply), "the engine's replies");
    } catch (const std::exception&) {
        // The client is gone; the loop finds so at its next read or write.
    }
}

void EngineHost::finish_bundle() {
    if (bundle_job_.joinable()) bundle_job_.join();
}

std::string EngineHost::reply_for_fault(const Json& id, const std::string& method, const Json& params,
                                        double started, const std::exception& fault) {
    return fault_reply(id, method, params, params_for_log(method, params, true), started, fault);
}

std::string EngineHost::fault_reply(const Json& id, const std::string& method, const Json& params, const Json& logged_params,
                                    double started, const std::exception& fault) {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    const char* type_name = fault_type_name(fault);
    // Messages quote values clipped; this catches one that quotes a request value whole.
    std::string message = clip_text(fault.what(), MAX_FAULT_MESSAGE_CHARS);
    bool user_facing = engine_fault && engine_fault->family() != FaultFamilyKind::Internal;
    // What the fault is, for the app to tell it apart without reading its words.
    const auto* marked = dynamic_cast<const MarkedRefusal*>(&fault);
    std::string_view reason = marked ? marked->reason() : std::string_view();
    // A choice refused for its reason, not a failure of the computer: told apart as "refused".
    bool refused = engine_fault && engine_fault->family() == FaultFamilyKind::Value && !is_out_of_open_files(fault);
    // A permission refusal straight from the system carries only its words: told as a sentence too.
    if (!user_facing || dynamic_cast<const FilePermissionError*>(&fault)) {
        // A full disk or an over-long name is the user's to mend, whichever road met it.
        if (std::optional<PlainFault> plain = plain_file_system_fault(fault)) {
            type_name = plain->type;
            message = clip_text(plain->message, MAX_FAULT_MESSAGE_CHARS);
            reason = plain->reason;
            user_facing = true;
            refused = false;
        }
    }
    // The database found damaged while the engine runs (a disk tool, a disk failing): the user's
    // to mend, and the next start names the copy that brings the sets back.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&fault);
        database && ((database->result_code() & 0xFF) == SQLITE_CORRUPT || (database->result_code() & 0xFF) == SQLITE_NOTADB)) {
        type_name = "DatabaseDamaged";
        message = clip_text("The project database " + quoted_text(host_.db().path().string()) + " is damaged, so this " +
                                "was not done. Close Plexa Studio and start it again: it then says which of the " +
                                "copies it made brings your sets back.",
                            MAX_FAULT_MESSAGE_CHARS);
        user_facing = true;
        refused = false;
    }
    // Out of open files, whatever the request made of the file that would not open (a sample gone,
    // a set changed, no library), the computer is what the user must mend.
    if (nearly_out_of_open_files()) {
        const auto named = [&](const char* key) {
            const auto it = params.is_object() ? params.find(key) : params.end();
            return it != params.end() && it->is_string() ? strip_unicode(it->get<std::string>()) : std::string();
        };
        const PlainFault plain = out_of_open_files_fault(fault, !named("folder").empty() ? named("folder") : named("path"),
                                                         host_.data_dir().string());
        type_name = plain.type;
        message = clip_text(plain.message, MAX_FAULT_MESSAGE_CHARS);
        reason = plain.reason;
        user_facing = true;
        refused = false;
    }
    Json fields = Json::object();
    fields["method"] = clip_text(method);
    if (user_facing) fields["ok"] = false;
    fields["ms"] = elapsed_ms(started);
    fields["params"] = logged_params;
    fields["errorType"] = type_name;
    fields["error"] = message;
    if (!user_facing) {
        std::string trace = trace_text(type_name, message, method);
        std::fputs(trace.c_str(), stderr);
        std::fflush(stderr);
        fields["trace"] = trace_tail(trace);
        log_event(host_.log(), "rpc_internal_error", fields);
    } else {
        log_event(host_.log(), "rpc", fields);
    }
    Json error = Json::object();
    error["type"] = type_name;
    error["message"] = user_facing ? message : "internal error: " + message;
    if (!reason.empty()) error["reason"] = std::string(reason);
    if (refused) error["refused"] = true;
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = false;
    reply["error"] = std::move(error);
    return dump_json(reply);
}

void EngineHost::serve(int in_fd, int out_fd) {
    out_fd_ = out_fd;
    // A bundle under way ends before anything of the engine does.
    struct Ending {
        EngineHost& host;
        ~Ending() {
            host.finish_bundle();
            host.out_fd_ = -1;
        }
    };
    try {
        Ending ending{*this};
        LineReader reader(in_fd);
        LineReader::Line line;
        while (reader.next(line)) {
            std::string reply;
            if (line.too_long) {
                reply = reply_for_fault(nullptr, "?", Json::object(), now_ms(),
                                        ValueError("The request line is longer than " +
                                                   group_thousands(MAX_REQUEST_LINE_BYTES) + " bytes."));
            } else {
                std::string stripped = strip_unicode(line.text);
                if (stripped.empty()) continue;
                reply = handle_line(stripped);
                // Before the reply goes: a client told the request is done finds no copy of it.
                wipe_text(stripped);
                wipe_text(line.text);
                if (reply.empty()) continue;  // answered when it is done
            }
            reply += '\n';
            std::vector<std::function<void()>> told = host_.take_reply_steps();
            std::lock_guard lock(reply_guard_);
            write_all(out_fd, ByteView(reply), "the engine's replies");
            for (std::function<void()>& step : told) step();
        }
    } catch (...) {
        host_.run_finishing_steps();
        throw;
    }
    host_.run_finishing_steps();
    // A clean end: its copy makes the newest at most one start old.
    host_.keep_database_copy_at_end();
}

namespace {

std::string start_failure_sentence(const std::exception& fault) {
    if (std::optional<PlainFault> plain = plain_file_system_fault(fault)) {
        std::string words = plain->message;
        constexpr std::string_view kRequest = "so this was not done";
        if (const std::size_t at = words.find(kRequest); at != std::string::npos)
            words.replace(at, kRequest.size(), "so Plexa Studio did not start");
        return words;
    }
    std::string what = clip_text(fault.what(), MAX_FAULT_MESSAGE_CHARS);
    while (!what.empty() && (what.back() == '.' || what.back() == '\n')) what.pop_back();
    for (char& c : what)
        if (c == '\n') c = ' ';
    return "Plexa Studio could not start (" + what + "). Start it again; if it stops again, send its logs " +
           "folder to support.";
}

}  // namespace

int engine_main(int argc, char** argv) {
#ifdef QUORVEX_RELEASE_BUILD
    // No core file, and no other program of the user's reading its memory (gdb, /proc/<pid>/mem):
    // what was typed into sign-in stays in this process alone. A test build keeps the flag, so
    // its tests can look at what the heap holds.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // A request reads and lets go of set files of tens of MB many times over: their room stays in
    // the heap for the next read instead of going back to the system and being faulted in afresh.
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit is a write error the request reports, not the engine's end.
    std::signal(SIGXFSZ, SIG_IGN);
    std::optional<fs::path> data_dir;
    bool serving = false;
    // Out of open files, a start's refusal (a link that is none, a database that would not open)
    // is the computer's limit, not the data folder.
    const auto told = [&](const std::exception& fault) {
        if (nearly_out_of_open_files() || ran_out_of_open_files(fault))
            std::fprintf(stderr,
                         "This computer ran out of open files while Plexa Studio was starting in %s, so it did not "
                         "start. Close some programs, or raise the limit on open files, then start again.\n",
                         data_dir ? data_dir->c_str() : "its data folder");
        else
            std::fprintf(stderr, "%s\n", fault.what());
        return 1;
    };
    try {
        if (argc >= 2 && argv[1][0] != '\0') data_dir = fs::path(argv[1]);
        EngineHost host(data_dir, own_folder(OwnFolder::Temporary).folder(), AuthStoreOptions{{}, engine_test_iterations()});
        // Audition files left by engines that could not clean up (killed, crashed); a folder that
        // cannot be swept now is swept at a later start.
        try {
            sample_browsing::sweep_finished_sessions();
        } catch (const std::exception&) {
        }
        // The cache is made now, not at its first copy: a writer asked for a place inside it meets
        // it as the engine's own before anything is made there. One that cannot be used is told
        // as it is when first used.
        try {
            (void)own_folder(OwnFolder::Cache).folder();
        } catch (const std::exception&) {
        }
        // The emptied and tidied copies of sets are caches: kept bounded, else they only grow.
        trim_emptied_bases();
        set_tidying::trim_tidied_copies();
        serving = true;
        host.serve();
        // A clean end: the copies its work made beyond the bound go.
        trim_emptied_bases();
        set_tidying::trim_tidied_copies();
        return 0;
    } catch (const DataFolderInUse& refusal) {
        // Not a fault of the engine: the one sentence is all the user needs.
        return told(refusal);
    } catch (const DataFolderRefused& refusal) {
        return told(refusal);
    } catch (const FileRefusal& refusal) {
        // One of the data folder's files is a link or no file at all.
        return told(refusal);
    } catch (const DatabaseDamaged& refusal) {
        return told(refusal);
    } catch (const std::exception& fault) {
        if (nearly_out_of_open_files() || ran_out_of_open_files(fault)) return told(fault);
        // The engine's own faults say what stopped the start in words for the user: the sentence
        // alone, as the window shows it.
        if (const auto* own = dynamic_cast<const EngineError*>(&fault);
            own && own->family() != FaultFamilyKind::Internal && !is_os_error(fault))
            return told(fault);
        // Any other stopping the start is told in one sentence too, never as a trace: a disk's
        // fault as the user's to mend, naming its place, else what was met. A fault that ends the
        // engine once it serves (its replies' pipe closed) shows its trace for the app's log.
        if (!serving) {
            std::fprintf(stderr, "%s\n", start_failure_sentence(fault).c_str());
            return 1;
        }
        std::fprintf(stderr, "Traceback (most recent call last):\n  in engine_host\n%s: %s\n", fault_type_name(fault),
                     fault.what());
        return 1;
    }
}

}  // namespace quorvex
