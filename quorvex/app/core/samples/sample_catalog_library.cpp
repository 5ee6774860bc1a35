// The library object's operations: creating and opening, the scripts, Program slots, adding,
// retiring and removing multisamples.
#include "core/samples/sample_catalog.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/objects/sample_program_output.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/samples/kmp_output.hpp"
#include "core/samples/ksf_output.hpp"
#include "persistence/origin_store.hpp"
#include "utils/dir_held.hpp"
#include "utils/dir_sweep.hpp"
#include "utils/dir_writes.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/json_logging.hpp"
#include "utils/owned_files.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::uint64_t CATALOG_RECORD_MAX_BYTES = 64u << 20;
constexpr std::uint64_t CATALOG_PCG_MAX_BYTES = 1u << 30;

std::string capitalised(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

std::string catalog_note_name(std::int64_t key) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (key < 0 || key > 127) return {};
    return std::string(names[key % 12]) + std::to_string(key / 12 - 1);
}

std::string trimmed(std::string_view text) { return std::string(strip_unicode(text)); }

std::string name_field_text(const Json& name) {
    if (!name.is_string()) throw TypeError("a name must be text");
    Bytes field = text_field(name.get<std::string>(), 24);
    return std::string(field.begin(), field.end());
}

void write_plain(const fs::path& path, ByteView data) {
    refuse_injected_write(path);
    // Through the library's folder held since the engine's start (in the data folder, or where its
    // link leads), no link followed on the way.
    const HeldName held = held_name_of(path);
    const UniqueFd fd = held.dir.open(held.name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd.get() < 0) throw_os_error(errno, path.string());
    write_all(fd.get(), data, path);
    stop_at_injected_point(path.filename().string());
}

void make_one_folder(const fs::path& folder) {
    refuse_injected_write(folder);
    const HeldName held = held_name_of(folder);
    (void)held.dir.make_folder(held.name, 0755);
    stop_at_injected_point(folder.filename().string());
}

// A multisample number a name in the sample folder stands for: the last three digits of an
// eight-character stem (the multisample's folder, or its .KMP file).
std::optional<std::int64_t> number_of_stem(std::string_view name) {
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".kmp") name.remove_suffix(4);
    if (name.size() != 8) return std::nullopt;
    std::int64_t number = 0;
    for (char c : name.substr(5)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// A stem a change file may name for removal: one plain name in the sample folder.
bool plain_stem(const std::string& stem) {
    return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string::npos &&
           stem.find('\0') == std::string::npos;
}

constexpr std::uint64_t CHANGE_FILE_MAX_BYTES = 1u << 20;

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

std::string time_text(const std::tm& when, const char* format) {
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &when);
    return std::string(buffer, n);
}

Bytes read_pcg(const fs::path& path) { return read_regular_file(path, CATALOG_PCG_MAX_BYTES); }

Logger& catalog_log() { return get_logger(std::string(LOGGER_NAME) + ".samples"); }

}  // namespace

std::string SampleCatalog::platform() const {
    if (!record.contains("platform")) throw KeyError::missing("platform");
    return record.at("platform").get<std::string>();
}

std::string SampleCatalog::bank_uuid() const {
    if (!record.contains("uuid")) throw KeyError::missing("uuid");
    return record.at("uuid").get<std::string>();
}

Json SampleCatalog::placeholders() const {
    auto held = record.find("placeholders");
    if (held == record.end() || !held->is_array() || held->empty()) return Json::array();
    return *held;
}

Json* SampleCatalog::entry_of(std::int64_t index) {
    if (!record.contains("multisamples")) throw KeyError::missing("multisamples");
    for (Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) {
            if (!part->contains("index")) throw KeyError::missing("index");
            if (part->at("index") == index) return &entry;
        }
    return nullptr;
}

void SampleCatalog::write_record() {
    std::string text = library_record_text(record);
    library_write_atomic(record_path(), ByteView(text));
}

