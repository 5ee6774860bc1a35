/*
 * Answers requests about the samples and Multisamples of one donor set: lists, details, waveform
 * peaks and WAV files. Headers are read when first asked for and kept in headers_, with a failed
 * read kept as its reason. index resolves the alias files, and ensure_usage builds on it to link
 * samples to Multisamples, Programs and Combinations. The list and detail methods call
 * ensure_usage before they read those shared tables. peaks and wav skip the usage tables and open
 * the audio file anew through fresh_source, so that their data comes from the file as it stands at
 * the call.
 */
#include "service/samples/donor_sample_browsing.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "service/samples/sample_browsing.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace sb = sample_browsing;
using sample_uses::ProgramRef;

namespace {

// fetch_add hands out the old value in one atomic step, so views built on different threads get
// different serials, the first of them 1.
std::atomic<std::uint64_t> g_next_serial{1};

// Why an operating-system fault stopped a read: its description, else its kind.
std::string os_reason(const std::exception& fault) {
    int number = 0;
    if (const auto* file = dynamic_cast<const FileError*>(&fault)) number = file->error_number();
    else if (const auto* denied = dynamic_cast<const FilePermissionError*>(&fault)) number = denied->error_number();
    else if (const auto* system = dynamic_cast<const std::system_error*>(&fault)) number = system->code().value();
    // Zero means that no class above supplied an error number. ENOENT, for example, becomes the
    // system's own "No such file or directory", while an engine fault with number zero falls
    // through to its own message.
    if (number != 0) return std::strerror(number);
    if (const auto* engine = dynamic_cast<const EngineError*>(&fault)) return engine->what();
    return "OSError";
}

// Separates faults of reading a file, which callers here turn into a note or a reason, from
// everything else, which they throw on. Widening this test would hide programming errors and
// memory faults behind a "could not be read" text.
bool is_read_fault(const std::exception& fault) {
    return is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault) != nullptr;
}

// "Drums/Kick.KSF" gives "Drums". A file at the top of the set gives an empty string, whether its
// path is "Kick.KSF" or "./Kick.KSF", so callers see one spelling for the top folder.
std::string parent_folder_text(const std::string& relative_path) {
    std::string parent = fs::path(relative_path).parent_path().generic_string();
    return parent == "." ? std::string() : parent;
}

// Null when either number is absent or the rate is zero, which would otherwise be a division by
// zero. 66150 frames at a rate of 44100 make 1.5 seconds.
Json seconds_of(std::optional<std::uint32_t> frames, std::optional<std::uint32_t> rate) {
    if (!frames || !rate || *rate == 0) return nullptr;
    return sb::rounded_ratio(*frames, *rate, 4);
}

