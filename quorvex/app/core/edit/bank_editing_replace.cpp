// Replace one object with a sound of another imported set of the same keyboard, carried byte for
// byte: nothing it plays comes along, so everything it names must already be here, the same.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/edit/bank_editing.hpp"
#include "core/edit/edit_context.hpp"
#include "core/objects/edit_item.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/tidy/space_tidying.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using ref_index::Coord;
using ref_index::Reference;
using set_tidying::Resolution;
using set_tidying::ResolveContext;

// The multisample bank number of a built-in reference ("KORG", 8 zeros, "MS", BE16); none for
// a reference of another form.
std::optional<int> replace_builtin_bank(const hd1_ms_decoding::Field& field) {
    static constexpr std::uint8_t LEAD[14] = {'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S'};
    // The first 14 bytes must match exactly; the two after them are the bank, high byte first.
    // Bytes 1 and 2 give 1 * 256 + 2 = 258.
    if (!std::equal(std::begin(LEAD), std::end(LEAD), field.begin())) return std::nullopt;
    return (field[14] << 8) | field[15];
}

// The index counts from 0 and the label from 1, so a timbre reference with index 0 reads "part 1".
// A field without words of its own is shown by its raw name.
std::string replace_reference_label(const Reference& ref) {
    if (ref.field == "timbre") return "part " + std::to_string(ref.index + 1);
    if (ref.field == "drumTrack") return "Drum Track";
    if (ref.field == "kit") return "Drum Kit";
    if (ref.field == "wsq") return "Wave Sequence";
    return ref.field;
}

// `size` bytes of the file from `from`; none when the file ends first.
std::optional<Bytes> replace_slice(const Bytes& data, std::int64_t from, std::int64_t size) {
    // The size is compared with what is left after `from`, not added to it, so a huge size cannot
    // overflow the sum. With 100 bytes and `from` at 90, a size of 10 is given and 11 is not.
    if (from < 0 || size < 0 || from > static_cast<std::int64_t>(data.size()) ||
        size > static_cast<std::int64_t>(data.size()) - from)
        return std::nullopt;
    return Bytes(data.begin() + from, data.begin() + from + size);
}

}  // namespace

// Answers in two passes: the classification of the whole program, then each playing zone field.
// Either one is enough for true, and the caller then refuses the program.
bool plays_own_samples(ByteView program_record, const std::optional<std::string>& uuid) {
    // Every result other than TRANSFER_ROM counts as own samples, so a program that is not clearly
    // ROM is held back.
    if (hd1_ms_decoding::classify_program_transfer(program_record, uuid.value_or("")) != hd1_ms_decoding::TRANSFER_ROM)
        return true;
    // Without an id this set is empty: the contains test below cannot match, and zones that are
    // not built in are judged by is_outside_bank_field alone.
    const std::set<hd1_ms_decoding::Field> own =
        uuid ? hd1_ms_decoding::own_bank_forms({*uuid}) : std::set<hd1_ms_decoding::Field>{};
    for (const auto& [field, number] : hd1_ms_decoding::playing_zone_fields(program_record)) {
        if (const std::optional<int> bank = replace_builtin_bank(field)) {
            // Number 0 in a built-in bank does not count as playing a sample. The continue keeps
            // built-in fields away from the two tests below, which are for the other forms.
            if (number != 0 && *bank == hd1_ms_decoding::SAMPLING_STEREO_BANK) return true;
            continue;
        }
        // Here the number is not asked: naming the set's own bank is enough, even with number 0.
        if (own.contains(field)) return true;
        if (number != 0 && hd1_ms_decoding::is_outside_bank_field(ByteView(field.data(), field.size()), own)) return true;
    }
    return false;
}

// Collects the sample field of each layer or step and wants all of them built in and outside the
// two sampling banks. A record with no fields gives true. Any kind other than a drum kit is read
// as a wave sequence, so callers must pass one of those two.
bool rom_only(std::string_view kind, ByteView record) {
    std::vector<hd1_ms_decoding::Field> fields;
    if (kind == ref_index::DRUM_KIT) {
        for (const auto& layer : kit_sample_refs::kit_layers(record)) fields.push_back(layer.field);
    } else {
        for (const auto& step : waveseq_steps::step_references(record)) fields.push_back(step.field);
    }
    for (const hd1_ms_decoding::Field& field : fields) {
        const std::optional<int> bank = replace_builtin_bank(field);
        if (!bank || *bank == hd1_ms_decoding::SAMPLING_MONO_BANK || *bank == hd1_ms_decoding::SAMPLING_STEREO_BANK)
            return false;
    }
    return true;
}

