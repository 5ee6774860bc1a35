// The browse pages of one imported set: its Set Lists with what each slot plays, and its Programs
// and Combinations with how their samples travel and how many sample bytes they bring. The
// classifier, the estimator and the .PCG's bytes are prepared once per request and then asked per
// row; inventories and slot states come from the engine's caches.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "core/objects/slot_condition.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/platform/exi_types.hpp"
#include "core/platform/model_profile.hpp"
#include "core/timbres/timbre_parts.hpp"
#include "core/samples/sample_transfer.hpp"
#include "core/setlists/set_list_targets.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// What a row shows when the set's .PCG cannot be read: its problem, never a made-up size.
constexpr const char* UNREADABLE_PCG = "The set's .PCG file cannot be read, so what its sounds play is unknown.";

Json sample_bytes_json(const std::optional<std::int64_t>& bytes) { return bytes ? Json(*bytes) : Json(); }

std::string sample_size_text(const std::optional<std::int64_t>& bytes) {
    return bytes ? display_size(static_cast<double>(*bytes)) : std::string(TRANSFER_UNKNOWN);
}

using SlotConditions = std::map<std::tuple<std::string, std::string, std::int64_t>, std::string>;

std::string condition_of(const SlotConditions& conditions, std::string_view object_type, const std::string& bank,
                         const PcgObjectSlot& slot) {
    if (auto known = conditions.find({std::string(object_type), bank, slot.index}); known != conditions.end())
        return known->second;
    return std::string(slot_occupancy::is_placeholder_name(slot.name) ? slot_occupancy::FREE : slot_occupancy::SOUND);
}

// How many rows a listing of `inventory` shows.
std::int64_t listed_count(const PcgInventory& inventory, const SlotConditions& conditions, std::string_view object_type,
                          bool include_placeholders) {
    std::int64_t count = 0;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != object_type) continue;
        for (const PcgObjectSlot& slot : bank.slots)
            if (!slot.name.empty() &&
                (include_placeholders || condition_of(conditions, object_type, bank.label, slot) != slot_occupancy::FREE))
                ++count;
    }
    return count;
}

// "engines" of a Program, "timbres" of a Combination, as the list rows show them.
}  // namespace

Json object_details(std::string_view object_type, const PcgBankMap& bank, const PcgObjectSlot& slot, ByteView data,
                    const PcgInventory& inventory, std::string_view platform) {
    ByteView record = slot.offset < 0 || bank.object_size < 0
                          ? ByteView()
                          : data.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
    Json details = Json::object();
    if (object_type == "Combination") {
        if (data.empty()) return details;
        Json parts = Json::array();
        try {
            parts = playing_parts_json(timbre_parts(record, &inventory, platform));
        } catch (const std::exception&) {
            parts = Json::array();  // a record that does not decode plays nothing we can tell
        }
        details["timbres"] = static_cast<std::int64_t>(parts.size());
        details["timbreParts"] = std::move(parts);
    } else if (object_type == "Program") {
        Json engines = Json::array();
        if (bank.source_tag == "MBK1" && !data.empty())
            for (std::string_view engine : exi_types(record)) engines.push_back(std::string(engine));
        else
            engines.push_back("HD-1");
        details["engines"] = std::move(engines);
    }
    return details;
}

std::shared_ptr<const slot_occupancy::BankOccupancy> DonorLibrary::shared_slot_conditions(
    const std::string& pcg_path, const PcgInventory* inventory, const SetRef& set) {
    LoadedSets& sets = state_.sets();
    std::vector<fs::path> other_sources;
    SetsByFile set_files;  // each .PCG the verdicts read is read as a file of its set
    if (!set.set_id.empty()) set_files.emplace(pcg_path, set);
    for (const std::string& id : sets.package_ids()) {
        const DonorRecord* donor = sets.loaded_donor(id);
        if (donor == nullptr || donor->pcg_files.empty()) continue;
        try {
            other_sources.emplace_back(LoadedSets::primary_pcg(*donor));
            set_files.emplace(other_sources.back().string(), set_ref_of(*donor));
        } catch (const ValueError&) {
        } catch (const FileError&) {
        }
    }
    try {
        const InventoryRunScope run(set_files);
        std::shared_ptr<const PcgInventory> held;
        if (inventory == nullptr) {
            held = sets.inventory(pcg_path, run_set_of(pcg_path));
            inventory = held.get();
        }
        std::vector<slot_occupancy::SetPcg> others;
        for (const fs::path& other : other_sources) others.push_back({set_ref_in(set_files, other), other});
        return slot_occupancy::cached_bank_slot_conditions({set_ref_in(set_files, pcg_path), pcg_path}, inventory, others);
    } catch (const ValueError&) {
        return nullptr;  // slots are then judged by their names alone
    } catch (const FileError&) {
        return nullptr;
    } catch (const FilePermissionError&) {
        return nullptr;
    }
}

std::map<std::tuple<std::string, std::string, std::int64_t>, std::string> DonorLibrary::slot_conditions(
    const std::string& pcg_path, const PcgInventory* inventory) {
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::string> states;
    if (auto verdicts = shared_slot_conditions(pcg_path, inventory))
        for (const auto& [key, state] : *verdicts) states.emplace(key, std::string(state));
    return states;
}

