/*
 * Answers the requests about samples, multisamples and placed Programs or Combinations, either for
 * one imported set or for the project being built (source "plexa"). Sample requests first require
 * a session, then go through sample_browsing(), which validates the set, packs lazy callables into
 * options and takes a view from views_; the view produces the reply. Multisample lists are built
 * here instead: set_multisamples() joins the set's directory with sizes and with the factory
 * numbers found by scanning raw Program records, and plexa_multisamples() starts from that same
 * reply when the project adds to a user's own set. plexa_objects() walks the selected placements,
 * merges the merge plan's places with details read from each source .PCG, and sorts by place. When
 * intake_ is set, it takes the editing requests and completes the detail replies.
 */
#include "service/samples/object_views.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/objects/carry_plan.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/chosen_bank.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/platform/model_profile.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/samples/bank_directory.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/sample_transfer.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/ksf_header_input.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Where the next export puts each placed sound in the banks, by the sound's id: (the bank as the
// keyboard names it, the number). None while the places are not decided.
std::map<std::string, std::pair<std::string, std::string>> planned_bank_places(const Project& project) {
    std::map<std::string, std::pair<std::string, std::string>> places;
    try {
        const PcgMergePlan& plan = kept_merge_plan(project);
        for (const PatchTargetReference& reference : plan.patch_references) {
            const std::string place = planned_place(plan, reference);
            // The text is cut at its last space, so a bank name may itself hold spaces: "A B 012"
            // gives the bank "A B" and the number "012". A place without a space is skipped, and
            // try_emplace keeps the first place found for a sound.
            const std::size_t space = place.rfind(' ');
            if (space == std::string::npos) continue;
            places.try_emplace(reference.patch_id, place.substr(0, space), place.substr(space + 1));
        }
    } catch (const EngineError&) {
        // The error may come after some places were filled in. A half-filled map would show some
        // sounds at planned places and others at their targets, so all are dropped together.
        places.clear();
    }
    return places;
}

// An absent or null source counts as "donor". Any other value is trimmed and lower-cased, so "
// Plexa " matches "plexa"; an empty text stays empty and is handled as not "plexa" by the callers.
std::string source_of(const Json& params) {
    const Json& source = optional_param(params, "source");
    return source.is_null() ? "donor" : lower_unicode(strip_unicode(json_str(source)));
}

// The fallback applies only when the key is absent. A key sent with null is still passed on, so
// the view decides what null means instead of silently getting the default.
Json present_or(const Json& params, std::string_view key, Json fallback) {
    const Json& value = optional_param(params, key);
    if (params.is_object() && params.contains(std::string(key))) return value;
    return fallback;
}

// Where a factory multisample sits in a Program record: the two oscillators' zone tables.
struct ZoneTables {
    // Compared with a bank's object_size to choose the layout; first and second are byte offsets
    // from the start of a record of that size.
    std::int64_t record_size;
    std::size_t first;
    std::size_t second;
};
// Both offsets of the shorter record are 6 bytes lower, the same difference as between the record
// sizes. A table takes 8 * 22 = 176 bytes, so the first table of the longer record ends at 2955,
// before the second starts at 3245.
constexpr ZoneTables PROGRAM_LAYOUTS[] = {{4960, 2779, 3245}, {4954, 2773, 3239}};
constexpr std::size_t ZONE_BYTES = 22;
// Limits only the names listed in a row; used_by goes on counting past it.
constexpr std::size_t FACTORY_PROGRAM_NAMES = 8;

// Refuses the empty text and signs, so std::stoll finds digits to convert. It sets no limit on
// length: a number too large for std::stoll still throws std::out_of_range, which plexa_objects()
// catches.
bool digits_only(const std::string& text) { return !text.empty() && all_ascii_digits(text); }

}  // namespace

