// sampling_relocation: what the pass starts from — the shipped numbers, the reachable Programs, the
// bank ids of a merge plan's base and the provenance of carried Programs and multisamples.
#include "core/samples/sampling_relocation.hpp"
#include "core/samples/set_file_looks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "files/named/named_places.hpp"
#include "files/staging/case_blind_names.hpp"
#include "files/staging/check_reads.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Looks at the last four characters in lower case, so "PIANO.KMP", "piano.kmp" and a bare ".kmp"
// pass. The size test comes first because size() - 4 would wrap round for a shorter name and make
// substr throw.
bool ends_with_kmp(std::string_view name) {
    return name.size() >= 4 && lower_name(name.substr(name.size() - 4)) == ".kmp";
}

// The .KMP a script names below the held sample folder, opened beneath it with no link followed
// and no way out of it: the name as written, else (missing) the one entry of its folder equal to
// it ignoring case, as the keyboard's media would find it. -1 when there is none.
UniqueFd kmp_named_in(const Dir& samples, std::string_view name) {
    // O_NONBLOCK keeps the open from waiting when the name turns out to be a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the process's controlling one.
    constexpr int READ = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    // A system call would end the path at an embedded NUL and so open a different name than the
    // script gave.
    if (name.empty() || name.find('\0') != std::string_view::npos) return UniqueFd(-1);
    const std::filesystem::path relative(name);
    if (relative.is_absolute()) return UniqueFd(-1);
    UniqueFd fd = samples.open(relative, READ);
    // Only a missing name goes on to the search ignoring case. A fault of the computer is thrown,
    // so that it is not taken for a multisample the set does not ship; other failures return the
    // invalid descriptor.
    if (fd.valid() || errno != ENOENT) {
        if (!fd.valid() && is_computer_fault(errno)) throw_os_error(errno, samples.shown_for(relative).string());
        return fd;
    }
    const std::filesystem::path parent = relative.parent_path();
    std::optional<Dir> folder;
    // The inner optional says the folder is not there, the outer one that it could not be read;
    // value_or folds both into "no folder". A name without a parent is searched in the sample
    // folder itself.
    if (parent.empty()) folder = samples.copy();
    else folder = unless_unreadable([&] { return samples.folder_if_there(parent); }).value_or(std::nullopt);
    if (!folder) return UniqueFd(-1);
    const std::optional<std::string> found = name_ignoring_case_in(*folder, relative.filename().string());
    // Opens by the spelling found in the folder, since the script's spelling has just failed with
    // ENOENT.
    return found ? folder->open(*found, READ) : UniqueFd(-1);
}

// The file name a script line names, or "" for none.
std::string script_line_name(std::string_view line) {
    constexpr std::string_view USER_PREFIX = "#>User.";
    if (line.starts_with(USER_PREFIX)) {
        std::size_t at = 0;
        // Steps past three dots, the first being the one in the prefix. For "#>User.1.2.Grand.KMP"
        // the position goes 7, 9, 11 and the rest, "Grand.KMP", is returned with its own dot kept.
        // A line with fewer than three dots names nothing.
        for (int split = 0; split < 3; ++split) {
            at = line.find('.', at);
            if (at == std::string_view::npos) return {};
            ++at;
        }
        return std::string(line.substr(at));
    }
    // Other lines that begin with '#' name no file; a plain line is taken whole as the name.
    if (line.empty() || line.front() == '#') return {};
    return std::string(line);
}

// A plan's .PCG of no set (one the user named by itself): its place as the user's way there leads,
// no held folder telling it.
std::optional<std::string> path_key(const std::string& path) {
    try {
        return lower_name(look_at_named(path, PLACE_OR_NAMED).place.string());
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const std::exception& fault) {
        // A place that cannot be worked out gives no key, which leaves that one allocation without
        // a donor instead of ending build_provenance. Faults that are neither a ValueError nor an
        // OS error pass on.
        if (!is_os_error(fault)) throw;
        return std::nullopt;
    }
}