Json DonorLibrary::on_donor_setlists(const Json& params) {
    host_.sessions().require_session();
    const std::string& package_id = required_text(params, "packageId");
    LoadedSets& sets = state_.sets();
    const DonorRecord donor = sets.get_donor(package_id);
    const std::string pcg = LoadedSets::primary_pcg(donor);
    const SetFileAt main = set_file_of(donor, pcg);
    std::shared_ptr<const PcgInventory> inventory = sets.inventory(main);
    PcgBytes data = read_pcg_bytes(main.name.string(), main.set);
    const SampleTransferClassifier classifier(donor, inventory, data, state_.project().output.target_device);
    const SetListTargetNamer namer(inventory);
    const std::int64_t limit = whole_number_param(params, "maxSetLists", 128);
    const std::string lists_pcg = LoadedSets::setlist_pcg(donor);
    std::shared_ptr<const PcgInventory> lists = sets.inventory(set_file_of(donor, lists_pcg));
    const std::string platform = detect_model_profile(main.name, main.set);

    const auto& maps = lists->set_list_bank_maps;
    const auto count = static_cast<std::int64_t>(maps.size());
    const std::int64_t taken = limit >= 0 ? std::min(limit, count) : std::max<std::int64_t>(count + limit, 0);
    Json set_lists = Json::array();
    for (std::int64_t i = 0; i < taken; ++i) {
        const PcgSetListMap& list = maps[static_cast<std::size_t>(i)];
        Json slots = Json::array();
        for (const PcgSetListSlot& slot : list.slots) {
            if (!sbk1_slot_is_assigned(slot)) continue;
            Json row = Json::object();
            row["slot"] = slot.index;
            row["name"] = slot.name;
            // A Song is no Program: a nameless Song slot is not shown by the Program at its place.
            const bool names_a_sound = slot.ref_type == SBK1_TYPE_COMBI || slot.ref_type == SBK1_TYPE_PROGRAM;
            row["displayName"] = !slot.name.empty() ? slot.name
                                 : names_a_sound
                                     ? namer.name(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number)
                                     : std::string();
            row["refType"] = slot.ref_type;
            row["refBank"] = slot.ref_bank_index;
            row["refBankName"] = set_list_ref_bank_name(slot.ref_type, slot.ref_bank_index, platform);
            row["refPatch"] = slot.ref_patch_number;
            row["color"] = slot.color > 0 ? slot.color : 0;
            row["volume"] = slot.volume;
            row["comment"] = slot.comment;
            row["sampleTransfer"] =
                std::string(classifier.classify(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number));
            slots.push_back(std::move(row));
        }
        if (slots.empty()) continue;
        Json entry = Json::object();
        entry["index"] = list.index;
        entry["name"] = list.name;
        entry["slots"] = std::move(slots);
        set_lists.push_back(std::move(entry));
    }
    Json reply = Json::object();
    reply["pcgPath"] = pcg;
    reply["setLists"] = std::move(set_lists);
    reply["platform"] = platform;
    if (!data) reply["problem"] = UNREADABLE_PCG;
    return reply;
}

Json DonorLibrary::on_donor_programs(const Json& params) { return list_pcg_objects(params, "Program"); }

Json DonorLibrary::on_donor_combis(const Json& params) { return list_pcg_objects(params, "Combination"); }

namespace {

// Adding to the user's own set, the set being built is that set with the sounds placed in it: its
// own rows (at their banks, as its listing shows them) and then the placed ones, an own row whose
// slot a placed sound takes left out. The counts are the own listing's with the placed rows added.
Json with_own_set_rows(Json placed, Json own) {
    std::set<std::pair<std::string, std::string>> taken;
    for (const Json& item : placed["items"])
        taken.emplace(item.value("whereBank", std::string()), item.value("whereNumber", std::string()));
    Json items = Json::array();
    for (Json& item : own["items"]) {
        item["whereBank"] = item.value("bankName", std::string()).empty() ? item["bank"] : item["bankName"];
        item["whereNumber"] = zero_padded(item.value("slot", std::int64_t{0}));
        if (taken.contains({item["whereBank"].get<std::string>(), item["whereNumber"].get<std::string>()})) continue;
        items.push_back(std::move(item));
    }
    const auto placed_rows = static_cast<std::int64_t>(placed["items"].size());
    // A placed sound in the set's banks that replaces no listed sound takes one of its Init slots.
    std::int64_t inits_taken = 0;
    for (const Json& item : placed["items"])
        if (item.value("inYourSetsBanks", false)) ++inits_taken;
    inits_taken -= static_cast<std::int64_t>(own["items"].size() - items.size());
    for (Json& item : placed["items"]) items.push_back(std::move(item));
    Json reply = std::move(placed);
    reply["sourceName"] = own["sourceName"];
    reply["count"] = static_cast<std::int64_t>(items.size());
    reply["items"] = std::move(items);
    reply["hiddenPlaceholders"] =
        std::max<std::int64_t>(0, own.value("hiddenPlaceholders", std::int64_t{0}) - std::max<std::int64_t>(0, inits_taken));
    reply["editedInits"] = own.value("editedInits", std::int64_t{0});
    if (own.contains("keptCount"))
        reply["keptCount"] = own["keptCount"].get<std::int64_t>() + placed_rows;
    return reply;
}

}  // namespace

