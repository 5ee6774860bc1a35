/*
 * Measures how well a learned codec reproduces the references a set already holds, and reports the
 * result as Json. The path overload of analyze_ref_codec checks and parses the file, then hands
 * over to the inventory overload. That one learns the codec, encodes sample slots again in
 * round_trips, and looks for one reference shared by different targets. Such a finding outranks
 * the match ratio in the verdict and picks the warning. The helpers keep pointers into the
 * inventory, so it must stay alive and unchanged for the whole call.
 */
#include "core/pcg/ref_analysis.hpp"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/pcg/pcg_path_tools.hpp"
#include "core/pcg/ref_codec.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

constexpr std::string_view WARNING_NO_HEADER = "PCG does not start with a valid KORG header.";
constexpr std::string_view WARNING_NO_SET_LISTS = "No Set List maps were decoded from this PCG.";
constexpr std::string_view WARNING_NO_CODEC =
    "Could not learn a Set List reference codec from medium-confidence slot matches.";
constexpr std::string_view WARNING_OPAQUE =
    "Nautilus Set List references use shared/opaque 4-byte values (e.g. many slots share the same bytes). "
    "The app cannot safely invent new references for transplanted sounds yet; copying from donor Set List "
    "slots is safer.";
constexpr std::string_view WARNING_LOW =
    "Learned reference codec only round-trips for a minority of Set List slots; device layout may be unreliable.";
constexpr std::string_view REASON_NOT_LEARNED = "codec_not_learned_with_medium_slots";

using BankTable = std::map<std::string, const PcgBankMap*, std::less<>>;

// Holds pointers to the inventory's own banks, so the table must not outlive it.
BankTable bank_table(const PcgInventory& inventory) {
    BankTable table;
    for (const PcgBankMap& bank : inventory.bank_maps) table[bank.label] = &bank;  // later wins
    return table;
}

// The slots a codec can be checked against: medium confidence and a Program or Combination type.
// They stay in the inventory's order, which decides which ones round_trips tests when there are
// more than its limit.
std::vector<const PcgSetListSlot*> sample_slots(const PcgInventory& inventory) {
    std::vector<const PcgSetListSlot*> out;
    for (const PcgSetListMap& set_list : inventory.set_list_maps)
        for (const PcgSetListSlot& slot : set_list.slots)
            if (slot.confidence == "medium" && (slot.inferred_type == PROGRAM_TYPE || slot.inferred_type == COMBINATION_TYPE))
                out.push_back(&slot);
    return out;
}

std::int64_t set_list_index_of(const PcgInventory& inventory, const PcgSetListSlot& slot) {
    for (const PcgSetListMap& set_list : inventory.set_list_maps)
        for (const PcgSetListSlot& other : set_list.slots)
            if (other == slot) return set_list.index;
    return -1;
}

// Carries no map counts, matchRatio or opaqueSharedReferences, unlike the full report; "exists"
// tells the two shapes apart.
Json missing_report(const std::filesystem::path& path) {
    Json out = Json::object();
    out["path"] = path.string();
    out["exists"] = false;
    out["validKorgHeader"] = false;
    out["codecLearned"] = false;
    out["confidence"] = "missing";
    out["matchedSamples"] = 0;
    out["totalMediumConfidenceSlots"] = 0;
    out["warnings"] = Json::array({"PCG does not exist: " + path.string()});
    out["codec"] = nullptr;
    out["examples"] = Json::array();
    return out;
}

// Where the path leads, for the reply's words, another account's link never followed; as spelt
// where it cannot be resolved or such a link stands on the way.
std::string ref_analysis_resolved_text(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path.string();
    return look_at_named(absolute, {.look = false, .faults = true, .place = true, .as_far = true, .or_named = true, .only_own_links = true})
        .place.string();
}

// For display only: 2 of 3 shows as 0.667, while the verdict is taken from the unrounded ratio.
double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

// Round trips of the first sample slots. `tested` counts the slots that could be encoded.
struct RoundTrips {
    std::int64_t matched = 0;
    std::int64_t tested = 0;
    Json examples = Json::array();
};