std::pair<std::string, std::string> SampleCatalog::ksc_texts() const {
    const std::string uid = bank_uuid();
    if (!is_ascii(uid)) throw ValueError("the bank identity is not ASCII");
    struct Item {
        std::int64_t index;
        std::string kmp;
        Json name;
        std::vector<std::pair<std::int64_t, Json>> zones;  // (ds, name)
    };
    std::vector<Item> every;
    if (!record.contains("multisamples")) throw KeyError::missing("multisamples");
    auto need = [](const Json& map, const char* key) -> const Json& {
        if (!map.contains(key)) throw KeyError::missing(key);
        return map.at(key);
    };
    for (const Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) {
            Item item{need(*part, "index").get<std::int64_t>(), need(*part, "kmp").get<std::string>(),
                      need(*part, "name"), {}};
            for (const Json& zone : need(*part, "samples"))
                item.zones.emplace_back(need(zone, "ds").get<std::int64_t>(), need(zone, "name"));
            every.push_back(std::move(item));
        }
    std::int64_t top_ds = -1;
    for (const Json& placeholder : placeholders()) {
        std::vector<std::int64_t> numbers = placeholder_ds(placeholder);
        for (std::int64_t n : numbers) top_ds = std::max(top_ds, n);
        every.push_back(Item{need(placeholder, "index").get<std::int64_t>(), need(placeholder, "kmp").get<std::string>(),
                             need(placeholder, "name"), {{numbers.front(), need(placeholder, "name")}}});
    }
    for (const Item& item : every)
        if (!is_ascii(item.kmp)) throw ValueError("a .KMP name is not ASCII: " + item.kmp);

    std::vector<const Item*> by_kmp;
    for (const Item& item : every) by_kmp.push_back(&item);
    std::stable_sort(by_kmp.begin(), by_kmp.end(),
                     [](const Item* a, const Item* b) { return ascii_lower(a->kmp) < ascii_lower(b->kmp); });
    std::string root = "#KORG Script Version 1.0\r\n#v2\r\n#uuid:" + uid + "\r\n";
    for (const Item* item : by_kmp) root += item->kmp + "\r\n";
    for (const Item* item : by_kmp) root += "#>User.0.2." + item->kmp + "\r\n";

    std::vector<const Item*> by_index = by_kmp;
    by_index.clear();
    for (const Item& item : every) by_index.push_back(&item);
    std::stable_sort(by_index.begin(), by_index.end(), [](const Item* a, const Item* b) { return a->index < b->index; });
    std::string ms_lines;
    std::vector<std::pair<std::int64_t, std::string>> ds_lines;
    std::int64_t top_ms = -1;
    for (const Item* item : by_index) {
        ms_lines += "#>>uuid:" + uid + ".MS" + std::to_string(item->index) + ".1.0." + name_field_text(item->name) + "\r\n";
        top_ms = std::max(top_ms, item->index);
        for (const auto& [ds, name] : item->zones) {
            ds_lines.emplace_back(ds, "#>>uuid:" + uid + ".DS" + std::to_string(ds) + ".1.0." + name_field_text(name) + "\r\n");
            top_ds = std::max(top_ds, ds);
        }
    }
    std::stable_sort(ds_lines.begin(), ds_lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string userbank = "#KORG Script Version 1.0\r\n#v2\r\n" + ms_lines;
    for (const auto& line : ds_lines) userbank += line.second;
    userbank += "#>uuid:" + uid + "." + std::to_string(top_ms + 1) + "." + std::to_string(top_ds + 1) + "." +
                std::string(LIBRARY_SET_NAME) + "\r\n";
    return {root, userbank};
}

void SampleCatalog::write_kscs() {
    auto [root_text, userbank_text] = ksc_texts();
    library_write_atomic(root_ksc_path(), ByteView(root_text));
    library_write_atomic(userbank_ksc_path(), ByteView(userbank_text));
}

std::int64_t SampleCatalog::program_size() const {
    PcgInventory inventory = parse_pcg_inventory(pcg_path());
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == "Program" && bank.source_tag == "PBK1" && !bank.slots.empty())
            return bank.slots.front().size;
    throw ValueError(pcg_path().filename().string() + " has no HD-1 Program bank");
}

const PcgObjectSlot& SampleCatalog::slot(const PcgInventory& inventory, std::int64_t bank_index,
                                         std::int64_t slot_index) {
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.bank_index != bank_index) continue;
        if (slot_index < 0 || static_cast<std::size_t>(slot_index) >= bank.slots.size())
            throw ValueError("list index out of range");
        return bank.slots[static_cast<std::size_t>(slot_index)];
    }
    throw ValueError("the library PCG has no Program bank " + std::to_string(bank_index));
}

std::pair<Bytes, Json> SampleCatalog::with_program(ByteView pcg, ByteView program) const {
    std::set<std::pair<std::int64_t, std::int64_t>> taken;
    for (const Json& entry : record.at("multisamples"))
        if (auto at = entry.find("program"); at != entry.end() && at->is_object())
            taken.emplace(at->value("bank", std::int64_t{-1}), at->value("slot", std::int64_t{-1}));
    PcgInventory inventory = parse_pcg_inventory_bytes(pcg, pcg_path().string());
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.source_tag != "PBK1") continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.size != static_cast<std::int64_t>(program.size())) continue;
            if (taken.count({bank.bank_index, slot.index})) continue;
            if (strip_unicode(slot.name) != FREE_PROGRAM_NAME) continue;
            Bytes data(pcg.begin(), pcg.end());
            sample_program_output::write_program(data, slot.offset, program);
            fix_bank_checksums(data);
            Json location = Json::object();
            location["bank"] = bank.bank_index;
            location["slot"] = slot.index;
            location["bankLabel"] = bank.label;
            return {std::move(data), std::move(location)};
        }
    }
    throw ValueError("the library's PCG has no free Program slot left");
}

Bytes SampleCatalog::init_program() const { return sample_program_output::init_program_from({pcg_path()}, platform()); }

SampleCatalog SampleCatalog::create(const fs::path& root, std::string_view platform,
                                    const std::optional<fs::path>& base_pcg) {
    const std::string keyboard = ascii_lower(strip_unicode(platform));
    if (std::find(LIBRARY_PLATFORMS.begin(), LIBRARY_PLATFORMS.end(), keyboard) == LIBRARY_PLATFORMS.end())
        throw ValueError("a sample library is for a Nautilus or a Duderu, not " + quoted_text(keyboard));
    std::error_code error;
    if (fs::exists(root, error)) {
        for (const fs::path& entry : korg_iterdir(root)) {
            (void)entry;
            throw ValueError("the folder for a new sample library must be empty: " + root.string());
        }
    }
    if (!base_pcg || base_pcg->empty())
        throw ValueError("a new sample library needs a " + capitalised(keyboard) + " set to start from");
    if (!fs::is_regular_file(*base_pcg, error))
        throw ValueError("the base PCG for a new sample library is missing: " + base_pcg->string());
    make_folders(root.parent_path());

    Json record = Json::object();
    record["format"] = LIBRARY_RECORD_FORMAT;
    record["platform"] = keyboard;
    record["uuid"] = new_uuid();
    record["set"] = LIBRARY_SET_NAME;
    record["multisamples"] = Json::array();
    // Made whole in a hidden folder beside its place and moved there in one step: a crash never
    // leaves a half-made library that no later start could make again.
    const fs::path stage = unique_temp_sibling(root);
    SampleCatalog library(stage, std::move(record));
    try {
        make_one_folder(stage);
        make_one_folder(library.sample_dir());
        library_write_atomic(library.pcg_path(), read_pcg(*base_pcg));
        auto platform_of = sample_program_output::platform_of_size(static_cast<std::size_t>(library.program_size()));
        if (!platform_of || *platform_of != keyboard)
            throw ValueError(base_pcg->filename().string() + " is not a " + capitalised(keyboard) + " PCG");
        library.write_kscs();
        library.write_record();
        // An empty folder standing in its place is replaced.
        if (const int failed = rename_file(stage, root); failed != 0) throw_os_error(failed, root.string());
    } catch (...) {
        remove_folder_tree(stage);
        throw;
    }
    library.root = root;
    return library;
}

