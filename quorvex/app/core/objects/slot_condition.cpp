/*
 * Judges whether a slot is free, an Init that was edited, or a sound to keep, by hashing its
 * record and looking the key up among known Init keys. Those keys come from a compiled table and
 * from Init-named records that repeat within the files at hand. A file's bytes are parsed into an
 * inventory, cut into records, turned into keys and then into one verdict for each slot. Two
 * process-wide caches hold the known keys and the bank verdicts under file stamps. Bytes and stamp
 * must belong together, so a stamped read announces its buffer to the deeper steps through a
 * thread-local note.
 */
#include "core/objects/slot_condition.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "core/objects/object_carrying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/init_variant_table.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex::slot_occupancy {
namespace {

namespace layout = sample_program_output;

namespace fs = std::filesystem;

constexpr std::string_view PBK1 = "PBK1";
// A Drum Kit's record starts this many bytes after its listed place.
constexpr std::size_t DRUM_KIT_LEAD = 4;
// The caches are emptied whole when a store finds more entries than this.
constexpr std::size_t KNOWN_CACHE_MOST = 64;
constexpr std::size_t STATE_CACHE_MOST = 32;

// SHA-1 over pieces fed in turn, so a record is hashed with its blanked parts as zeros without
// being copied.
class Sha1 {
public:
    // The context is already owned by the smart pointer when a failure throws, so it is released
    // even though the destructor does not run.
    Sha1() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), sha1_method(), nullptr) != 1)
            throw RuntimeError("SHA-1 is not available");
    }
    void update(ByteView bytes) {
        // An empty piece adds nothing to the digest and is not passed on, as its pointer may be
        // null.
        if (!bytes.empty() && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
            throw RuntimeError("SHA-1 is not available");
    }
    void zeros(std::size_t count) {
        static constexpr std::uint8_t ZEROS[64]{};
        for (std::size_t left = count; left > 0;) {
            // Zeros are fed in blocks of at most 64 bytes: a count of 100 goes in as 64 and then
            // 36.
            const std::size_t step = std::min(left, sizeof ZEROS);
            update(ByteView(ZEROS, step));
            left -= step;
        }
    }
    // Ends the digest, so it must be the last call on the object. Each byte gives two lower-case
    // digits, high half first, which makes 40 characters for SHA-1.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) throw RuntimeError("SHA-1 is not available");
        static constexpr char DIGITS[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += DIGITS[digest[i] >> 4];
            out += DIGITS[digest[i] & 0x0F];
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// Compares the exact constant, so callers pass a kind that kind_of has already normalised.
std::size_t name_offset(std::string_view kind) { return kind == DRUM_KIT ? 0 : 4; }

// Length of the leading part that hd1_key hashes on its own. It takes in the whole zone table: for
// 4954 bytes the last zone begins at 3393 and ends well before 3704.
std::optional<std::size_t> hd1_end(std::size_t size) {
    if (size == 4954) return 3704;
    if (size == 4960) return 3710;
    return std::nullopt;
}

// Folded Init names of a kind, with the three names every kind shares.
const std::set<std::string>& folded_init_names(std::string_view kind) {
    // Built once, on first use; the language makes that initialisation thread-safe, and the table
    // is only read afterwards.
    static const std::map<std::string_view, std::set<std::string>> table = [] {
        const std::map<std::string_view, std::vector<std::string_view>> names{
            {PROGRAM, {INIT_PROGRAM_NAMES.begin(), INIT_PROGRAM_NAMES.end()}},
            {COMBINATION, {INIT_COMBI_NAMES.begin(), INIT_COMBI_NAMES.end()}},
            {DRUM_KIT, {"Init Drum Kit"}},
            {WAVE_SEQUENCE, {"Init Wave Sequence"}}};
        std::map<std::string_view, std::set<std::string>> out;
        for (const auto& [kind_name, list] : names) {
            std::set<std::string> folded{"init", "initprogram", "initcombi"};
            for (std::string_view name : list) folded.insert(casefold(name));
            out[kind_name] = std::move(folded);
        }
        return out;
    }();
    // Throws for a kind that is not one of the four constants, so the argument must come from
    // kind_of or be a constant itself.
    return table.at(kind);
}

bool holds_something(ByteView record) {
    // The lead bytes are not looked at: a record with nothing but zeros after them counts as
    // blank.
    ByteView rest = record.sub(LEAD_SIZE);
    return std::any_of(rest.begin(), rest.end(), [](std::uint8_t byte) { return byte != 0; });
}

using CountKey = std::tuple<std::string, std::string, std::int64_t, std::string>;

// Counts equal keys and also remembers the order in which they were first seen, which
// in_file_known then follows.
struct Counter {
    std::map<CountKey, int> counts;
    std::vector<CountKey> order;
    void count(std::string_view kind, std::string_view tag, std::int64_t size, std::string key) {
        CountKey entry{std::string(kind), std::string(tag), size, std::move(key)};
        // A new entry starts at 0, so the old value is 0 exactly once for each key and the key is
        // listed once.
        if (counts[entry]++ == 0) order.push_back(entry);
    }
};

// Counts attempts, as both read functions raise it before they know whether the read succeeds.
// Atomic because threads may read files at the same time.
std::atomic<std::uint64_t> reads{0};

// The bytes of a .PCG of `set`, for parsing; false when it cannot be read or is no ordinary
// file within the cap (a folder, a pipe, a device, an oversized file).
bool read_pcg_into(const SetRef& set, const fs::path& path, std::optional<SetFileBytes>& into) {
    ++reads;
    return unless_set_file_fault([&] {
               into.emplace(set, path, SetFileKind::Pcg);
               return true;
           })
        .value_or(false);
}

// The same, with the stamp of the descriptor the bytes came from (none when the file changed while
// it was read): what a cache keeps the bytes' verdicts under, never a look taken apart from them.
struct StampedRead {
    std::shared_ptr<const Bytes> bytes;
    std::optional<FileStamp> stamp;
};
std::optional<StampedRead> read_pcg_stamped(const SetRef& set, const fs::path& path) {
    ++reads;
    // A file of a set is read beneath the folder held for that set.
    std::optional<SetFileRead> read =
        unless_set_file_fault([&] { return read_set_file_once(set, path, SetFileKind::Pcg); });
    if (!read || !read->bytes) return std::nullopt;
    StampedRead out{std::move(read->bytes), std::nullopt};
    // Without an identity the stamp stays absent; the bytes can still be judged, but the answer is
    // not cached under them.
    if (read->identity) out.stamp = stamp_of(file_mark(*read->identity, ByteView(*out.bytes)));
    return out;
}

// The bytes this thread read stamped and hands down to the verdicts' own steps: file_known given
// these very bytes keeps its answer under their stamp.
struct VouchedBytes {
    // Used only to compare addresses, never read through. It means something only while a Vouching
    // object keeps it set, and the buffer must live at least that long.
    const std::uint8_t* data = nullptr;
    std::optional<FileStamp> stamp;
};
thread_local VouchedBytes vouched;

class Vouching {
public:
    // The earlier note is saved and put back by the destructor, so nested reads on one thread do
    // not disturb the outer one, and an exception cannot leave a stale address behind.
    explicit Vouching(const StampedRead& read) : saved_(vouched) { vouched = {read.bytes->data(), read.stamp}; }
    ~Vouching() { vouched = saved_; }
    Vouching(const Vouching&) = delete;
    Vouching& operator=(const Vouching&) = delete;

private:
    VouchedBytes saved_;
};

PcgInventory inventory_of(ByteView data, const fs::path& path) { return parse_pcg_inventory_bytes(data, path.native()); }

// Format version 0 in a DUDERU set. The header is taken from the bytes at hand; only a version-0
// header sends the question to the file, which is read only as a set's ordinary file.
bool early_duderu(const SetRef& set, const fs::path& path, ByteView data) {
    try {
        // Bytes at hand that are too short, lack the KORG mark or have a version other than 0
        // settle the question. Empty bytes decide nothing, so the file is asked.
        if (!data.empty() && (data.size() < 8 || !data.starts_with("KORG") || data.u8(PCG_FORMAT_VERSION_AT) != 0))
            return false;
        return is_early_duderu_pcg(path, set);
    } catch (const std::exception&) {
        // Any failure counts as not early, which leaves the zone guard of slot_condition as it
        // was.
        return false;
    }
}

// One lock guards both caches, held only for lookups and stores.
using KnownKey = std::pair<FileStamp, bool>;
using StateKey = std::pair<FileStamp, std::vector<FileStamp>>;

// The values are shared pointers to constant data, so a caller's result stays valid after another
// thread empties the cache. The flag in a known key tells answers with Drum Kits and Wave
// Sequences from those without.
struct Caches {
    std::mutex lock;
    std::map<KnownKey, std::shared_ptr<const KnownInits>> known;
    std::map<StateKey, std::shared_ptr<const BankOccupancy>> states;
};

Caches& caches() {
    static Caches instance;
    return instance;
}

template <class Map>
typename Map::mapped_type cached(Map& cache, const typename Map::key_type& key) {
    std::lock_guard<std::mutex> hold(caches().lock);
    auto found = cache.find(key);
    // A miss is a null pointer; a stored answer is never null, even when it holds no keys.
    return found == cache.end() ? nullptr : found->second;
}

template <class Map>
void store(Map& cache, typename Map::key_type key, typename Map::mapped_type value, std::size_t most) {
    std::lock_guard<std::mutex> hold(caches().lock);
    // The test comes before the insertion, so a limit of 64 lets the map reach 65 entries; the
    // next store then clears it and leaves one.
    if (cache.size() > most) cache.clear();
    cache.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace

// Brings the different spellings of a kind to one constant: "Drum Kit" becomes "drumkit" and
// matches the second test. Whatever is not recognised, an empty text included, counts as a
// Program.
std::string_view kind_of(std::string_view object_type) {
    std::string label = lower_unicode(strip_unicode(object_type));
    std::erase(label, ' ');
    if (label.starts_with("comb")) return COMBINATION;
    if (label == "drumkit" || label == "kit" || label == "dbk1") return DRUM_KIT;
    if (label == "wavesequence" || label == "wsq" || label == "wbk1") return WAVE_SEQUENCE;
    return PROGRAM;
}

bool is_init_name(std::string_view kind, std::string_view name) {
    const std::string folded = casefold(strip_unicode(name));
    // An empty name is not an Init name; slot_condition treats nameless slots by a rule of their
    // own.
    return !folded.empty() && folded_init_names(kind_of(kind)).contains(folded);
}

bool is_placeholder_name(std::string_view name) {
    const std::string folded = casefold(strip_unicode(name));
    if (folded.empty()) return true;
    // Unlike is_init_name, this accepts the Init names of all four kinds, and an empty name as
    // well.
    for (std::string_view kind : {PROGRAM, COMBINATION, DRUM_KIT, WAVE_SEQUENCE})
        if (folded_init_names(kind).contains(folded)) return true;
    return false;
}

std::string_view platform_of(std::string_view kind, std::int64_t size) {
    const std::string_view k = kind_of(kind);
    if (k == PROGRAM && size == 4954) return "nautilus";
    if (k == PROGRAM && size == 4960) return "duderu";
    if (k == COMBINATION && size == 5640) return "nautilus";
    if (k == COMBINATION && size == 7810) return "duderu";
    // Drum Kits, Wave Sequences and other sizes have no platform of their own; in_file_known then
    // uses the one its caller gave.
    return "";
}

// Two records that differ only in their lead bytes or their name get the same key, because both
// parts are hashed as zeros. The size stands in front of the digest, as in "4954:" and 40 hex
// digits.
std::string content_key(ByteView record, std::optional<std::int64_t> name_offset) {
    const std::size_t size = record.size();
    const std::size_t lead = std::min(LEAD_SIZE, size);
    std::size_t from = lead;
    std::size_t to = lead;
    // A name offset that is absent, negative or past the end leaves an empty name range, so only
    // the lead is blanked. A name that runs over the end is cut there.
    if (name_offset && *name_offset >= 0 && static_cast<std::uint64_t>(*name_offset) < size) {
        from = static_cast<std::size_t>(*name_offset);
        to = std::min(from + NAME_SIZE, size);
    }
    Sha1 sha;
    // When the name starts within the lead or right after it, the two blanks join and one run of
    // zeros covers both. Otherwise the bytes between them must be hashed as they are.
    if (from <= lead) {
        const std::size_t end = std::max(lead, to);
        sha.zeros(end);
        sha.update(record.sub(end));
    } else {
        sha.zeros(lead);
        sha.update(record.sub(lead, from - lead));
        sha.zeros(to - from);
        sha.update(record.sub(to));
    }
    return std::to_string(size) + ":" + sha.hex();
}

std::string record_key(std::string_view kind, ByteView record) {
    // A Drum Kit record begins with its name, so exactly the name's bytes are zeroed and the lead
    // is not blanked separately.
    if (kind_of(kind) == DRUM_KIT) {
        Sha1 sha;
        sha.zeros(NAME_SIZE);
        sha.update(record.sub(NAME_SIZE));
        return std::to_string(record.size()) + ":" + sha.hex();
    }
    return content_key(record, static_cast<std::int64_t>(name_offset(kind_of(kind))));
}

std::optional<std::string> hd1_key(ByteView record) {
    std::optional<std::size_t> end = hd1_end(record.size());
    if (!end) return std::nullopt;
    // Hashes the leading part alone, so Programs that differ only after it share this key.
    const std::string part = content_key(record.sub(0, *end), static_cast<std::int64_t>(name_offset(PROGRAM)));
    // The part's key starts with its own length, such as "3704:". That is cut off and replaced by
    // the full size and a mark, giving "4954:hd1:" and the digest, which cannot be mistaken for a
    // whole-record key.
    return std::to_string(record.size()) + ":hd1:" + part.substr(part.find(':') + 1);
}

std::vector<std::string> init_keys(std::string_view kind, std::string_view tag, ByteView record) {
    // An emptied bank is one Init record over and over: the last record's keys are kept, and a
    // record the same byte for byte is not hashed again.
    struct LastRecord {
        std::string kind;
        std::string tag;
        Bytes record;
        std::vector<std::string> keys;
    };
    // Kept per thread, so no lock is needed.
    thread_local LastRecord last;
    // Kind and tag are compared too, since they decide which keys a record gets.
    if (last.kind == kind && last.tag == tag && ByteView(last.record) == record) return last.keys;
    std::vector<std::string> keys{record_key(kind, record)};
    if (kind_of(kind) == PROGRAM && tag == PBK1) {
        if (std::optional<std::string> hd1 = hd1_key(record)) keys.push_back(std::move(*hd1));
    }
    last.kind.assign(kind);
    last.tag.assign(tag);
    // The bytes are copied because the view may point into a file buffer that is gone by the next
    // call.
    last.record.assign(record.begin(), record.end());
    last.keys = keys;
    return keys;
}

bool hd1_init_zones(ByteView record) {
    std::optional<std::size_t> table = layout::zone_table_entry(record.size());
    if (!table) return false;
    // For a 4960-byte record these kind bytes are at 2778 and 3244.
    if (record.u8(*table - 1) != 1 || record.u8(*table + layout::OSC2_OFFSET - 1) != 1) return false;
    const ByteView empty(layout::EMPTY_FIELD.data(), layout::EMPTY_FIELD.size());
    for (std::size_t at : layout::zone_offsets(record.size()))
        if (!(record.sub(at, 16) == empty)) return false;
    return true;
}

void KnownInits::add(std::string_view platform, std::string_view kind, std::string_view tag, std::int64_t size,
                     const std::set<std::string>& keys) {
    // The kind is normalised before it becomes part of the group, as the lookups compare with a
    // normalised kind. Keys added to an existing group join those already there.
    std::set<std::string>& group =
        table[InitGroup{std::string(platform), std::string(kind_of(kind)), std::string(tag), size}];
    group.insert(keys.begin(), keys.end());
}

KnownInits& KnownInits::update(const KnownInits& other) {
    // Only keys are merged. hd1_guard keeps its value, so known_for_pcg has to set it separately.
    for (const auto& [group, keys] : other.table)
        add(std::get<0>(group), std::get<1>(group), std::get<2>(group), std::get<3>(group), keys);
    return *this;
}

std::set<std::string> KnownInits::keys_for(std::string_view kind, std::string_view tag, std::int64_t size) const {
    const std::string_view k = kind_of(kind);
    std::set<std::string> out;
    // The platform of a group is ignored here and in holds(): kind, tag and size decide, and the
    // keys of all groups that match are joined.
    for (const auto& [group, keys] : table)
        if (std::get<1>(group) == k && std::get<2>(group) == tag && std::get<3>(group) == size)
            out.insert(keys.begin(), keys.end());
    return out;
}

bool KnownInits::holds(std::string_view kind, std::string_view tag, std::int64_t size, const std::string& key) const {
    const std::string_view k = kind_of(kind);
    for (const auto& [group, keys] : table)
        if (std::get<1>(group) == k && std::get<2>(group) == tag && std::get<3>(group) == size && keys.contains(key))
            return true;
    return false;
}

std::size_t KnownInits::size() const {
    std::size_t total = 0;
    // A key that stands in two groups is counted twice.
    for (const auto& [group, keys] : table) total += keys.size();
    return total;
}

KnownInits compiled_known() {
    KnownInits known;
    for (const InitVariantGroup& group : INIT_VARIANTS)
        known.add(group.keyboard, group.kind, group.tag, group.size,
                  std::set<std::string>(group.entries.begin(), group.entries.end()));
    return known;
}

// Learns a file's own Inits by repetition: an Init-named record counts as unedited when its key
// turns up at least min_copies times. With min_copies 3, three Init Programs that agree only in
// their HD-1 part have three whole keys seen once each and one HD-1 key seen three times, so only
// the latter is learned.
KnownInits in_file_known(const PcgInventory& inventory, ByteView data, std::string_view platform, int min_copies,
                         bool include_set_objects) {
    Counter counter;
    for (const BankRecord& slot : bank_records(inventory, data)) {
        // Skips slots without a record and records that are not full length, whose keys could not
        // stand for a whole Init.
        if (slot.size <= 0 || static_cast<std::int64_t>(slot.record.size()) != slot.size) continue;
        if (!is_init_name(slot.kind, slot.name)) continue;
        for (std::string& key : init_keys(slot.kind, slot.tag, slot.record))
            counter.count(kind_of(slot.kind), slot.tag, slot.size, std::move(key));
    }
    if (include_set_objects) {
        for (const SetObjectRecord& object : set_object_records(inventory, data)) {
            if (!is_init_name(object.kind, object.name)) continue;
            counter.count(object.kind, object.tag, object.size, record_key(object.kind, object.record));
        }
    }
    KnownInits known;
    for (const CountKey& entry : counter.order) {
        if (counter.counts[entry] < min_copies) continue;
        const auto& [kind, tag, size, key] = entry;
        // The size names the platform where it can; the caller's text fills in for the rest.
        std::string_view own = platform_of(kind, size);
        known.add(own.empty() ? platform : own, kind, tag, size, {key});
    }
    return known;
}

std::string_view slot_condition(std::string_view kind, std::string_view tag, std::int64_t size,
                                std::string_view name, std::optional<ByteView> record, const KnownInits* known) {
    const std::string_view k = kind_of(kind);
    const std::string name_text = strip_unicode(name);
    // With no known Inits at hand nothing is known, so a slot named Init can then at best be an
    // edited one.
    auto is_known = [&](const std::string& key) { return known && known->holds(k, tag, size, key); };

    if (name_text.empty()) {
        // A nameless slot is free when it is blank after the lead or equals a known Init. With
        // anything else in it, it is kept as a sound, as it is when there is no record to look at.
        if (record && !record->empty() && !holds_something(*record)) return FREE;
        if (record && !record->empty() && static_cast<std::int64_t>(record->size()) == size &&
            is_known(record_key(k, *record)))
            return FREE;
        return SOUND;
    }
    // Any other name settles the matter without looking at the bytes.
    if (!is_init_name(k, name_text)) return SOUND;
    // An Init name alone does not free a slot: without a full-length record to compare, it is
    // reported as edited and so kept.
    if (!record || static_cast<std::int64_t>(record->size()) != size || size == 0) return EDITED_INIT;
    const std::vector<std::string> own = init_keys(k, tag, *record);
    // One matching key is enough, either that of the whole record or that of its HD-1 part.
    if (std::none_of(own.begin(), own.end(), is_known)) return EDITED_INIT;
    const bool guard_on = known == nullptr || known->hd1_guard;
    // Repetition can teach a key that is no empty Init: several identical copies of an Init-named
    // Program with a filled zone would all match. The zone test still keeps those as edited.
    // Record sizes without an HD-1 part skip it.
    if (k == PROGRAM && tag == PBK1 && guard_on && hd1_end(static_cast<std::size_t>(size)) && !hd1_init_zones(*record))
        return EDITED_INIT;
    return FREE;
}

bool is_free(std::string_view state) { return state == FREE; }

std::vector<BankRecord> bank_records(const PcgInventory& inventory, ByteView data) {
    std::vector<BankRecord> out;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != PROGRAM && bank.object_type != COMBINATION) continue;
        // The label becomes part of the slot's key in the verdicts, so a bank without one goes by
        // its device number.
        const std::string label = bank.label.empty() ? std::to_string(bank.device_bank_id) : bank.label;
        for (const PcgObjectSlot& slot : bank.slots) {
            ByteView record;
            // A slot without bytes is still listed, with an empty record, so that it gets a
            // verdict from its name. The records are views into `data`, which must outlive the
            // list.
            if (!data.empty() && slot.offset >= 0 && bank.object_size > 0)
                record = data.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
            out.push_back(BankRecord{bank.object_type, bank.source_tag, bank.object_size, label, slot.index, slot.name,
                                     record});
        }
    }
    return out;
}

std::vector<SetObjectRecord> set_object_records(const PcgInventory& inventory, ByteView data) {
    std::vector<SetObjectRecord> out;
    if (data.empty() || inventory.chunks.empty()) return out;
    // A kind whose record places cannot be worked out has no records; the other kind still does.
    auto places = [&](auto find) {
        try {
            return find(inventory, data);
        } catch (const std::exception&) {
            return std::vector<waveseq_steps::NumberedRecord>{};
        }
    };
    auto walk = [&](const std::vector<waveseq_steps::NumberedRecord>& found, std::string_view kind,
                    std::string_view tag, std::size_t skip, std::size_t name_at) {
        for (std::size_t position = 0; position < found.size(); ++position) {
            const waveseq_steps::NumberedRecord& place = found[position];
            // Skipped places still use up their position, so the positions given out stay those of
            // the found list.
            if (place.size == 0) continue;
            ByteView record = data.sub(place.offset + skip, place.size);
            // A record that is cut short by the end of the data is dropped.
            if (record.size() != place.size) continue;
            out.push_back(SetObjectRecord{kind, tag, static_cast<std::int64_t>(place.size),
                                          static_cast<std::int64_t>(position), record_name(record, name_at), record});
        }
    };
    // The last argument is where the name starts and has to agree with name_offset: 0 for Drum
    // Kits, 4 for Wave Sequences.
    walk(places(object_carrying::kit_offsets), DRUM_KIT, KIT_TAG, DRUM_KIT_LEAD, 0);
    walk(places(waveseq_steps::wave_sequence_offsets), WAVE_SEQUENCE, WAVE_SEQUENCE_TAG, 0, 4);
    return out;
}

std::string record_name(ByteView record, std::size_t at) {
    std::string out;
    for (std::uint8_t byte : record.sub(at, NAME_SIZE)) {
        if (byte == 0) break;
        // Bytes from 0x80 up are left out and not replaced: 'P', 0xE9, 'd', 0 reads as "Pd".
        if (byte < 0x80) out += static_cast<char>(byte);
    }
    return strip_unicode(out);
}

std::optional<FileStamp> file_stamp(const SetRef& set, const fs::path& path) {
    std::error_code error;
    // Made absolute and normalised, so different spellings such as "a/../b.PCG" and "b.PCG" lead
    // to the same look.
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error) return std::nullopt;
    // A set's file looked at beneath its held folder, once for the request, not opened (every
    // export stamps every set, in several steps); what is no ordinary file there (a folder, a
    // pipe) gives no verdicts, and is stamped as it stands so that it is not asked about again
    // while unchanged.
    // A file of a set is looked at beneath the folder held for it, by its id; one of no set beneath
    // the engine's own folder it lies in, else as the user named it: the set files' one look.
    std::optional<struct stat> info = look_at_regular_set_file_once(set, absolute);
    if (!info) info = look_at_set_file(set, absolute, true);
    if (!info) return std::nullopt;
    const FileIdentity identity = identity_of(*info);
    // The usual case ends here without reading the file; the mark made below takes its contents
    // into account and costs a read.
    if (!identity_cannot_tell_a_rewrite(identity)) return stamp_of(FileMark{identity, {}});
    // Only its bytes tell whether it is the file an answer was kept for.
    const std::optional<FileMark> mark = mark_set_file_once(set, absolute);
    if (!mark) return std::nullopt;
    return stamp_of(*mark);
}