// A file name that stays in its folder: not empty, ".", "..", and without separators or NUL.
bool is_bare_name(std::string_view name) {
    // The length 3 is given explicitly because the set of characters ends in a NUL, which a plain
    // literal conversion would drop. The backslash is refused along with the slash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The pointer leads into the map and holds only while that entry stays. Keys are compared as
// given, so callers that ignore letter case pass a lower-cased key to a map with lower-cased keys.
const std::string* lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The identity of `set`'s folder `folder` (a name below the set's folder) as it stands now, looked
// at beneath the folder held for the set, as text; "-" when none stands.
std::string folder_identity_text(const SetRef& set, const std::filesystem::path& folder) {
    const std::optional<struct stat> info =
        unless_set_file_fault([&] { return look_at_set_file(set, folder, true); }).value_or(std::nullopt);
    // A missing entry, a failed look and something other than a folder all give "-", so text made
    // while no folder stood differs from text made once one does.
    return info && S_ISDIR(info->st_mode) ? identity_text(identity_of(*info)) : std::string("-");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shipped numbers

std::optional<std::uint32_t> kmp_number_in(ByteView data) {
    // The offset counts from the marker's first byte: with "MNO1" at 32 the number is bytes 40 to
    // 43, and 00 00 01 02 there gives 258.
    const std::size_t at = as_text(data).find("MNO1");
    if (at == std::string_view::npos) return std::nullopt;
    return data.try_u32_be(at + 8);
}

std::optional<std::uint32_t> kmp_number(const std::filesystem::path& path, const SetRef& set) {
    // An unreadable file and one without a number give the same absent answer, so callers cannot
    // tell the two apart.
    std::optional<Bytes> data = unless_set_file_fault([&] { return read_set_file(set, path, SetFileKind::Kmp); });
    return data ? kmp_number_in(ByteView(*data)) : std::nullopt;
}

std::optional<std::uint32_t> kmp_number(const Dir& folder, const std::filesystem::path& relative) {
    UniqueFd fd = folder.open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.valid()) {
        // errno is copied at once, because the calls that follow, such as shown_for, may change it
        // before it is reported.
        const int error = errno;
        if (is_computer_fault(error)) throw_os_error(error, folder.shown_for(relative).string());
        return std::nullopt;
    }
    return kmp_number_of(std::move(fd), folder.shown_for(relative));
}

// Takes the descriptor over, so the caller's is spent after the call. The size cap is handed to
// the read as well as to the check before it.
std::optional<std::uint32_t> kmp_number_of(UniqueFd fd, const std::filesystem::path& shown) {
    const std::optional<Bytes> data = unless_unreadable(
        [&] { return read_whole(regular_within_cap(std::move(fd), shown, KMP_MAX_BYTES), KMP_MAX_BYTES, shown); });
    return data ? kmp_number_in(ByteView(*data)) : std::nullopt;
}

// Number and name come from one read, so they describe the same bytes. An unreadable file gives no
// number and an empty name. parse_kmp runs outside unless_unreadable, so anything it throws
// reaches the caller.
KmpNumberAndName kmp_number_and_name_of(UniqueFd fd, const std::filesystem::path& shown) {
    const std::optional<Bytes> data = unless_unreadable(
        [&] { return read_whole(regular_within_cap(std::move(fd), shown, KMP_MAX_BYTES), KMP_MAX_BYTES, shown); });
    if (!data) return {};
    return {kmp_number_in(ByteView(*data)), parse_kmp(ByteView(*data), shown.stem().string()).name};
}

std::vector<std::string> script_kmp_names(ByteView script) {
    std::vector<std::string> names;
    // Adds one entry per line, empty where the line names nothing, so entry i still belongs to
    // line i. The blanks round a line are stripped first, which lets an indented "#>User." line
    // match its prefix.
    for (const std::string& raw : splitlines(as_text(script))) names.push_back(script_line_name(strip_unicode(raw)));
    return names;
}

std::optional<Bytes> read_package_script(const Dir& folder, const std::filesystem::path& relative) {
    std::optional<Bytes> text = unless_unreadable([&] { return folder.read(relative, KSC_MAX_BYTES); });
    if (!text) return std::nullopt;
    try {
        // The whole text passes the line check before it is returned, so a damaged script is
        // refused entirely and not used up to the damaged line.
        ScriptLineCheck(folder.shown_for(relative)).feed(ByteView(*text));
    } catch (const DamagedScript&) {
        return std::nullopt;
    }
    return text;
}

ShippedNumbers shipped_sampling_numbers(const Dir& package, const std::filesystem::path& root_ksc,
                                        const std::filesystem::path& sample_folder) {
    const std::optional<Bytes> script = read_package_script(package, root_ksc);
    if (!script) return {};
    return shipped_sampling_numbers(script_kmp_names(ByteView(*script)), package, sample_folder);
}