Json DonorLibrary::list_pcg_objects(const Json& params, std::string_view object_type) {
    host_.sessions().require_session();
    const Json& source = optional_param(params, "source");
    const std::string source_text = source.is_null() ? "donor" : lower_unicode(strip_unicode(json_str(source)));
    // The new set's own objects are listed by the object views, not from a donor set's files.
    if (source_text == "plexa") {
        if (!plexa_lists_) throw ValueError("The new set's own Programs and Combinations are not listed here.");
        Json placed = plexa_lists_(object_type);
        const DonorRecord* own = add_base_donor(state_.project());
        if (!own) return placed;
        const Json own_set = Json{{"packageId", state_.project().output.add_to_package_id}};
        return with_own_set_rows(std::move(placed), list_pcg_objects(own_set, object_type));
    }
    const std::string& package_id = required_text(params, "packageId");
    LoadedSets& sets = state_.sets();
    const DonorRecord donor = sets.get_donor(package_id);
    const std::string pcg = LoadedSets::primary_pcg(donor);
    const SetFileAt main = set_file_of(donor, pcg);
    std::shared_ptr<const PcgInventory> inventory = sets.inventory(main);
    PcgBytes data = read_pcg_bytes(main.name.string(), main.set);
    const std::string& target_device = state_.project().output.target_device;
    const SampleTransferClassifier classifier(donor, inventory, data, target_device);
    const SampleBytesEstimator estimator(donor, inventory, data);
    const ByteView bytes = data ? ByteView(*data) : ByteView();
    const bool include_placeholders = json_truthy(optional_param(params, "includePlaceholders"));
    const auto conditions = slot_conditions(pcg, inventory.get());
    const std::string platform = detect_model_profile(main.name, main.set);
    const std::int64_t ref_type = object_type == "Combination" ? REF_COMBINATION : REF_PROGRAM;

    std::int64_t hidden = 0;
    std::int64_t edited = 0;
    std::vector<Json> items;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (bank.object_type != object_type) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.name.empty()) continue;
            const std::string condition = condition_of(conditions, object_type, bank.label, slot);
            if (!include_placeholders && condition == slot_occupancy::FREE) {
                ++hidden;
                continue;
            }
            if (condition == slot_occupancy::EDITED_INIT) ++edited;
            const std::optional<std::int64_t> sample_bytes = estimator.estimate(ref_type, bank.device_bank_id, slot.index);
            Json item = Json::object();
            item["bank"] = bank.label;
            item["bankName"] = korg_bank_name(object_type, bank.device_bank_id, platform);
            item["deviceBankId"] = bank.device_bank_id;
            item["slot"] = slot.index;
            item["name"] = slot.name;
            item["sizeBytes"] = slot.size;
            item["sizeLabel"] = display_size(static_cast<double>(slot.size));
            item["sampleBytes"] = sample_bytes_json(sample_bytes);
            item["sampleSize"] = sample_size_text(sample_bytes);
            item["sampleTransfer"] = std::string(classifier.classify(ref_type, bank.device_bank_id, slot.index));
            item["slotCondition"] = condition;
            const Json details = object_details(object_type, bank, slot, bytes, *inventory, platform);
            for (const auto& [key, value] : details.items()) item[key] = value;
            items.push_back(std::move(item));
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
        return std::pair(a["deviceBankId"].get<std::int64_t>(), a["slot"].get<std::int64_t>()) <
               std::pair(b["deviceBankId"].get<std::int64_t>(), b["slot"].get<std::int64_t>());
    });
    Json reply = Json::object();
    reply["source"] = "donor";
    reply["sourceName"] = donor.name;
    reply["objectType"] = std::string(object_type);
    reply["count"] = static_cast<std::int64_t>(items.size());
    reply["hiddenPlaceholders"] = hidden;
    reply["editedInits"] = edited;
    // The rows are the saved file's, whose slots placements name; the count the set has as the
    // changes kept for it leave it is told beside them, as Duplicates and unused sounds counts it.
    if (const std::string kept = kept_changes_copy(package_id, donor); !kept.empty()) {
        try {
            const std::shared_ptr<const PcgInventory> now = sets.inventory(kept);
            reply["keptCount"] = listed_count(*now, slot_conditions(kept, now.get()), object_type, include_placeholders);
        } catch (const EngineError& fault) {
            log_event(host_.log(), "browse_kept_count_warn", Json::object({{"error", fault.what()}}));
        }
    }
    reply["items"] = Json(std::move(items));
    reply["platform"] = platform;
    reply["buildPlatform"] = target_platform(target_device);
    if (!data) reply["problem"] = UNREADABLE_PCG;
    return reply;
}

}  // namespace quorvex