FileStamp stamp_of(const FileMark& mark) { return FileStamp{mark_key(mark)}; }

// Looks in the cache first and otherwise works the answer out from the given bytes or from a read
// of its own. An unreadable or unparsable file gives an empty answer that is not stored, so the
// next call tries again.
std::shared_ptr<const KnownInits> file_known(const SetRef& set, const fs::path& path, const PcgInventory* inventory,
                                             std::optional<ByteView> data, bool include_set_objects) {
    std::optional<KnownKey> key;
    if (std::optional<FileStamp> stamp = file_stamp(set, path)) key = KnownKey{std::move(*stamp), include_set_objects};
    if (key) {
        if (auto hit = cached(caches().known, *key)) return hit;
    }
    std::optional<StampedRead> read;
    ByteView bytes = data.value_or(ByteView());
    if (bytes.empty()) {
        read = read_pcg_stamped(set, path);
        if (!read) return std::make_shared<const KnownInits>();
        bytes = ByteView(*read->bytes);
        // The file may have changed between the look and the read, so the first key is dropped.
        // The answer is stored only under the stamp that came with the bytes, or not at all.
        key.reset();
        if (read->stamp) key = KnownKey{*read->stamp, include_set_objects};
    } else if (vouched.data && vouched.data == bytes.data()) {
        // These are the very bytes a caller read with a stamp, so that stamp replaces the one from
        // the look, for the same reason.
        key.reset();
        if (vouched.stamp) key = KnownKey{*vouched.stamp, include_set_objects};
    }
    PcgInventory parsed;
    if (!inventory) {
        try {
            parsed = inventory_of(bytes, path);
        } catch (const ValueError&) {
            return std::make_shared<const KnownInits>();
        }
        // The pointer now refers to the local inventory, which is declared outside the block so
        // that it lives until the records have been read.
        inventory = &parsed;
    }
    auto known = std::make_shared<const KnownInits>(in_file_known(*inventory, bytes, "", MIN_COPIES, include_set_objects));
    if (key) store(caches().known, std::move(*key), known, KNOWN_CACHE_MOST);
    return known;
}