void ObjectViews::bind_handlers(Dispatcher& table) {
    // clang-format off
    table.bind("donor.multisamples", *this, &ObjectViews::on_donor_multisamples);
    table.bind("sample.detail", *this, &ObjectViews::on_sample_detail);
    table.bind("sample.list", *this, &ObjectViews::on_sample_list);
    table.bind("sample.multisample", *this, &ObjectViews::on_sample_multisample);
    table.bind("sample.multisamples", *this, &ObjectViews::on_sample_multisamples);
    table.bind("sample.peaks", *this, &ObjectViews::on_sample_peaks);
    table.bind("sample.wav", *this, &ObjectViews::on_sample_wav);
    // clang-format on
    if (!intake_) return;
    // These calls are bound to the intake object itself, so they exist in the table only when
    // intake_ was set before binding.
    SampleIntakeCalls& intake = *intake_;
    table.bind("samples.create", intake, &SampleIntakeCalls::on_samples_create);
    table.bind("samples.edit_markers", intake, &SampleIntakeCalls::on_samples_edit_markers);
    table.bind("samples.edit_zones", intake, &SampleIntakeCalls::on_samples_edit_zones);
    table.bind("samples.library", intake, &SampleIntakeCalls::on_samples_library);
    table.bind("samples.remove", intake, &SampleIntakeCalls::on_samples_remove);
    table.bind("samples.replace_audio", intake, &SampleIntakeCalls::on_samples_replace_audio);
    table.bind("samples.restore_audio", intake, &SampleIntakeCalls::on_samples_restore_audio);
}

// Tries the cheapest source first: the loaded record, then the record held by a cached view, and
// only then a scan of the recorded set. The record is returned by value, so it stays valid if the
// loaded set or the view goes away.
DonorRecord ObjectViews::sample_donor(const std::string& package_id) {
    if (const DonorRecord* loaded = state_.sets().loaded_donor(package_id)) return *loaded;
    if (auto view = views_.find(package_id)) return view->donor;
    return state_.sets().scan_recorded(package_id);
}

// Gets the view that all the sample handlers work on. The checks run before any view is requested:
// the project source is refused, a missing, null or blank packageId is refused, and so is a folder
// that is not the set's own.
std::shared_ptr<DonorSampleBrowsing> ObjectViews::sample_browsing(const Json& params) {
    if (source_of(params) == "plexa") throw ValueError("The Sample Editor opens the sets you imported.");
    const Json& given = optional_param(params, "packageId");
    const std::string package_id = given.is_null() ? std::string() : strip_unicode(json_str(given));
    if (package_id.empty()) throw ValueError("Choose a set first.");
    // One copy of the record, shared by the questions the view may ask later: a set's record
    // lists thousands of files.
    const auto donor = std::make_shared<const DonorRecord>(sample_donor(package_id));
    // Another folder at the set's name holds none of its samples: said so, as every request on the
    // set says it, never listed as a set whose .PCG could not be read.
    refuse_refused_set_folder(donor->id);

    SampleViewOptions options;
    options.package_id = package_id;
    // Without a .PCG, pcg_path stays empty, and the same test further down leaves slot_conditions
    // empty as well.
    if (!donor->pcg_files.empty()) {
        options.pcg_path = LoadedSets::primary_pcg(*donor);
        options.pcg_set = set_file_of(*donor, *options.pcg_path).set;
    }
    // The callables run later than this request, so they share ownership of donor instead of
    // referring to a local. They hold this as a plain pointer, so they may run only while this
    // ObjectViews exists.
    options.inventory = [this, donor](const std::string& pcg) { return state_.sets().inventory(pcg, set_file_of(*donor, pcg).set); };
    options.userbank_uuid = [donor] { return LoadedSets::userbank_uuid(*donor); };
    // Scans every Program bank of the primary .PCG just to get a count, which is why it is handed
    // over as a callable and not computed for each request.
    options.factory_count = [this, donor]() -> std::int64_t {
        return static_cast<std::int64_t>(factory_multisample_refs(*donor).size());
    };
    options.is_placeholder = slot_occupancy::is_placeholder_name;
    if (options.pcg_path) {
        const std::string pcg = *options.pcg_path;
        // The set is worked out now and captured by value, so this callable needs neither options
        // nor donor when it runs.
        options.slot_conditions = [this, pcg, set = set_file_of(*donor, pcg).set] {
            return library_.shared_slot_conditions(pcg, nullptr, set);
        };
    }
    options.log = &host_.log();
    return views_.view_for(package_id, *donor, options);
}