void sweep_unfinished_libraries(const fs::path& area) {
    // Listed, judged and removed through descriptors opened with no link followed: a folder
    // swapped for a link after it was judged leads nowhere.
    std::optional<Dir> area_dir;
    try {
        area_dir = held_folder_at(area);
    } catch (const std::exception&) {
        return;
    }
    std::vector<HeldEntry> entries;
    try {
        entries = area_dir->list();
    } catch (const std::exception&) {
        return;
    }
    auto ours = [](const struct stat& info) { return info.st_uid == ::geteuid(); };
    // Only a folder of ours holding no more than a library being made writes: its files, its
    // empty sample folder, their temporaries.
    const std::set<std::string> made{std::string(LIBRARY_SET_NAME) + ".PCG", std::string(LIBRARY_SET_NAME) + ".KSC",
                                     std::string(LIBRARY_SET_NAME) + "_UserBank.KSC", std::string(LIBRARY_RECORD_FILE)};
    for (const HeldEntry& entry : entries) {
        if (!is_temp_sibling_name(entry.name) || !entry.name.starts_with(".My Samples - ") || !S_ISDIR(entry.info.st_mode))
            continue;
        const fs::path folder = area / entry.name;
        // Beneath the area's descriptor: never a link, nor a mount put at the name.
        std::optional<Dir> dir;
        try {
            dir = area_dir->folder_if_there(entry.name);
        } catch (const std::exception&) {
        }
        struct stat opened {};
        bool whole = dir && ::fstat(dir->fd(), &opened) == 0 && ours(opened) && opened.st_ino == entry.info.st_ino &&
                     opened.st_dev == entry.info.st_dev;
        std::optional<std::vector<HeldEntry>> inside;
        if (whole) {
            try {
                inside = dir->list();
            } catch (const std::exception&) {
                whole = false;
            }
        }
        std::vector<std::string> files;
        for (const HeldEntry& item : inside ? *inside : std::vector<HeldEntry>{}) {
            if (item.name == LIBRARY_SET_NAME && S_ISDIR(item.info.st_mode) && ours(item.info) &&
                item.info.st_dev == opened.st_dev)
                continue;
            if (S_ISREG(item.info.st_mode) && ours(item.info) && item.info.st_nlink == 1 &&
                (made.count(item.name) || is_temp_sibling_name(item.name)))
                files.push_back(item.name);
            else
                whole = false;
        }
        if (whole) {
            pause_at_injected_step("QUORVEX_PAUSE_REMOVE", folder);
            for (const std::string& file : files) (void)dir->remove_file(file);
            (void)dir->remove_empty_folder(std::string(LIBRARY_SET_NAME));
        }
        const bool removed = whole && remove_held_name(*area_dir, entry.name, *dir);
        if (!removed) log_event(catalog_log(), "unfinished_library_kept", Json::object({{"path", folder.string()}}));
    }
}

SampleCatalog SampleCatalog::open(const fs::path& root) {
    const fs::path file = root / std::string(LIBRARY_RECORD_FILE);
    Json record;
    try {
        Bytes bytes = read_regular_file(file, CATALOG_RECORD_MAX_BYTES);
        std::string_view text = as_text(ByteView(bytes));
        if (text.starts_with("\xEF\xBB\xBF") || !utf8_valid(text)) throw ValueError("not UTF-8");
        record = parse_json(text);
    } catch (const EngineError&) {
        throw ValueError("not a sample library: " + root.string());
    }
    bool known = record.is_object() && record.contains("format") && record.at("format").is_number() &&
                 record.at("format") == LIBRARY_RECORD_FORMAT && record.contains("platform") &&
                 record.at("platform").is_string() &&
                 std::find(LIBRARY_PLATFORMS.begin(), LIBRARY_PLATFORMS.end(),
                           record.at("platform").get<std::string>()) != LIBRARY_PLATFORMS.end();
    if (!known) throw ValueError(file.string() + " is not a sample library this version understands");
    return SampleCatalog(root, std::move(record));
}

SampleCatalog SampleCatalog::open_or_create(const fs::path& root, std::string_view platform,
                                            const std::optional<fs::path>& base_pcg) {
    std::error_code error;
    if (fs::is_regular_file(root / std::string(LIBRARY_RECORD_FILE), error)) {
        SampleCatalog library = open(root);
        if (library.platform() != platform)
            throw ValueError(root.string() + " holds a " + capitalised(library.platform()) + " library");
        return library;
    }
    return create(root, platform, base_pcg);
}