// Works in two passes: the first gathers, for each number, the names that carry it; the second
// sorts the numbers into shipped and ambiguous. The split has to wait, since a later name can
// still make a number ambiguous.
ShippedNumbers shipped_sampling_numbers(const std::vector<std::string>& names, const Dir& package,
                                        const std::filesystem::path& sample_folder) {
    ShippedNumbers out;
    const std::optional<Dir> samples =
        unless_unreadable([&] { return package.folder_if_there(sample_folder); }).value_or(std::nullopt);
    // Without a readable sample folder nothing counts as shipped, whatever the names say.
    if (!samples) return out;
    std::map<std::int64_t, std::set<std::string>> found;
    for (const std::string& name : names) {
        if (!ends_with_kmp(name)) continue;
        UniqueFd fd = kmp_named_in(*samples, name);
        // A listed file that is not there ships nothing, and the names after it are still looked
        // at.
        if (!fd.valid()) continue;
        const std::optional<std::uint32_t> number = kmp_number_of(std::move(fd), samples->shown_for(name));
        if (!number) continue;
        // Names are kept lower-cased in a set, so a file listed twice, or as "PIANO.KMP" and
        // "Piano.kmp", claims its number once.
        found[*number].insert(lower_name(name));
    }
    for (const auto& [number, claimed] : found) {
        // If A.KMP and B.KMP both carry 7, then 7 goes to the ambiguous list only. The map runs in
        // ascending order, which gives that list its order.
        if (claimed.size() >= 2) {
            out.ambiguous.push_back(number);
            continue;
        }
        // Zero is held back here, after the test for ambiguity, so two names that carry 0 still
        // put it on the ambiguous list.
        if (number != 0) out.shipped.insert(number);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Placed objects

std::set<PlacedObject> placed_objects(const PcgMergePlan* merge_plan) {
    std::set<PlacedObject> out;
    if (!merge_plan) return out;
    // Device ids by object type, then by target bank label. The outer map also serves as the
    // filter of kinds: an allocation of another type finds no entry below and is passed over.
    const std::map<std::string, std::map<std::string, std::int64_t>> ids{
        {"Program", plan_target_device_ids(*merge_plan, "Program")},
        {"Combination", plan_target_device_ids(*merge_plan, "Combination")}};
    for (const PcgObjectAllocation& allocation : merge_plan->object_allocations) {
        auto kind = ids.find(allocation.source.object_type);
        // A negative slot index names no target slot in the output, so such an allocation places
        // nothing.
        if (kind == ids.end() || allocation.target_slot_index < 0) continue;
        if (std::find(CARRIED_STATUSES.begin(), CARRIED_STATUSES.end(), allocation.status) == CARRIED_STATUSES.end())
            continue;
        // A target bank label that has no device id cannot be matched to a bank of the file, so
        // the object is left out.
        auto bank = kind->second.find(allocation.target_bank_label);
        if (bank == kind->second.end()) continue;
        out.insert({kind->first, bank->second, allocation.target_slot_index});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reachable Programs

namespace {

// Gathers the Program slots reached so far. It keeps a reference to the inventory and a view of
// the file bytes, both owned by the caller, so both must outlive it. Slots enter through
// add_program and add_combination, and take hands the result out once at the end.
class Reach {
public:
    Reach(const PcgInventory& inventory, ByteView data, bool include_idle, bool drum_tracks)
        : inventory_(inventory), data_(data), include_idle_(include_idle), drum_tracks_(drum_tracks) {}

    // The bytes of one object, found by the bank's device id and not by its place in the
    // inventory; absent when there is no such bank or slot. Both add methods use it as their test
    // that a reference leads somewhere.
    std::optional<ByteView> record(std::string_view kind, std::int64_t bank_id, std::int64_t slot) const {
        const PcgBankMap* bank = find_bank_by_device_id(inventory_, kind, bank_id);
        if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) return std::nullopt;
        const PcgObjectSlot& at = bank->slots[static_cast<std::size_t>(slot)];
        // Negative offsets and sizes become 0 before the cast, which would otherwise turn -1 into
        // a huge size_t.
        return data_.sub(static_cast<std::size_t>(std::max<std::int64_t>(at.offset, 0)),
                         static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0)));
    }

    void add_program(std::int64_t bank_id, std::int64_t slot) {
        if (found_.contains({bank_id, slot})) return;
        std::optional<ByteView> blob = record("Program", bank_id, slot);
        if (!blob) return;
        found_.insert({bank_id, slot});
        // The Program itself is already recorded here, so leaving out Drum Tracks, or finding
        // none, loses only what it would have added.
        if (!drum_tracks_) return;
        std::optional<hd1_kit_track_decoding::DrumTrackReference> drum;
        try {
            drum = hd1_kit_track_decoding::drum_track_reference(*blob);
        } catch (const ValueError&) {
            return;  // a record too damaged to name its Drum Track keeps only its own entry
        }
        if (!drum) return;
        const ProgramSlotPair key = drum->key();
        // A Drum Track's Program must exist in the file to count. It is inserted directly and not
        // through add_program, so its own Drum Track is not followed from here and two Programs
        // that name each other cannot loop.
        if (found_.contains(key) || !record("Program", key.first, key.second)) return;
        found_.insert(key);
    }

    void add_combination(std::int64_t bank_id, std::int64_t slot) {
        std::optional<ByteView> blob = record("Combination", bank_id, slot);
        if (!blob) return;
        // Only the Programs of a Combination are recorded, not the Combination. With include_idle_
        // off, its idle timbres are not asked for.
        for (const auto& [program_bank, program_slot] : hd1_timbre_decoding::combi_program_references(*blob, include_idle_))
            add_program(program_bank, program_slot);
    }

    // Moves the set out, so the object is spent afterwards and this must be the last call on it.
    std::set<ProgramSlotPair> take() { return std::move(found_); }

private:
    const PcgInventory& inventory_;
    ByteView data_;
    bool include_idle_;
    bool drum_tracks_;
    std::set<ProgramSlotPair> found_;
};

}  // namespace

std::set<ProgramSlotPair> reachable_program_slots(const PcgInventory& inventory, ByteView data,
                                                  const std::set<PlacedObject>& placed, bool include_idle,
                                                  bool drum_tracks) {
    Reach reach(inventory, data, include_idle, drum_tracks);
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        if (list.none_assigned) continue;
        for (const PcgSetListSlot& slot : list.slots) {
            // A negative bank index leads to no bank, so such a slot is passed over together with
            // the unassigned ones.
            if (!sbk1_slot_is_assigned(slot) || slot.ref_bank_index < 0) continue;
            // Type 1 is a Program and type 0 a Combination; a slot of another type reaches
            // nothing.
            if (slot.ref_type == 1) reach.add_program(slot.ref_bank_index, slot.ref_patch_number);
            if (slot.ref_type == 0) reach.add_combination(slot.ref_bank_index, slot.ref_patch_number);
        }
    }
    // Placed objects are added to what the Set Lists reach, so a carried Program counts even when
    // no Set List slot names it.
    for (const PlacedObject& object : placed) {
        if (object.object_type == "Program") reach.add_program(object.device_bank_id, object.slot_index);
        if (object.object_type == "Combination") reach.add_combination(object.device_bank_id, object.slot_index);
    }
    return reach.take();
}