void ObjectViews::forget(const std::string& package_id) { views_.forget(package_id); }

Json ObjectViews::on_sample_list(const Json& params) {
    // The session is checked before the parameters are looked at, so without one no set is scanned
    // and no view is built. The other handlers keep this order.
    host_.sessions().require_session();
    auto view = sample_browsing(params);
    return view->page(present_or(params, "offset", 0), present_or(params, "limit", sample_browsing::DEFAULT_LIMIT));
}

Json ObjectViews::on_sample_detail(const Json& params) {
    host_.sessions().require_session();
    auto view = sample_browsing(params);
    Json detail = view->detail(optional_param(params, "sample"));
    // Intake receives the finished detail and adds the edit values. Without intake the reply still
    // has to say whether the sample can be edited, so "editable" is set to false below.
    if (intake_) return intake_->with_edit_values(params, std::move(detail));
    detail["editable"] = false;
    return detail;
}

Json ObjectViews::on_sample_peaks(const Json& params) {
    host_.sessions().require_session();
    auto view = sample_browsing(params);
    return view->peaks(optional_param(params, "sample"),
                       present_or(params, "buckets", sample_browsing::DEFAULT_BUCKETS));
}

Json ObjectViews::on_sample_wav(const Json& params) {
    host_.sessions().require_session();
    auto view = sample_browsing(params);
    return view->wav(optional_param(params, "sample"));
}

Json ObjectViews::on_sample_multisamples(const Json& params) {
    host_.sessions().require_session();
    return sample_browsing(params)->multisamples();
}

Json ObjectViews::on_sample_multisample(const Json& params) {
    host_.sessions().require_session();
    auto view = sample_browsing(params);
    Json multisample = view->multisample(optional_param(params, "multisample"));
    if (intake_) return intake_->with_multisample_editable(params, std::move(multisample));
    multisample["editable"] = false;
    return multisample;
}

// Finds which factory multisamples the set's Programs play by reading the zone tables in the raw
// .PCG bytes: the inventory supplies each Program's name and offset, the bytes supply the zones.
// Gives one row per multisample number, the most used first.
Json ObjectViews::factory_multisample_refs(const DonorRecord& donor) {
    const std::string pcg = LoadedSets::primary_pcg(donor);
    std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(pcg, set_file_of(donor, pcg).set);
    const SetFileAt main = set_file_of(donor, pcg);
    PcgBytes data = read_pcg_bytes(main.name.string(), main.set);
    // With no bytes to read the result is an empty list, not an error, so the set's own
    // multisamples can still be shown.
    if (!data) return Json::array();
    const ByteView bytes(*data);
    struct Row {
        std::int64_t index;
        std::int64_t used_by = 0;
        std::vector<std::string> programs;
    };
    std::vector<Row> rows;
    // Holds positions in rows, not pointers, because push_back may move the rows to new memory.
    std::map<std::int64_t, std::size_t> row_of;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (bank.object_type != "Program") continue;
        const ZoneTables* layout = nullptr;
        for (const ZoneTables& known : PROGRAM_LAYOUTS)
            if (known.record_size == bank.object_size) layout = &known;
        // A bank whose record size matches neither layout is passed over whole: reading it at the
        // wrong offsets would take unrelated bytes for zones.
        if (!layout) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            // Unnamed slots are not counted as users. A negative offset must be stopped here,
            // since the cast to std::size_t below would turn it into a huge position.
            if (slot.name.empty() || slot.offset < 0) continue;
            const ByteView record = bytes.sub(static_cast<std::size_t>(slot.offset),
                                              static_cast<std::size_t>(bank.object_size));
            // A set, so a Program that plays one multisample in several zones or in both
            // oscillators counts as one user of it.
            std::set<std::int64_t> found;
            for (std::size_t table : {layout->first, layout->second}) {
                for (std::size_t k = 0; k < 8; ++k) {
                    // Zone k starts k * 22 bytes into its table: in the 4960-byte record, zone 2
                    // of the first table starts at 2779 + 44 = 2823.
                    const ByteView zone = record.sub(table + ZONE_BYTES * k, ZONE_BYTES);
                    // Byte 18 is the last one read below, so a zone cut off by the end of the data
                    // needs at least 19 bytes.
                    if (zone.size() < 19) continue;
                    // Only a zone with "KORG" at byte 0 and "MS" at byte 12 is taken as a
                    // multisample reference; anything else in that space is ignored.
                    if (std::memcmp(zone.data(), "KORG", 4) != 0 || std::memcmp(zone.data() + 12, "MS", 2) != 0) continue;
                    // The two numbers have opposite byte orders: the bank has its high byte first,
                    // the multisample number its low byte first. Bytes 17 and 18 holding 0x2C and
                    // 0x01 give 44 + 256 = 300.
                    const std::int64_t bank_number = (zone.data()[14] << 8) | zone.data()[15];
                    const std::int64_t number = zone.data()[17] | (zone.data()[18] << 8);
                    // Only bank 0 counts as factory here, and number 0 is left out.
                    if (bank_number == 0 && number > 0) found.insert(number);
                }
            }
            for (std::int64_t number : found) {
                // rows.size() is the position a new row will get. If the number is already known,
                // try_emplace changes nothing and at points to its existing row.
                auto [at, added] = row_of.try_emplace(number, rows.size());
                if (added) rows.push_back(Row{number});
                Row& row = rows[at->second];
                ++row.used_by;
                if (row.programs.size() < FACTORY_PROGRAM_NAMES) row.programs.push_back(slot.name);
            }
        }
    }
    // Most used first, and equal counts by number: 12 used by 3 Programs comes before 40 used by
    // 3, and both come after 7 used by 5.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.used_by != b.used_by ? a.used_by > b.used_by : a.index < b.index;
    });
    Json out = Json::array();
    for (const Row& row : rows)
        out.push_back(Json::object({{"index", row.index}, {"usedBy", row.used_by}, {"programs", row.programs}}));
    return out;
}