Json SampleCatalog::add_multisample(std::string_view given_name, const std::vector<SampleSpec>& zones,
                                    const std::optional<std::string>& program_name,
                                    const std::optional<Bytes>& like_program) {
    const std::string name = trimmed(given_name);
    if (name.empty()) throw ValueError("a multisample needs a name");
    if (zones.empty()) throw ValueError("a multisample needs at least one sample");
    std::set<std::int64_t> taken;
    for (const Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) taken.insert(part->at("index").get<std::int64_t>());
    const Json held = placeholders();
    for (const Json& placeholder : held) taken.insert(placeholder.at("index").get<std::int64_t>());
    if (static_cast<std::int64_t>(taken.size()) >= LIBRARY_MAX_MULTISAMPLES)
        throw ValueError("the library holds its maximum of 999 multisamples");
    // Files no record lists (a change that stopped before this code finished them) keep their
    // numbers too: a new sound never takes a stem that is already there.
    std::set<std::int64_t> on_disk;
    {
        // Through the library's held folder, no link followed on the way.
        const UniqueFd dir = open_folder_held(sample_dir());
        if (dir.get() >= 0)
            for (const HeldEntry& entry : list_held_folder(dir.get()).value_or(std::vector<HeldEntry>{}))
                if (auto found = number_of_stem(entry.name)) on_disk.insert(*found);
    }
    std::int64_t number = 1;
    while (taken.count(number) || on_disk.count(number)) ++number;
    if (number > LIBRARY_MAX_MULTISAMPLES) throw ValueError("the library holds its maximum of 999 multisamples");
    const std::string stem = kmp_stem(name, number);
    std::int64_t next_ds = 0;
    for (const Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry))
            for (const Json& zone : part->at("samples")) next_ds = std::max(next_ds, zone.at("ds").get<std::int64_t>() + 1);
    for (const Json& placeholder : held)
        for (std::int64_t ds : placeholder_ds(placeholder)) next_ds = std::max(next_ds, ds + 1);

    std::vector<std::pair<std::string, Bytes>> ksf_files;
    std::vector<KmpZoneSpec> kmp_zones;
    Json samples = Json::array();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const SampleSpec& zone = zones[i];
        const std::string file = sample_file_name(number, static_cast<std::int64_t>(i));
        std::string label = trimmed(zone.name);
        if (label.empty()) label = trimmed(name + " " + catalog_note_name(zone.root));
        const std::int64_t ds = next_ds + static_cast<std::int64_t>(i);
        ksf_files.emplace_back(file, build_ksf_pcm16(label, zone.samples, zone.rate, zone.loop, ds));
        kmp_zones.push_back(KmpZoneSpec{zone.top, zone.root, file, zone.tune, zone.level});
        Json row = Json::object();
        row["ds"] = ds;
        row["file"] = file;
        row["name"] = label;
        row["root"] = zone.root;
        row["top"] = zone.top;
        row["loop"] = zone.loop ? Json::array({zone.loop->first, zone.loop->second}) : Json(nullptr);
        row["frames"] = zone.samples.size();
        row["rate"] = zone.rate;
        samples.push_back(std::move(row));
    }
    const Bytes kmp = build_kmp(name, number, kmp_zones);
    const std::string program_label = trimmed(program_name && !program_name->empty() ? *program_name : name);
    Bytes program;
    if (like_program) {
        auto kind = sample_program_output::platform_of_size(like_program->size());
        if (!kind || *kind != platform())
            throw ValueError("the Program to copy is not a " + capitalised(platform()) + " Program");
        program = sample_program_output::build_program_like(*like_program, program_label, number);
    } else {
        program = sample_program_output::build_program_from_init(init_program(), program_label, number);
    }
    const Bytes pcg_before = read_pcg(pcg_path());
    auto [pcg_after, location] = with_program(pcg_before, program);
    location["name"] = program_label;
    location["template"] = like_program ? "like" : "init";
    Json entry = Json::object();
    entry["index"] = number;
    entry["name"] = name;
    entry["stem"] = stem;
    entry["kmp"] = stem + ".KMP";
    entry["program"] = location;
    entry["samples"] = samples;
    const fs::path folder = sample_dir() / stem;
    const fs::path kmp_path = sample_dir() / (stem + ".KMP");
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error)) || fs::exists(fs::symlink_status(kmp_path, error)))
        throw ValueError(stem + " already exists in the library folder");

    Json record_before = record;
    bool wrote_pcg = false;
    // The change file first, then the .PCG kept under a second name: from here on a crash is
    // rolled back, or finished once the record is saved, at the next start.
    Json change = Json::object();
    change["change"] = "add";
    change["index"] = number;
    change["stem"] = stem;
    change["kmp"] = stem + ".KMP";
    const std::string change_text = library_record_text(change);
    library_write_atomic(change_path(), ByteView(change_text));
    try {
        keep_pcg_before(pcg_before);
        make_one_folder(folder);
        for (const auto& [file, bytes] : ksf_files) write_plain(folder / file, bytes);
        write_plain(kmp_path, kmp);
        library_write_atomic(pcg_path(), pcg_after);
        wrote_pcg = true;
        record.at("multisamples").push_back(entry);
        write_kscs();
        write_record();
    } catch (const std::exception&) {
        record = std::move(record_before);
        remove_folder_tree(folder);
        remove_file(kmp_path);
        if (wrote_pcg) library_write_atomic(pcg_path(), pcg_before);
        // Undone at once: the change file goes with it, unless a script could not be put back
        // (then the next start rolls it back).
        if (undo_kscs()) end_change();
        throw;
    }
    stop_at_injected_point("committed");
    end_change();
    stop_at_injected_point("ended");
    return entry;
}

fs::path SampleCatalog::change_path() const { return root / std::string(LIBRARY_CHANGE_FILE); }
fs::path SampleCatalog::pcg_before_path() const { return root / std::string(LIBRARY_PCG_BEFORE); }

void SampleCatalog::keep_pcg_before(ByteView pcg_before) {
    const fs::path kept = pcg_before_path();
    pause_at_injected_write(kept);
    // Both names in the library's folder, held: a second name costs nothing; where the volume has
    // none, a copy.
    const Dir folder = held_folder_at(root);
    (void)folder.remove_file(kept.filename());
    second_name_or_copy(folder, pcg_path().filename().string(), kept.filename().string(), [&] { return pcg_before; });
    stop_at_injected_point(kept.filename().string());
}

