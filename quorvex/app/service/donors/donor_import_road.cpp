// donor_import_road: the donor.import request and its roads (DonorImport members).
#include "service/donors/donor_import.hpp"
#include "service/project/recorded_set_files.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

#include "core/objects/slot_condition.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_layout.hpp"
#include "core/planning/base_assembly.hpp"
#include "core/sets/set_shown_names.hpp"
#include "core/sets/full_save.hpp"
#include "core/sets/intake_issues.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/donor_renames.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/user_named_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/context/progress_files.hpp"
#include "service/project/project_state.hpp"
#include "service/context/request_faults.hpp"
#include "service/project/target_keyboard.hpp"
#include "service/context/params.hpp"
#include "security/operations.hpp"
#include "files/named/named_places.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "files/sets/nested_set_folders.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// The last path component, a trailing separator not counting ("" for a file-system root).
std::string last_component(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
    return name.string();
}

double whole(double value) { return std::trunc(value); }

// "Imported sets" held: made beneath the data folder's descriptor, or, where the user keeps it
// elsewhere through a link of their own, the folder that link led to when the engine started
// (judged and held then); a link put there since is refused.
Dir imported_sets_folder(const HostContext& host) {
    const std::string name(STAGING_FOLDER);
    const std::optional<struct stat> at = host.data_folder().entry(name);
    // The user's own link there: the folder it led to at the start, held since.
    if (at && S_ISLNK(at->st_mode)) return folder_or_user_link(host.data_folder(), name, host.kept_folder(name), 0777);
    return host.data_folder().make_folders(name);
}

int held(double value, int low, int high) {
    return static_cast<int>(std::clamp(whole(value), static_cast<double>(low), static_cast<double>(high)));
}

// The notes list of a result, made an empty list when absent.
Json& notes_of(Json& result) {
    if (!result.contains("notes") || !result["notes"].is_array()) result["notes"] = Json::array();
    return result["notes"];
}

void put_first(Json& result, const std::string& note) {
    Json& notes = notes_of(result);
    notes.insert(notes.begin(), note);
}

// Absolute, with links resolved as far as they exist (a missing tail is kept).
fs::path resolved_path(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) throw_os_error(error.value(), path.string());
    NamedSight out = look_at_named(absolute, {.look = false, .place = true, .as_far = true});
    if (out.place_error) throw_os_error(out.place_error.value(), path.string());
    return std::move(out.place);
}

// The words for a set's failure on the folder road; the fault's own message when there are none.
std::string failure_words_or_message(const std::exception& fault, const std::string& name) {
    std::optional<std::string> words = import_failure_words(fault, name);
    return words && !words->empty() ? *words : std::string(fault.what());
}

// One set of a folder road: a plain set folder or one set of a Save All folder.
struct FolderSet {
    fs::path folder;
    std::optional<FullSaveSet> saved;
    std::string name() const { return saved ? saved->name() : last_component(folder); }
};

struct Failure {
    std::string name;
    std::exception_ptr fault;
};

// Sounds placed from the banks of a set imported again take the names the set gives them now:
// a placement holds a bank and slot, and a set saved again may hold another sound there. A name
// the user gave the slot stays.
void rename_bank_placements(Project& project, const std::vector<DonorRecord>& replaced, const SetRef& set,
                            const std::string& primary, const PcgInventory& inventory) {
    constexpr std::size_t SLOT_TEXT_CHARS = 24;
    std::set<std::string> old_ids;
    for (const DonorRecord& record : replaced) old_ids.insert(record.id);
    // A sound the project names by its .PCG alone is of the set when that .PCG is the set's file,
    // told by the files' identities, each looked at as a file of the set the sound names.
    const std::optional<FileIdentity> imported = look_at_set_file_identity(set_ref_for(set, primary), primary);
    // (the sound's set, its .PCG's text) -> whether it is the set's
    std::map<std::pair<std::string, std::string>, bool> same_file;
    const auto is_primary = [&](const PatchSelection& patch) {
        if (!imported || patch.source_pcg_path.empty()) return false;
        auto [found, fresh] = same_file.try_emplace(std::pair(patch.donor_record_id, patch.source_pcg_path), false);
        if (fresh) {
            const std::optional<FileIdentity> now =
                look_at_set_file_identity(placed_set_file(project, patch, patch.source_pcg_path).set, patch.source_pcg_path);
            found->second = now && now->device == imported->device && now->inode == imported->inode;
        }
        return found->second;
    };
    for (PatchSelection& patch : project.patches) {
        if (!strip_unicode(patch.source_set_list_index).empty()) continue;
        const bool same_set = old_ids.contains(patch.donor_record_id) || is_primary(patch);
        if (!same_set) continue;
        const PcgBankMap* bank = find_bank(inventory, patch.type, patch.bank);
        const std::string slot = strip_unicode(patch.slot);
        const bool digits = !slot.empty() && slot.size() <= 4 &&
                            std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!bank || !digits) continue;
        const std::size_t index = static_cast<std::size_t>(std::stoll(slot));
        if (index >= bank->slots.size() || bank->slots[index].name.empty()) continue;
        const std::string& now = bank->slots[index].name;
        const std::string was = patch.name;
        if (now == was) continue;
        if (patch.slot_display_text == std::string(utf8_prefix(strip_unicode(was), SLOT_TEXT_CHARS)))
            patch.slot_display_text = std::string(utf8_prefix(strip_unicode(now), SLOT_TEXT_CHARS));
        if (patch.source_reference_name == was) patch.source_reference_name = now;
        patch.name = now;
    }
}