Json ObjectViews::on_donor_multisamples(const Json& params) {
    host_.sessions().require_session();
    if (source_of(params) == "plexa") return plexa_multisamples();
    return set_multisamples(required_text(params, "packageId"));
}

// Joins three sources by multisample number: the names from the bank directory, the .KMP record
// and the audio sizes. The rows carry no usedBy, and plexa_multisamples() relies on that to tell
// them from the rows of placed sounds.
Json ObjectViews::set_multisamples(const std::string& package_id) {
    const DonorRecord donor = sample_donor(package_id);
    const BankDirectory directory = BankDirectory::from_donor(donor);
    const MultisampleAudio audio = multisample_audio(donor, directory);
    // A copy, because the directory is still asked for .KMP files while the sorted list is walked.
    auto numbered = directory.ms_names;
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json user = Json::array();
    for (const auto& [number, name] : numbered) {
        const FileRecord* kmp = directory.unique_kmp_for_ms(number, donor.kmp_files);
        // The size is the .KMP itself plus each listed file whose size is known: a .KMP of 300
        // bytes with files of 1000 and 2000 gives 3300. Unknown sizes add nothing, so the total
        // can be lower than the real one.
        std::int64_t size = 0;
        if (auto held = audio.kmp_size.find(number); held != audio.kmp_size.end()) size = held->second;
        if (auto files = audio.ms_files.find(number); files != audio.ms_files.end())
            for (const std::string& file : files->second)
                if (auto bytes = audio.file_size.find(file); bytes != audio.file_size.end()) size += bytes->second;
        Json row = Json::object();
        row["index"] = number;
        row["name"] = name;
        // An empty text means no single .KMP was found for the number. Such a row is listed but
        // can't be matched by file name later.
        row["kmp"] = kmp ? kmp->name : std::string();
        row["sizeBytes"] = size;
        row["sizeLabel"] = display_size(static_cast<double>(size));
        user.push_back(std::move(row));
    }
    Json factory = factory_multisample_refs(donor);
    Json out = Json::object();
    out["source"] = "donor";
    out["sourceName"] = donor.name;
    // The counts are taken before the arrays are moved into the reply; after the move, user and
    // factory no longer hold the rows.
    out["userCount"] = user.size();
    out["factoryCount"] = factory.size();
    out["user"] = std::move(user);
    out["factory"] = std::move(factory);
    return out;
}