Json known_inits_json(const KnownInits& known) {
    Json groups = Json::array();
    // Each group becomes one array of five: platform, kind, tag, size and the list of keys.
    // known_inits_of expects this order. The containers are sorted, so equal contents give equal
    // text.
    for (const auto& [group, keys] : known.table) {
        const auto& [platform, kind, tag, size] = group;
        Json listed = Json::array();
        for (const std::string& key : keys) listed.push_back(key);
        groups.push_back(Json::array({platform, kind, tag, size, std::move(listed)}));
    }
    return Json::object({{"groups", std::move(groups)}, {"hd1Guard", known.hd1_guard}});
}

std::optional<KnownInits> known_inits_of(const Json& value) {
    if (!value.is_object() || !value.contains("groups") || !value["groups"].is_array()) return std::nullopt;
    KnownInits known;
    for (const Json& group : value["groups"]) {
        // One malformed group or key rejects the whole value, so a partly read set of Inits is
        // never returned.
        if (!group.is_array() || group.size() != 5 || !group[0].is_string() || !group[1].is_string() ||
            !group[2].is_string() || !group[3].is_number_integer() || !group[4].is_array())
            return std::nullopt;
        std::set<std::string> keys;
        for (const Json& key : group[4]) {
            if (!key.is_string()) return std::nullopt;
            keys.insert(key.get<std::string>());
        }
        // Written to the table directly, so the kind is taken as it stands, and a repeated group
        // replaces the earlier one instead of joining it.
        known.table[InitGroup{group[0].get<std::string>(), group[1].get<std::string>(), group[2].get<std::string>(),
                              group[3].get<std::int64_t>()}] = std::move(keys);
    }
    if (value.contains("hd1Guard") && value["hd1Guard"].is_boolean()) known.hd1_guard = value["hd1Guard"].get<bool>();
    return known;
}