// What an export asks of every set of its keyboard, noted while the set's bytes are at hand, so
// that a set no placed sound comes from is not read again for it: the Init records it could lend
// an empty base, the Init copies it holds, whether it has Set Lists and which keyboard saved it.
// The Init copies and the keyboard are kept in the set's record too, beside the identity they were
// read with, for later starts.
void note_what_exports_ask(const std::string& pcg, const FileIdentity& identity, const Bytes& bytes, LoadedSets& sets,
                           DonorRecord& record) {
    try {
        const std::shared_ptr<const PcgInventory> inventory = sets.inventory(pcg, set_file_of(record, pcg).set);
        if (look_at_set_file_identity(set_ref_of(record), pcg) != std::optional<FileIdentity>(identity)) return;
        base_assembly::remember_lendable_inits(set_file_of(record, pcg).set, pcg, identity, ByteView(bytes), *inventory);
        // The Init stamp is taken beneath the folder held for the set, as every later read is.
        const std::shared_ptr<const slot_occupancy::KnownInits> known =
            slot_occupancy::file_known(set_file_of(record, pcg).set, pcg, inventory.get(), ByteView(bytes));
        remember_set_list_maps(identity, ByteView(bytes));
        const std::string model = detect_model_profile_in(ByteView(bytes));
        remember_model_profile(identity, model);
        record.set_layout[NOTED_FACTS_KEY] = Json::object({{"pcg", pcg},
                                                           {"identity", identity_text(identity)},
                                                           // where the identity cannot show a rewrite, the bytes tell
                                                           {"digest", file_mark(identity, ByteView(bytes)).digest},
                                                           {"model", model},
                                                           {"knownInits", slot_occupancy::known_inits_json(*known)}});
        sets.facts_held(pcg, identity_text(identity));
    } catch (const std::exception& fault) {
        // Only a shortcut: the export reads the set itself when nothing was noted.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
    }
}

// When every set of a folder failed: one reason is told alone, several are listed.
[[noreturn]] void refuse_every_set(const std::vector<Failure>& failures, std::size_t count,
                                   const std::string& folder_name) {
    std::vector<std::optional<std::string>> words;
    for (const Failure& failure : failures) {
        try {
            std::rethrow_exception(failure.fault);
        } catch (const std::exception& fault) {
            words.push_back(import_failure_words(fault, failure.name));
        }
    }
    const bool one_reason = std::all_of(words.begin(), words.end(), [&](const auto& w) { return w == words.front(); });
    if (one_reason) {
        try {
            std::rethrow_exception(failures.front().fault);
        } catch (const AuthError&) {
            throw;
        } catch (const std::exception& fault) {
            if (!words.front() || is_import_refusal(fault)) throw;
            if (is_out_of_open_files(fault)) throw OutOfOpenFiles(*words.front());
            throw ValueError(*words.front());
        }
    }
    std::vector<std::string> items;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        std::string text;
        if (words[i] && !words[i]->empty()) {
            text = *words[i];
        } else {
            try {
                std::rethrow_exception(failures[i].fault);
            } catch (const std::exception& fault) {
                text = fault.what();
            }
        }
        items.push_back("'" + failures[i].name + "': " + text);
    }
    throw ValueError("None of the " + std::to_string(count) + " sets in '" + folder_name + "' could be imported. " +
                     joined(items, " "));
}

}  // namespace

