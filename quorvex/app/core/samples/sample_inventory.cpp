// The sample inventory of a set folder and its lookups.
#include <algorithm>
#include <exception>
#include <limits>
#include <tuple>

#include <sys/stat.h>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/samples/set_file_looks.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "utils/parallel_each.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

namespace {

// Turns a set folder into an inventory of its sample, .KMP and .KSC files, and answers who uses
// what in it. scan_set lists the folder once, sorts the files by kind under their ids, reads the
// .KMP files and scripts, and resolves which small samples point at others. The lookups then go
// through derive(), which works out the cross-references on first use and keeps them in derived_;
// fields it reads must not change after that. digest and number go back to the disk instead,
// number keeping what it read. named_numbers works apart from the inventory, on the bytes of a
// single record.
std::string inventory_lower(std::string_view text) { return ascii_lower(text); }

// Cuts the six ASCII white-space characters from the end only; text of nothing else gives an empty
// string.
std::string inventory_rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                       text[end - 1] == '\r' || text[end - 1] == '\f' || text[end - 1] == '\v'))
        --end;
    return std::string(text.substr(0, end));
}

// The two ends differ: the front loses only spaces and tabs, while the back also loses line ends,
// form feeds and vertical tabs.
std::string inventory_strip(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    return inventory_rstrip(text.substr(start));
}

// The last two bytes with ASCII letters upper-cased, so "Piano-l" gives "-L". Shorter text comes
// back whole, which is why partner checks the length as well.
std::string inventory_upper2(std::string_view text) {
    std::string out(text.substr(text.size() >= 2 ? text.size() - 2 : 0));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A script's base: its key without the last "." and what follows, lower-cased.
std::string inventory_script_base(std::string_view key) { return sample_uses::kmp_folder_key(key); }

// Shared empty lists, so that zones_of and stubs_of can return a reference even for a sample they
// do not know.
const std::vector<std::pair<std::string, int>> INVENTORY_NO_ZONES;
const std::vector<std::string> INVENTORY_NO_STUBS;

}  // namespace

// Ties a path to this set for the guarded file reads. An inventory scanned from a bare folder has
// no set id and gives an empty reference.
SetRef SetSamples::file_set(const fs::path& path) const {
    if (set_id.empty()) return SetRef{};
    return set_ref_for(SetRef{set_id, root}, path);
}

Json FileRecord::to_json() const {
    return Json{{"path", path}, {"relative_path", relative_path}, {"name", name}, {"size", size}};
}

// Missing texts become empty, and a size that is missing or no integer, such as 12.5 or "12",
// becomes 0.
FileRecord FileRecord::from_json(const Json& data) {
    FileRecord out;
    out.path = data.value("path", std::string());
    out.relative_path = data.value("relative_path", std::string());
    out.name = data.value("name", std::string());
    out.size = data.contains("size") && data["size"].is_number_integer() ? data["size"].get<std::int64_t>() : 0;
    return out;
}

// A bare folder is scanned as a set without an id, so file_set later gives empty references for
// its files.
SetSamples scan_set(const fs::path& root, std::optional<std::string> uuid) { return scan_set(SetRef{{}, root}, std::move(uuid)); }