// Puts an answer kept from earlier into the cache, provided the file is still the one it was
// worked out for. It returns false and stores nothing when the file cannot be marked or its
// identity or digest does not agree with what was noted.
bool seed_file_known(const SetRef& set, const fs::path& path, const std::string& identity_text_noted,
                     const std::string& digest_noted, const KnownInits& known) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error) return false;
    const std::optional<FileMark> now = mark_set_file_once(set, absolute);
    if (!now || !now->identity || identity_text(*now->identity) != identity_text_noted) return false;
    if (!same_file(FileMark{now->identity, digest_noted}, *now).same) return false;
    // Stored under the flag false, so it answers only requests without Drum Kits and Wave
    // Sequences.
    store(caches().known, KnownKey{stamp_of(*now), false}, std::make_shared<const KnownInits>(known), KNOWN_CACHE_MOST);
    return true;
}

KnownInits known_for_pcg(const SetPcg& file, const PcgInventory* inventory, std::optional<ByteView> data,
                         const std::vector<SetPcg>& other_sources, bool include_set_objects) {
    KnownInits known = compiled_known();
    const fs::path& path = file.path;
    if (!path.empty()) {
        known.update(*file_known(file.set, path, inventory, data, include_set_objects));
        // Must be set here, because the cached answers and update() do not carry it. Only the file
        // being judged can turn the guard off; the other sources add keys alone.
        if (early_duderu(file.set, path, data.value_or(ByteView()))) known.hd1_guard = false;
    }
    for (const SetPcg& other : other_sources) {
        // The same name in another set's folder is another file.
        if (other.path.empty() || (!path.empty() && other.path == path && other.set.set_id == file.set.set_id &&
                                   other.set.root == file.set.root))
            continue;
        known.update(*file_known(other.set, other.path, nullptr, std::nullopt, include_set_objects));
    }
    return known;
}