Json DonorImport::on_donor_import(const Json& params) {
    host_.sessions().require_session();
    // The place chosen is walked as the system walks it before anything of it is looked at or
    // listed: another account's link on the way is refused by name. What cannot be walked the
    // import tells itself.
    if (const Json& chosen = optional_param(params, "path"); chosen.is_string() && !chosen.get_ref<const std::string&>().empty())
        (void)look_at_named(chosen.get_ref<const std::string&>(), {.refuse_foreign = true});
    // The chosen place's refusal covers a value that is not a text and a text holding a NUL.
    std::string refusal = chosen_path_refusal(optional_param(params, "path"));
    if (!refusal.empty()) throw ValueError(refusal);
    const fs::path path(path_param(params, "path"));
    // The place chosen, and the folder a chosen set file stands in, are places the user names for
    // this request (no set holds them yet): read as the user names them.
    std::vector<fs::path> chosen_places{path};
    if (set_file_kind(path)) chosen_places.push_back(path.parent_path());
    const UserNamedFiles chosen(std::move(chosen_places));

    ProgressWriter progress(host_.progress_path(DONOR_IMPORT_PROGRESS_FILE));
    progress_writer_ = &progress;
    struct Unset {
        ProgressWriter*& writer;
        ~Unset() { writer = nullptr; }
    } unset{progress_writer_};
    try {
        // The files recorded a moment ago need not be read again to refresh their digests.
        OneReadingScope one_reading;
        Json result;
        if (lower_unicode(path.extension().string()) == ".pcg" && look_at_named(path).file())
            result = import_pcg(path, params);
        else
            result = import_folder(path, params);
        // The sets just imported are read from beneath their folders, held as every later request
        // holds them, the folder each import took.
        std::vector<SetFolderScope::Root> imported;
        for (const DonorRecord& donor : state_.project().donor_records)
            if (!donor.root_path.empty())
                imported.push_back({donor.root_path, imported_folder_of(donor.set_layout), false, donor.id});
        const SetFolderScope held_sets(std::move(imported));
        // Only the sets this request imported are looked at again; the others were not used.
        std::vector<const DonorRecord*> checked;
        auto check = [&](const Json& one) {
            if (one.is_object() && one.contains("packageId") && one["packageId"].is_string())
                for (const DonorRecord* donor : state_.sets().set_of_package(one["packageId"].get<std::string>()))
                    checked.push_back(donor);
        };
        check(result);
        if (result.contains("packages") && result["packages"].is_array())
            for (const Json& one : result["packages"]) check(one);
        state_.sets().check_set_files(checked);
        if (std::optional<Json> question = keyboard_question(state_.project(), state_.sets(), result); question && !question->empty())
            result["keyboardQuestion"] = std::move(*question);
        return result;
    } catch (const AuthError&) {
        throw;
    } catch (const std::exception& fault) {
        if (is_import_refusal(fault)) throw;
        std::string name = last_component(path);
        if (name.empty()) name = path.string();
        std::optional<std::string> words = import_failure_words(fault, name);
        if (!words) throw;
        Json fields = Json::object();
        fields["errorType"] = fault_type_name(fault);
        fields["error"] = fault.what();
        fields["trace"] = trace_tail(fault_trace_text(fault, "donor.import"));
        log_event(host_.log(), "donor_import_failed", fields);
        if (is_out_of_open_files(fault)) throw OutOfOpenFiles(*words);
        throw ValueError(*words);
    }
}

Json DonorImport::import_pcg(const fs::path& pcg, const Json& params) {
    std::optional<FullSaveSet> found = set_of_pcg(pcg);
    if (!found) {
        fs::path folder = pcg.parent_path();
        return import_folder(folder.empty() ? fs::path(".") : folder, params);
    }
    const MonotonicTime started = std::chrono::steady_clock::now();
    return import_full_save(*found, params, [this, started](const std::string& phase, double percent,
                                                             const std::string& detail) {
        write_progress(started, phase, percent, detail);
    });
}