bool SampleCatalog::undo_kscs() {
    const auto [root_text, userbank_text] = ksc_texts();
    bool back = true;
    for (const auto& [path, text] : {std::pair{root_ksc_path(), root_text}, std::pair{userbank_ksc_path(), userbank_text}}) {
        try {
            library_write_atomic(path, ByteView(text));
        } catch (const std::exception& fault) {
            if (!is_os_error(fault)) throw;
            // What stands there is what the failed write left: no file (a folder, say) it could
            // not replace, or the script's own bytes.
            std::error_code error;
            bool same = false;
            if (fs::is_regular_file(fs::symlink_status(path, error))) {
                try {
                    same = read_regular_file(path, CATALOG_RECORD_MAX_BYTES) == Bytes(text.begin(), text.end());
                } catch (const std::exception&) {
                    same = false;
                }
            } else {
                same = true;
            }
            back = back && same;
        }
    }
    return back;
}

void SampleCatalog::end_change() {
    // Through the library's folder held since the start, as every write of it.
    remove_file(pcg_before_path());
    stop_at_injected_point(pcg_before_path().filename().string() + " removed");
    remove_file(change_path());
}

namespace {

bool catalog_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<YYYYMMDD-HHMMSS> <stem>", or the same with " (<n>)": the one backup folder a retirement makes.
bool backup_folder_name(std::string_view name, const std::string& stem) {
    if (name.size() < 16 + stem.size() || name[8] != '-' || name[15] != ' ') return false;
    if (!catalog_digits(name.substr(0, 8)) || !catalog_digits(name.substr(9, 6))) return false;
    std::string_view rest = name.substr(16);
    if (!rest.starts_with(stem)) return false;
    rest.remove_prefix(stem.size());
    if (rest.empty()) return true;
    if (!rest.starts_with(" (") || !rest.ends_with(")")) return false;
    return catalog_digits(rest.substr(2, rest.size() - 3));
}

// Whether the folder, opened with no link followed and listed through its descriptor, holds
// nothing but entries of these names.
bool names_only(const fs::path& folder, const std::set<std::string>& names) {
    const UniqueFd dir = open_folder_held(folder);
    if (dir.get() < 0) return false;
    const std::optional<std::vector<HeldEntry>> entries = list_held_folder(dir.get());
    return entries && std::all_of(entries->begin(), entries->end(), [&](const HeldEntry& entry) { return names.count(entry.name) > 0; });
}

// The files below `from` (ours, never through a link), each with where it goes below `to`; none
// when anything below is not a plain folder or file of ours.
bool catalog_files_below(const fs::path& from, const fs::path& to, std::vector<std::pair<fs::path, fs::path>>& out) {
    std::error_code error;
    if (fs::symlink_status(from, error).type() == fs::file_type::not_found) return true;
    // Listed and judged through the folder's own descriptor, opened with no link followed.
    const UniqueFd dir = open_folder_held(from);
    struct stat opened {};
    if (dir.get() < 0 || ::fstat(dir.get(), &opened) != 0 || opened.st_uid != ::getuid()) return false;
    const std::optional<std::vector<HeldEntry>> entries = list_held_folder(dir.get());
    if (!entries) return false;
    for (const HeldEntry& entry : *entries) {
        const bool ours = entry.info.st_uid == ::getuid();
        if (ours && S_ISDIR(entry.info.st_mode)) {
            if (!catalog_files_below(from / entry.name, to / entry.name, out)) return false;
        } else if (ours && S_ISREG(entry.info.st_mode) && entry.info.st_nlink == 1) {
            out.emplace_back(from / entry.name, to / entry.name);
        } else {
            return false;
        }
    }
    return true;
}

bool catalog_regular_of_ours(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

bool SampleCatalog::finish_unfinished_change() {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(change_path(), error))) return false;
    std::string why;
    Json change;
    if (!owned_folder(root) || !owned_folder(sample_dir())) {
        why = "the library folder is not a plain folder of ours";
    } else if (!owned_file(change_path())) {
        why = "not a file of ours";
    } else {
        try {
            Bytes bytes = read_regular_file(change_path(), CHANGE_FILE_MAX_BYTES);
            change = parse_json(as_text(ByteView(bytes)));
        } catch (const std::exception&) {
            change = Json();
        }
        const std::string kind = change.is_object() ? change.value("change", std::string()) : std::string();
        const bool numbered = change.is_object() && change.contains("index") && change["index"].is_number_integer();
        if (numbered && kind == "retire") why = finish_unfinished_retirement(change);
        else if (numbered && kind == "add") why = finish_unfinished_addition(change);
        else why = "not a change this version wrote";
    }
    if (!why.empty()) {
        // Nothing can be told from it for sure: the library stays as it stands, and the file and
        // the kept .PCG are set aside under names that say so, for support to read.
        const std::optional<fs::path> aside = set_aside_untrusted(change_path());
        std::optional<fs::path> pcg_aside;
        if (fs::exists(fs::symlink_status(pcg_before_path(), error))) pcg_aside = set_aside_untrusted(pcg_before_path());
        log_event(catalog_log(), "library_change_untrusted",
                  Json::object({{"file", change_path().string()},
                                {"setAside", aside ? Json(aside->string()) : Json(nullptr)},
                                {"pcgSetAside", pcg_aside ? Json(pcg_aside->string()) : Json(nullptr)},
                                {"why", why}}));
        return false;
    }
    end_change();
    sweep_temporaries();
    return true;
}