// The steps build on each other: the listing gives the records, all record ids together give the
// lookup, and only with that lookup can the stubs' targets be resolved. A uuid passed in is kept
// as it is.
SetSamples scan_set(const SetRef& set, std::optional<std::string> uuid) {
    const fs::path& root = set.root;
    SetSamples out;
    out.root = root;
    out.set_id = set.set_id;
    // Path order compares component by component; with the separator as the lowest byte a plain
    // byte comparison of the texts gives that order (names never hold a NUL).
    struct Listed {
        std::string order;
        fs::path path;
        struct stat info;
    };
    std::vector<Listed> entries;
    // Listed once, beneath the set's folder held: each entry's status comes with the listing.
    const Dir held = open_set_folder(set, root, {.refusal_thrown = true, .out_of_files_thrown = true});
    for (EntryBelow& entry : held.valid() ? entries_below(held, root) : std::vector<EntryBelow>{}) {
        std::string order = entry.path.native();
        // With "/" (47) left in place, "A B/X" would sort before "A/X", because a space is 32. As
        // NUL the separator is lowest, so "A/X" comes first and folder A stays ahead of "A B".
        std::replace(order.begin(), order.end(), '/', '\0');
        entries.push_back({std::move(order), std::move(entry.path), entry.info});
    }
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.order < b.order; });

    // The walk joins every name to `root` with one separator, so the relative path is what follows.
    const std::string& root_text = root.native();
    // Cutting by length is right only when the root does not end in "/". For "/sets/Live", 10
    // characters long, "/sets/Live/A/X.KSF" is cut at 11 and leaves "A/X.KSF"; other roots take
    // the slower lexical way.
    const bool plain_root = !root_text.empty() && root_text.back() != '/';
    auto relative_of = [&](const fs::path& entry) {
        const std::string& text = entry.native();
        if (plain_root && text.size() > root_text.size() + 1 && text.compare(0, root_text.size(), root_text) == 0 &&
            text[root_text.size()] == '/')
            return text.substr(root_text.size() + 1);
        return entry.lexically_relative(root).generic_string();
    };

    // The listing's status gives both whether it is a file and its size; a link is no file of the set.
    std::vector<std::optional<std::int64_t>> file_sizes(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (S_ISREG(entries[i].info.st_mode)) file_sizes[i] = static_cast<std::int64_t>(entries[i].info.st_size);

    std::vector<std::string> unread;
    std::vector<std::pair<std::string, fs::path>> kmp_files;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const fs::path& entry = entries[at].path;
        // Folders, links and other entries without a size stop here, whatever their extension.
        if (!file_sizes[at]) continue;
        const std::string rel = relative_of(entry);
        const std::string key = sample_uses::sample_id(rel);
        const std::string suffix = inventory_lower(entry.extension().string());
        if (suffix == ".ksf") {
            FileRecord record;
            record.path = entry.string();
            record.relative_path = rel;
            record.name = entry.filename().string();
            record.size = *file_sizes[at];
            out.records[key] = std::move(record);
        } else if (suffix == ".kmp") {
            // The path is kept even if the file later proves unreadable, so digest still works for
            // it.
            out.kmp_paths[key] = entry;
            kmp_files.emplace_back(key, entry);
        } else if (suffix == ".ksc") {
            KscText script = read_ksc_text(entry, set_ref_for(set, entry));
            // The extension alone does not make a script; a .KSC file whose content is none is
            // left out altogether.
            if (!script.is_script) continue;
            // The script's own path in the set folder: its content decides when its name does not.
            if (is_userbank_ksc(set_ref_for(set, entry), entry)) {
                // The first user bank script in path order is kept. Further ones are dropped and
                // do not join kscs either.
                if (!out.userbank) out.userbank = ScriptEntry{key, std::move(script)};
                continue;
            }
            out.kscs.emplace_back(key, std::move(script));
        }
    }

    std::vector<KmpInfo> kmp_infos(kmp_files.size());
    // Each worker writes only the slot of its own index, so no lock is needed and the result does
    // not depend on which read ends first. A file that cannot be used reports it in `problem`.
    parallel_each(kmp_files.size(), [&](std::size_t i) { kmp_infos[i] = read_kmp(kmp_files[i].second, set_ref_for(set, kmp_files[i].second)); });
    for (std::size_t i = 0; i < kmp_files.size(); ++i) {
        if (kmp_infos[i].problem) {
            unread.push_back(kmp_files[i].first);
        } else {
            out.kmps.emplace_back(kmp_files[i].first, std::move(kmp_infos[i]));
        }
    }
    // Multisamples with an index come first, by number; those without one come last. Indexes 10,
    // none and 3 end up as 3, 10, none. Equal numbers go by lower-cased key, and full ties keep
    // path order.
    std::stable_sort(out.kmps.begin(), out.kmps.end(), [](const auto& a, const auto& b) {
        auto rank = [](const sample_uses::KmpEntry& e) {
            return std::make_tuple(!e.second.index.has_value(),
                                   e.second.index ? static_cast<std::int64_t>(*e.second.index) : 0,
                                   inventory_lower(e.first));
        };
        return rank(a) < rank(b);
    });

    std::vector<std::string> ids;
    for (const auto& [key, record] : out.records) ids.push_back(key);
    auto [lookup, by_name] = sample_uses::build_ksf_lookup(ids);

    std::vector<std::pair<const std::string*, const FileRecord*>> small;
    // Only files of at most STUB_MAX_BYTES can be stubs here, so the headers of larger samples are
    // not read in the scan.
    for (const auto& [key, record] : out.records)
        if (record.size <= static_cast<std::int64_t>(STUB_MAX_BYTES)) small.emplace_back(&key, &record);
    std::vector<std::optional<std::string>> targets(small.size());
    parallel_each(small.size(), [&](std::size_t i) {
        const FileRecord& record = *small[i].second;
        try {
            const fs::path path(record.path);
            targets[i] = read_ksf_header(open_set_file(set_ref_for(set, path), path, set_file_cap(SetFileKind::Ksf)), path).alias_target;
        } catch (const KsfFormatError&) {
        } catch (const std::exception& fault) {
            // A small file that is no proper sample, or that the system cannot read, simply has no
            // target. Other faults must not pass as "no stub" and go on to the caller.
            if (!is_os_error(fault)) throw;
        }
    });
    sample_uses::StubTargets stubs;
    // The map is filled after the parallel pass, on one thread, because workers may not insert
    // into it together.
    for (std::size_t i = 0; i < small.size(); ++i)
        if (targets[i]) stubs[*small[i].first] = targets[i];
    out.aliases = sample_uses::resolve_aliases(stubs, lookup, by_name);

    // Without a uuid from the caller, the set's scripts decide: the ordinary ones in path order,
    // then the user bank script.
    if (!uuid) {
        std::vector<fs::path> scripts;
        for (const auto& [key, script] : out.kscs) scripts.push_back(root / key);
        if (out.userbank) scripts.push_back(root / out.userbank->first);
        uuid = hd1_ms_decoding::own_bank_uuid(set, scripts);
    }
    out.uuid = std::move(uuid);
    std::sort(unread.begin(), unread.end());
    out.unread_kmps = std::move(unread);
    return out;
}