BankOccupancy bank_slot_conditions(const PcgInventory& inventory, std::optional<ByteView> data, const KnownInits* known,
                                   const SetPcg& of, const std::vector<SetPcg>& other_sources) {
    // The inventory's own path stands in when the caller names no file.
    const SetPcg file{of.set, of.path.empty() ? fs::path(inventory.path) : of.path};
    std::optional<SetFileBytes> read;
    ByteView bytes = data.value_or(ByteView());
    // Reads only when no bytes were passed at all. Bytes that were passed but are empty mean that
    // there is nothing to judge, and the result is empty. `read` owns the buffer that `bytes` then
    // points into.
    if (!data && !file.path.empty() && read_pcg_into(file.set, file.path, read)) bytes = read->bytes();
    BankOccupancy out;
    if (bytes.empty()) return out;
    KnownInits worked_out;
    // Known Inits given by the caller are used as they are, and other_sources then has no effect.
    if (!known) {
        worked_out = known_for_pcg(file, &inventory, bytes, other_sources);
        known = &worked_out;
    }
    for (const BankRecord& slot : bank_records(inventory, bytes))
        out.put(BankSlotKey{std::string(slot.kind), slot.label, slot.index},
                slot_condition(slot.kind, slot.tag, slot.size, slot.name, slot.record, known));
    return out;
}