RoundTrips round_trips(const PcgInventory& inventory, const std::vector<const PcgSetListSlot*>& samples,
                       const ReferenceCodec& codec) {
    RoundTrips out;
    const BankTable banks = bank_table(inventory);
    std::size_t limit = std::min(samples.size(), REF_ANALYSIS_TESTED_SLOTS);
    for (std::size_t i = 0; i < limit; ++i) {
        const PcgSetListSlot& slot = *samples[i];
        auto bank = banks.find(slot.inferred_bank);
        // A slot whose bank or number cannot be resolved is skipped before `tested` is raised, so
        // it does not lower the ratio.
        if (bank == banks.end()) continue;
        std::optional<std::int64_t> slot_index = ref_codec_detail::parse_decimal(slot.inferred_slot);
        if (!slot_index) continue;
        ObjectReference encoded = codec.encode(slot.inferred_type, bank->second->bank_index, *slot_index);
        std::optional<Bytes> actual = parse_reference_hex(slot.reference_hex);
        // An unreadable reference is a fault that ends the analysis, not a mismatch to be counted.
        if (!actual) throw ValueError("Set List slot reference " + quoted_text(slot.reference_hex) + " is not hexadecimal");
        // Compared as whole byte strings, so a reference of another length is a mismatch too.
        bool same = *actual == Bytes(encoded.begin(), encoded.end());
        ++out.tested;
        if (same) ++out.matched;
        // Goes on instead of breaking off: the examples are capped, but the remaining slots must
        // still be counted.
        if (out.examples.size() >= REF_ANALYSIS_EXAMPLES) continue;
        Json example = Json::object();
        example["setListIndex"] = set_list_index_of(inventory, slot);
        example["slot"] = slot.slot;
        example["name"] = slot.name;
        example["inferredType"] = slot.inferred_type;
        example["inferredBank"] = slot.inferred_bank;
        example["inferredSlot"] = slot.inferred_slot;
        example["actualReferenceHex"] = slot.reference_hex;
        example["encodedReferenceHex"] = reference_hex(ByteView(encoded.data(), encoded.size()));
        example["roundTripOk"] = same;
        out.examples.push_back(std::move(example));
    }
    return out;
}

// Shaped like a finding of detect_opaque_shared_references, with null where no reference was
// singled out. The extra "reason" is what analyze_ref_codec looks for when it chooses the warning.
Json not_learned_record(std::size_t total) {
    Json out = Json::object();
    out["referenceHex"] = nullptr;
    out["sampleCount"] = total;
    out["uniqueTargetCount"] = nullptr;
    out["examples"] = Json::array();
    out["reason"] = REASON_NOT_LEARNED;
    return out;
}

}  // namespace

// Groups the medium slots by their reference bytes and returns the first group that stands for
// more than one target. If three slots share one reference and two of them name slot 5 of a bank
// while the third names slot 6, sampleCount is 3 and uniqueTargetCount is 2. Returns nothing when
// each reference keeps to a single target.
std::optional<Json> detect_opaque_shared_references(const PcgInventory& inventory) {
    const BankTable banks = bank_table(inventory);
    std::vector<std::string> order;
    std::map<std::string, Json> rows;
    for (const PcgSetListMap& set_list : inventory.set_list_maps) {
        for (const PcgSetListSlot& slot : set_list.slots) {
            // The type is not tested here, so this can take in medium slots that sample_slots
            // leaves out.
            if (slot.confidence != "medium" || slot.inferred_bank.empty() || slot.inferred_slot.empty()) continue;
            auto bank = banks.find(slot.inferred_bank);
            if (bank == banks.end()) continue;
            auto [it, inserted] = rows.try_emplace(slot.reference_hex, Json::array());
            // The map sorts by the reference text; `order` remembers which came first in the set,
            // and that decides which finding is returned.
            if (inserted) order.push_back(slot.reference_hex);
            Json row = Json::object();
            row["name"] = slot.name;
            row["type"] = slot.inferred_type;
            row["bankIndex"] = bank->second->bank_index;
            row["slotIndex"] = slot.inferred_slot;
            it->second.push_back(std::move(row));
        }
    }
    for (const std::string& reference : order) {
        const Json& shared = rows[reference];
        if (shared.size() < 2) continue;
        std::set<std::tuple<std::string, std::int64_t, std::string>> targets;
        for (const Json& row : shared)
            targets.emplace(row["type"].get<std::string>(), row["bankIndex"].get<std::int64_t>(),
                            row["slotIndex"].get<std::string>());
        // Several slots that use the same sound share a reference rightly; only different targets
        // behind the same bytes show that the bytes alone do not name the target.
        if (targets.size() < 2) continue;
        Json out = Json::object();
        out["referenceHex"] = reference;
        out["sampleCount"] = shared.size();
        out["uniqueTargetCount"] = targets.size();
        Json examples = Json::array();
        for (std::size_t i = 0; i < shared.size() && i < OPAQUE_REFERENCE_EXAMPLES; ++i) examples.push_back(shared[i]);
        out["examples"] = std::move(examples);
        return out;
    }
    return std::nullopt;
}