// Checks the slot here, then the donor file, then the sound itself, then everything the sound
// refers to, and only then writes the replacement. The target is a coordinate in this set and the
// source one in the donor, so each is looked up in its own index.
Resolution resolve_replace(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    Coord target, source;
    try {
        target = edit_item::parse_item(set_tidying::item_member(params, "item"), "the sound to replace");
        source = edit_item::parse_item(set_tidying::item_member(params, "from"), "the sound to bring in");
    } catch (const ValueError& fault) {
        return refuse(out, "Replace", fault.what());
    }
    const ref_index::ObjectEntry* target_entry = c.index.objects.find(target);
    if (!target_entry) return refuse(out, "Replace", "It is not in this set's file.");

    const std::string words = c.words(target);
    if (!c.allowed(target, params)) return refuse(out, words, set_tidying::FACTORY_BANK_REASON);
    // A slot named in ctx.placed is refused before the donor is fetched.
    if (ctx.placed.contains(target)) return refuse(out, words, PLACED_REASON);

    const Json& package = set_tidying::item_member(params, "donorPackageId");
    const std::string package_id = package.is_null() ? std::string() : json_str(package);
    // A missing hook, a hook that gives nothing and an empty file all end in the same refusal.
    std::optional<Bytes> donor_bytes = ctx.donor ? ctx.donor(package_id) : std::nullopt;
    if (!donor_bytes || donor_bytes->empty()) return refuse(out, words, "Choose a sound of another imported set.");
    // The donor hook gives the other set's .PCG alone: no name, no user-sample bank id.
    const std::string set_name = "the other set";
    // Stays empty, so plays_own_samples has no own bank to compare with and relies on its other
    // tests.
    const std::optional<std::string> donor_uuid;

    // The donor bytes are moved into this context, which then owns them. source_entry, other_pcg
    // and the references read below point into it, so it has to live until the function ends.
    const ResolveContext other = set_tidying::context_for({{std::string(ref_index::PRIMARY), std::move(*donor_bytes)}});
    if (other.platform != ctx.platform) return refuse(out, words, OTHER_MODEL_REASON);
    const Bytes& other_pcg = other.buffers.at(std::string(ref_index::PRIMARY));
    const Bytes& pcg = ctx.buffers.at(std::string(ref_index::PRIMARY));

    const ref_index::ObjectEntry* source_entry = other.index.objects.find(source);
    const std::string name = source_entry ? source_entry->name : std::string();
    // The kinds must agree as well: a program found in the donor cannot fill a drum kit slot. The
    // missing entry is tested first, and the dereferences further down rely on that.
    if (!source_entry || source.kind != target.kind)
        return refuse(out, words, "That " + set_tidying::kind_words(source.kind) + " is not in the other set's file.");
    // The record is carried byte for byte, so its tag and size must be those of the slot; nothing
    // is converted or cut to fit.
    if (source_entry->tag != target_entry->tag || source_entry->size != target_entry->size)
        return refuse(out, words, "'" + name + "' is of another kind (an EXi or HD-1 bank, or another size): it cannot go into this slot.");

    // Written whole, from the name on, as every record of a resolution travels.
    const std::optional<Bytes> record = set_tidying::object_record(other_pcg, *source_entry);
    if (!record) return refuse(out, words, "That " + set_tidying::kind_words(source.kind) + " is not in the other set's file.");

    const std::string quoted = "'" + name + "'";
    // Programs, drum kits and wave sequences are searched for samples, each with the reader for
    // its kind; another kind passes without this test. Bytes that cannot be read are refused as if
    // they used own samples.
    if (source.kind == ref_index::PROGRAM) {
        const std::optional<Bytes> blob = other.index.record(other_pcg, source);
        if (!blob || plays_own_samples(ByteView(*blob), donor_uuid)) return refuse(out, quoted, OWN_SAMPLES_REASON);
    } else if (source.kind == ref_index::DRUM_KIT || source.kind == ref_index::WAVE_SEQUENCE) {
        // The layers of a kit are read from record_start(), the steps of a wave sequence from the
        // entry's offset.
        const std::int64_t from = source.kind == ref_index::DRUM_KIT ? source_entry->record_start() : source_entry->offset;
        const std::optional<Bytes> bytes = replace_slice(other_pcg, from, source_entry->size);
        if (!bytes || !rom_only(source.kind, ByteView(*bytes))) return refuse(out, quoted, OWN_SAMPLES_REASON);
    }

    // One unverified reference to the target is enough to refuse, because what plays this slot is
    // then not known for sure. A slot with no references passes.
    if (auto found = c.view.refs_to.find(target); found != c.view.refs_to.end())
        for (const Reference& ref : found->second)
            if (!ref.verified) return refuse(out, words, space_tidying::UNREAD_DRUM_TRACK_REASON);

    // Notes what was found behind each reference of the new sound, under "field:index", such as
    // "timbre:2" for part 3. The value is a key when the object behind it was compared, or a bare
    // coordinate when it could not be. It travels with the record.
    Json expect = Json::object();
    if (const std::vector<Reference>* owned = other.index.owned().find(ref_index::owner_of(source))) {
        for (const Reference& ref : *owned) {
            const std::string key = ref.field + ":" + std::to_string(ref.index);
            const std::string label = replace_reference_label(ref);
            if (!ref.verified) return refuse(out, quoted, space_tidying::UNREAD_DRUM_TRACK_REASON);
            const bool here = c.index.objects.contains(ref.target);
            // Such a reference has no object in the donor to compare. It passes if it is a timbre
            // with an external status, or if this set has nothing at that place either; otherwise
            // the sound would begin to play an object it did not play before.
            if (!ref.retargetable()) {
                const bool external = ref.field == "timbre" && (ref.status == hd1_timbre_decoding::STATUS_EXT ||
                                                                ref.status == hd1_timbre_decoding::STATUS_EX2);
                if (!external && here)
                    return refuse(out, quoted,
                                  "Its " + label + " names a sound its own set does not hold, and this set holds another sound there.");
                expect[key] = Json{{"coord", Json::array({ref.target.bank, ref.target.slot})}};
                continue;
            }
            // The two keys are taken at the same coordinate, one in each set, so the reference
            // needs no change when they agree. An equal object in another slot does not help.
            const std::optional<std::string> wanted = other.index.semantic_key(other_pcg, ref.target);
            const std::optional<std::string> have = here ? c.index.semantic_key(pcg, ref.target) : std::nullopt;
            // The test of wanted is needed on its own: two missing keys compare equal, and without
            // it the pair would pass and *wanted would be read from an empty optional.
            if (!here || !wanted || have != wanted) {
                const std::string here_name = here ? c.view.name(ref.target) : std::string();
                // A slot that is missing here and one whose name is empty are both told as
                // "something else".
                const std::string here_words = here_name.empty() ? "something else" : quoted_text(here_name);
                return refuse(out, quoted,
                              "Its " + label + " plays '" + other.name(ref.target) + "', and this set has " + here_words +
                                  " there.");
            }
            expect[key] = Json{{"key", *wanted}};
        }
    }

    // These references keep pointing at the slot, so from now on they play the new sound. That is
    // why they are counted and told in the change line, not refused.
    const std::vector<Reference> users = c.users(target);
    // The record and its expectations go into one entry, so whoever writes the bytes can still
    // compare the set with what was checked here.
    out.replaces.push_back(Json{{"coord", target.to_list()}, {"record", base64_text(ByteView(*record))}, {"expect", expect}});
    std::string line = words + " is replaced by '" + name + "' from '" + set_name + "'";
    if (!users.empty()) {
        const auto [uses, s] = uses_words(users);
        line += " (" + uses + " now play" + s + " it)";
    }
    out.changes.push_back(std::move(line));
    const auto user_count = static_cast<std::int64_t>(users.size());
    out.counts = Json{{"replaced", 1}, {"users", user_count}};
    // "name" is the sound being replaced, and "from" is a coordinate in the donor, not in this
    // set. label_object reads name and newName from here.
    out.info = Json{{"report", Json::array({Json{{"action", "replace"},
                                                 {"kind", target.kind},
                                                 {"name", c.view.name(target)},
                                                 {"newName", name},
                                                 {"fromSet", set_name},
                                                 {"from", edit_item::item_dict(source)},
                                                 {"users", user_count}}})}};
    return out;
}

}  // namespace quorvex::bank_editing