std::string SampleCatalog::finish_unfinished_addition(const Json& change) {
    if (!change.contains("stem") || !change["stem"].is_string()) return "it names no multisample";
    const std::int64_t index = change["index"].get<std::int64_t>();
    const std::string stem = change["stem"].get<std::string>();
    if (!plain_stem(stem) || number_of_stem(stem) != index % 1000 ||
        (change.contains("kmp") && change["kmp"] != stem + ".KMP"))
        return "its multisample is not one an addition makes";
    bool committed = false;
    bool listed = false;
    for (const Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) {
            committed = committed || (part->value("index", std::int64_t{-1}) == index && part->value("stem", std::string()) == stem);
            listed = listed || part->value("stem", std::string()) == stem;
        }
    for (const Json& placeholder : placeholders()) listed = listed || placeholder.value("stem", std::string()) == stem;
    if (committed) return {};
    // Files a listed multisample owns are never taken for the stopped change's; else only the
    // files the addition writes go: its samples, by their numbered names, and its .KMP.
    std::vector<fs::path> made;
    const fs::path folder = sample_dir() / stem;
    const fs::path kmp = sample_dir() / (stem + ".KMP");
    std::error_code error;
    if (!listed) {
        const std::string prefix = sample_file_name(index, 0).substr(0, 5);
        if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
            if (!owned_folder(folder)) return "its multisample folder is not a folder of ours";
            // Listed and judged through the folder's descriptor, opened with no link followed.
            const UniqueFd dir = open_folder_held(folder);
            const std::optional<std::vector<HeldEntry>> entries =
                dir.get() >= 0 ? list_held_folder(dir.get()) : std::nullopt;
            if (!entries) return "its multisample folder cannot be read";
            for (const HeldEntry& entry : *entries) {
                const std::string& name = entry.name;
                const bool sample_name = name.size() == 12 && name.starts_with(prefix) && name.ends_with(".KSF") &&
                                         catalog_digits(std::string_view(name).substr(5, 3));
                const bool ours = S_ISREG(entry.info.st_mode) && entry.info.st_uid == ::getuid() && entry.info.st_nlink == 1;
                if (!ours || !(sample_name || is_temp_sibling_name(name)))
                    return "its multisample folder holds " + name + ", which no addition writes";
                made.push_back(folder / name);
            }
        }
        if (fs::symlink_status(kmp, error).type() != fs::file_type::not_found) {
            if (!owned_file(kmp)) return kmp.filename().string() + " is not a file of ours";
            made.push_back(kmp);
        }
    }
    // Judged again and removed through the library's held folder, no link followed on the way.
    for (const fs::path& file : made) remove_owned_file(file);
    if (!listed) remove_empty_folder_tree(folder);
    if (catalog_regular_of_ours(pcg_before_path()))
        if (const int failed = rename_file(pcg_before_path(), pcg_path()); failed != 0)
            throw_os_error(failed, pcg_path().string());
    write_kscs();
    return {};
}

std::string SampleCatalog::finish_unfinished_retirement(const Json& change) {
    const std::int64_t index = change["index"].get<std::int64_t>();
    for (const Json& placeholder : placeholders())
        if (placeholder.value("index", std::int64_t{-1}) == index) return {};  // its record was saved: done
    // Not done: every file that went into the backup goes back over what stands in its place (a
    // silent placeholder written after the moves), then the .PCG and the scripts as they were.
    // Only the one backup folder this change made, and the library's own kept originals, are
    // read, never through a link, and only files of ours are moved.
    const Json* entry = entry_of(index);
    if (!entry) return "it names a multisample the library does not hold";
    const std::vector<const Json*> parts = parts_of(*entry);
    if (!change.contains("parts") || !change["parts"].is_array() || change["parts"].size() != parts.size())
        return "its parts are not the multisample's";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Json& named = change["parts"][i];
        if (!named.is_object() || named.value("stem", Json()) != parts[i]->value("stem", Json()) ||
            named.value("kmp", Json()) != parts[i]->value("kmp", Json()) ||
            !plain_stem(named.value("stem", std::string())) || !plain_stem(named.value("kmp", std::string())))
            return "its parts are not the multisample's";
    }
    const fs::path area = root.parent_path();
    const fs::path backup_root = area / "_deleted" / root.filename();
    const fs::path originals_root = area / "_originals" / root.filename();
    if (!change.contains("backup") || !change["backup"].is_string()) return "it names no backup";
    const fs::path backup(change["backup"].get<std::string>());
    if (backup.parent_path() != backup_root ||
        !backup_folder_name(backup.filename().string(), entry->value("stem", std::string())))
        return "its backup is not the one folder a removal makes";
    const bool with_originals = change.contains("originals") && !change["originals"].is_null();
    if (with_originals && (!change["originals"].is_string() || fs::path(change["originals"].get<std::string>()) != originals_root))
        return "its kept originals are not the library's own";
    if (!no_link_below(area, backup) || !no_link_below(area, originals_root / std::string(LIBRARY_SET_NAME)))
        return "a link stands on the way to its backup";

    std::error_code error;
    std::vector<std::pair<fs::path, fs::path>> back;  // (in the backup, where it came from)
    if (fs::symlink_status(backup, error).type() != fs::file_type::not_found) {
        if (!owned_folder(backup)) return "its backup is not a folder of ours";
        const fs::path backup_set = backup / std::string(LIBRARY_SET_NAME);
        const fs::path kept_set = backup / "_originals" / std::string(LIBRARY_SET_NAME);
        std::set<std::string> expected{std::string(LIBRARY_SET_NAME), "_originals", "entry.json", "program.bin"};
        if (!names_only(backup, expected)) return "its backup holds what a removal never writes";
        std::set<std::string> named;
        for (const Json* part : parts) {
            named.insert(part->value("stem", std::string()));
            named.insert(part->value("kmp", std::string()));
        }
        for (const fs::path& folder : {backup_set, kept_set})
            if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
                if (!owned_folder(folder)) return "its backup is not a folder of ours";
                if (!names_only(folder, named)) return "its backup holds what a removal never writes";
            }
        if (fs::symlink_status(backup / "_originals", error).type() != fs::file_type::not_found)
            if (!names_only(backup / "_originals", {std::string(LIBRARY_SET_NAME)}))
                return "its backup holds what a removal never writes";
        for (const Json* part : parts) {
            const std::string stem = part->value("stem", std::string());
            const std::string kmp = part->value("kmp", std::string());
            if (fs::symlink_status(backup_set / kmp, error).type() != fs::file_type::not_found) {
                if (!owned_file(backup_set / kmp)) return "its backup holds " + kmp + ", which is not a file of ours";
                back.emplace_back(backup_set / kmp, sample_dir() / kmp);
            }
            if (!catalog_files_below(backup_set / stem, sample_dir() / stem, back))
                return "its backup of " + stem + " holds what is not a plain file of ours";
            if (!with_originals && fs::exists(fs::symlink_status(kept_set / stem, error)))
                return "its backup keeps originals the change does not name";
            if (!catalog_files_below(kept_set / stem, originals_root / std::string(LIBRARY_SET_NAME) / stem, back))
                return "its kept originals of " + stem + " hold what is not a plain file of ours";
        }
    }
    for (const auto& [from, to] : back) {
        const fs::path top = library_inside_folder(to, root) ? root : originals_root;
        struct stat standing {};
        if (!no_link_below(top, to) || (::lstat(to.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)))
            return "a link or a folder stands where " + to.filename().string() + " goes back";
    }
    for (const auto& [from, to] : back) library_move_file(from, to);
    if (catalog_regular_of_ours(pcg_before_path()))
        if (const int failed = rename_file(pcg_before_path(), pcg_path()); failed != 0)
            throw_os_error(failed, pcg_path().string());
    write_kscs();
    // The backup's own two files go; its folders only when nothing else is left in them.
    for (const char* file : {"entry.json", "program.bin"})
        remove_owned_file(backup / file);
    if (fs::exists(fs::symlink_status(backup, error)) && !remove_empty_folders(backup))
        log_event(catalog_log(), "library_backup_kept", Json::object({{"path", backup.string()}}));
    return {};
}