Json DonorImport::import_folder(const fs::path& root, const Json& params) {
    // The chosen folder, opened once: its walk, the choice of the set's folder and that folder's
    // walk all look into what was opened.
    Dir chosen;
    try {
        chosen = open_named_folder(root);
    } catch (const std::exception& fault) {
        throw_os_error(named_fault_number(fault), root.string());
    }
    std::vector<FolderIdentity> chosen_identities;
    const std::vector<fs::path> chosen_roots = set_roots_below(chosen, root, &chosen_identities);
    // A sample folder chosen instead of its set: import the .PCG beside it.
    if (chosen_roots.empty()) {
        if (std::optional<fs::path> beside = pcg_beside_sample_folder(root)) {
            Json result = import_pcg(*beside, params);
            put_first(result, sample_folder_note(root, *beside));
            return result;
        }
    }

    const DonorRoot found = resolve_donor_root(resolved_path(root), chosen, host_.log());
    const fs::path& folder = found.path;
    pause_at_injected_step("QUORVEX_PAUSE_DONOR_ROOT", folder);
    // The chosen folder's walk serves when the chosen folder is the set's folder as it stands;
    // else the folder chosen in its place is walked through what was opened of it.
    std::vector<FolderIdentity> identities;
    const std::vector<fs::path> roots = [&] {
        if (folder != root) return set_roots_below(found.folder, folder, &identities);
        identities = chosen_identities;
        return chosen_roots;
    }();
    if (roots.empty()) throw ValueError(no_pcg_refusal(folder));
    // Each set's files are read from beneath its folder, as every later request reads them: the
    // folder found below the resolved one, with no link followed on the way to it.
    // Each held under the id its record will take, by which the set's import finds its folder.
    std::vector<SetFolderScope::Root> held_roots;
    std::vector<std::string> set_ids;
    for (const fs::path& set_root : roots) {
        set_ids.push_back(record_id_for(set_root.string()));
        held_roots.push_back({set_root, std::nullopt, true, set_ids.back()});
    }
    const SetFolderScope set_folders(std::move(held_roots));
    // Held from here on, each folder must be the one the walk looked into: another put at its
    // name since (by anyone, on a drive every account may write on) is never imported as the set.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::optional<SetFolderScope::Identity> held = SetFolderScope::held_identity(set_ids[i]);
        if (held && identities[i].inode != 0 &&
            (held->device != static_cast<std::uint64_t>(identities[i].device) ||
             held->inode != static_cast<std::uint64_t>(identities[i].inode)))
            throw ValueError("The folder '" + last_component(roots[i]) +
                             "' was replaced by another while it was being imported, so nothing of it was imported. "
                             "Import it again.");
    }
    auto id_of = [&](const fs::path& set_root) {
        const auto found = std::find(roots.begin(), roots.end(), set_root);
        return found == roots.end() ? std::string() : set_ids[static_cast<std::size_t>(found - roots.begin())];
    };

    // Sets nested inside sets that have samples of their own cannot be told apart.
    std::vector<std::string> moves;
    std::size_t nested = 0;
    // Which set lies in which, by the folders the walk found, never by how it spelt them.
    std::vector<fs::path> below;
    for (const fs::path& set_root : roots) below.push_back(set_root.lexically_relative(folder));
    const std::vector<std::optional<std::size_t>> holders = innermost_holders(found.folder, below);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!holders[i] || !holds_own_samples(SetRef{set_ids[i], roots[i]})) continue;
        if (nested++ < 6)
            moves.push_back("Move '" + last_component(roots[i]) + "' out of '" + last_component(roots[*holders[i]]) + "'");
    }
    const std::string folder_name = last_component(folder).empty() ? folder.string() : last_component(folder);
    if (nested > 0)
        throw ValueError("The folder '" + folder_name + "' holds other sets inside it. " + joined(moves, "; ") +
                         " (next to it, for example), then import '" + folder_name +
                         "' again, and each moved set from its own folder - the one that holds its .PCG and .KSC - "
                         "so their samples cannot get mixed up.");

    std::vector<fs::path> looked_at;
    if (std::find(roots.begin(), roots.end(), folder) != roots.end()) {
        looked_at.push_back(folder);
    } else {
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (!holders[i]) looked_at.push_back(roots[i]);
    }
    std::vector<FolderSet> sets;
    for (const fs::path& place : looked_at) {
        std::vector<FullSaveSet> saved = sets_in_folder(place);
        if (saved.empty()) {
            sets.push_back(FolderSet{place, std::nullopt});
            continue;
        }
        for (FullSaveSet& set : saved) sets.push_back(FolderSet{place, std::move(set)});
    }

    if (sets.size() < 2) {
        const MonotonicTime started = std::chrono::steady_clock::now();
        return import_one_set(
            folder, params,
            [this, started](const std::string& phase, double percent, const std::string& detail) {
                write_progress(started, phase, percent, detail);
            },
            true, std::nullopt, id_of(folder));
    }

    const MonotonicTime started = std::chrono::steady_clock::now();
    const std::size_t count = sets.size();
    std::vector<Json> imported;
    std::vector<Failure> failures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string prefix = "Set " + std::to_string(i + 1) + " of " + std::to_string(count) + ": ";
        ImportProgress scaled = [this, started, i, count, prefix](const std::string& phase, double percent,
                                                                  const std::string& detail) {
            const double share = std::floor((static_cast<double>(i) * 100.0 + whole(percent)) / static_cast<double>(count));
            write_progress(started, phase, share, prefix + detail);
        };
        const FolderSet& set = sets[i];
        try {
            if (set.saved)
                imported.push_back(import_full_save(*set.saved, params, scaled, false, false));
            else
                imported.push_back(import_one_set(set.folder, params, scaled, false, std::nullopt, id_of(set.folder)));
        } catch (const std::exception&) {
            failures.push_back(Failure{set.name(), std::current_exception()});
        }
    }

    if (imported.empty()) refuse_every_set(failures, count, folder_name);

    write_progress(started, "Complete", 100, std::to_string(imported.size()) + " sets ready");

    Json result = imported.front();
    Json packages = Json::array();
    for (const Json& one : imported) packages.push_back(one);
    result["packages"] = std::move(packages);
    result["folderSets"] = static_cast<std::int64_t>(count);
    Json notes = Json::array();
    std::vector<std::string> names;
    for (const Json& one : imported) names.push_back(json_str(one.value("name", Json(""))));
    notes.push_back("This folder holds " + std::to_string(count) + " sets. Imported, each as its own set: " +
                    joined(names, ", ") + ".");
    for (const Failure& failure : failures) {
        try {
            std::rethrow_exception(failure.fault);
        } catch (const std::exception& fault) {
            notes.push_back("'" + failure.name + "' could not be imported: " +
                            failure_words_or_message(fault, failure.name));
        }
    }
    for (const std::string& note : copied_sets_note(imported)) notes.push_back(note);
    for (const Json& one : imported)
        if (one.contains("notes") && one["notes"].is_array())
            for (const Json& note : one["notes"]) notes.push_back(note);
    result["notes"] = std::move(notes);
    return result;
}