std::shared_ptr<const BankOccupancy> cached_bank_slot_conditions(const SetPcg& file, const PcgInventory* inventory,
                                                                 const std::vector<SetPcg>& other_sources) {
    const fs::path& path = file.path;
    std::optional<StateKey> key;
    if (std::optional<FileStamp> stamp = file_stamp(file.set, path)) {
        std::vector<FileStamp> others;
        for (const SetPcg& other : other_sources)
            if (std::optional<FileStamp> other_stamp = file_stamp(other.set, other.path))
                others.push_back(std::move(*other_stamp));
        // Sorted so that the same sources in another order find the same entry. A source that
        // cannot be stamped is not part of the key.
        std::sort(others.begin(), others.end());
        key = StateKey{std::move(*stamp), std::move(others)};
    }
    if (key) {
        if (auto hit = cached(caches().states, *key)) return hit;
    }
    // One read of the file serves the inventory, the known Inits and the verdicts, kept under the
    // stamp of the descriptor it came from.
    const std::optional<StampedRead> stamped = read_pcg_stamped(file.set, path);
    // Gives the reference below something to refer to when there was no read; it has to live as
    // long as that reference.
    const Bytes none;
    const Bytes& read = stamped ? *stamped->bytes : none;
    // What cannot be read (a pipe, a folder) gives no verdicts, kept by the look as it stands.
    if (key && stamped) {
        // The verdicts belong to the bytes just read, so their stamp takes the place of the one
        // from the look. If the file changed during the read there is no stamp, and the result is
        // returned without being stored.
        if (stamped->stamp) key->first = *stamped->stamp;
        else key.reset();
    }
    PcgInventory parsed;
    if (!inventory && !read.empty()) {
        parsed = inventory_of(read, path);
        inventory = &parsed;
    }
    std::optional<Vouching> vouching;
    // Has to stay alive across the next call: bank_slot_conditions passes the same buffer through
    // known_for_pcg to file_known, which recognises it by its address.
    if (stamped) vouching.emplace(*stamped);
    auto result = std::make_shared<const BankOccupancy>(
        inventory ? bank_slot_conditions(*inventory, ByteView(read), nullptr, file, other_sources) : BankOccupancy{});
    if (key) store(caches().states, std::move(*key), result, STATE_CACHE_MOST);
    return result;
}