// Lists the multisamples the new set will hold. Rows are keyed by lower-cased .KMP file name, so a
// placed sound that needs a file already listed joins that row instead of adding a second one.
Json ObjectViews::plexa_multisamples() {
    const SizeMap& sizes = set_state_.path_size_map();
    const Project& project = state_.project();
    std::vector<std::pair<std::string, Json>> rows;
    std::map<std::string, std::size_t> row_of;
    // Added to the user's own set, the new set holds that set's multisamples and ROM samples, and
    // the placed sounds' beside them.
    Json own;
    if (const DonorRecord* mine = add_base_donor(project)) {
        own = set_multisamples(state_.project().output.add_to_package_id);
        for (Json& row : own["user"]) {
            // A row without a .KMP gets an empty key and stays out of row_of. Otherwise all such
            // rows would share one entry.
            const std::string key = lower_unicode(json_str(row.value("kmp", Json(""))));
            if (!key.empty()) row_of.emplace(key, rows.size());
            rows.emplace_back(key, std::move(row));
        }
    }
    for (const PatchSelection& patch : project.patches) {
        // Only selected sounds that have a target slot take part; plexa_objects() applies the same
        // test.
        if (!patch.selected || patch.target_slot.empty()) continue;
        for (const std::string& file : patch.required_file_paths) {
            if (!ascii_lower(file).ends_with(".kmp")) continue;
            const std::string name = fs::path(file).filename().string();
            const std::string key = lower_unicode(name);
            if (auto held = row_of.find(key); held != row_of.end()) {
                Json& row = rows[held->second].second;
                // The own set's rows count no users: it is the set, not a sound placed in it.
                if (row.contains("usedBy")) row["usedBy"] = row["usedBy"].get<std::int64_t>() + 1;
                continue;
            }
            std::int64_t size = 0;
            // The size comes from the set state's map, under the file's resolved key; a path the
            // map doesn't know shows as 0.
            if (auto known = sizes.find(resolved_key(file)); known != sizes.end()) size = known->second;
            const std::size_t dot = name.rfind('.');
            Json row = Json::object();
            // A placed sound's multisample gets -1 in place of a number, while the own set's rows
            // keep theirs.
            row["index"] = -1;
            row["name"] = dot == std::string::npos ? name : name.substr(0, dot);
            row["kmp"] = name;
            row["sizeBytes"] = size;
            row["sizeLabel"] = display_size(static_cast<double>(size));
            row["usedBy"] = 1;
            // The position must be recorded before the row is appended, while rows.size() is still
            // the index the row will get.
            row_of.emplace(key, rows.size());
            rows.emplace_back(key, std::move(row));
        }
    }
    // The own set's in its own order, the placed sounds' after them by name.
    const std::size_t owned = own.is_object() ? own["user"].size() : 0;
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(owned), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json user = Json::array();
    for (auto& [key, row] : rows) user.push_back(std::move(row));
    Json factory = own.is_object() ? own["factory"] : Json::array();
    Json out = Json::object();
    out["source"] = "plexa";
    out["sourceName"] = project.project_name;
    out["userCount"] = user.size();
    out["factoryCount"] = factory.size();
    out["user"] = std::move(user);
    out["factory"] = std::move(factory);
    return out;
}

