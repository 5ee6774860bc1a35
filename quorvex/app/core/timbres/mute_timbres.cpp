/*
 * Judges whether the Programs and Combination timbres of imported sets will sound on the project's
 * target keyboard, and decides which stored replacements for timbres still apply. A Program record
 * goes through judge_program, which gathers a status for its playing zones and EXi engines and
 * merges them in roll_up. SetReader feeds it from the .PCG files and remembers inventories,
 * platforms, sample numbers, bank ids and verdicts under norm_path keys, so sharing one reader
 * saves repeated reads. active_repoints checks the stored repoints against those judgements and
 * keeps its last answer in a process-wide cache keyed by fingerprint. The effective reference
 * functions work from that answer, while the silent timbre report goes back to the stored entries.
 */
#include "core/timbres/mute_timbres.hpp"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "core/objects/donor_objects.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/exi_types.hpp"
#include "core/platform/model_profile.hpp"
#include "core/platform/ms_remapping.hpp"
#include "core/sets/own_set.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "core/timbres/mute_layers.hpp"
#include "models/project_schema.hpp"
#include "models/timbre_repoints.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace ms = hd1_ms_decoding;
namespace td = hd1_timbre_decoding;

namespace {

// A stored whole number (a number or its decimal text); none when missing, null or not whole.
std::optional<std::int64_t> whole_at(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return to_whole_number(*it);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

// Digits of a bank or slot text; none past 18 digits, which no bank or slot can have.
std::optional<std::int64_t> digits_value(std::string_view text) {
    if (!all_ascii_digits(text)) return std::nullopt;
    std::size_t first = text.find_first_not_of('0');
    if (first == std::string_view::npos) return 0;
    // Leading zeros are not counted, so a long zero-filled "000…0127" still gives 127. Eighteen
    // digits fit a 64-bit integer, which keeps stoll below from throwing out_of_range.
    if (text.size() - first > 18) return std::nullopt;
    return std::stoll(std::string(text.substr(first)));
}

// Decimal, zero-filled to three digits as a slot is written.
std::string slot_text(std::int64_t slot) { return zero_padded(slot); }

// Checks the first fourteen bytes and leaves the last two open: they hold the bank code, which
// judge_program reads once this returns true.
bool korg_form(const ms::Field& field) {
    static constexpr std::array<std::uint8_t, 4> kKorg{'K', 'O', 'R', 'G'};
    if (!std::equal(kKorg.begin(), kKorg.end(), field.begin())) return false;
    for (std::size_t i = 4; i < 12; ++i)
        if (field[i] != 0) return false;
    return field[12] == 'M' && field[13] == 'S';
}

// 0 stands for "no known record size", and judge_program then skips the EXi engines. The byte lies
// 2398 bytes before the end in both sizes (4960 - 2562 and 4954 - 2556), so a new size needs its
// own line here.
std::size_t mode_byte_offset(std::size_t record_size) {
    if (record_size == 4960) return 2562;
    if (record_size == 4954) return 2556;
    return 0;
}

std::filesystem::path as_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

// A record of a donor .PCG, read alone; none when it cannot be read whole.
std::optional<Bytes> read_record(std::string_view pcg_path, const PcgBankMap& bank, const PcgObjectSlot& slot,
                                 const SetRef& set = {}) {
    // Both values are signed; a negative one must be turned away before the casts, which would
    // make it a huge unsigned offset or size.
    if (slot.offset < 0 || bank.object_size <= 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(bank.object_size);
    std::optional<Bytes> record = unless_set_file_fault([&] {
        return read_set_file_range(set, as_path(pcg_path), SetFileKind::Pcg, static_cast<std::uint64_t>(slot.offset), size);
    });
    // A range cut short by the end of the file counts as no record, so callers may index up to the
    // bank's object size.
    if (!record || record->size() < size) return std::nullopt;
    return record;
}

// The fallback keeps the notes of active_repoints readable for an entry without a name. Nameless
// entries therefore share one name there and are told apart by set and place.
std::string name_of(const Json& entry) {
    std::string name = json_text_at(entry, "name");
    return name.empty() ? std::string("Combination") : name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Program sound judgement

bool is_repointable(std::string_view verdict) noexcept {
    return std::find(REPOINTABLE.begin(), REPOINTABLE.end(), verdict) != REPOINTABLE.end();
}

bool is_preselected(std::string_view verdict) noexcept {
    return std::find(PRESELECTED.begin(), PRESELECTED.end(), verdict) != PRESELECTED.end();
}

// Whatever does not start with "duderu" counts as a NAUTILUS, an unknown target included.
// model_name falls back the same way, so verdicts and their wording agree.
bool JudgeContext::nautilus() const noexcept { return !target.starts_with("duderu"); }

// Loaded on the first call that needs it and null for a DUDERU target. The flag, not the pointer,
// records that the question was settled, because null is a valid answer.
const MsMap* JudgeContext::ms_map() const {
    if (!ms_map_loaded_) {
        ms_map_loaded_ = true;
        if (nautilus()) ms_map_ = &load_ms_map();
    }
    return ms_map_;
}

// Trimmed and lower-cased before the comparison, so the names in MODEL_NAMES have to be lower case
// to match.
std::string model_name(std::optional<std::string_view> target_device) {
    std::string key = lower_unicode(strip_unicode(target_device.value_or("")));
    for (const auto& [model, name] : MODEL_NAMES)
        if (model == key) return std::string(name);
    return "NAUTILUS";
}

// Expects an id that is_gm accepts. Apart from the two named banks the label counts from 6: id 7
// gives "g(1)" and id 15 gives "g(9)".
std::string gm_bank_name(std::int64_t device_bank_id) {
    if (device_bank_id == 6) return "GM";
    if (device_bank_id == 16) return "g(d)";
    return "g(" + std::to_string(device_bank_id - 6) + ")";
}

bool is_gm(std::int64_t device_bank_id) noexcept { return device_bank_id >= GM_FIRST && device_bank_id <= GM_LAST; }

bool is_gm(const Json& device_bank_id) { return is_gm(to_whole_number(device_bank_id)); }

// GM ids are settled before the platform is looked at, which lets judge ask for a GM place without
// knowing the set's platform. An id korg_bank_name has no label for is written out, as in "bank
// 40".
std::string program_bank_name(std::int64_t device_bank_id, std::string_view platform) {
    if (is_gm(device_bank_id)) return gm_bank_name(device_bank_id);
    std::string label = korg_bank_name("Program", device_bank_id, platform);
    if (label.empty()) return "bank " + std::to_string(device_bank_id);
    return label;
}

std::string program_place(std::int64_t device_bank_id, std::int64_t slot, std::string_view platform) {
    return program_bank_name(device_bank_id, platform) + " " + slot_text(slot);
}

// Makes the path text that the reader's caches, the placed Program keys and the Combination places
// are compared by; two paths meet only if both went through here. "/sets/a/../b.PCG" becomes
// "/sets/b.PCG". The work is on text alone: links are not resolved and letter case is kept. Empty
// input stays empty instead of turning into the working directory.
std::string norm_path(std::string_view path) {
    std::string text = strip_unicode(path);
    if (text.empty()) return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return text;
    return absolute.lexically_normal().string();
}

// The hex text is stored with a repoint (combiDigest, and digest for a chosen Program) and
// compared later to notice that a record changed. Another hash or spelling would make the stored
// repoints look outdated.
std::string digest(ByteView blob) { return sha256_hex(blob); }

bool stereo_sampling_zone_silent(std::int64_t number) noexcept { return number != 0; }

std::set<std::string> all_set_bank_ids(const Project& project) {
    std::set<std::string> ids;
    for (const DonorRecord& donor : project.donor_records) {
        for (const FileRecord& file : donor.ksc_files) {
            const std::filesystem::path path = as_path(file.path);
            // Two layers of optional: the outer one is empty when the script could not be read,
            // the inner one when it carries no id. Either way the script adds nothing and the
            // others still count.
            std::optional<std::optional<std::string>> id = unless_set_file_fault([&] {
                const SetRef set = set_ref_for(donor, path);
                return is_userbank_ksc(set, path) ? ms::userbank_uuid_from_ksc(set, path) : ms::root_ksc_uuid(set, path);
            });
            // Lower-cased so that one bank written in two letter cases gives one entry.
            if (id && *id && !(*id)->empty()) ids.insert(lower_unicode(**id));
        }
    }
    return ids;
}

// The ids of every imported set go into the context, not just those of the set being judged. A
// Program that plays a bank of another imported set is therefore not reported as depending on a
// bank installed on the keyboard.
JudgeContext judge_context(const Project& project) {
    std::string target = lower_unicode(strip_unicode(project.output.target_device));
    // An empty target is filled in before factory_exs_for is asked, so the factory libraries and
    // the model name describe the same keyboard.
    if (target.empty()) target = "nautilus";
    std::set<std::string> ids = all_set_bank_ids(project);
    std::set<int> factory = ms::factory_exs_for(target);
    return JudgeContext(target, std::move(factory), ms::own_bank_forms(std::vector<std::string>(ids.begin(), ids.end())));
}

// No mapping means the sample has no known home on the target, so the library is still needed. A
// mapping to a bank without a number code needs none; a numbered bank needs one from
// first_exs_bank upwards.
bool still_needs_exs(const std::optional<MsRef>& mapped, int first_exs_bank) {
    if (!mapped) return true;
    if (!mapped->bank.is_code()) return false;
    return mapped->bank.code >= first_exs_bank;
}

// The order of the tests is the ranking. One silent part among sounding ones gives partial, and it
// outranks unknown: silent with unknown is partial, unknown with conditional is unknown. Silent is
// returned when no part sounds. An empty list is OK, so a record with nothing to judge is not held
// against it.
std::string roll_up(const std::vector<std::string_view>& statuses) {
    if (statuses.empty()) return std::string(VERDICT_OK);
    auto count = [&](std::string_view verdict) { return std::count(statuses.begin(), statuses.end(), verdict); };
    const auto silent = count(VERDICT_SILENT);
    if (silent == static_cast<std::ptrdiff_t>(statuses.size())) return std::string(VERDICT_SILENT);
    if (silent > 0) return std::string(VERDICT_PARTIAL);
    if (count(VERDICT_UNKNOWN) > 0) return std::string(VERDICT_UNKNOWN);
    if (count(VERDICT_CONDITIONAL) > 0) return std::string(VERDICT_CONDITIONAL);
    return std::string(VERDICT_OK);
}

// `held_numbers` and `own_uuid` must describe the set the record comes from, and `source_platform`
// the keyboard that set was made for. An empty platform or uuid is accepted: the first switches
// off the DUDERU to NAUTILUS rules, the second leaves no bank counted as the set's own.
Judgement judge_program(ByteView blob, const JudgeContext& ctx, std::string_view source_platform,
                        const std::set<std::int64_t>& held_numbers, std::string_view own_uuid) {
    const std::uint8_t* bytes = blob.data();
    const ByteView data = blob;
    const std::string model = model_name(ctx.target);
    // Several rules below hold just for a DUDERU set going to a NAUTILUS; a set that stays on its
    // own platform skips them.
    const bool crossing = source_platform == "duderu" && ctx.nautilus();
    const std::set<ms::Field> own =
        own_uuid.empty() ? std::set<ms::Field>{} : ms::own_bank_forms({std::string(own_uuid)});
    // True when the Program relies on samples shipped with its DUDERU set. These stay behind on
    // crossing, so its own-bank zones and mono Sampling Mode zones fall silent. The classification
    // runs only when crossing.
    const bool ships = crossing && ms::classify_program_transfer(data, own_uuid) == ms::TRANSFER_SHIPS;

    std::vector<std::string_view> statuses;
    std::vector<std::string> reasons;
    // The status is recorded on every call, while a reason is listed once. Three zones that lack
    // the same library give three silent statuses, which roll_up needs for telling silent from
    // partial, but one line of text.
    auto add = [&](std::string_view status, std::string reason = {}) {
        statuses.push_back(status);
        if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(std::move(reason));
    };
    const std::string own_samples =
        "plays its DUDERU set's own samples, which a set for a " + model + " cannot carry";
    auto shipped = [&](int library) { return ctx.factory_exs.contains(library); };
    // Null-checked because the map exists just for a NAUTILUS target. No map reads as "no
    // mapping", which still_needs_exs treats as still needing the library.
    auto mapped = [&](int code, int number) -> std::optional<MsRef> {
        const MsMap* map = ctx.ms_map();
        return map == nullptr ? std::nullopt : map->find(code, number);
    };

    std::set<ms::Field> known_forms;  // filled on the first user-bank field
    bool known_forms_made = false;
    // Each turn of this loop adds exactly one status, hence the `continue` after the settled
    // cases; a second one would distort the silent count in roll_up.
    for (const auto& [field, number] : ms::playing_zone_fields(data)) {
        if (korg_form(field)) {
            // High byte first: the closing bytes 00 02 of a mono Sampling Mode field give code 2.
            const int code = (field[14] << 8) | field[15];
            if (code == ms::ROM_MONO_BANK || code == ms::ROM_STEREO_BANK) {
                add(VERDICT_OK);
            } else if (code == ms::SAMPLING_MONO_BANK) {
                // Tested before the held numbers because those describe the source set: a number
                // may well be held there and its samples still not travel to the target.
                if (ships) add(VERDICT_SILENT, own_samples);
                else if (number != 0 && !held_numbers.contains(number))
                    add(VERDICT_SILENT,
                        "asks for a Sampling Mode multisample its own set does not hold (number " +
                            std::to_string(number) + ")");
                else add(VERDICT_OK);
            } else if (code == ms::SAMPLING_STEREO_BANK) {
                add(stereo_sampling_zone_silent(number) ? VERDICT_SILENT : VERDICT_OK,
                    "plays a stereo Sampling Mode multisample, which a set cannot carry yet");
            } else if (number != 0) {
                // What remains is a numbered library bank, asked in three steps: the target ships
                // the library; else, when crossing, the sample map may place the multisample
                // outside the libraries; else the zone is silent. A code without a library number
                // becomes 0 and takes the same path. The map is consulted for 4960-byte records
                // and no others.
                const int library = ms::exs_number(code).value_or(0);
                if (shipped(library)) {
                    add(VERDICT_OK);
                } else if (crossing && data.size() == 4960 && !still_needs_exs(mapped(code, number), ms::FIRST_EXS_BANK)) {
                    add(VERDICT_OK);
                } else {
                    add(VERDICT_SILENT,
                        "needs " + ms::exs_library_label(library) + ", which a " + model + " does not ship");
                }
            } else {
                add(VERDICT_OK);
            }
            continue;
        }
        // A field of the set's own user bank sounds, since its samples come with the set, unless
        // the Program loses them on crossing.
        if (own.contains(field)) {
            if (ships) add(VERDICT_SILENT, own_samples);
            else add(VERDICT_OK);
            continue;
        }
        if (number != 0) {
            if (!known_forms_made) {
                // Joined once per Program and only when a zone needs it: the banks of all imported
                // sets plus this set's own. The own forms are added separately because they may
                // come from a script beside the .PCG that the project does not list.
                known_forms = ctx.own_forms;
                known_forms.insert(own.begin(), own.end());
                known_forms_made = true;
            }
            if (ms::is_outside_bank_field(ByteView(field.data(), field.size()), known_forms)) {
                add(VERDICT_CONDITIONAL,
                    "plays samples from a User Sample Bank installed on the keyboard its set was made on");
                // Without this the zone would also be counted as OK below.
                continue;
            }
        }
        add(VERDICT_OK);
    }

    // The zones say nothing about EXi sounds, so those are judged by engine. Three conditions must
    // hold: a record size with known engine offsets, a known mode byte, and 3 in that byte's
    // lowest three bits. A mode byte of 11 passes, since 11 & 7 is 3; other records rest on their
    // zones alone.
    const std::optional<std::pair<std::size_t, std::size_t>> offsets = exi_type_offsets(data.size());
    const std::size_t mode_at = mode_byte_offset(data.size());
    if (offsets && mode_at != 0 && mode_at < data.size() && (bytes[mode_at] & 7) == 3) {
        // The first engine is judged even when its type byte is 0, whereas 0 in the second slot
        // means there is no second engine to judge.
        std::vector<std::size_t> engines{offsets->first};
        if (offsets->second < data.size() && bytes[offsets->second] != 0) engines.push_back(offsets->second);
        for (std::size_t at : engines) {
            if (at >= data.size()) continue;
            const std::optional<std::string_view> engine = exi_engine_name(bytes[at]);
            if (!engine) {
                add(VERDICT_UNKNOWN, "uses an EXi engine we cannot identify");
            } else if (*engine == "SGX-2") {
                // Crossing comes first, because a DUDERU piano is silent on a NAUTILUS whichever
                // library it uses. A NAUTILUS target without crossing is OK, which leaves the
                // library question below to a DUDERU target.
                if (crossing) {
                    add(VERDICT_SILENT,
                        "uses the DUDERU SGX-2 piano engine, which played nothing on a " + model + " in our test");
                    continue;
                }
                if (ctx.nautilus()) {
                    add(VERDICT_OK);
                    continue;
                }
                const std::size_t piano_at = at + SGX2_PIANO_TYPE_AFTER_ENGINE;
                std::optional<int> library;
                if (piano_at < data.size()) {
                    // The piano type sits in the upper four bits: a byte of 37 gives type 2, the
                    // lower bits being dropped. A type missing from SGX2_PIANO_LIBRARIES leaves
                    // the library empty and the verdict unknown.
                    const int piano = bytes[piano_at] / 16;
                    for (const auto& [type, number] : SGX2_PIANO_LIBRARIES)
                        if (type == piano) library = number;
                }
                if (!library) add(VERDICT_UNKNOWN, "plays an SGX-2 piano we have not identified yet");
                else if (shipped(*library)) add(VERDICT_OK);
                else
                    add(VERDICT_SILENT, "its SGX-2 piano needs " + ms::exs_library_label(*library) + ", which a " +
                                            model + " does not ship");
            } else if (crossing && !plays_on_a_nautilus(*engine)) {
                // Untested is reported as unknown instead of silent, so this engine alone does not
                // make the Program count as partly silent.
                add(VERDICT_UNKNOWN,
                    "uses the DUDERU " + std::string(*engine) + " engine, which we have not tested on a " + model + " yet");
            } else {
                add(VERDICT_OK);
            }
        }
    }
    return Judgement{roll_up(statuses), std::move(reasons)};
}

// ---------------------------------------------------------------------------------------------
// Donor set reader for judging

SetReader::SetReader(const Project& project) : project_(project) {}

SetReader::~SetReader() = default;

// Built on first use because it reads the scripts of all imported sets, then kept. A later change
// of the project's target or scripts is not seen by this reader; make a new one for that.
const JudgeContext& SetReader::ctx() {
    if (!ctx_) ctx_ = std::make_unique<JudgeContext>(judge_context(project_));
    return *ctx_;
}

// A file that cannot be read is remembered as null, so it is tried once per reader and not once
// per timbre. Reading goes through the owning set when the project has one for the path.
std::shared_ptr<const PcgInventory> SetReader::inventory(std::string_view pcg_path) {
    const std::string key = norm_path(pcg_path);
    auto found = loaded_.find(key);
    if (found == loaded_.end()) {
        // Only the bank maps are kept: the full inventories of twenty large sets would outweigh
        // everything else a request holds.
        std::shared_ptr<const PcgInventory> inventory;
        try {
            const DonorRecord* donor = donor_for(pcg_path);
            const SetRef set = donor ? set_ref_for(*donor, as_path(pcg_path)) : SetRef{};
            inventory = std::make_shared<const PcgInventory>(parse_pcg_bank_inventory(set, as_path(pcg_path)));
        } catch (const ValueError&) {
            inventory = nullptr;
        }
        // The inventory of a file that could not be read says so in its first warning.
        if (inventory && !inventory->warnings.empty() && inventory->warnings.front().starts_with(PCG_WARNING_READ_FAILED))
            inventory = nullptr;
        found = loaded_.emplace(key, std::move(inventory)).first;
    }
    return found->second;
}

// The raw pointer is owned by loaded_ and must not outlive the reader. The same goes for the bank
// pointer that object() hands out with a record.
const PcgInventory* SetReader::load(std::string_view pcg_path) { return inventory(pcg_path).get(); }

std::optional<SourceObject> SetReader::locate(const PatchSelection& patch) {
    return source_object_for_patch(patch, [this](const std::string& pcg_path) {
        std::shared_ptr<const PcgInventory> found = inventory(pcg_path);
        // A lookup by patch gets an empty inventory in place of null, so an unreadable .PCG shows
        // no banks to search.
        return found ? found : std::make_shared<const PcgInventory>();
    });
}

// An unreadable file yields an empty platform, and that answer is cached too. It equals neither
// "duderu" nor "nautilus", so no crossing rule applies to its Programs.
const std::string& SetReader::platform(std::string_view pcg_path) {
    const std::string key = norm_path(pcg_path);
    auto found = platform_.find(key);
    if (found == platform_.end()) {
        std::string model;
        try {
            const DonorRecord* donor = donor_for(pcg_path);
            model = detect_model_profile(as_path(pcg_path), donor ? set_ref_for(*donor, as_path(pcg_path)) : SetRef{});
        } catch (const FileError&) {
        } catch (const FilePermissionError&) {
        }
        found = platform_.emplace(key, std::move(model)).first;
    }
    return found->second;
}

// Gives nothing for an unreadable .PCG, an unknown bank, a slot outside the bank or a record cut
// short; judge turns these four cases into one "not in set" verdict. The record is read from disk
// on every call, while the bank map comes from the cache.
std::optional<DonorObject> SetReader::object(std::string_view pcg_path, std::string_view object_type,
                                             std::int64_t device_bank_id, std::int64_t slot) {
    const PcgInventory* inventory = load(pcg_path);
    if (inventory == nullptr) return std::nullopt;
    const PcgBankMap* bank = find_bank_by_device_id(*inventory, object_type, device_bank_id);
    if (bank == nullptr) return std::nullopt;
    // The negative test has to come first: after the cast, -1 would be a very large number.
    if (slot < 0 || static_cast<std::uint64_t>(slot) >= bank->slots.size()) return std::nullopt;
    const PcgObjectSlot& entry = bank->slots[static_cast<std::size_t>(slot)];
    std::optional<Bytes> record = read_record(pcg_path, *bank, entry);
    if (!record) return std::nullopt;
    return DonorObject{std::move(*record), strip_unicode(entry.name), bank};
}

const DonorRecord* SetReader::donor_for(std::string_view pcg_path) { return donor_for_pcg(project_, as_path(pcg_path)); }

// A .PCG that belongs to no imported set gets an empty collection, so a mono Sampling Mode zone
// with a non-zero number is judged silent.
const std::set<std::int64_t>& SetReader::held(std::string_view pcg_path) {
    const std::string key = norm_path(pcg_path);
    auto found = held_.find(key);
    if (found == held_.end()) {
        const DonorRecord* donor = donor_for(pcg_path);
        found = held_.emplace(key, donor == nullptr ? std::set<std::int64_t>{} : held_sampling_numbers(*donor)).first;
    }
    return found->second;
}

// Two sources in order: the scripts the project records for the set, then the script beside the
// .PCG. An empty id counts as not found and moves on to the second. The outcome is cached even
// when there is none.
const std::optional<std::string>& SetReader::own_uuid(std::string_view pcg_path) {
    const std::string key = norm_path(pcg_path);
    auto found = uuid_.find(key);
    if (found == uuid_.end()) {
        std::optional<std::string> uuid;
        if (const DonorRecord* donor = donor_for(pcg_path)) {
            std::vector<std::filesystem::path> scripts;
            for (const FileRecord& file : donor->ksc_files) scripts.push_back(name_in_set(*donor, file));
            // A script that cannot be read leaves the one beside the .PCG to answer.
            if (auto named = unless_set_file_fault([&] { return ms::own_bank_uuid(set_ref_of(*donor), scripts); }))
                uuid = *named;
        }
        if (!uuid || uuid->empty()) {
            const DonorRecord* donor = donor_for(pcg_path);
            // A .PCG no set of the project records is a file of no set.
            uuid = donor != nullptr ? userbank_uuid_beside(set_ref_of(*donor), name_in_set(*donor, as_path(pcg_path)))
                                    : userbank_uuid_beside(SetRef{}, as_path(pcg_path));
        }
        found = uuid_.emplace(key, std::move(uuid)).first;
    }
    return found->second;
}

// GM banks are answered before any file is touched, with a place text in the role of the name. A
// missing Program gets its verdict with an empty name and is not cached. For the rest the record
// is fetched even if the verdict is known, because the name and the proof that the Program exists
// come from it.
std::pair<Judgement, std::string> SetReader::judge(std::string_view pcg_path, std::int64_t device_bank_id,
                                                   std::int64_t slot) {
    if (is_gm(device_bank_id)) return {Judgement{}, program_place(device_bank_id, slot, "")};
    std::optional<DonorObject> found = object(pcg_path, "Program", device_bank_id, slot);
    if (!found) return {Judgement{std::string(VERDICT_NOT_IN_SET), {std::string(NOT_IN_SET_REASON)}}, ""};
    // The verdict depends on the target as well as on the place, so the target is part of the key.
    auto key = std::make_tuple(norm_path(pcg_path), device_bank_id, slot, ctx().target);
    auto judged = judged_.find(key);
    if (judged == judged_.end()) {
        const std::string& source_platform = platform(pcg_path);
        const std::set<std::int64_t>& held_numbers = held(pcg_path);
        const std::optional<std::string>& uuid = own_uuid(pcg_path);
        judged = judged_
                     .emplace(std::move(key), judge_program(ByteView(found->record), ctx(), source_platform,
                                                            held_numbers, uuid.value_or("")))
                     .first;
    }
    return {judged->second, std::move(found->name)};
}

// ---------------------------------------------------------------------------------------------
// Placed Combinations and timbre judgements

std::vector<PlacedCombination> placed_combinations(const Project& project, const SourceObjectLookup& source_object) {
    // Gathers what can be read and passes over the rest without a word: patches without a target
    // slot, whole donor libraries, other kinds, and Combinations whose bank, slot or record is not
    // found. The results point at the project's own patches, so the project has to outlive them.
    std::vector<PlacedCombination> placed;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty()) continue;
        if (lower_unicode(patch->type) == "donor library") continue;
        std::string kind = lower_unicode(strip_unicode(first_non_empty({&patch->source_reference_type, &patch->type})));
        // A prefix test, so "combi" and "combination" both pass. placed_program_keys by contrast
        // wants "program" exactly.
        if (!kind.starts_with("comb")) continue;
        std::optional<SourceObject> found = source_object ? source_object(*patch) : source_object_for_patch(*patch);
        if (!found || found->bank_map == nullptr) continue;
        const PcgBankMap& bank = *found->bank_map;
        if (bank.object_type != "Combination") continue;
        if (found->slot < 0 || static_cast<std::uint64_t>(found->slot) >= bank.slots.size()) continue;
        const PcgObjectSlot& entry = bank.slots[static_cast<std::size_t>(found->slot)];
        std::optional<Bytes> record = read_record(found->pcg_path, bank, entry, found->set);
        if (!record) continue;
        placed.push_back(PlacedCombination{patch, found->pcg_path, bank.device_bank_id, found->slot, std::move(*record),
                                           strip_unicode(entry.name)});
    }
    return placed;
}

// Gives for example "abc|Combination|3|007". The keys stored in timbre_repoints must have this
// exact form, zero-filled slot included, or silent_timbre_sounds will not find the entry.
std::string combination_key(std::string_view donor_record_id, std::int64_t device_bank_id, std::int64_t slot) {
    return std::string(donor_record_id) + "|Combination|" + std::to_string(device_bank_id) + "|" + slot_text(slot);
}

// Timbres that drive external MIDI play no Program of the set. An idle timbre on bank 0, slot 0 is
// dropped as well; an idle one on any other Program stays, and so does a playing one on bank 0,
// slot 0. The report and active_repoints share this choice, which keeps stored rows matched to
// reported ones.
std::vector<td::CombiTimbre> candidate_timbres(ByteView blob) {
    std::vector<td::CombiTimbre> kept;
    for (const td::CombiTimbre& timbre : td::decode_combi_timbres(blob)) {
        if (timbre.sends_midi_out()) continue;
        if (timbre.device_bank_id == 0 && timbre.program_slot == 0 && !timbre.plays) continue;
        kept.push_back(timbre);
    }
    return kept;
}

std::vector<Json> judge_combination(SetReader& reader, std::string_view pcg_path, ByteView blob) {
    // The platform the set was made for, not the target: the bank names in the rows have to match
    // what the user sees in the source set.
    const std::string model = reader.platform(pcg_path);
    std::vector<Json> rows;
    for (const td::CombiTimbre& timbre : candidate_timbres(blob)) {
        // GM timbres get no row, as there is nothing in the set to judge.
        if (is_gm(timbre.device_bank_id)) continue;
        auto [judgement, name] = reader.judge(pcg_path, timbre.device_bank_id, timbre.program_slot);
        // Rows count timbres from 1 and the decoder from 0, so index 0 appears as timbre 1. The
        // stored repoints use the same numbers from 1 as their keys.
        rows.push_back(Json{{"timbre", timbre.timbre_index + 1},
                            {"off", !timbre.plays},
                            {"deviceBankId", timbre.device_bank_id},
                            {"slot", timbre.program_slot},
                            {"program", name},
                            {"programWhere", program_place(timbre.device_bank_id, timbre.program_slot, model)},
                            {"verdict", judgement.verdict},
                            {"reasons", judgement.reasons}});
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Timbre repoint records and refusals

std::set<PlacedProgramKey> placed_program_keys(const Project& project) {
    // The Programs that will be part of the built set. replacement_refusal consults them for
    // samples, and fingerprint includes them because placing or removing a Program can change its
    // answer.
    std::set<PlacedProgramKey> keys;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty()) continue;
        std::string kind = lower_unicode(strip_unicode(first_non_empty({&patch->source_reference_type, &patch->type})));
        if (kind != "program") continue;
        std::optional<std::int64_t> bank = digits_value(strip_unicode(patch->source_reference_bank));
        std::optional<std::int64_t> slot = digits_value(strip_unicode(patch->source_reference_slot));
        // Patches whose bank or slot is not plain digits are left out instead of being looked up,
        // so a replacement that relies on such a patch is treated as not placed.
        if (!bank || !slot) continue;
        keys.emplace(norm_path(first_non_empty({&patch->source_pcg_path, &patch->pcg_file})), *bank, *slot);
    }
    return keys;
}

std::string own_samples_refusal(std::string_view set_built) {
    return "That Program plays samples of its own set. Place it in " + std::string(set_built) +
           " first (for example \"In banks only\"), or choose a Program from the Combination's own set, a KORG "
           "factory sound or a GM Program.";
}

// No value means the choice is accepted; otherwise the text says why not. The tests run from cheap
// to specific, and later ones count on earlier ones: the Program exists, its platform fits, it is
// judged OK, and last its samples will be there. The same rules are applied again to stored
// choices by active_repoints.
std::optional<std::string> replacement_refusal(SetReader& reader, const Replacement& choice,
                                               std::string_view combination_pcg_path,
                                               const std::set<PlacedProgramKey>& placed, std::string_view set_built) {
    if (choice.gm) {
        // A GM choice needs no set, so its range is the whole test; slot 127 passes and 128 is
        // refused.
        if (is_gm(choice.device_bank_id) && choice.slot >= 0 && choice.slot <= 127) return std::nullopt;
        return std::string(REFUSAL_GM_RANGE);
    }
    const std::string model = model_name(reader.ctx().target);
    std::optional<DonorObject> found = reader.object(choice.source_pcg_path, "Program", choice.device_bank_id, choice.slot);
    if (!found) return std::string(REFUSAL_NOT_IN_SET);
    if (reader.platform(choice.source_pcg_path) == "nautilus" && !reader.ctx().nautilus())
        return "A Program from a NAUTILUS set does not play on a " + model + ". Choose a Program from a DUDERU set.";
    Judgement judgement = reader.judge(choice.source_pcg_path, choice.device_bank_id, choice.slot).first;
    // Stricter than the judgement of a timbre's own Program: partial, conditional and unknown are
    // refused along with silent, as a replacement should not bring a new doubt.
    if (judgement.verdict != VERDICT_OK) {
        std::string reasons;
        for (const std::string& reason : judgement.reasons) reasons += (reasons.empty() ? "" : "; ") + reason;
        if (reasons.empty()) reasons = "it may not play";
        return "That Program may not play on a " + model + " either: " + reasons + ". Choose another one.";
    }
    // From here on the question is where the samples come from. The Combination's own set and a
    // Program that is placed itself both pass. A Program from elsewhere is refused if it plays
    // samples of its own set, and passes if it does not.
    const std::string chosen = norm_path(choice.source_pcg_path);
    if (chosen == norm_path(combination_pcg_path)) return std::nullopt;
    if (placed.contains(PlacedProgramKey{chosen, choice.device_bank_id, choice.slot})) return std::nullopt;
    const std::optional<std::string>& uuid = reader.own_uuid(choice.source_pcg_path);
    if (ms::classify_program_transfer(ByteView(found->record), uuid.value_or("")) == ms::TRANSFER_SHIPS)
        return own_samples_refusal(set_built);
    return std::nullopt;
}

// Starts without timbres; rows are added under their number counted from 1. The digest ties the
// entry to the record as it is now, and active_repoints drops the whole entry once the record
// differs.
Json stored_entry(std::string_view donor_record_id, std::string_view pcg_path, std::int64_t device_bank_id,
                  std::int64_t slot, std::string_view name, ByteView blob) {
    return Json{{"donorRecordId", donor_record_id},
                {"sourcePcgPath", pcg_path},
                {"deviceBankId", device_bank_id},
                {"slot", slot},
                {"name", name},
                {"combiDigest", digest(blob)},
                {"timbres", Json::object()}};
}

// Joins what the answer of active_repoints depends on into one text: the stored repoints, the
// target, the placed Programs, the state of the .PCG files named, and the scripts and .KMP files
// of the sets. Anything new that active_repoints starts to depend on must be added here, or the
// cache will return an outdated answer.
std::string fingerprint(const Project& project) {
    // nlohmann::json keeps object keys sorted, so equal maps give equal texts.
    using Sorted = nlohmann::json;
    const Json& stored = project.timbre_repoints;
    std::set<std::string> paths;
    if (stored.is_object()) {
        for (const auto& [key, entry] : stored.items()) {
            // Both the .PCG of the Combination and those of the chosen Programs count, since
            // either may change on disk.
            paths.insert(json_text_at(entry, "sourcePcgPath"));
            if (!entry.is_object()) continue;
            auto timbres = entry.find("timbres");
            if (timbres == entry.end() || !timbres->is_object()) continue;
            for (const auto& [number, row] : timbres->items()) {
                if (!row.is_object()) continue;
                auto replacement = row.find("replacement");
                if (replacement != row.end()) paths.insert(json_text_at(*replacement, "sourcePcgPath"));
            }
        }
    }
    paths.erase("");
    Sorted files = Sorted::array();
    for (const std::string& path : paths) {
        const DonorRecord* donor = donor_for_pcg(project, as_path(path));
        // The file's identity is taken from its status, without reading its contents. A missing
        // file gets the -1 marks, so its loss or return alters the text too.
        if (const std::optional<struct stat> status = set_file_status(donor ? set_ref_for(*donor, as_path(path)) : SetRef{}, path)) {
            files.push_back(Sorted::array({norm_path(path), identity_text(identity_of(*status))}));
        } else {
            files.push_back(Sorted::array({norm_path(path), -1, -1}));
        }
    }
    std::vector<Sorted> summaries;
    for (const DonorRecord& donor : project.donor_records) {
        // Uses paths and sizes as the project records them, sorted so that list order does not
        // matter. Hashing keeps the key short for sets with many files.
        std::vector<std::pair<std::string, std::int64_t>> pairs;
        for (const auto* list : {&donor.ksc_files, &donor.kmp_files})
            for (const FileRecord& file : *list) pairs.emplace_back(file.path, file.size);
        std::sort(pairs.begin(), pairs.end());
        summaries.push_back(Sorted::array({donor.id, donor.root_path, pairs.size(), sha256_hex(Sorted(pairs).dump())}));
    }
    std::sort(summaries.begin(), summaries.end());
    Sorted keys = Sorted::array();
    for (const auto& [path, bank, slot] : placed_program_keys(project)) keys.push_back(Sorted::array({path, bank, slot}));
    // The stored repoints are written out and parsed again to get sorted keys; otherwise the same
    // repoints entered in another order would give another fingerprint.
    Sorted whole = Sorted::array({Sorted::parse(stored.dump()), project.output.target_device, keys, files, summaries});
    return whole.dump();
}

namespace {

// Holds one answer for the whole process, so work on a second project replaces that of the first.
// `held` tells an empty cache from a stored answer that happens to have no repoints. The notes are
// kept along with it because a cached answer must still be able to report what was dropped.
struct ActiveCache {
    bool held = false;
    std::string key;
    ActiveRepoints active;
    std::vector<std::string> dropped;
};

ActiveCache& active_cache() {
    static ActiveCache cache;
    return cache;
}

}  // namespace

// Makes the next active_repoints call judge again, for changes the fingerprint does not show.
void forget_judgements() { active_cache() = ActiveCache{}; }

// ---------------------------------------------------------------------------------------------
// Active repoints

ActiveRepoints active_repoints(const Project& project, SetReader* reader, std::vector<std::string>* notes, bool fresh) {
    // Returns the replacements that still hold, by Combination place and timbre index from 0. A
    // stored row has to pass several gates: the Combination is unchanged, the timbre is still a
    // candidate, the row still applies, and replacement_refusal has no objection. Rows that fail
    // for a reason the user can act on are explained in the notes; malformed ones are left out
    // quietly. The project itself is not changed.
    const Json& stored = project.timbre_repoints;
    // Leaves before the fingerprint, which has to look at files; most of the cost is thus spared
    // for a project without repoints.
    if (!stored.is_object() || stored.empty()) return {};
    const std::string key = fingerprint(project);
    ActiveCache& cache = active_cache();
    // `fresh` takes effect only together with `notes`: a caller that wants no notes accepts the
    // cached answer in any case.
    if (cache.held && cache.key == key && (notes == nullptr || !fresh)) {
        if (notes != nullptr) notes->insert(notes->end(), cache.dropped.begin(), cache.dropped.end());
        return cache.active;
    }
    // Owned here so that the reader made for this call, and the bank maps the records point to,
    // last until the end of the function.
    std::unique_ptr<SetReader> own_reader;
    if (reader == nullptr) {
        own_reader = std::make_unique<SetReader>(project);
        reader = own_reader.get();
    }
    const std::set<PlacedProgramKey> placed = placed_program_keys(project);
    std::map<std::string, int> named;  // how many stored Combinations carry each name
    for (const auto& [entry_key, entry] : stored.items())
        if (whole_at(entry, "deviceBankId") && whole_at(entry, "slot")) ++named[name_of(entry)];
    ActiveRepoints active;
    std::vector<std::string> dropped;
    for (const auto& [entry_key, entry] : stored.items()) {
        const std::string pcg = json_text_at(entry, "sourcePcgPath");
        const std::optional<std::int64_t> bank = whole_at(entry, "deviceBankId");
        const std::optional<std::int64_t> slot = whole_at(entry, "slot");
        if (!bank || !slot) continue;
        std::string label = "'" + name_of(entry) + "'";
        // Notes of two Combinations of one name tell them apart by set and place.
        if (named[name_of(entry)] > 1) {
            const DonorRecord* donor = reader->donor_for(pcg);
            std::string place = korg_bank_name("Combination", *bank, reader->platform(pcg));
            place = (place.empty() ? "bank " + std::to_string(*bank) : place) + " " + slot_text(*slot);
            label += " (" + (donor != nullptr && !donor->name.empty() ? donor->name + ", " : std::string()) + place + ")";
        }
        std::optional<DonorObject> found = reader->object(pcg, "Combination", *bank, *slot);
        // The stored numbers refer to timbres of the record as it was. If any byte differs they
        // may mean other timbres, so the whole entry is dropped, not single rows.
        if (!found || digest(ByteView(found->record)) != json_text_at(entry, "combiDigest")) {
            dropped.push_back(label +
                              ": the Combination changed in its set since its silent parts were repointed, so they play "
                              "their own Programs. Repoint them again.");
            continue;
        }
        std::map<int, td::CombiTimbre> timbres;
        for (const td::CombiTimbre& timbre : candidate_timbres(ByteView(found->record)))
            timbres.emplace(timbre.timbre_index, timbre);
        std::vector<std::pair<std::int64_t, const Json*>> rows;
        auto stored_rows = entry.find("timbres");
        if (stored_rows != entry.end() && stored_rows->is_object())
            for (const auto& [number, row] : stored_rows->items()) rows.emplace_back(to_whole_number(Json(number)), &row);
        // Sorted by number, not by the text of the key, so the notes mention Timbre 2 before
        // Timbre 10.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        std::map<int, Replacement> kept;
        for (const auto& [number, row] : rows) {
            const std::string timbre_words = ": Timbre " + std::to_string(number);
            // Checked on the 64-bit value before it is narrowed: Timbre 1 becomes index 0, and
            // TIMBRE_COUNT becomes the last index.
            if (number < 1 || number > td::TIMBRE_COUNT) continue;
            const int index = static_cast<int>(number - 1);
            auto timbre = timbres.find(index);
            if (timbre == timbres.end() || !row->is_object()) continue;
            Replacement choice;
            try {
                auto replacement = row->find("replacement");
                choice = Replacement::from_dict(replacement != row->end() && replacement->is_object() ? *replacement
                                                                                                        : Json::object());
            } catch (const TypeError&) {
                continue;
            } catch (const ValueError&) {
                continue;
            }
            // Two kinds of row. One marked as a replacement stands whatever the timbre's own
            // Program sounds like, but the chosen Program must be the one that was picked. The
            // other kind exists because the own Program was silent, and lapses once that is no
            // longer so.
            if (is_replacement(*row)) {
                auto replacement = row->find("replacement");
                const std::string want = replacement != row->end() ? json_text_at(*replacement, "digest") : std::string();
                // A row without a stored digest cannot be compared and passes; a GM choice has no
                // record in a set.
                if (!want.empty() && !choice.gm) {
                    std::optional<DonorObject> program =
                        reader->object(choice.source_pcg_path, "Program", choice.device_bank_id, choice.slot);
                    if (!program || digest(ByteView(program->record)) != want) {
                        dropped.push_back(label + timbre_words + " plays its own Program again: '" + choice.name +
                                          "' changed in its set since you chose it. Choose it again.");
                        continue;
                    }
                }
            } else {
                // Judged against the present target, so switching the target keyboard can end a
                // repoint without the row being edited.
                Judgement own = reader->judge(pcg, timbre->second.device_bank_id, timbre->second.program_slot).first;
                if (!is_repointable(own.verdict)) {
                    dropped.push_back(label + timbre_words + " plays on a " + model_name(reader->ctx().target) +
                                      ", so it keeps its own Program.");
                    continue;
                }
            }
            // A choice that was accepted once can fail now, for example when the Program it relied
            // on is no longer placed.
            if (std::optional<std::string> why = replacement_refusal(*reader, choice, pcg, placed, your_set(project))) {
                dropped.push_back(label + timbre_words + " keeps its own Program: " + *why);
                continue;
            }
            kept[index] = choice;
        }
        // A Combination with no surviving row gets no entry, so finding one in the result means at
        // least one timbre is repointed.
        if (!kept.empty()) active[CombinationPlace{norm_path(pcg), *bank, *slot}] = std::move(kept);
    }
    // Stored after the last entry is done; an exception on the way leaves the earlier answer and
    // its key in place.
    cache = ActiveCache{true, key, active, dropped};
    if (notes != nullptr) notes->insert(notes->end(), dropped.begin(), dropped.end());
    return active;
}

// An empty map means the Combination plays as stored. The path is normalised here, so callers may
// pass it as the project holds it. The fingerprint is worked out on each call, even if the cache
// then answers.
std::map<int, Replacement> repoints_for(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                        std::int64_t slot) {
    if (!project.timbre_repoints.is_object() || project.timbre_repoints.empty()) return {};
    ActiveRepoints active = active_repoints(project);
    auto found = active.find(CombinationPlace{norm_path(pcg_path), device_bank_id, slot});
    return found == active.end() ? std::map<int, Replacement>{} : std::move(found->second);
}

// Changes two bytes of one timbre in the caller's record and returns the bank and slot that stood
// there. Everything is checked before the first write, so a ValueError leaves the record as it
// was. The index counts from 0, unlike the stored rows.
std::pair<int, int> write_timbre_program(std::span<std::uint8_t> blob, int timbre_index, std::int64_t device_bank_id,
                                         std::int64_t slot) {
    if (timbre_index < 0 || timbre_index >= td::TIMBRE_COUNT || slot < 0 || slot > 127 || device_bank_id < 0 ||
        device_bank_id > 255)
        throw ValueError("timbre, bank or slot out of range");
    // The entries lie one stride apart: index 2 starts two strides after the beginning of the
    // table.
    const std::size_t base = td::program_table_offset(ByteView(blob.data(), blob.size())) +
                             static_cast<std::size_t>(timbre_index) * td::PROGRAM_TABLE_STRIDE;
    if (base + 2 > blob.size()) throw ValueError("not a Combination record");
    std::pair<int, int> old{blob[base + td::PROGRAM_BANK_ID_OFFSET], blob[base + td::PROGRAM_SLOT_OFFSET]};
    blob[base + td::PROGRAM_SLOT_OFFSET] = static_cast<std::uint8_t>(slot);
    blob[base + td::PROGRAM_BANK_ID_OFFSET] = static_cast<std::uint8_t>(device_bank_id);
    return old;
}

// ---------------------------------------------------------------------------------------------
// Effective timbre references

std::vector<EffectiveTimbre> effective_timbre_references(const Project& project, std::string_view pcg_path,
                                                         std::int64_t device_bank_id, std::int64_t slot,
                                                         ByteView blob, bool include_idle) {
    // Yields the timbres in record order with the Program each will really play. It works from the
    // decoded timbres and not from candidate_timbres, so with `include_idle` an idle timbre on
    // bank 0, slot 0 is listed too.
    std::vector<td::CombiTimbre> timbres = td::decode_combi_timbres(blob);
    const std::map<int, Replacement> repoints = repoints_for(project, pcg_path, device_bank_id, slot);
    std::vector<EffectiveTimbre> out;
    for (const td::CombiTimbre& timbre : timbres) {
        if (timbre.sends_midi_out()) continue;
        if (!include_idle && !timbre.plays) continue;
        auto repoint = repoints.find(timbre.timbre_index);
        if (repoint == repoints.end()) {
            out.push_back(EffectiveTimbre{timbre.timbre_index, timbre.plays, std::string(pcg_path), timbre.device_bank_id,
                                          timbre.program_slot, false, is_gm(timbre.device_bank_id)});
            continue;
        }
        const Replacement& choice = repoint->second;
        // A GM choice carries no path because it belongs to no set; any other choice names the
        // .PCG it comes from, which may be another set's.
        out.push_back(EffectiveTimbre{timbre.timbre_index, timbre.plays, choice.gm ? std::string() : choice.source_pcg_path,
                                      choice.device_bank_id, choice.slot, true, choice.gm});
    }
    return out;
}

// The pairs carry no path, so they can name just Programs of the Combination's own .PCG; repoints
// to GM or to another set are left out. If timbres play (1,5), (1,5) and (2,7) and the last is
// repointed to another set, the result is (1,5) alone. Callers that need the foreign Programs use
// effective_timbre_references.
std::vector<std::pair<std::int64_t, std::int64_t>> effective_program_references(
    const Project& project, std::string_view pcg_path, std::int64_t device_bank_id, std::int64_t slot, ByteView blob,
    bool include_idle) {
    if (repoints_for(project, pcg_path, device_bank_id, slot).empty())
        return td::combi_program_references(blob, include_idle);
    const std::string own = norm_path(pcg_path);
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const EffectiveTimbre& timbre :
         effective_timbre_references(project, pcg_path, device_bank_id, slot, blob, include_idle)) {
        // Tests repointed timbres only: a timbre that pointed to a GM bank from the start keeps
        // its pair.
        if (timbre.repointed && (timbre.gm || norm_path(timbre.source_pcg_path) != own)) continue;
        std::pair<std::int64_t, std::int64_t> pair{timbre.device_bank_id, timbre.program_slot};
        // Keeps the order of first appearance, which the set by itself would lose.
        if (seen.insert(pair).second) out.push_back(pair);
    }
    return out;
}

// Indexes count from 0, as the decoder gives them, and cover the repoints that still apply, not
// all that are stored.
std::set<int> repointed_indexes(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                std::int64_t slot) {
    std::set<int> indexes;
    for (const auto& [index, choice] : repoints_for(project, pcg_path, device_bank_id, slot)) indexes.insert(index);
    return indexes;
}

// Answers from the patch's own texts when path, bank and slot are usable, which saves opening the
// .PCG. The path comes back trimmed but not normalised, so it needs norm_path before it is
// compared with an active_repoints key.
std::optional<CombinationPlace> combination_of_patch(const PatchSelection& patch) {
    std::string kind = lower_unicode(strip_unicode(first_non_empty({&patch.source_reference_type, &patch.type})));
    if (!kind.starts_with("comb")) return std::nullopt;
    const std::string path = strip_unicode(first_non_empty({&patch.source_pcg_path, &patch.pcg_file}));
    std::optional<std::int64_t> bank = digits_value(strip_unicode(patch.source_reference_bank));
    std::optional<std::int64_t> slot = digits_value(strip_unicode(patch.source_reference_slot));
    if (!path.empty() && bank && slot) return CombinationPlace{path, *bank, *slot};
    // The slower way, for a patch whose bank or slot is not plain digits: look the object up, and
    // accept it only if it really is a Combination.
    std::optional<SourceObject> found = source_object_for_patch(patch);
    if (!found || found->bank_map == nullptr || found->bank_map->object_type != "Combination") return std::nullopt;
    return CombinationPlace{found->pcg_path, found->bank_map->device_bank_id, found->slot};
}

// ---------------------------------------------------------------------------------------------
// Silent timbre report

std::vector<Json> silent_timbre_sounds(const Project& project, const std::optional<std::set<std::string>>& patch_ids,
                                       bool include_all, const SourceObjectLookup& source_object) {
    // Lists placed Combinations with a row per judged timbre, one entry per Combination even if it
    // is placed more than once. It shows stored choices as they stand, outdated ones marked stale,
    // so the user can renew what active_repoints no longer applies.
    SetReader reader(project);
    const std::string target = target_platform(project.output.target_device);
    const Json& stored = project.timbre_repoints;
    std::vector<Json> sounds;
    std::map<std::string, std::size_t> made;  // combination key -> index in sounds
    // The fallback uses the same reader as the judging, so an inventory is parsed once. It holds a
    // reference to the local reader and must not leave this function.
    const SourceObjectLookup lookup =
        source_object ? source_object : [&reader](const PatchSelection& patch) { return reader.locate(patch); };
    for (PlacedCombination& placed : placed_combinations(project, lookup)) {
        const PatchSelection& patch = *placed.patch;
        if (patch_ids && !patch_ids->contains(patch.id)) continue;
        const std::string platform = reader.platform(placed.pcg_path);
        // A NAUTILUS set does not play on a DUDERU at all, so judging single timbres would say
        // nothing useful.
        if (platform == "nautilus" && target == "duderu") continue;
        const DonorRecord* donor = reader.donor_for(placed.pcg_path);
        const std::string key =
            combination_key(donor != nullptr ? donor->id : patch.donor_record_id, placed.device_bank_id, placed.slot);
        // A second placing adds its patch id to the existing entry and is not judged again;
        // patchId keeps naming the first.
        if (auto again = made.find(key); again != made.end()) {
            sounds[again->second]["patchIds"].push_back(patch.id);
            continue;
        }
        Json entry = Json::object();
        if (stored.is_object())
            if (auto it = stored.find(key); it != stored.end() && it->is_object()) entry = *it;
        bool stale = false;
        if (!entry.empty()) {
            auto combi_digest = entry.find("combiDigest");
            // A missing digest, or one that is not text, counts as stale: without it nothing shows
            // that the choices belong to this record.
            stale = combi_digest == entry.end() || !combi_digest->is_string() ||
                    combi_digest->get<std::string>() != digest(ByteView(placed.record));
        }
        std::vector<Json> parts = judge_combination(reader, placed.pcg_path, ByteView(placed.record));
        Json chosen = Json::object();
        if (auto it = entry.find("timbres"); it != entry.end() && it->is_object()) chosen = *it;
        // Three things put a Combination in the report: the caller wants all, it has stored
        // choices, or a timbre below turns out repointable. The second keeps choices visible after
        // the timbre no longer needs them.
        bool needs_attention = include_all || !chosen.empty();
        for (Json& part : parts) {
            const std::string verdict = part["verdict"].get<std::string>();
            part["ticked"] = is_preselected(verdict);
            const Json* pick = nullptr;
            // Looked up by the number counted from 1, as text. A null or otherwise empty row
            // counts as no choice.
            if (auto it = chosen.find(std::to_string(part["timbre"].get<int>()));
                it != chosen.end() && json_truthy(*it))
                pick = &*it;
            if (pick != nullptr) {
                Json repoint = Json::object();
                if (pick->is_object())
                    if (auto replacement = pick->find("replacement");
                        replacement != pick->end() && replacement->is_object())
                        repoint = *replacement;
                // Written to a copy; the project's stored row does not get this mark.
                repoint["stale"] = stale;
                part["repoint"] = std::move(repoint);
                part["replaced"] = is_replacement(*pick);
                // A stored choice overrides the suggestion made from the verdict above.
                part["ticked"] = true;
            } else {
                part["repoint"] = nullptr;
                part["replaced"] = false;
            }
            if (is_repointable(verdict)) needs_attention = true;
        }
        if (!needs_attention) continue;
        // Taken before the push, so the size is the index the new entry is about to get.
        // Combinations skipped above are not entered in `made`.
        made.emplace(key, sounds.size());
        sounds.push_back(Json{{"patchId", patch.id},
                              {"patchIds", Json::array({patch.id})},
                              {"combination", placed.name.empty() ? patch.name : placed.name},
                              {"combinationKey", key},
                              {"platform", platform},
                              {"stale", stale},
                              {"timbres", std::move(parts)}});
    }
    return sounds;
}

}  // namespace quorvex