Json analyze_ref_codec(const std::filesystem::path& pcg_path, const SetRef& set) {
    const SetRef within = set_ref_for(set, pcg_path);
    // Asked before parsing, so a file that cannot be opened as one of the set's gets the missing
    // report and is not handed to the parser.
    if (!set_file_status(within, pcg_path)) return missing_report(pcg_path);
    return analyze_ref_codec(parse_pcg_inventory(within, pcg_path), pcg_path);
}

// Takes the inventory as already read from `pcg_path`: the path serves only the reply's "path"
// text, and "exists" is set to true without a look at the file.
Json analyze_ref_codec(const PcgInventory& inventory, const std::filesystem::path& pcg_path) {
    const std::optional<ReferenceCodec> codec = learn_reference_codec(inventory);
    const std::vector<const PcgSetListSlot*> samples = sample_slots(inventory);
    RoundTrips trips = codec ? round_trips(inventory, samples, *codec) : RoundTrips{};

    // The share of the slots that were actually compared: dividing by every sample slot would
    // make any set with more than 64 of them look unreliable however well the codec fits.
    double ratio = trips.tested > 0 ? static_cast<double>(trips.matched) / static_cast<double>(trips.tested) : 0.0;

    std::optional<Json> opaque = detect_opaque_shared_references(inventory);
    // Without a codec nothing was tested, so the number of samples decides: two or more count as
    // opaque, while none or one leaves the verdict at "none".
    if (!opaque && !codec && samples.size() >= 2 && trips.matched == 0) opaque = not_learned_record(samples.size());

    std::string verdict;
    // The order of the tests is the ranking. By ratio, 52 of 64 (0.8125) is "high", 51 of 64
    // (about 0.797) "medium" and 25 of 64 (about 0.39) "low". A learned codec with no slot tested
    // has ratio 0 and is "low" too.
    if (opaque) verdict = "opaque";
    else if (!codec) verdict = "none";
    else if (ratio >= 0.8) verdict = "high";
    else if (ratio >= 0.4) verdict = "medium";
    else verdict = "low";

    Json warnings = Json::array();
    if (!inventory.valid_korg_header) warnings.push_back(WARNING_NO_HEADER);
    if (inventory.set_list_maps.empty()) warnings.push_back(WARNING_NO_SET_LISTS);
    // At most one of these four is added, after any warnings about the header and the Set Lists.
    // "high" and "medium" add none.
    if (opaque && opaque->contains("reason")) {
        warnings.push_back("Could not learn a Set List reference codec from " + std::to_string(samples.size()) +
                           " medium-confidence slot(s) with 0 round-trips. Real Nautilus PCGs usually use "
                           "opaque/shared 4-byte references \u2014 copying reference bytes from donor Set List "
                           "slots is safer than inventing new ones.");
    } else if (opaque) {
        warnings.push_back(WARNING_OPAQUE);
    } else if (!codec) {
        warnings.push_back(WARNING_NO_CODEC);
    } else if (verdict == "low") {
        warnings.push_back(WARNING_LOW);
    }

    Json out = Json::object();
    out["path"] = ref_analysis_resolved_text(pcg_path);
    out["exists"] = true;
    out["validKorgHeader"] = inventory.valid_korg_header;
    out["setListMapCount"] = inventory.set_list_maps.size();
    out["bankMapCount"] = inventory.bank_maps.size();
    out["codecLearned"] = codec.has_value();
    out["confidence"] = verdict;
    out["matchedSamples"] = trips.matched;
    // Counts the untested samples as well, so matchRatio is not matchedSamples divided by this:
    // with 100 samples and 60 matches among 64 tested, the ratio is 0.938, not 0.6.
    out["totalMediumConfidenceSlots"] = samples.size();
    out["matchRatio"] = round3(ratio);
    out["warnings"] = std::move(warnings);
    out["codec"] = codec ? codec->to_dict() : Json(nullptr);
    out["examples"] = std::move(trips.examples);
    out["opaqueSharedReferences"] = opaque ? *opaque : Json(nullptr);
    return out;
}

}  // namespace quorvex