std::vector<std::string> copied_sets_note(const std::vector<Json>& results) {
    std::int64_t copied = 0;
    bool any = false;
    for (const Json& result : results) {
        if (!result.is_object() || !result.contains("copiedBytes")) continue;
        any = true;
        copied += to_whole_number(result["copiedBytes"]);
    }
    if (!any) return {};
    return {"Copied each set's own files (" + size_words(copied) +
            " in all) into Plexa Studio's folder, so each stays apart from the others. Your original files are not "
            "changed."};
}

namespace {

// The Save All folder the set was found in, as the search held it (else as it stands now).
std::optional<SetFolderScope::Identity> searched_folder(const FullSaveSet& found) {
    std::optional<struct stat> info;
    if (found.held && found.held->valid()) info = found.held->entry(".");
    else if (const NamedEntry look = look_at_named(found.folder); look.folder()) info = *look;
    if (!info) return std::nullopt;
    return SetFolderScope::Identity{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
}

}  // namespace

Json DonorImport::import_full_save(const FullSaveSet& found, const Json& params, const ImportProgress& progress,
                                   bool final, bool noted) {
    progress("Copying", 1, "Copying " + found.pcg.filename().string() + " and its samples" + ELLIPSIS);
    Copied copy;
    try {
        copy = copy_set(found, imported_sets_folder(host_), [&progress](int percent, const std::string& file_name) {
            progress("Copying", held(percent * 0.3, 1, 30), "Copying " + file_name + ELLIPSIS);
        });
    } catch (...) {
        progress("Failed", 100, "Import failed");
        throw;
    }
    Json result = import_one_set(
        copy.folder, params,
        [&progress](const std::string& phase, double percent, const std::string& detail) {
            progress(phase, 30 + whole(whole(percent) * 0.7), detail);
        },
        final, CopiedSet{found.pcg.string(), searched_folder(found)});
    // What the copy left out of the set is told after the copy's own note, and kept with its warnings.
    for (auto words = copy.left_out.rbegin(); words != copy.left_out.rend(); ++words) put_first(result, *words);
    for (const std::string& words : copy.left_out) result["warnings"].push_back(words);
    if (noted) put_first(result, copied_from_note(copy.size, copy.reused));
    result["copiedFrom"] = found.pcg.string();
    result["copiedBytes"] = copy.size;
    return result;
}

std::string DonorImport::record_id_for(const std::string& root_path) const {
    // A set imported again keeps the id that its chosen sounds point at.
    for (const DonorRecord& earlier : state_.project().donor_records)
        if (earlier.root_path == root_path) return earlier.id;
    return new_uuid();
}

Json DonorImport::import_one_set(const fs::path& root, const Json& params, const ImportProgress& progress, bool final,
                                 const std::optional<CopiedSet>& origin, std::string id) {
    DonorRecord record;
    record.root_path = root.string();
    record.id = id.empty() ? record_id_for(record.root_path) : std::move(id);
    record.name = last_component(root);

    progress("Scanning", 1, "Reading " + record.name + ELLIPSIS);
    try {
        ScanOptions options;
        options.parse_files = params.is_object() && params.contains("parse") && json_truthy(params["parse"]);
        options.on_progress = [&progress](const std::string& phase, int percent, const std::string& detail, int) {
            progress(phase, held(percent * 0.85, 1, 84), detail);
        };
        const std::vector<WalkError> failures = scan_donor_record(record, options);
        if (!record.errors.empty())
            throw_scan_failed(record.name.empty() ? root.string() : record.name, failures);
    } catch (...) {
        progress("Failed", 100, "Import failed");
        throw;
    }

    if (record.pcg_files.empty()) {
        progress("Failed", 100, "No PCG found");
        // The set's .PCG was there but left out (a link out of the folder, far too large): say so.
        for (const std::string& warning : record.warnings)
            if (warning.ends_with(LEFT_OUT_ENDING) && lower_unicode(warning).find(".pcg' ") != std::string::npos)
                throw ValueError(warning + " Choose the folder that holds the set's .PCG file itself.");
        throw ValueError(no_pcg_refusal(set_ref_of(record)));
    }

    const std::map<std::string, std::string> twins = twin_pcgs(record);
    if (!twins.empty()) record.set_layout["primary_pcg"] = twins.at(target_platform(state_.project().output.target_device));
    const std::string primary = primary_pcg_path(record);
    // The .PCG read once, held for the checks, the inventory and the digest below.
    std::shared_ptr<const Bytes> held;
    std::optional<FileIdentity> held_as;
    try {
        // Its bytes and its identity from one descriptor: the digest below is of the file read.
        SetFileRead read = read_set_file_once(set_ref_of(record), primary, SetFileKind::Pcg);
        held = std::move(read.bytes);
        held_as = read.identity;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        held.reset();  // the checks below word what is wrong with it
    }

    if (PcgProblem problem = pcg_problem(set_ref_of(record), primary); !problem.kind.empty()) {
        progress("Failed", 100, "The .PCG cannot be read");
        throw ValueError(problem.sentence);
    }
    if (!has_set_layout(set_file_of(record, primary).set, primary)) {
        progress("Failed", 100, "The .PCG cannot be read");
        throw ValueError(no_set_layout_words(fs::path(primary).filename().string()));
    }
    if (!unreadable_object_sizes(primary, set_file_of(record, primary).set).empty()) {
        progress("Failed", 100, "Not a Duderu or Nautilus set");
        const std::string file_name = fs::path(primary).filename().string();
        if (detect_model_profile(primary, set_file_of(record, primary).set) == MODEL_OASYS)
            throw ValueError(file_name +
                             " is a set for the Korg OASYS, which Plexa Studio cannot read. If your Duderu loads it, "
                             "save it again there and import the saved copy.");
        throw ValueError(file_name +
                         " holds sounds in a layout Plexa Studio cannot read. If your keyboard loads it, save it "
                         "again there and import the saved copy.");
    }

    progress("Checking", 85, std::string("Checking that the set is complete") + ELLIPSIS);
    const DonorCompleteness completeness = donor_completeness(record, true);
    flag_incomplete_donor(record, completeness);
    record.set_layout["incomplete_note"] = incomplete_donor_note(record.name, completeness);

    progress("Cataloguing", 86, std::string("Recording the set's file catalogue") + ELLIPSIS);
    if (origin) {
        record.set_layout["copied_from"] = origin->pcg;
        if (origin->folder) record.set_layout[COPIED_FROM_FOLDER_KEY] = imported_folder_json(*origin->folder);
    }
    // Which folder was read, so that a later request never takes another put at its name for it.
    // The engine's own folders in its private data folder (My Samples, the Save All copies) are
    // replaced by the engine itself and reached by no one else: they keep none.
    // Judged by the held folders' identities, never by where their paths are spelt.
    if (!held_set_folder_lies_in(record.id, host_.data_folder()))
        if (const std::optional<SetFolderScope::Identity> taken = SetFolderScope::held_identity(record.id))
            record.set_layout[IMPORTED_FOLDER_KEY] = imported_folder_json(*taken);

    std::map<std::string, std::string> digests;
    if (held && held_as)
        if (std::optional<std::string> digest = sha256_of_file_bytes(*held_as, ByteView(*held)))
            digests.emplace(primary, std::move(*digest));
    if (held && held_as) note_what_exports_ask(primary, *held_as, *held, state_.sets(), record);
    OperationContext context = host_.operation_context();
    const std::string package_id = record_donor_import(context, record, digests).package_id;

    // Past this point the set stays recorded whatever fails next.
    record.set_layout["provenance_package_id"] = package_id;
    std::vector<DonorRecord> previous;
    std::vector<DonorRecord> kept;
    Project& project = state_.project();
    for (DonorRecord& donor : project.donor_records)
        (donor.root_path == record.root_path ? previous : kept).push_back(std::move(donor));
    kept.push_back(std::move(record));
    project.donor_records = std::move(kept);
    const DonorRecord& entered = project.donor_records.back();
    state_.sets().enter(package_id, entered.id);
    const bool changes_dropped = state_.sets().keep_changes_of_reimported(previous, package_id);
    if (!previous.empty())
        rename_bank_placements(project, previous, set_ref_of(entered), primary,
                               *state_.sets().inventory(primary, set_file_of(entered, primary).set));

    progress("Saving", 94, std::string("Saving the project") + ELLIPSIS);
    state_.save();
    if (final) progress("Complete", 100, "Set ready");

    const DonorRecord& saved = project.donor_records.back();
    std::vector<std::string> notes = one_set_notes(saved, root, primary, completeness, twins);
    // The chunk heads and the index as the keyboard walks them, told from the bytes read above.
    if (held)
        if (std::string damage = pcg_layout::damage_words(fs::path(primary).filename().string(), pcg_layout::judge(*held));
            !damage.empty())
            notes.push_back(std::move(damage));
    if (changes_dropped)
        notes.push_back("'" + shown_set_name(project, saved) +
                        "' was saved again since your Edit my set changes, so it starts without them: those changes "
                        "belonged to the older save.");

    Json result = Json::object();
    result["notes"] = notes;
    result["packageId"] = package_id;
    // As the set list names it: a second save of one set told apart from the first.
    result["name"] = shown_set_name(project, saved);
    result["rootPath"] = saved.root_path;
    Json counts = Json::object();
    counts["pcg"] = saved.pcg_files.size();
    counts["ksc"] = saved.ksc_files.size();
    counts["kmp"] = saved.kmp_files.size();
    counts["ksf"] = saved.ksf_files.size();
    counts["other"] = saved.other_files.size();
    result["counts"] = std::move(counts);
    result["warnings"] = saved.warnings;
    return result;
}

std::vector<std::string> DonorImport::one_set_notes(const DonorRecord& record, const fs::path& root,
                                                    const std::string& primary, const DonorCompleteness& completeness,
                                                    const std::map<std::string, std::string>& twins) {
    std::vector<std::string> notes;
    try {
        if (std::string note = incomplete_donor_note(record.name, completeness); !note.empty()) notes = {note};
        if (std::string note = renamed_note(completeness.renamed, your_set(state_.project())); !note.empty())
            notes.push_back(note);
        if (std::string note = ambiguous_note(completeness.ambiguous); !note.empty()) notes.push_back(note);
        for (std::string& note : sample_file_notes(record, !notes.empty())) notes.push_back(std::move(note));

        const std::string primary_name = fs::path(primary).filename().string();
        if (is_early_duderu_pcg(primary, set_file_of(record, primary).set)) notes.push_back(primary_name + " " + std::string(EARLY_DUDERU_NOTE));

        if (std::int64_t count = set_lists_only_slots(primary, set_file_of(record, primary).set); count != 0)
            notes.push_back(set_lists_without_sounds_note(primary_name, static_cast<long>(count)));
        else
            for (std::string& note : empty_pages_notes(record, primary)) notes.push_back(std::move(note));

        std::string folder_name = last_component(root);
        if (std::vector<SkippedFolder> skipped = unreadable_folders(root, record); !skipped.empty())
            notes.push_back(unreadable_folders_words(folder_name.empty() ? root.string() : folder_name, skipped));

        // .PCG files directly in the set's folder: the folder each stands in is the set's folder
        // itself, however its path is spelt.
        const NamedSight home = look_at_named(root);
        SiblingPcgFacts facts;
        facts.folder_name = folder_name;
        for (const FileRecord& file : record.pcg_files) {
            const NamedSight parent = look_at_named(fs::path(file.path).parent_path());
            if (home.folder() && parent.folder() && folder_identity(*parent) == folder_identity(*home))
                facts.pcg_names.push_back(fs::path(file.path).filename().string());
        }
        if (facts.pcg_names.size() >= 2) {
            facts.primary_name = fs::path(LoadedSets::primary_pcg(record)).filename().string();
            for (const auto& [keyboard, path] : twins) facts.twin_names.push_back(fs::path(path).filename().string());
            std::string companion = set_list_companion(record);
            facts.companion_name = companion.empty() ? std::string() : fs::path(companion).filename().string();
            facts.target_platform = target_platform(state_.project().output.target_device);
            for (std::string& note : sibling_pcg_notes(facts, [&root, &record](const std::string& name) {
                     return static_cast<long>(set_lists_only_slots(root / name, set_ref_for(record, root / name)));
                 }))
                notes.push_back(std::move(note));
        }
    } catch (const std::exception& fault) {
        Json fields = Json::object();
        fields["errorType"] = fault_type_name(fault);
        fields["error"] = fault.what();
        fields["trace"] = trace_tail(fault_trace_text(fault, "donor.import"));
        log_event(host_.log(), "donor_import_notes_failed", fields);
    }
    return notes;
}

std::vector<std::string> DonorImport::empty_pages_notes(const DonorRecord& donor, const std::string& pcg) {
    if (!has_set_layout(set_file_of(donor, pcg).set, pcg)) return {};
    std::shared_ptr<const PcgInventory> sounds;
    std::shared_ptr<const PcgInventory> set_lists;
    try {
        sounds = state_.sets().inventory(pcg, set_file_of(donor, pcg).set);
        const std::string lists_pcg = LoadedSets::setlist_pcg(donor);
        set_lists = state_.sets().inventory(lists_pcg, set_file_of(donor, lists_pcg).set);
    } catch (const ValueError&) {
        return {};
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        return {};
    }
    return quorvex::empty_pages_notes(fs::path(pcg).filename().string(), *sounds, *set_lists);
}

void DonorImport::write_progress(MonotonicTime started, const std::string& phase, double percent,
                                 const std::string& detail) {
    Json record = import_progress_record(started, phase, percent, detail);
    if (progress_writer_) progress_writer_->write(record);
    else write_progress_record(host_.progress_path(DONOR_IMPORT_PROGRESS_FILE), record);
}

void DonorImport::bind_handlers(Dispatcher& table) { table.bind("donor.import", *this, &DonorImport::on_donor_import); }

}  // namespace quorvex