// Lists the placed sounds of one type with their place, source details and transfer class. It
// changes the project on the way: target set lists are ensured and the files of selected sounds
// resolved before the items are built.
Json ObjectViews::plexa_objects(std::string_view object_type) {
    Project& project = state_.project();
    // Each set's inventory read once for all the placed sounds, each .PCG as a file of the set its
    // sound was placed from, beneath the folder held for that set.
    SetsByFile placed_sets;
    // Both the sound's .PCG and its Set List's .PCG are registered. An empty path or a set without
    // a root is left out, and the first set found for a path is kept.
    for (const PatchSelection& patch : project.patches)
        for (const std::string* pcg : {&patch.source_pcg_path, &patch.source_setlist_pcg_path})
            if (SetRef set = placed_set_file(project, patch, *pcg).set; !pcg->empty() && !set.root.empty())
                placed_sets.emplace(*pcg, std::move(set));
    // Lasts until the function returns, covering every inventory read below. placed_sets is
    // declared before it and so is destroyed after it.
    const InventoryRunScope run(placed_sets);
    project.ensure_target_set_lists();
    const std::string wanted = object_type == "Combination" ? "combination" : ascii_lower(object_type);
    try {
        // A failure here is logged and the list is still built from what the project holds, so one
        // unresolved file does not hide every placed sound.
        resolve_selected_patch_files(project);
    } catch (const std::exception& fault) {
        log_event(host_.log(), "plexa_objects_resolve_warn", Json::object({{"error", std::string(fault.what())}}));
    }
    const SizeMap& sizes = set_state_.path_size_map();
    TransferCache transfers;
    const std::set<std::string> converting = usersample_survey_ids(project);
    // Each .PCG is read at most once per call, however many of the listed sounds come from it.
    std::map<std::string, Bytes> pcg_bytes;
    std::optional<std::map<std::string, std::string>> bank_names;
    const auto planned_places = planned_bank_places(project);
    const bool adding = is_add_mode(project);
    // A sound the export keeps once, however many Set List slots play it, is listed once.
    std::set<std::pair<std::string, std::string>> listed_places;
    std::vector<Json> items;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        std::string kind = lower_unicode(strip_unicode(patch.source_reference_type));
        if (kind == "combi") kind = "combination";
        if (kind != wanted) continue;
        const std::string target_bank = patch.target_bank.empty() ? std::string("SETLIST") : patch.target_bank;
        const bool bank_only = target_bank != "SETLIST";
        std::string where_bank;
        std::string where_number;
        const std::string pin = strip_unicode(patch.pin_target_bank);
        if (bank_only) {
            // The bank names are fetched at the first bank-only sound, so a list with none never
            // asks for them.
            if (!bank_names) bank_names = korg_bank_names(project);
            if (pin.empty()) {
                where_bank = "Bank chosen at export";
            } else {
                where_bank = chosen_bank_name(patch, target_platform(project.output.target_device), *bank_names);
                if (digits_only(patch.pin_target_slot)) where_number = zero_padded(patch.pin_target_slot);
            }
        } else {
            const std::string index = patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index;
            where_bank = "Set List " + (digits_only(index) ? zero_padded(index) : index);
            where_number = digits_only(patch.target_slot) ? zero_padded(patch.target_slot) : patch.target_slot;
        }
        // A sound is where the export puts it in the banks; its Set List slot is a reference to it.
        const auto planned = planned_places.find(patch.id);
        // The planned place replaces the one worked out above. The first sound at a planned (bank,
        // number) is listed and later ones there are skipped; sounds without a planned place are
        // never merged this way.
        if (planned != planned_places.end()) {
            if (!listed_places.insert(planned->second).second) continue;
            where_bank = planned->second.first;
            where_number = planned->second.second;
        }
        const std::int64_t sample_bytes = patch_sample_bytes(patch, sizes);

        Json item = Json::object();
        const std::string pcg = strip_unicode(patch.source_pcg_path.empty() ? patch.pcg_file : patch.source_pcg_path);
        const std::string bank_text = strip_unicode(patch.source_reference_bank);
        const std::string slot_text = strip_unicode(patch.source_reference_slot);
        // The details need a .PCG and a numeric bank and slot. A sound without them is still
        // listed, with only the fields set from the project below.
        if (!pcg.empty() && digits_only(bank_text) && digits_only(slot_text)) {
            try {
                const SetFileAt placed = placed_set_file(project, patch, pcg);
                auto inventory = state_.sets().inventory(pcg, placed.set);
                const PcgBankMap* bank =
                    find_bank_by_device_id(*inventory, object_type, std::stoll(bank_text));
                const auto slot_index = static_cast<std::size_t>(std::stoll(slot_text));
                // The bank may not be found and the stored slot may lie past the bank's end; in
                // both cases the item simply goes without details.
                if (bank && slot_index < bank->slots.size()) {
                    auto held = pcg_bytes.find(pcg);
                    if (held == pcg_bytes.end())
                        held = pcg_bytes.emplace(pcg, read_set_file(placed.set, placed.name, SetFileKind::Pcg)).first;
                    const std::string platform = detect_model_profile(placed.name, placed.set);
                    const Json details = object_details(object_type, *bank, bank->slots[slot_index],
                                                        ByteView(held->second), *inventory, platform);
                    // Copied in before the project's own fields, so where both use a key, such as
                    // one of those set below, the project's value wins.
                    for (const auto& [key, value] : details.items()) item[key] = value;
                }
            } catch (const std::exception& fault) {
                // File and value faults, a missing key and an out-of-range number cost this item
                // only its details. Other errors are thrown on, so an unexpected failure does not
                // pass as a sound without details.
                if (!is_file_or_value_fault(fault) && !dynamic_cast<const KeyError*>(&fault) &&
                    !dynamic_cast<const std::out_of_range*>(&fault))
                    throw;
            }
        }
        item["sampleBytes"] = sample_bytes;
        item["sampleSize"] = display_size(static_cast<double>(sample_bytes));
        item["whereBank"] = where_bank;
        item["whereNumber"] = where_number;
        // Present only when adding to a set and the place is planned; in other items the key is
        // absent, not false.
        if (adding && planned != planned_places.end()) item["inYourSetsBanks"] = true;
        item["bank"] = patch.source_reference_bank;
        item["deviceBankId"] = safe_int(patch.source_reference_bank);
        item["slot"] = safe_int(patch.source_reference_slot);
        item["name"] = patch.source_reference_name.empty() ? patch.name : patch.source_reference_name;
        item["donorName"] = patch.source_donor_name;
        const std::string list = patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index;
        item["targetSetList"] = zero_padded(list);
        item["targetSlot"] = patch.target_slot;
        item["bankOnly"] = bank_only;
        item["targetBank"] = target_bank;
        std::string destination;
        if (!patch.pin_target_bank.empty()) {
            // The keyboard's name of a chosen bank, an older project's label as stored.
            const std::string chosen = chosen_bank_is_label(patch.pin_target_bank)
                                           ? patch.pin_target_bank
                                           : chosen_bank_name(patch, target_platform(project.output.target_device));
            // The number is added only when the pinned slot is all digits; otherwise the chosen
            // bank stands alone. With nothing pinned, destination stays empty.
            destination = digits_only(patch.pin_target_slot) ? chosen + " " + zero_padded(patch.pin_target_slot)
                                                             : chosen;
        }
        item["destination"] = destination;
        // A sound in the converting set is classed as a conversion without asking
        // placement_transfer_class(). For the others, transfers is shared across the loop so
        // lookups can be reused between sounds.
        item["sampleTransfer"] = std::string(converting.contains(patch.id)
                                                 ? TRANSFER_CONVERT
                                                 : placement_transfer_class(project, patch, transfers));
        items.push_back(std::move(item));
    }
    // In the order of the places shown: bank, then number.
    std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
        // get_ref borrows the stored text without copying it and requires a string, which holds
        // because every item sets whereBank from one.
        const std::string& la = a["whereBank"].get_ref<const std::string&>();
        const std::string& lb = b["whereBank"].get_ref<const std::string&>();
        if (la != lb) return la < lb;
        // Numbers are compared as integers, so 9 comes before 10 although "10" sorts before "9" as
        // text. Items equal in both keep the project's order.
        return safe_int(a["whereNumber"], 0) < safe_int(b["whereNumber"], 0);
    });
    Json out = Json::object();
    out["source"] = "plexa";
    out["sourceName"] = project.project_name;
    out["objectType"] = std::string(object_type);
    // The count must be read before the items are moved into the reply on the next line.
    out["count"] = items.size();
    out["items"] = Json(std::move(items));
    return out;
}

}  // namespace quorvex