void SampleCatalog::sweep_temporaries() {
    std::error_code error;
    if (fs::exists(fs::symlink_status(change_path(), error))) return;
    // Never into a folder reached through a link.
    if (!owned_folder(root) || !owned_folder(sample_dir())) return;
    remove_file(pcg_before_path());
    // Listed, judged and removed through each folder's own descriptor, no link followed.
    auto sweep = [](const fs::path& folder, bool into_folders) {
        std::vector<fs::path> below;
        std::optional<Dir> dir;
        std::vector<HeldEntry> entries;
        try {
            dir = held_folder_at(folder);
            entries = dir->list();
        } catch (const std::exception&) {
            return below;
        }
        for (const HeldEntry& entry : entries) {
            if (S_ISREG(entry.info.st_mode) && is_temp_sibling_name(entry.name) && entry.info.st_uid == ::getuid() &&
                entry.info.st_nlink == 1)
                (void)dir->remove_file(entry.name);
            else if (into_folders && S_ISDIR(entry.info.st_mode))
                below.push_back(folder / entry.name);
        }
        return below;
    };
    sweep(root, false);
    for (const fs::path& folder : sweep(sample_dir(), true)) sweep(folder, false);
}

Json SampleCatalog::retire_multisample(std::int64_t index, const fs::path& backup_root,
                                       const std::optional<fs::path>& originals_root) {
    if (library_inside_folder(backup_root, root))
        throw ValueError("the backup of a deleted multisample must be outside the library folder");
    for (const Json& placeholder : placeholders())
        if (placeholder.at("index") == index) throw ValueError("multisample " + std::to_string(index) + " is already deleted");
    Json* found = entry_of(index);
    if (!found) throw ValueError("the library has no multisample " + std::to_string(index));
    const Json entry = *found;
    const std::vector<const Json*> parts = parts_of(entry);

    struct Planned {
        std::string stem;
        std::string ksf_name;
        Bytes ksf;
        Bytes kmp;
    };
    std::vector<Planned> planned;
    for (const Json* part : parts) {
        const std::int64_t number = part->at("index").get<std::int64_t>();
        const std::string ksf_name = sample_file_name(number, 0);
        const std::int64_t first_ds = part->at("samples").at(0).at("ds").get<std::int64_t>();
        std::vector<std::int16_t> silence(static_cast<std::size_t>(PLACEHOLDER_FRAMES), 0);
        planned.push_back(Planned{part->at("stem").get<std::string>(), ksf_name,
                                  build_ksf_pcm16(LIBRARY_DELETED_NAME, silence, PLACEHOLDER_RATE, std::nullopt, first_ds),
                                  build_kmp(LIBRARY_DELETED_NAME, number, {KmpZoneSpec{127, 60, ksf_name, 0, 0}})});
    }
    const Bytes pcg_before = read_pcg(pcg_path());
    PcgInventory inventory = parse_pcg_inventory_bytes(pcg_before, pcg_path().string());
    const PcgObjectSlot& where = slot(inventory, entry.at("program").at("bank").get<std::int64_t>(),
                                      entry.at("program").at("slot").get<std::int64_t>());
    ByteView whole(pcg_before);
    const Bytes program_bytes = [&] {
        ByteView cut = whole.need_sub(static_cast<std::size_t>(where.offset), static_cast<std::size_t>(where.size),
                                      "library Program");
        return Bytes(cut.begin(), cut.end());
    }();
    Bytes pcg_after = pcg_before;
    sample_program_output::write_program(pcg_after, where.offset, init_program());
    fix_bank_checksums(pcg_after);

    const std::tm stamp = local_now();
    const std::string base_name = time_text(stamp, "%Y%m%d-%H%M%S") + " " + entry.at("stem").get<std::string>();
    fs::path folder = backup_root / base_name;
    std::error_code error;
    for (int suffix = 2; fs::exists(fs::symlink_status(folder, error)); ++suffix)
        folder = backup_root / (base_name + " (" + std::to_string(suffix) + ")");

    Json record_before = record;
    std::vector<std::pair<fs::path, fs::path>> moved;
    std::vector<std::string> written;
    bool wrote_pcg = false;
    Json added = Json::array();
    Json change = Json::object();
    change["change"] = "retire";
    change["index"] = index;
    change["backup"] = folder.string();
    change["originals"] = originals_root ? Json(originals_root->string()) : Json(nullptr);
    Json stems = Json::array();
    for (const Json* part : parts) stems.push_back(Json::object({{"stem", part->at("stem")}, {"kmp", part->at("kmp")}}));
    change["parts"] = std::move(stems);
    const std::string change_text = library_record_text(change);
    library_write_atomic(change_path(), ByteView(change_text));
    try {
        keep_pcg_before(pcg_before);
        make_folders(folder.parent_path());
        make_one_folder(folder);
        stop_at_injected_point("backup");
        const fs::path backup_set = folder / std::string(LIBRARY_SET_NAME);
        for (const Json* part : parts) {
            const std::string kmp = part->at("kmp").get<std::string>();
            const std::string stem = part->at("stem").get<std::string>();
            library_move_tree(sample_dir() / kmp, backup_set / kmp, moved);
            library_move_tree(sample_dir() / stem, backup_set / stem, moved);
            if (originals_root)
                library_move_tree(*originals_root / std::string(LIBRARY_SET_NAME) / stem,
                                  folder / "_originals" / std::string(LIBRARY_SET_NAME) / stem, moved);
        }
        const std::string entry_text = library_record_text(entry);
        write_plain(folder / "entry.json", ByteView(entry_text));
        write_plain(folder / "program.bin", program_bytes);
        library_fsync(folder / "entry.json");
        library_fsync(folder / "program.bin");
        for (const Planned& plan : planned) {
            make_one_folder(sample_dir() / plan.stem);
            written.push_back(plan.stem);
            write_plain(sample_dir() / plan.stem / plan.ksf_name, plan.ksf);
            write_plain(sample_dir() / (plan.stem + ".KMP"), plan.kmp);
        }
        library_write_atomic(pcg_path(), pcg_after);
        wrote_pcg = true;
        const std::string deleted_at = time_text(stamp, "%Y-%m-%dT%H:%M:%S");
        Json kept = Json::array();
        for (Json& other : record.at("multisamples"))
            if (&other != found) kept.push_back(std::move(other));
        Json all_placeholders = placeholders();
        for (const Json* part : parts) {
            Json placeholder = Json::object();
            placeholder["index"] = part->at("index");
            placeholder["stem"] = part->at("stem");
            placeholder["kmp"] = part->at("kmp");
            const Json& samples = part->at("samples");
            placeholder["ds"] = samples.at(0).at("ds");
            Json retired = Json::array();
            for (std::size_t i = 1; i < samples.size(); ++i) retired.push_back(samples.at(i).at("ds"));
            placeholder["retiredDs"] = retired;
            placeholder["name"] = LIBRARY_DELETED_NAME;
            placeholder["was"] = part->at("name");
            placeholder["deletedAt"] = deleted_at;
            placeholder["backup"] = folder.string();
            added.push_back(placeholder);
            all_placeholders.push_back(std::move(placeholder));
        }
        record["multisamples"] = std::move(kept);
        record["placeholders"] = std::move(all_placeholders);
        found = nullptr;
        write_kscs();
        write_record();
    } catch (const std::exception&) {
        record = std::move(record_before);
        for (const std::string& stem : written) {
            remove_folder_tree(sample_dir() / stem);
            remove_file(sample_dir() / (stem + ".KMP"));
        }
        if (wrote_pcg) library_write_atomic(pcg_path(), pcg_before);
        std::vector<std::string> stuck;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            try {
                library_move_file(it->second, it->first);
            } catch (const std::exception& fault) {
                if (!is_os_error(fault)) throw;
                stuck.push_back(it->first.filename().string());
            }
        }
        if (stuck.empty()) remove_folder_tree(folder);
        const bool scripts_back = undo_kscs();
        // Files that could not be put back stay in the backup, which the message names; no start
        // is to move them again.
        if (scripts_back || !stuck.empty()) end_change();
        if (!stuck.empty())
            throw FileError(EIO,
                            "the multisample was not deleted, and " + std::to_string(stuck.size()) +
                                " of its files could not be put back; they are in " + folder.string() + ": " +
                                joined(stuck, ", "),
                            "OSError");
        throw;
    }
    stop_at_injected_point("committed");
    end_change();
    stop_at_injected_point("ended");
    Json result = Json::object();
    result["entry"] = entry;
    result["placeholders"] = added;
    result["backup"] = folder.string();
    return result;
}

Json SampleCatalog::remove_multisample(std::int64_t index) {
    Json* found = nullptr;
    for (Json& entry : record.at("multisamples"))
        if (entry.at("index") == index) {
            found = &entry;
            break;
        }
    if (!found) throw ValueError("the library has no multisample " + std::to_string(index));
    const Json entry = *found;
    Bytes data = read_pcg(pcg_path());
    PcgInventory inventory = parse_pcg_inventory_bytes(data, pcg_path().string());
    const PcgObjectSlot& where = slot(inventory, entry.at("program").at("bank").get<std::int64_t>(),
                                      entry.at("program").at("slot").get<std::int64_t>());
    sample_program_output::write_program(data, where.offset, init_program());
    fix_bank_checksums(data);
    library_write_atomic(pcg_path(), data);
    Json kept = Json::array();
    for (Json& other : record.at("multisamples"))
        if (other.at("index") != index) kept.push_back(std::move(other));
    record["multisamples"] = std::move(kept);
    write_kscs();
    write_record();
    remove_folder_tree(sample_dir() / entry.at("stem").get<std::string>());
    remove_file(sample_dir() / entry.at("kmp").get<std::string>());
    return entry;
}

}  // namespace quorvex