std::set<ProgramSlotPair> reachable_program_slots(const SetRef& set, const std::filesystem::path& pcg_path,
                                                  const std::set<PlacedObject>& placed, bool include_idle,
                                                  bool drum_tracks) {
    const Bytes data = read_set_file(set_ref_for(set, pcg_path), pcg_path, SetFileKind::Pcg);
    // The inventory is parsed from the very bytes passed on below, so its offsets fit the data
    // they index.
    const PcgInventory inventory = parse_pcg_inventory_bytes(data, pcg_path.string());
    return reachable_program_slots(inventory, data, placed, include_idle, drum_tracks);
}

// ---------------------------------------------------------------------------------------------
// Provenance

Provenance build_provenance(const std::filesystem::path& pcg_path, const Dir& package,
                            const std::filesystem::path& sample_folder, const Project* project,
                            const PcgMergePlan* merge_plan, const ExportCopyPlan* export_plan,
                            const SampleConsolidation* consolidation,
                            const std::map<std::string, std::string>* extra_renames, const SetRef& pcg_set) {
    Provenance out;
    static const std::vector<DonorRecord> no_donors;
    // A null project stands for one without donors. Both arms are lvalues of the same const type,
    // so the reference binds without copying the records.
    const std::vector<DonorRecord>& donors = project ? project->donor_records : no_donors;

    std::map<std::string, std::string> donor_by_pcg;
    for (const DonorRecord& donor : donors)
        for (const FileRecord& file : donor.pcg_files)
            if (!file.path.empty())  // placed as the folder held for the set tells, nothing looked at
                donor_by_pcg[lower_name(set_file_place(set_ref_of(donor), name_in_set(donor, file)))] = donor.id;

    if (consolidation) {
        for (const auto& [pcg, donor_id] : consolidation->donor_id_by_pcg) {
            const std::string* bank = lookup(consolidation->uuid_by_pcg, pcg);
            if (donor_id.empty() || !bank || bank->empty()) continue;
            // emplace keeps the first bank found for a donor: if its two .PCG files have the ids A
            // and then B, A stays.
            out.donor_banks.emplace(donor_id, *bank);
        }
    }

    try {
        (void)shared_pcg_inventory_bytes(read_shared_set_file(set_ref_for(pcg_set, pcg_path), pcg_path, SetFileKind::Pcg),
                                         pcg_path.string());
    } catch (const std::exception& fault) {
        // When the output .PCG cannot be read or parsed, the provenance goes back with its donor
        // banks alone. The parse above serves only as this test; its result is not used.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return out;
    }

    if (merge_plan) {
        const std::map<std::string, std::int64_t> bank_ids = plan_target_device_ids(*merge_plan, "Program");
        for (const PcgObjectAllocation& allocation : merge_plan->object_allocations) {
            // The same conditions as in placed_objects decide what counts as carried, here for
            // Programs only.
            if (allocation.source.object_type != "Program" || allocation.target_slot_index < 0) continue;
            if (std::find(CARRIED_STATUSES.begin(), CARRIED_STATUSES.end(), allocation.status) == CARRIED_STATUSES.end())
                continue;
            auto bank = bank_ids.find(allocation.target_bank_label);
            if (bank == bank_ids.end()) continue;
            // A plan names a set's .PCG by the place its held folder gives; only a file of no set
            // is made canonical as the disk leads.
            const std::string& source = allocation.source.source_pcg_path;
            const std::string* donor = lookup(donor_by_pcg, lower_name(source));
            // The costlier look at the disk is made only when the name in the plan matches no
            // donor's .PCG as it stands.
            if (!donor) {
                std::optional<std::string> key = path_key(source);
                if (key) donor = lookup(donor_by_pcg, *key);
            }
            if (!donor || donor->empty()) continue;
            // Several allocations can lead to one target slot, so the slot gathers a set of donors
            // and not a single one.
            out.program_donors[{bank->second, allocation.target_slot_index}].insert(*donor);
        }
    }

    // The sets this export takes from: only theirs are asked of below (a carried Program's
    // placeholders and numbers are its donors'), so a library of other sets costs it nothing.
    std::set<std::string> used;
    // The donors come from three places: carried Programs, copied files and merged sample banks.
    // Any one is enough for a set's multisamples to be examined below.
    for (const auto& [slot, ids] : out.program_donors) used.insert(ids.begin(), ids.end());
    if (export_plan)
        for (const CopyOperation& copy : export_plan->copy_operations) used.insert(copy.donor_record_id);
    if (consolidation)
        for (const auto& [pcg, donor_id] : consolidation->donor_id_by_pcg) used.insert(donor_id);

    // Each set's .KMP number and whether it is an empty placeholder, kept while the file is
    // unchanged: every export asks them of every multisample of the sets it takes from. Kept by the
    // set, the identity of the descriptor the bytes came from, and the identity of its sample
    // folder (a placeholder's samples are looked at there): a file or a folder put in place of
    // either since is never answered for from here.
    static std::mutex kmp_facts_lock;
    // The pair holds the number, absent when there is none, and whether the file is an empty
    // placeholder. It is shared by all calls and threads, so it is touched only under
    // kmp_facts_lock.
    static FileAnswers<std::pair<std::optional<std::uint32_t>, bool>> kmp_facts;
    for (const DonorRecord& donor : donors) {
        if (!used.contains(donor.id)) continue;
        const SetRef set = set_ref_of(donor);
        for (const FileRecord& file : donor.kmp_files) {
            if (lower_name(name_suffix(final_name(file.path))) != ".kmp") continue;
            const std::filesystem::path name = name_in_set(donor, file);
            std::optional<OpenedSetFile> opened = open_set_file_with_identity(set, name, SetFileKind::Kmp);
            if (!opened) continue;
            const std::string key = set_answer_key(
                set, {inode_text(opened->identity), folder_identity_text(set, std::filesystem::path(name).replace_extension())});
            std::optional<std::pair<std::optional<std::uint32_t>, bool>> facts;
            {
                // The facts are copied out while the lock is held, so no pointer into the shared
                // store outlives it. The lock is not held while the file is read: two threads may
                // read the same file, but neither waits for the other's disk.
                std::lock_guard<std::mutex> guard(kmp_facts_lock);
                if (const auto* known = kmp_facts.find(key, opened->identity)) facts = *known;
            }
            if (!facts) {
                // Reads through the descriptor already opened, so the bytes belong to the identity
                // under which the facts are kept.
                const std::optional<Bytes> data = unless_set_file_fault(
                    [&] { return read_whole(opened->fd, KMP_MAX_BYTES, file.path); });
                const std::optional<std::uint32_t> read = data ? kmp_number_in(ByteView(*data)) : std::nullopt;
                // The placeholder test runs only when a number was found, which also guarantees
                // that data is there to be dereferenced.
                facts.emplace(read, read && kmp_bytes_are_empty_placeholder(set, *data, file.path));
                std::lock_guard<std::mutex> guard(kmp_facts_lock);
                kmp_facts.keep(key, opened->identity, *facts);
            }
            std::optional<std::uint32_t> number = facts->first;
            if (!number) continue;
            // A placeholder's number goes to placeholders and stays out of donor_numbers. A
            // placeholder numbered 0 is recorded in neither, while a real multisample numbered 0
            // does enter donor_numbers.
            if (facts->second) {
                if (*number != 0) out.placeholders[donor.id].insert(*number);
                continue;
            }
            out.donor_numbers[donor.id].insert(*number);
        }
    }

    std::map<std::string, std::string> renames;
    if (consolidation) {
        for (const auto& [from, to] : consolidation->file_renames) renames[lower_name(from)] = to;
        // Written after the first renames, so where both maps list the same file name the entry
        // from bank2_file_renames wins.
        for (const auto& [from, to] : consolidation->bank2_file_renames) renames[lower_name(from)] = to;
    }
    // From a donor and its own number to the numbers its files carry in the package. It is
    // collected in full first, since only the whole copy plan shows whether a number leads to one
    // place.
    std::map<std::pair<std::string, std::int64_t>, std::set<std::int64_t>> shipped_as;
    if (export_plan) {
        const std::optional<Dir> samples =
            unless_unreadable([&] { return package.folder_if_there(sample_folder); }).value_or(std::nullopt);
        for (const CopyOperation& copy : export_plan->copy_operations) {
            if (!lower_name(copy.source_path).ends_with(".kmp")) continue;
            std::string name = final_name(copy.destination_relative_path);
            // Renames chain: "A.KMP" renamed here to "B.KMP" is then looked up as "b.kmp" in
            // extra_renames and may become "C.KMP", the name opened in the sample folder. This
            // step cuts its result to a final name; the extra one does not, so the check below
            // matters for it.
            if (const std::string* renamed = lookup(renames, lower_name(name))) name = final_name(*renamed);
            if (extra_renames)
                if (const std::string* renamed = lookup(*extra_renames, lower_name(name))) name = *renamed;
            // A rename that would leave the sample folder names no shipped file.
            if (!is_bare_name(name)) continue;
            // The number is read from the file in the package, so the copies must be in place
            // under their final names before this runs.
            std::optional<std::uint32_t> number = samples ? kmp_number(*samples, name) : std::nullopt;
            if (!number || copy.donor_record_id.empty()) continue;
            // Recorded before the donor's own file is read, so a shipped number keeps its donor
            // even when that file gives no number.
            out.file_donors[*number].insert(copy.donor_record_id);
            const auto from = std::find_if(donors.begin(), donors.end(),
                                           [&](const DonorRecord& donor) { return donor.id == copy.donor_record_id; });
            // A donor id the project does not know gives an empty SetRef, and the source is then
            // read by its path alone.
            const SetRef set = from == donors.end() ? SetRef{} : set_ref_for(*from, copy.source_path);
            if (std::optional<std::uint32_t> donor_number = kmp_number(copy.source_path, set))
                shipped_as[{copy.donor_record_id, *donor_number}].insert(*number);
        }
    }
    // Only a number with a single destination is mapped. A donor's 3 shipped as 12 gives the entry
    // 3 to 12; if two of its files carry 3 and ship as 12 and 15, there is no entry, because a
    // zone that names 3 does not tell which is meant.
    for (const auto& [key, numbers] : shipped_as)
        if (numbers.size() == 1) out.number_map[key.first][key.second] = *numbers.begin();
    return out;
}

}  // namespace quorvex