SetObjectOccupancy set_object_states(const PcgInventory& inventory, ByteView data, const KnownInits* known,
                                     const SetPcg& file, const std::vector<SetPcg>& other_sources) {
    SetObjectOccupancy out;
    const std::vector<SetObjectRecord> records = set_object_records(inventory, data);
    // Returns before the known Inits are worked out, which could mean reading several files for no
    // records.
    if (records.empty()) return out;
    KnownInits worked_out;
    if (!known) {
        // The final true asks for Inits learned from Drum Kits and Wave Sequences too; without it
        // those repeated in the files would not be recognised.
        worked_out = known_for_pcg(SetPcg{file.set, file.path.empty() ? fs::path(inventory.path) : file.path}, &inventory,
                                   data, other_sources, true);
        known = &worked_out;
    }
    for (const SetObjectRecord& object : records)
        out.put(SetObjectKey{std::string(object.kind), object.position},
                slot_condition(object.kind, object.tag, object.size, object.name, object.record, known));
    return out;
}

std::string edited_inits_note(const std::vector<std::string>& places) {
    std::vector<std::string_view> named;
    std::set<std::string_view> seen;
    for (const std::string& place : places)
        if (seen.insert(place).second) named.push_back(place);
    if (named.empty()) return "";
    std::string shown;
    // At most six places are written out. Seven different ones give six names and an ellipsis,
    // while the count in the sentence still says 7.
    for (std::size_t i = 0; i < std::min<std::size_t>(named.size(), 6); ++i) {
        if (i > 0) shown += ", ";
        shown += named[i];
    }
    if (named.size() > 6) shown += "\u2026";
    if (named.size() == 1)
        return "1 slot of your set is named Init but holds edited settings. We kept it as a sound: " + shown + ".";
    return std::to_string(named.size()) +
           " slots of your set are named Init but hold edited settings. We kept them as sounds: " + shown + ".";
}

std::uint64_t files_read() { return reads.load(); }

}  // namespace quorvex::slot_occupancy