// Computes everything on the first call and returns the same object afterwards, so references
// handed out by the lookups stay good while derived_ is kept. The method takes no lock; a first
// call must not run on two threads at once.
const DerivedLookups& SetSamples::derive() const {
    if (derived_) return *derived_;
    DerivedLookups d;
    std::vector<std::string> ids;
    for (const auto& [key, record] : records) ids.push_back(key);
    std::tie(d.lookup, d.by_name) = sample_uses::build_ksf_lookup(ids);

    for (const auto& [kid, info] : kmps) d.info[kid] = info;
    for (const auto& [kid, info] : kmps) {
        // Several multisamples may carry the same index, so each number keeps a list, in the order
        // of kmps.
        if (info.index) d.by_index[static_cast<std::int64_t>(*info.index)].push_back(kid);
        const std::string folder = sample_uses::kmp_folder_key(kid);
        for (const KmpZone& zone : info.zones) {
            if (!zone.ksf) continue;
            // A zone's file is looked for only in the folder named after its .KMP: for
            // "Live/PIANO.KMP" a zone on "MS1.KSF" asks for "live/piano" and "ms1.ksf". A zone
            // whose file is not there is left out.
            auto found = d.lookup.find({folder, inventory_lower(*zone.ksf)});
            if (found != d.lookup.end()) d.zones[found->second].emplace_back(kid, zone.zone);
        }
    }

    std::map<std::string, std::string> folders;
    // If two .KMP files share a folder key, for instance names that differ only in case, the later
    // one in kmps becomes the owner.
    for (const auto& [kid, info] : kmps) folders[sample_uses::kmp_folder_key(kid)] = kid;
    for (const auto& [sid, record] : records) {
        auto found = folders.find(sample_uses::folder_key(sid));
        if (found != folders.end()) d.owner[sid] = found->second;
    }
    for (const std::string& kid : unread_kmps) d.unread_folders.insert(sample_uses::kmp_folder_key(kid));

    for (const auto& [skey, script] : kscs) {
        const std::string base = inventory_script_base(skey);
        const std::string folder = sample_uses::folder_key(skey);
        for (const std::string& entry : script.files()) {
            const std::string low = inventory_lower(entry);
            // The length test comes first because size() - 4 would wrap around for shorter names.
            if (low.size() < 4 || low.compare(low.size() - 4, 4, ".ksf") != 0) continue;
            auto found = d.lookup.find({base, low});
            // The folder named after the script goes before the folder the script lies in, so a
            // same-named file beside the script is taken only if the first has none.
            if (found == d.lookup.end()) found = d.lookup.find({folder, low});
            // try_emplace keeps the first script that lists a sample; later scripts do not replace
            // it.
            if (found != d.lookup.end()) d.listed.try_emplace(found->second, skey);
        }
    }

    for (const auto& [stub, alias] : aliases) {
        // Turns the aliases round, from "stub points at sample" to "sample is pointed at by
        // stubs". If stub A has B in its chain and C as target, both B and C get A.
        std::vector<std::string> members = alias.chain;
        if (alias.target) members.push_back(*alias.target);
        // When the target is ambiguous, each sample of that file name counts as a candidate and
        // gets the stub.
        if (alias.ambiguous && alias.target_file && !alias.target_file->empty()) {
            auto named = d.by_name.find(inventory_lower(*alias.target_file));
            if (named != d.by_name.end()) members.insert(members.end(), named->second.begin(), named->second.end());
        }
        std::set<std::string> seen;
        for (const std::string& member : members) {
            // A chain that leads back to the stub must not list it as its own user, and a sample
            // named twice, in the chain and as target, gets the stub once.
            if (member == stub || !seen.insert(member).second) continue;
            d.stubs[member].push_back(stub);
        }
    }

    for (const auto& [skey, script] : kscs) {
        const std::string base = inventory_script_base(skey);
        const std::string folder = sample_uses::folder_key(skey);
        std::set<std::string> names;
        for (const std::string& entry : script.files()) {
            std::string low = inventory_lower(entry);
            if (low.size() >= 4 && low.compare(low.size() - 4, 4, ".kmp") == 0) names.insert(low);
        }
        for (const KscLine& line : script.lines) {
            // User links name a multisample in the text of the line, not in files(), so that text
            // is trimmed and held to the same ".kmp" test.
            if (line.kind != "user_link") continue;
            std::string low = inventory_lower(inventory_strip(line.name()));
            if (low.size() >= 4 && low.compare(low.size() - 4, 4, ".kmp") == 0) names.insert(low);
        }
        auto consider = [&](const std::string& kid) {
            const std::string kfolder = sample_uses::folder_key(kid);
            // The file name alone is not enough: the .KMP must also lie beside the script or in
            // the folder named after it, or a namesake elsewhere in the set would count as named.
            if ((kfolder == base || kfolder == folder) && names.count(inventory_lower(sample_uses::file_name(kid))))
                d.named_kmps.insert(kid);
        };
        for (const auto& [kid, info] : kmps) consider(kid);
        // Unreadable files count too. If a script names only such a file, named_kmps is still not
        // empty, and kmp_loaded does not fall back to "all".
        for (const std::string& kid : unread_kmps) consider(kid);
    }
    // Stored last, so a fault on the way leaves derived_ empty and the next call starts afresh.
    derived_ = std::move(d);
    return *derived_;
}