Json json_or_null(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json json_or_null(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }
Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string key_text(const Json& value) { return json_str(value); }

// Null has to be tested before the text is taken, so that it counts as no choice and not as a
// sample with some printed name. Text made of white space alone counts as blank too.
bool is_blank_key(const Json& value) { return value.is_null() || strip_unicode(key_text(value)).empty(); }

// The space goes in only once some text stands before it, so an empty first note leaves no leading
// space.
std::string joined_notes(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// Shared by detail and multisample so that a zone has the same fields in both answers. low may be
// absent, and then both low and the value handed to note_name for lowName are empty; high and root
// are required.
Json zone_entry(std::optional<int> low, int high, int root, int zone, int tune, int level) {
    Json entry = Json::object();
    entry["zone"] = zone;
    entry["low"] = json_or_null(low);
    entry["high"] = high;
    entry["root"] = root;
    entry["lowName"] = note_name(low ? std::optional<std::int64_t>(*low) : std::nullopt);
    entry["highName"] = note_name(high);
    entry["rootName"] = note_name(root);
    entry["tune"] = tune;
    entry["level"] = level;
    return entry;
}


}  // namespace

// root is taken from the donor member and not from the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so donor has to be declared
// ahead of root.
DonorSampleBrowsing::DonorSampleBrowsing(DonorRecord donor_record, SampleViewOptions options)
    : donor(std::move(donor_record)), root(donor.root_path), options_(std::move(options)),
      serial_(g_next_serial.fetch_add(1)) {
    // These four callbacks are required even when the set has no PCG path, so a badly wired view
    // fails here and not in the middle of a request. pcg_path, slot_conditions and log are tested
    // where they are used and may be left out.
    if (!options_.inventory || !options_.userbank_uuid || !options_.factory_count || !options_.is_placeholder)
        throw TypeError("a sample view needs its inventory, userbank_uuid, factory_count and is_placeholder");
    // The key comes from sample_id, the same function that lookup applies to a request's text.
    // Both sides must keep using it, or ids sent by a caller would stop matching.
    for (const FileRecord& record : donor.ksf_files) records[sample_uses::sample_id(record.relative_path)] = record;
}

// Turns a caller's value into an id that is known to be in records. detail, peaks and wav go
// through it first, which is what lets them dereference records.find afterwards. A blank or
// unknown value raises ValueError with a message that quotes the text as given.
std::string DonorSampleBrowsing::lookup(const Json& sample) const {
    if (is_blank_key(sample)) throw ValueError("Choose a sample.");
    const std::string given = key_text(sample);
    std::string sid = sample_uses::sample_id(given);
    if (records.contains(sid)) return sid;
    throw ValueError("no sample " + given + " in this set (" + std::to_string(records.size()) + " samples)");
}

// Expects an id that is already in records. An unknown one raises KeyError, unlike lookup, which
// words its refusal for the person choosing a sample.
fs::path DonorSampleBrowsing::path(const std::string& sid) const {
    const FileRecord* record = records.find(sid);
    if (!record) throw KeyError::missing(sid);
    return fs::path(record->path);
}

// Gives the set and the name within it that open_set_file needs. Reads go through this pair, while
// the plain path from path() is passed along beside the opened file.
SetFileAt DonorSampleBrowsing::set_file(const std::string& sid) const {
    const FileRecord* record = records.find(sid);
    if (!record) throw KeyError::missing(sid);
    return SetFileAt{set_ref_for(donor, *record), name_in_set(donor, *record)};
}

// Returns the parsed header or, in the same variant, a text saying why there is none. Both
// outcomes are kept, so a file that failed once is not tried again by this view and its rows go on
// showing the same reason. Callers must test which alternative they hold.
const DonorSampleBrowsing::Header& DonorSampleBrowsing::header(const std::string& sid) {
    if (auto held = headers_.find(sid); held != headers_.end()) return held->second;
    const fs::path file = path(sid);
    const SetFileAt in_set = set_file(sid);
    Header value;
    try {
        // Opened as a file of the set, beneath the folder held for it.
        value = read_ksf_header(open_set_file(in_set.set, in_set.name, set_file_cap(SetFileKind::Ksf)), file);
    } catch (const KsfFormatError& fault) {
        // A file that opens but is not a valid KSF keeps the parser's message as it is; the next
        // branch wraps operating-system reasons in "could not be read (...)".
        value = std::string(fault.what());
    } catch (const std::exception& fault) {
        // A fault that is not about reading leaves here before anything is stored, so the next
        // call tries the file again.
        if (!is_read_fault(fault)) throw;
        value = "could not be read (" + os_reason(fault) + ")";
    }
    return headers_.emplace(sid, std::move(value)).first->second;
}

// Builds the name lookup and then the alias table, once for each view. indexed_ is set last, so a
// fault on the way leaves the work to be done again. It calls header but not audio_source, which
// itself calls index.
void DonorSampleBrowsing::index() {
    if (indexed_) return;
    std::vector<std::string> ids;
    ids.reserve(records.size());
    for (const auto& [sid, record] : records) ids.push_back(sid);
    std::tie(ksf_lookup, by_name) = sample_uses::build_ksf_lookup(ids);
    sample_uses::StubTargets stubs;
    for (const auto& [sid, record] : records) {
        // An alias stub is a small file, so larger ones are passed over without being opened. This
        // keeps the first request from reading the header of every big sample in the set.
        if (record.size > sb::STUB_CANDIDATE_BYTES) continue;
        const Header& head = header(sid);
        const auto* read = std::get_if<KsfHeader>(&head);
        // Unreadable files and files with audio of their own are left out here, so the resolver is
        // given nothing but files that name a target.
        if (read && read->alias_target) stubs[sid] = read->alias_target;
    }
    aliases = sample_uses::resolve_aliases(stubs, ksf_lookup, by_name);
    indexed_ = true;
}

// Builds every usage table in one pass, in an order that matters: aliases, Multisamples, zones,
// then Programs and Combinations. used_ is set near the end, so a fault thrown on the way makes
// the next call start over, and the tables are therefore cleared or replaced rather than added to.
void DonorSampleBrowsing::ensure_usage() {
    if (used_) return;
    const auto started = std::chrono::steady_clock::now();
    index();

    std::vector<sample_uses::KmpEntry> read;
    unread_kmps.clear();
    unread_folders.clear();
    for (const FileRecord& record : donor.kmp_files) {
        KmpInfo info = read_kmp(name_in_set(donor, record), set_ref_for(donor, record));
        const std::string id = sample_uses::sample_id(record.relative_path);
        // A Multisample with a problem takes no part in the tables below. Its name is kept by
        // folder as well, so that used_by_note can tell "no zone uses this sample" from "the file
        // that might use it could not be read". With several such files in one folder the last
        // name stands.
        if (info.problem && !info.problem->empty()) {
            unread_kmps.push_back(record.name);
            unread_folders[sample_uses::kmp_folder_key(id)] = record.name;
            continue;
        }
        read.emplace_back(id, std::move(info));
    }
    std::stable_sort(read.begin(), read.end(), [](const sample_uses::KmpEntry& a, const sample_uses::KmpEntry& b) {
        auto key = [](const sample_uses::KmpEntry& entry) {
            // false sorts before true, so Multisamples with an index come first in number order
            // and those without one follow. Indexes 3, none and 1 end up as 1, 3, none. Equal
            // indexes are ordered by lower-cased id, which keeps the list the same from run to
            // run.
            return std::tuple(!entry.second.index.has_value(), entry.second.index.value_or(0), lower_unicode(entry.first));
        };
        return key(a) < key(b);
    });
    kmp_name.clear();
    kmp_by_id.clear();
    for (const auto& [id, info] : read) {
        kmp_name[id] = info.name;
        kmp_by_id.insert_or_assign(id, info);
    }
    kmps = read;

    sample_uses::ZoneMap zones = sample_uses::zone_map(kmps, ksf_lookup);
    // Must run while zones.uses is still whole, before it is moved into the member. It carries
    // uses across aliases, and returns the lists that detail shows as aliasedBy.
    aliased_by = sample_uses::propagate_alias_uses(zones.uses, aliases);
    uses = std::move(zones.uses);
    missing = std::move(zones.missing);
    order = std::move(zones.order);
    // Orphans go after the samples reached through zones, so paging with order shows the samples
    // in use first.
    order.insert(order.end(), zones.orphans.begin(), zones.orphans.end());

    // Reset to the state of a set without a readable PCG. The block below overwrites these values
    // as it succeeds, so a missing or unreadable file leaves consistent empty tables and a note
    // that explains them.
    programs = sample_uses::ProgramUses();
    combis = sample_uses::CombiUses();
    readable = false;
    scope_notes.clear();
    no_programs_note = std::string(sb::NO_PCG_NOTE);
    factory = 0;
    platform.clear();

    if (options_.pcg_path) {
        const std::string& pcg = *options_.pcg_path;
        std::shared_ptr<const PcgInventory> inventory;
        std::shared_ptr<const slot_occupancy::BankOccupancy> conditions;
        // The verdicts read the file themselves: asked first, they have the kept buffer before
        // the records below borrow it.
        std::optional<SetFileBytes> file;
        bool have = true;
        try {
            inventory = options_.inventory(pcg);
            if (options_.slot_conditions) conditions = options_.slot_conditions();
            file.emplace(options_.pcg_set, pcg, SetFileKind::Pcg);
        } catch (const std::exception& fault) {
            // A PCG that cannot be read costs the set its Program and Combination tables but not
            // the sample list, which is already built. Other faults end the whole build.
            if (!is_read_fault(fault)) throw;
            no_programs_note = std::string(sb::PCG_UNREADABLE_NOTE);
            have = false;
        }
        if (have) {
            const Bytes& data = file->bytes();
            const std::optional<std::string> uuid = options_.userbank_uuid ? options_.userbank_uuid() : std::nullopt;
            sample_uses::KmpByIndex by_index;
            // Programs refer to Multisamples by number, so this maps a number to ids. Several
            // files may carry the same index, hence a list; files without an index cannot be
            // reached this way and are left out.
            for (const auto& [id, info] : kmps)
                if (info.index) by_index[static_cast<int>(*info.index)].push_back(id);
            {
                // The inner scopes end these lists before file.reset() below, because their
                // entries look into the buffer that file holds. combi_uses needs the finished
                // programs table, so the two blocks cannot change places.
                const auto program_list = sample_uses::program_blobs(pcg, *inventory, ByteView(data),
                                                                     options_.is_placeholder, conditions.get());
                programs = sample_uses::program_uses(program_list, uuid, by_index);
            }
            {
                const auto combi_list = sample_uses::combi_blobs(pcg, *inventory, ByteView(data),
                                                                 options_.is_placeholder, conditions.get());
                combis = sample_uses::combi_uses(combi_list, programs);
            }
            readable = true;
            // The length test guards the read of the fifth byte. An unmatched value leaves
            // platform empty, and where then falls back to the label the reference itself carries.
            if (data.size() >= 5) {
                if (data[4] == 0x68) platform = "duderu";
                else if (data[4] == 0xDD) platform = "nautilus";
            }
            file.reset();
            if (donor.pcg_files.size() > 1)
                scope_notes.push_back("Only " + fs::path(pcg).filename().string() + " is read for Programs.");
            // An absent identifier and an empty one are treated alike here: the Programs are still
            // listed, with a note on the limit.
            if (!uuid || uuid->empty()) scope_notes.emplace_back(sb::NO_USERBANK_NOTE);
            try {
                factory = options_.factory_count ? options_.factory_count() : 0;
            } catch (const std::exception& fault) {
                // The factory count is extra information, so a read fault or a ValueError sets it
                // to 0 and keeps the Programs already found. Anything else is thrown on.
                if (!is_read_fault(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
                factory = 0;
            }
        }
    }
    // Set before logging, so a fault in the log call does not cause the finished tables to be
    // built a second time.
    used_ = true;

    if (options_.log) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        Json fields = Json::object();
        fields["samples"] = records.size();
        fields["kmps"] = kmps.size();
        fields["unreadKmps"] = unread_kmps.size();
        fields["missingZones"] = missing.size();
        fields["stubs"] = aliases.size();
        fields["programs"] = programs.read;
        fields["combinations"] = combis.read;
        fields["damagedPrograms"] = programs.damaged;
        // Scaling by ten around the rounding keeps one decimal: 12.34 becomes 123.4, then 123,
        // then 12.3.
        fields["ms"] = std::nearbyint(ms * 10.0) / 10.0;
        log_event(*options_.log, "sample_browsing_built", fields);
    }
}

// Finds the file that really holds a sample's audio. On success it returns that file's id and
// header, which for an alias are the target's and not those of sid. Otherwise both are empty and
// the third value gives the reason, which may itself be empty when a header without audio states
// no problem; callers therefore also test for the source or header.
DonorSampleBrowsing::AudioSource DonorSampleBrowsing::audio_source(const std::string& sid) {
    const Header& own = header(sid);
    if (const auto* text = std::get_if<std::string>(&own)) return {std::nullopt, std::nullopt, *text};
    // Copied rather than referenced, because index and the read of the target below can add more
    // headers to the cache that own points into.
    const KsfHeader head = std::get<KsfHeader>(own);
    if (!head.alias_target) {
        if (head.has_audio()) return {sid, head, std::nullopt};
        return {std::nullopt, std::nullopt, head.problem};
    }
    // Peaks and WAV requests can arrive before any list was asked for, so the alias table may not
    // exist yet. After the first time this returns at once.
    index();
    const sample_uses::Alias* alias = aliases.find(sid);
    if (!alias) return {std::nullopt, std::nullopt, std::string("alias target is not in this set")};
    if (!alias->target) return {std::nullopt, std::nullopt, alias->problem};
    const std::string target = *alias->target;
    const std::string file = sample_uses::file_name(target);
    const Header& other = header(target);
    // The reason is prefixed with the target's file name, since the fault lies in that file and
    // not in the alias the caller chose.
    if (const auto* text = std::get_if<std::string>(&other))
        return {std::nullopt, std::nullopt, "alias target " + file + ": " + *text};
    const KsfHeader& target_head = std::get<KsfHeader>(other);
    if (!target_head.has_audio())
        return {std::nullopt, std::nullopt, "alias target " + file + ": " + target_head.problem.value_or("")};
    return {target, target_head, std::nullopt};
}

// Opens the audio file of a sample for reading now. audio_source picks the file from kept headers,
// and the file is then opened and its header parsed again, because it may have changed since.
// Status, header and the audio read later all come from the one open descriptor, so they describe
// the same file even if its path is replaced meanwhile.
DonorSampleBrowsing::FreshSource DonorSampleBrowsing::fresh_source(const std::string& sid) {
    AudioSource found = audio_source(sid);
    if (!found.source) throw ValueError(display_name(sid) + " has no audio: " + found.problem.value_or("None"));
    const fs::path file = path(*found.source);
    const SetFileAt in_set = set_file(*found.source);
    // Minus one marks that no file is held yet. The sid stored is that of the file with the audio,
    // which callers use for the path.
    FreshSource fresh{*found.source, UniqueFd(-1), {}, {}};
    try {
        // The set's file as the set's files are opened: beneath its folder held, no link followed.
        fresh.file = open_set_file(in_set.set, in_set.name, set_file_cap(SetFileKind::Ksf));
        fresh.status = held_status(fresh.file, file);
        fresh.header = read_ksf_header(fresh.file, file);
    } catch (const std::exception& fault) {
        // Running out of open files says nothing about this sample, so it is thrown on as it is
        // and not reported as a damaged file.
        if (!is_read_fault(fault) || is_out_of_open_files(fault)) throw;
        throw ValueError(display_name(sid) + " could not be read (" + os_reason(fault) + ")");
    }
    // The kept header promised audio, but the fresh one decides.
    if (!fresh.header.has_audio())
        throw ValueError(display_name(sid) + " has no audio: " + fresh.header.problem.value_or("None"));
    return fresh;
}

// Prefers the name in the header. Without one, or when the header could not be read, it uses the
// file name up to its last dot: "Kick.v2.KSF" gives "Kick.v2", and a name without a dot is used
// whole.
std::string DonorSampleBrowsing::display_name(const std::string& sid) {
    const Header& own = header(sid);
    if (const auto* head = std::get_if<KsfHeader>(&own); head && !head->name.empty()) return head->name;
    const FileRecord* record = records.find(sid);
    const std::string name = record ? record->name : sample_uses::file_name(sid);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Needs the tables from ensure_usage. A sample often fills several zones of one Multisample, so
// the ids are made distinct first, in order of first use. A sample without zones passes an empty
// list on.
std::pair<std::vector<sample_uses::ProgramUser>, std::vector<sample_uses::CombiUser>> DonorSampleBrowsing::users(
    const std::string& sid) {
    std::vector<std::string> ids;
    if (const auto* list = uses.find(sid))
        for (const sample_uses::ZoneUse& use : *list)
            if (std::find(ids.begin(), ids.end(), use.kmp) == ids.end()) ids.push_back(use.kmp);
    return sample_uses::users_of(ids, programs, combis);
}

// Expects an id from order, with the usage tables built; the record is dereferenced without a
// test.
Json DonorSampleBrowsing::row(const std::string& sid) {
    const FileRecord record = *records.find(sid);
    const Header& own_any = header(sid);
    const KsfHeader* own = std::get_if<KsfHeader>(&own_any);
    // Own copy, since audio_source may read other files into the header cache while this one is
    // still needed.
    std::optional<KsfHeader> own_copy = own ? std::optional<KsfHeader>(*own) : std::nullopt;
    const AudioSource source = audio_source(sid);
    // For an alias that resolves, rate and length come from its target. One that does not resolve
    // shows nulls, not the figures in the stub. A plain sample without usable audio still shows
    // its own header.
    const KsfHeader* shown = source.header ? &*source.header : (own_copy && !own_copy->alias_target ? &*own_copy : nullptr);
    static const std::vector<sample_uses::ZoneUse> none;
    const auto* found = uses.find(sid);
    const std::vector<sample_uses::ZoneUse>& list = found ? *found : none;
    const auto program_list = users(sid).first;

    std::vector<std::string> names;
    // Equal names are shown once, yet programCount counts the whole list: two Programs both named
    // "Piano" give one name and a count of 2. The cut to PROGRAM_NAMES_PER_ROW does not change the
    // count either.
    for (const auto& [ref, details] : program_list)
        if (std::find(names.begin(), names.end(), ref.name) == names.end()) names.push_back(ref.name);
    // The key shown is the root of the first zone in the list; a sample without zones has none.
    std::optional<std::int64_t> key = list.empty() ? std::nullopt : std::optional<std::int64_t>(list.front().root);
    std::vector<std::string> ms_names;
    for (const sample_uses::ZoneUse& use : list)
        if (std::find(ms_names.begin(), ms_names.end(), use.ms_name) == ms_names.end()) ms_names.push_back(use.ms_name);
    if (names.size() > sb::PROGRAM_NAMES_PER_ROW) names.resize(sb::PROGRAM_NAMES_PER_ROW);

    Json out = Json::object();
    out["id"] = sid;
    out["name"] = display_name(sid);
    out["file"] = record.name;
    out["folder"] = parent_folder_text(record.relative_path);
    out["rate"] = shown ? Json(shown->rate) : Json(nullptr);
    out["frames"] = shown ? Json(shown->frames) : Json(nullptr);
    out["seconds"] = shown ? seconds_of(shown->frames, shown->rate) : Json(nullptr);
    out["key"] = key ? Json(*key) : Json(nullptr);
    out["keyName"] = note_name(key);
    out["bytes"] = record.size;
    // Both tests are needed, as a file can lack audio without its header naming a problem.
    out["audio"] = !source.problem && source.header.has_value();
    out["problem"] = text_or_null(source.problem);
    out["alias"] = own_copy ? text_or_null(own_copy->alias_target) : Json(nullptr);
    out["multisamples"] = ms_names;
    out["programs"] = names;
    out["programCount"] = program_list.size();
    return out;
}

// While no PCG is readable, scope_notes is empty, so the reason stands alone. Otherwise the notes
// on what was left out are joined.
std::string DonorSampleBrowsing::list_note() const {
    std::vector<std::string> parts;
    if (!readable) parts.push_back(no_programs_note);
    parts.insert(parts.end(), scope_notes.begin(), scope_notes.end());
    return joined_notes(parts);
}

// Both numbers are checked and brought into range before ensure_usage, so a bad argument fails
// without the cost of a build. A negative offset becomes 0, and the limit is held between 1 and
// MAX_LIMIT.
Json DonorSampleBrowsing::page(const Json& offset_value, const Json& limit_value) {
    std::int64_t offset = std::max<std::int64_t>(sb::as_int(offset_value, "offset"), 0);
    std::int64_t limit = std::min(sb::as_int(limit_value, "limit"), sb::MAX_LIMIT);
    limit = std::max<std::int64_t>(limit, 1);
    ensure_usage();
    const auto total = static_cast<std::int64_t>(order.size());
    std::vector<std::string> ids;
    // at < total is tested first, so a very large offset stops the loop before offset + limit is
    // worked out and could overflow. With 25 samples, offset 20 and limit 10 take five ids.
    for (std::int64_t at = offset; at < total && at < offset + limit; ++at) ids.push_back(order[static_cast<std::size_t>(at)]);
    const std::int64_t end = offset + static_cast<std::int64_t>(ids.size());
    std::int64_t total_bytes = 0;
    // Summed over the whole set and not over the page, so the figure is the same for each page.
    for (const auto& [sid, record] : records) total_bytes += record.size;
    std::vector<int> exs(programs.exs_banks.begin(), programs.exs_banks.end());

    Json out = Json::object();
    out["packageId"] = options_.package_id;
    out["sourceName"] = donor.name;
    out["offset"] = offset;
    out["total"] = total;
    // Null tells the caller to stop. Of 25 samples, offset 10 with limit 10 ends at 20 and offers
    // 20 next; offset 20 ends at 25 and offers null. An offset past the end also gives null.
    out["nextOffset"] = end < total ? Json(end) : Json(nullptr);
    out["totalBytes"] = total_bytes;
    out["pcg"] = options_.pcg_path && !options_.pcg_path->empty()
                     ? Json(fs::path(*options_.pcg_path).filename().string())
                     : Json(nullptr);
    out["readable"] = readable;
    out["programsRead"] = programs.read;
    out["combinationsRead"] = combis.read;
    out["factoryMultisamples"] = factory;
    out["exsBanks"] = exs;
    out["missingZones"] = missing.size();
    out["unreadKmps"] = unread_kmps;
    out["note"] = list_note();
    out["fieldsNote"] = std::string(FIELDS_NOTE);
    Json rows = Json::array();
    for (const std::string& sid : ids) rows.push_back(row(sid));
    out["samples"] = std::move(rows);
    return out;
}

// Uses the bank name of the recognised platform when there is one, followed by the padded slot. An
// unknown platform or an unnamed bank falls back to the reference's own text.
std::string DonorSampleBrowsing::where(const ProgramRef& ref, std::string_view object_type) const {
    std::string label = platform.empty() ? std::string() : korg_bank_name(object_type, ref.device_bank_id, platform);
    if (label.empty()) return ref.where();
    return label + " " + zero_padded(ref.slot);
}

// Picks one leading sentence by what is known, most basic first: without zones the PCG does not
// matter, and without a readable PCG a count of zero would wrongly read as "not used". The unread
// Multisample is looked up by the sample's folder, so folder_key and kmp_folder_key must yield
// matching keys.
std::string DonorSampleBrowsing::used_by_note(const std::string& sid, bool has_zones, std::int64_t user_count) const {
    std::string lead;
    if (!has_zones) {
        auto unread = unread_folders.find(sample_uses::folder_key(sid));
        if (unread != unread_folders.end() && !unread->second.empty())
            lead = std::string(sb::UNREAD_KMP_NOTE_HEAD) + unread->second + std::string(sb::UNREAD_KMP_NOTE_TAIL);
        else
            lead = std::string(sb::NO_ZONE_NOTE);
    } else if (!readable) {
        lead = no_programs_note;
    } else if (user_count != 0) {
        lead = std::to_string(user_count) + " Program(s) and Combination(s). " + std::string(sb::KEYS_NOTE);
    } else {
        lead = std::string(sb::NO_USER_NOTE);
    }
    std::vector<std::string> parts{lead};
    if (readable) parts.insert(parts.end(), scope_notes.begin(), scope_notes.end());
    parts.emplace_back(sb::NOT_READ_NOTE);
    return joined_notes(parts);
}

// lookup runs ahead of ensure_usage, so an unknown sample is refused without building the tables.
// The header is copied into own for the same reason as in row, and shown follows the same rule as
// there.
Json DonorSampleBrowsing::detail(const Json& sample) {
    const std::string sid = lookup(sample);
    ensure_usage();
    const FileRecord record = *records.find(sid);
    const Header& own_any = header(sid);
    std::optional<KsfHeader> own;
    if (const auto* read = std::get_if<KsfHeader>(&own_any)) own = *read;
    const AudioSource source = audio_source(sid);
    const bool stub = own && own->alias_target.has_value();
    const KsfHeader* shown = source.header ? &*source.header : (own && !stub ? &*own : nullptr);

    Json fields = nullptr;
    if (own) {
        // An alias gets its length from the target, and the value stays empty when the target
        // cannot be used. marker_fields is thus told that the length is unknown instead of being
        // given the stub's own number.
        std::optional<std::int64_t> frames;
        if (stub) {
            if (source.header) frames = source.header->frames;
        } else {
            frames = own->frames;
        }
        fields = marker_fields(*own, frames);
        // An alias may declare one rate while its target holds another. A stub saying 44100 over a
        // file at 48000 adds a row naming both, as the rate shown elsewhere in this answer is the
        // target's.
        if (stub && source.header && source.header->rate != own->rate) {
            Json extra = Json::object();
            extra["label"] = "Rate";
            extra["value"] = "declared " + group_thousands(own->rate) + " Hz in this alias; the target file is " +
                             group_thousands(source.header->rate) + " Hz";
            extra["hypothesis"] = false;
            fields["extras"].push_back(std::move(extra));
        }
    }
    Json alias = nullptr;
    if (stub) {
        const sample_uses::Alias* entry = aliases.find(sid);
        alias = Json::object();
        alias["target"] = *own->alias_target;
        // Without an entry in the alias table the chain is an empty array and ambiguous is false,
        // so the fields keep their types.
        alias["chain"] = entry ? Json(entry->chain) : Json::array();
        alias["ambiguous"] = entry && entry->ambiguous;
    }

    Json groups = Json::array();
    // Runs in step with groups: the position of a key here is the position of its group there. The
    // alias is part of the key, so a Multisample that uses the sample both directly and through an
    // alias gets two groups.
    std::vector<std::pair<std::string, std::optional<std::string>>> group_keys;
    if (const auto* list = uses.find(sid)) {
        for (const sample_uses::ZoneUse& use : *list) {
            std::pair<std::string, std::optional<std::string>> key{use.kmp, use.via_alias};
            auto at = std::find(group_keys.begin(), group_keys.end(), key);
            if (at == group_keys.end()) {
                Json group = Json::object();
                group["id"] = use.kmp;
                group["index"] = json_or_null(use.index);
                group["name"] = use.ms_name;
                group["kmp"] = sample_uses::file_name(use.kmp);
                group["viaAlias"] = text_or_null(use.via_alias);
                group["zones"] = Json::array();
                groups.push_back(std::move(group));
                group_keys.push_back(key);
                // push_back may move the vector's storage, which would leave the old iterator
                // invalid, so it is taken afresh.
                at = group_keys.end() - 1;
            }
            groups[static_cast<std::size_t>(at - group_keys.begin())]["zones"].push_back(
                zone_entry(use.low, use.high, use.root, use.zone, use.tune, use.level));
        }
    }

    const auto [program_list, combi_list] = users(sid);
    Json program_rows = Json::array();
    for (const auto& [ref, details] : program_list) {
        Json entry = Json::object();
        entry["name"] = ref.name;
        entry["bank"] = ref.bank_label;
        entry["slot"] = ref.slot;
        entry["where"] = where(ref, "Program");
        entry["pcg"] = ref.pcg;
        Json via = Json::array();
        for (const std::string& kmp : details.via) {
            auto named = kmp_name.find(kmp);
            // Falls back to the file name for a Multisample that has no entry in kmp_name.
            via.push_back(named != kmp_name.end() ? named->second : sample_uses::file_name(kmp));
        }
        entry["via"] = std::move(via);
        entry["subBank2"] = details.sub_bank2;
        program_rows.push_back(std::move(entry));
    }
    Json combi_rows = Json::array();
    for (const auto& [ref, details] : combi_list) {
        Json entry = Json::object();
        entry["name"] = ref.name;
        entry["where"] = where(ref, "Combination");
        std::vector<std::string> via;
        // Combinations reach the sample through Programs, and one name is listed once even when
        // several Programs share it.
        for (const ProgramRef& program : details.via)
            if (std::find(via.begin(), via.end(), program.name) == via.end()) via.push_back(program.name);
        entry["via"] = via;
        // True when the Combination refers to the sample but details.plays is false.
        entry["mutedOnly"] = !details.plays;
        combi_rows.push_back(std::move(entry));
    }
    const std::int64_t user_count = static_cast<std::int64_t>(program_rows.size() + combi_rows.size());
    // Taken here because groups and both row lists are moved into the answer further down.
    const std::string note = used_by_note(sid, !groups.empty(), user_count);
    auto aliased = aliased_by.find(sid);

    Json out = Json::object();
    out["id"] = sid;
    out["name"] = display_name(sid);
    out["shortName"] = own ? own->short_name : std::string();
    out["file"] = record.name;
    out["folder"] = parent_folder_text(record.relative_path);
    out["sampleNumber"] = own ? Json(own->sample_number) : Json(nullptr);
    out["rate"] = shown ? Json(shown->rate) : Json(nullptr);
    out["channels"] = shown ? Json(shown->channels) : Json(nullptr);
    out["bits"] = shown ? Json(shown->bits) : Json(nullptr);
    out["frames"] = shown ? Json(shown->frames) : Json(nullptr);
    out["seconds"] = shown ? seconds_of(shown->frames, shown->rate) : Json(nullptr);
    out["bytes"] = record.size;
    out["audio"] = !source.problem && source.source.has_value();
    out["problem"] = text_or_null(source.problem);
    out["alias"] = std::move(alias);
    out["fields"] = std::move(fields);
    out["multisamples"] = std::move(groups);
    out["programs"] = std::move(program_rows);
    out["combinations"] = std::move(combi_rows);
    out["aliasedBy"] = aliased != aliased_by.end() ? Json(aliased->second) : Json::array();
    out["notRead"] = Json::array({"Drum Kits", "Wave Sequences"});
    out["note"] = note;
    return out;
}

// Lists the readable Multisamples in the order ensure_usage sorted them; the others appear by name
// in unreadKmps.
Json DonorSampleBrowsing::multisamples() {
    ensure_usage();
    Json rows = Json::array();
    for (const auto& [id, info] : kmps) {
        const std::string folder = sample_uses::kmp_folder_key(id);
        std::optional<int> low;
        std::optional<int> high;
        std::int64_t samples = 0;
        for (const KmpZone& zone : info.zones) {
            // A zone without a low key does not count towards the range. Zones 36 to 47 and 48 to
            // 60 together give 36 to 60, and when no zone counts both ends stay null.
            if (zone.low) {
                low = low ? std::min(*low, *zone.low) : *zone.low;
                high = high ? std::max(*high, zone.high) : zone.high;
            }
            // Names are matched within the Multisample's folder and without regard to case. This
            // counts zones, not distinct files, so two zones that name one present file add 2.
            if (zone.ksf && ksf_lookup.count({folder, lower_unicode(*zone.ksf)})) ++samples;
        }
        const auto* players = programs.by_kmp.find(id);
        Json row_json = Json::object();
        row_json["id"] = id;
        row_json["index"] = json_or_null(info.index);
        row_json["name"] = info.name;
        row_json["kmp"] = sample_uses::file_name(id);
        row_json["zoneCount"] = info.zones.size();
        row_json["sampleCount"] = samples;
        row_json["low"] = json_or_null(low);
        row_json["high"] = json_or_null(high);
        row_json["lowName"] = note_name(low ? std::optional<std::int64_t>(*low) : std::nullopt);
        row_json["highName"] = note_name(high ? std::optional<std::int64_t>(*high) : std::nullopt);
        row_json["programCount"] = players ? players->size() : 0;
        rows.push_back(std::move(row_json));
    }
    std::vector<std::string> parts;
    if (!readable) parts.push_back(no_programs_note);
    parts.emplace_back(sb::KEYS_NOTE);
    if (readable) parts.insert(parts.end(), scope_notes.begin(), scope_notes.end());
    Json out = Json::object();
    out["packageId"] = options_.package_id;
    // The size has to be read before rows is moved away on the next line.
    out["total"] = rows.size();
    out["multisamples"] = std::move(rows);
    out["unreadKmps"] = unread_kmps;
    out["note"] = joined_notes(parts);
    return out;
}

// Unlike detail, this builds the tables before it checks its argument, because kmp_by_id, which
// the check searches, is filled by ensure_usage.
Json DonorSampleBrowsing::multisample(const Json& ms) {
    ensure_usage();
    if (is_blank_key(ms)) throw ValueError("Choose a Multisample.");
    const std::string given = key_text(ms);
    const std::string id = sample_uses::sample_id(given);
    auto found = kmp_by_id.find(id);
    if (found == kmp_by_id.end())
        throw ValueError("no Multisample " + given + " in this set (" + std::to_string(kmps.size()) + " Multisamples)");
    const KmpInfo& info = found->second;
    const std::string folder = sample_uses::kmp_folder_key(id);
    Json zones = Json::array();
    for (const KmpZone& zone : info.zones) {
        Json entry = zone_entry(zone.low, zone.high, zone.root, zone.zone, zone.tune, zone.level);
        std::optional<std::string> sample;
        std::string state;
        // Four states result. A zone that names no file is "skipped" or "empty" by its flag; one
        // that does is "sample" when the file is in the set's folder and "missing" when it is not.
        if (!zone.ksf) {
            state = zone.skipped ? "skipped" : "empty";
        } else {
            auto hit = ksf_lookup.find({folder, lower_unicode(*zone.ksf)});
            if (hit != ksf_lookup.end()) sample = hit->second;
            state = sample ? "sample" : "missing";
        }
        std::string sample_name;
        // A sample that was found shows its display name, which may read its header. A missing one
        // still shows the file name that the zone asks for.
        if (sample && !sample->empty()) sample_name = display_name(*sample);
        else if (zone.ksf && !zone.ksf->empty()) sample_name = *zone.ksf;
        entry["sample"] = text_or_null(sample);
        entry["sampleName"] = sample_name;
        entry["file"] = text_or_null(zone.ksf);
        entry["state"] = state;
        zones.push_back(std::move(entry));
    }
    const auto [program_list, combi_list] = sample_uses::users_of({id}, programs, combis);
    std::string lead;
    if (!readable) lead = no_programs_note;
    else if (program_list.empty() && combi_list.empty()) lead = std::string(sb::MS_NO_USER_NOTE);
    else
        lead = std::to_string(program_list.size() + combi_list.size()) +
               " Program(s) and Combination(s) use this Multisample.";
    std::vector<std::string> parts{lead, std::string(sb::KEYS_NOTE)};
    if (readable) parts.insert(parts.end(), scope_notes.begin(), scope_notes.end());
    parts.emplace_back(sb::NOT_READ_NOTE);
    Json program_rows = Json::array();
    for (const auto& [ref, details] : program_list)
        program_rows.push_back(Json::object({{"name", ref.name}, {"where", where(ref, "Program")}}));
    Json combi_rows = Json::array();
    for (const auto& [ref, details] : combi_list)
        combi_rows.push_back(Json::object({{"name", ref.name}, {"where", where(ref, "Combination")}}));
    Json out = Json::object();
    out["id"] = id;
    out["index"] = json_or_null(info.index);
    out["name"] = info.name;
    out["kmp"] = sample_uses::file_name(id);
    out["zones"] = std::move(zones);
    out["programs"] = std::move(program_rows);
    out["combinations"] = std::move(combi_rows);
    out["note"] = joined_notes(parts);
    return out;
}

// The bucket count is clamped to 1 through MAX_BUCKETS before any file is opened. For an alias,
// the frames, channels and rate are those of the target, while sample returns the id that was
// asked for.
Json DonorSampleBrowsing::peaks(const Json& sample, const Json& buckets_value) {
    std::int64_t buckets = std::clamp<std::int64_t>(sb::as_int(buckets_value, "buckets"), 1, sb::MAX_BUCKETS);
    const std::string sid = lookup(sample);
    const FreshSource source = fresh_source(sid);
    const KsfHeader& head = source.header;
    auto [low, high] = sb::file_peaks(source.file, path(source.sid), head, buckets);
    Json out = Json::object();
    out["sample"] = sid;
    out["frames"] = head.frames;
    out["channels"] = head.channels;
    out["rate"] = head.rate;
    // Counted from the result, which may differ from the number asked for, and read before low is
    // moved out.
    out["buckets"] = low.size();
    out["min"] = std::move(low);
    out["max"] = std::move(high);
    return out;
}

// Writes the sample as a WAV in the session folder and returns its place, or reuses a file written
// earlier. The source is opened first, so a sample without audio is refused before anything is
// written.
Json DonorSampleBrowsing::wav(const Json& sample) {
    const std::string sid = lookup(sample);
    const FreshSource source = fresh_source(sid);
    const KsfHeader& head = source.header;
    // Stands ahead of session_folder, so that a refusal for a temporary folder inside the donor
    // set comes before that folder is asked for.
    sb::refuse_temp_inside(root);
    const fs::path folder = sb::session_folder();
    const fs::path source_path = path(source.sid);
    const FileRecord& record = *records.find(sid);
    std::string folder_piece = fs::path(record.relative_path).parent_path().filename().string();
    // A sample at the top of the set has no folder name, so "set" fills the place. The piece is
    // cut to 32 characters after safe has run, which keeps the file name short.
    if (folder_piece.empty()) folder_piece = "set";
    folder_piece = sb::safe(folder_piece).substr(0, 32);
    const std::string name_piece = sb::safe(fs::path(record.name).stem().string());
    // Folder and name pieces can be equal for different samples, as in "A/Kit/BD.KSF" and
    // "B/Kit/BD.KSF". Eight digits of a hash over package and sample id keep their paths apart.
    const std::string digest = sha1_hex(options_.package_id + "\\0" + sid).substr(0, 8);
    const fs::path out_path = folder / (folder_piece + "-" + name_piece + "-" + digest + ".wav");
    const sb::WavSource made{options_.package_id, sid, identity_of(source.status)};
    auto& written = sb::written_wavs();
    auto held = written.find(out_path.string());
    // Reuse needs all three: a record for this path, the same package, sample and source file
    // identity, and the file still in place. If the source has changed since, its identity differs
    // and the WAV is written again. For an alias the identity is that of the target.
    const bool reusable = held != written.end() && held->second == made && sb::session_file_stands(out_path);
    if (!reusable) {
        Bytes data = sb::file_wav(source.file, source_path, head);
        // Room is made after the data exists, as its size is needed, and before the write. The
        // record follows last, so a write that throws is not remembered as a finished file.
        sb::make_room(folder, data.size(), out_path);
        sb::write_wav(out_path, ByteView(data));
        written.insert_or_assign(out_path.string(), made);
    }
    // Named where the folder held stands now, for the app hands the path to the system's player.
    const fs::path now = sb::session_place_now();
    Json out = Json::object();
    out["path"] = (now / out_path.filename()).string();
    out["folder"] = now.string();
    out["sample"] = sid;
    out["frames"] = head.frames;
    out["rate"] = head.rate;
    out["channels"] = head.channels;
    return out;
}

}  // namespace quorvex