const std::vector<std::pair<std::string, int>>& SetSamples::zones_of(const std::string& sid) const {
    const auto& zones = derive().zones;
    auto found = zones.find(sid);
    // Both branches are lasting const vectors, so the conditional yields a reference and copies
    // nothing.
    return found == zones.end() ? INVENTORY_NO_ZONES : found->second;
}

// Ownership goes by folder: the multisample whose folder holds the sample, whether or not one of
// its zones plays it.
std::optional<std::string> SetSamples::owner_of(const std::string& sid) const {
    const auto& owner = derive().owner;
    auto found = owner.find(sid);
    if (found == owner.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> SetSamples::listed_by(const std::string& sid) const {
    const auto& listed = derive().listed;
    auto found = listed.find(sid);
    if (found == listed.end()) return std::nullopt;
    return found->second;
}

const std::vector<std::string>& SetSamples::stubs_of(const std::string& sid) const {
    const auto& stubs = derive().stubs;
    auto found = stubs.find(sid);
    return found == stubs.end() ? INVENTORY_NO_STUBS : found->second;
}

// The zones of an unreadable .KMP are unknown, so its folder's samples cannot be called unused;
// loaded() counts them for this reason.
bool SetSamples::in_unread_folder(std::string_view sid) const {
    return derive().unread_folders.count(sample_uses::folder_key(sid)) != 0;
}

// If the scripts name no multisample of the set, each one counts as loaded; as soon as one is
// named, only the named ones do.
bool SetSamples::kmp_loaded(const std::string& kid) const {
    const auto& named = derive().named_kmps;
    return named.empty() || named.count(kid) != 0;
}

// The samples of a multisample in zone order, each once, leaving out zones without a file in its
// folder. The linear search keeps that order, which a set would lose. An unknown or unreadable id
// gives an empty list.
std::vector<std::string> SetSamples::zone_samples(const std::string& kid) const {
    const DerivedLookups& d = derive();
    std::vector<std::string> out;
    const KmpInfo* info = d.info.find(kid);
    if (info == nullptr) return out;
    const std::string folder = sample_uses::kmp_folder_key(kid);
    for (const KmpZone& zone : info->zones) {
        if (!zone.ksf || zone.ksf->empty()) continue;
        auto found = d.lookup.find({folder, inventory_lower(*zone.ksf)});
        if (found != d.lookup.end() && std::find(out.begin(), out.end(), found->second) == out.end())
            out.push_back(found->second);
    }
    return out;
}

// Finds the other half of a stereo pair by number and name: "Piano-L" at index 4 needs "Piano-R"
// at index 5, and the reverse. The side may be in either case, but the stem must match exactly.
std::optional<std::string> SetSamples::partner(const std::string& kid) const {
    const DerivedLookups& d = derive();
    const KmpInfo* info = d.info.find(kid);
    if (info == nullptr || !info->index) return std::nullopt;
    const std::string name = inventory_rstrip(info->name);
    const std::string side = inventory_upper2(name);
    if (name.size() < 2 || (side != "-L" && side != "-R")) return std::nullopt;
    const std::int64_t index = *info->index;
    const std::int64_t wanted_number = side == "-L" ? index + 1 : index - 1;
    const std::string wanted_side = side == "-L" ? "-R" : "-L";
    // Spaces before the side mark are dropped as well, so "Piano   -L" and "Piano-R" share the
    // stem "Piano".
    const std::string stem = inventory_rstrip(std::string_view(name).substr(0, name.size() - 2));
    auto listed = d.by_index.find(wanted_number);
    if (listed == d.by_index.end()) return std::nullopt;
    // If several multisamples carry the wanted number, the first one in kmps order with a fitting
    // name wins.
    for (const std::string& other : listed->second) {
        const KmpInfo* other_info = d.info.find(other);
        const std::string other_name = inventory_rstrip(other_info != nullptr ? other_info->name : "");
        if (other_name.size() < 2 || inventory_upper2(other_name) != wanted_side) continue;
        if (inventory_rstrip(std::string_view(other_name).substr(0, other_name.size() - 2)) == stem) return other;
    }
    return std::nullopt;
}

// Collects the ids of the set's scripts, the banks its user bank script links to or names, and the
// set's own uuid. Lower-casing makes one id in two spellings a single entry.
std::set<std::string> SetSamples::bank_ids() const {
    std::set<std::string> out;
    for (const auto& [key, script] : kscs) {
        std::optional<std::string> id = script.bank_uuid();
        if (id && !id->empty()) out.insert(inventory_lower(*id));
    }
    if (userbank) {
        for (const KscLine& line : userbank->second.lines) {
            if ((line.kind == ksc::UUID_LINK || line.kind == ksc::UUID_BANK) && line.uuid && !line.uuid->empty())
                out.insert(inventory_lower(*line.uuid));
        }
    }
    if (uuid && !uuid->empty()) out.insert(inventory_lower(*uuid));
    return out;
}

std::string SetSamples::digest(const std::string& ident) const {
    fs::path path;
    if (const FileRecord* record = records.find(ident)) {
        path = record->path;
    } else if (const fs::path* kmp = kmp_paths.find(ident)) {
        path = *kmp;
    } else {
        return "";
    }
    try {
        // Never the remembered digest: a save must see the file as it is now. Streamed, so a
        // sample of gigabytes is never held whole.
        return digest_set_file(file_set(path), path);
    } catch (const std::exception& fault) {
        // A file that is gone, unreadable or refused gives the same empty text as an unknown id;
        // other faults go on to the caller.
        if (is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault) != nullptr) return "";
        throw;
    }
}

std::optional<std::int64_t> SetSamples::number(const std::string& sid) const {
    auto found = numbers_.find(sid);
    if (found != numbers_.end()) return found->second;
    std::optional<std::int64_t> value;
    if (const FileRecord* record = records.find(sid)) {
        if (auto read = kit_sample_refs::ksf_sample_number(record->path, file_set(record->path))) value = *read;
    }
    // A missing number is remembered too, so a sample without one is read only once. The entry is
    // not renewed if the file changes later.
    numbers_.emplace(sid, value);
    return value;
}

// The size is that of the scan, not of the file now. A record read back from JSON may hold a
// negative size, which counts as 0 here.
std::int64_t SetSamples::size(const std::string& sid) const {
    const FileRecord* record = records.find(sid);
    return record == nullptr ? 0 : std::max<std::int64_t>(record->size, 0);
}

bool SetSamples::is_stub(const std::string& sid) const { return aliases.contains(sid); }

// Maps each number found after a marker to whether it was named as stereo. This is a plain byte
// search, so it needs no knowledge of the record's layout beyond the distance from marker to
// number.
std::map<std::int64_t, bool> named_numbers(ByteView record, const std::vector<Field>& markers, bool is_program) {
    std::map<std::int64_t, bool> out;
    for (const Field& marker : markers) {
        const std::string_view hay = record.as_chars();
        const std::string_view needle(reinterpret_cast<const char*>(marker.data()), marker.size());
        for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) {
            // The number takes the bytes at + 17 and at + 18, so the record must reach at + 19; a
            // marker too near the end is passed over.
            if (at + 19 > record.size()) continue;
            if (is_program && hd1_ms_decoding::in_wave_sequence_zone_at(record, at)) continue;
            // Only the low 14 bits are the number: 0x8005 gives 5.
            const std::int64_t number = record.u16_le(at + 17) & 0x3FFF;
            bool& stereo = out[number];
            // Once a number is seen with the stereo marker it stays stereo, whatever the order of
            // the markers.
            stereo = stereo || marker == SAMPLING_STEREO;
        }
    }
    return out;
}

}  // namespace quorvex::sample_editing
