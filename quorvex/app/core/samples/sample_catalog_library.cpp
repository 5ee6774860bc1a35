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
#include "core/sets/imported_set_folders.hpp"
#include "core/samples/kmp_output.hpp"
#include "core/samples/ksf_output.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/whole/second_names.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/file_writes.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// 64 MiB (67,108,864 bytes), the most that is read of a record file. undo_kscs uses the same bound
// when it reads a script back to compare it.
constexpr std::uint64_t CATALOG_RECORD_MAX_BYTES = 64u << 20;
// 1 GiB (1,073,741,824 bytes), the bound both for the library's own .PCG and for the one a new
// library starts from.
constexpr std::uint64_t CATALOG_PCG_MAX_BYTES = 1u << 30;

// Only a first letter from a to z is raised, by its ASCII distance of 32, so "nautilus" becomes
// "Nautilus" in messages. Empty text and other first characters come back as they are.
std::string capitalised(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// Numbers the octaves so that key 60 is C4: 60 % 12 = 0 gives "C" and 60 / 12 - 1 = 4. Key 0 is
// "C-1" and key 127 is "G9". A key outside 0 to 127 gives empty text, which add_multisample trims
// away when it makes up a label.
std::string catalog_note_name(std::int64_t key) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (key < 0 || key > 127) return {};
    return std::string(names[key % 12]) + std::to_string(key / 12 - 1);
}

std::string trimmed(std::string_view text) { return std::string(strip_unicode(text)); }

// A name as the UserBank script carries it, put through the field builder with a length of 24. The
// type is checked first, so a record whose name is a number or null fails with a TypeError.
std::string name_field_text(const Json& name) {
    if (!name.is_string()) throw TypeError("a name must be text");
    Bytes field = text_field(name.get<std::string>(), 24);
    return std::string(field.begin(), field.end());
}

// Writes straight to the final name, with no temporary and no rename. That suits the files a
// change newly makes: the saved record does not name them yet, and the undo removes them. Files
// that replace a standing one go through library_write_atomic instead.
void write_plain(const Dir& folder, const fs::path& relative, ByteView data) {
    const fs::path shown = folder.shown_for(relative);
    // Asked before the open, so an injected failure leaves no empty file behind.
    refuse_injected_write(shown);
    // Beneath the folder held, no link followed on the way.
    const UniqueFd fd = folder.open(relative, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd.valid()) throw_os_error(errno, shown.string());
    write_all(fd, data, shown);
    // Reached only once the bytes are written, so a crash test that names this file finds it
    // complete.
    stop_at_injected_point(relative.filename().string());
}

// Empties and removes the folder this change made, held as `folder` (`name` in `parent`), through
// its descriptor; the name goes only while it leads to that folder.
bool remove_made_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept {
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", parent.shown_for(name));
    return parent.remove_tree(name, folder);
}

// Hands back the new folder held open. Callers write through that handle and later undo through
// it, so they need not look the name up again.
Dir make_one_folder(const Dir& in, const std::string& name) {
    refuse_injected_write(in.shown_for(name));
    Dir made = in.make_folder(name, 0755);
    stop_at_injected_point(name);
    return made;
}

// localtime_r fills the caller's own struct, so two threads asking for the time do not share a
// buffer.
std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

// strftime gives 0 when the text does not fit, which would come back as empty text. The two
// formats used here need 15 and 19 characters of the 64.
std::string time_text(const std::tm& when, const char* format) {
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &when);
    return std::string(buffer, n);
}

// The .PCG a new library starts from, opened for reading: the engine's own copy beneath the folder
// it holds for it (no link followed there), a file the user names by itself as every named file is
// opened (the user's own links followed, another account's refused).
UniqueFd open_base_pcg(const LibraryBase& base) {
    // Only the file name of the path is used here; the held folder decides where it is looked up.
    if (base.folder) return base.folder->open_regular(base.path.filename(), CATALOG_PCG_MAX_BYTES);
    // The path is made absolute and freed of "." and ".." by spelling alone, so that it can be
    // compared with the engine's temporary folder.
    const fs::path normal = fs::absolute(base.path).lexically_normal();
    const Dir temp = own_folder(OwnFolder::Temporary).folder();
    const fs::path relative = normal.lexically_relative(temp.shown());
    // A first part of ".." means the file lies outside the temporary folder, "." means the path is
    // that folder itself, and an empty result means the two paths have no relation. With a
    // temporary folder /t, /t/a/x.PCG gives a/x.PCG and is opened beneath the held folder.
    if (!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".")
        return temp.open_regular(relative, CATALOG_PCG_MAX_BYTES);
    return ChosenFiles().open(base.path, CATALOG_PCG_MAX_BYTES).fd;
}

// The size bound is given to the read as well as to the open, so a file that grows in between is
// still held to it.
Bytes read_base_pcg(const LibraryBase& base) {
    return read_whole(open_base_pcg(base), CATALOG_PCG_MAX_BYTES, base.path);
}

// The set name serves twice in the library folder: with ".PCG" for the set file, and bare for the
// folder that holds the samples.
const std::string PCG_NAME = std::string(LIBRARY_SET_NAME) + ".PCG";
const std::string SAMPLES_NAME(LIBRARY_SET_NAME);

Bytes read_pcg_in(const Dir& folder) { return folder.read(PCG_NAME, CATALOG_PCG_MAX_BYTES); }

// What a new library needs, checked before anything is made: the keyboard's name.
std::string new_library_keyboard(std::string_view platform, const std::optional<LibraryBase>& base_pcg) {
    // The trimmed, lower-case name is what create stores in the record, so " Nautilus " is
    // accepted and stored as "nautilus". open compares the stored name exactly and relies on this
    // form.
    const std::string keyboard = ascii_lower(strip_unicode(platform));
    if (std::find(LIBRARY_PLATFORMS.begin(), LIBRARY_PLATFORMS.end(), keyboard) == LIBRARY_PLATFORMS.end())
        throw ValueError("a sample library is for a Nautilus or a Duderu, not " + quoted_text(keyboard));
    return keyboard;
}

// Proves only that the base can be opened; the descriptor is closed at once. What the file holds
// is judged later in create, when it is read and its Program size compared with the keyboard.
void check_base(std::string_view keyboard, const std::optional<LibraryBase>& base_pcg) {
    if (!base_pcg || base_pcg->path.empty())
        throw ValueError("a new sample library needs a " + capitalised(keyboard) + " set to start from");
    try {
        (void)open_base_pcg(*base_pcg);
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::TooLarge) return;  // refused as such when it is read
        throw ValueError("the base PCG for a new sample library is missing: " + base_pcg->path.string());
    } catch (const FileError& fault) {
        // Running out of descriptors says nothing about the file, so that error goes on unchanged
        // and is not reported as a missing base.
        if (is_out_of_open_files(fault)) throw;
        throw ValueError("the base PCG for a new sample library is missing: " + base_pcg->path.string());
    }
}

// The folder at `path` held, none where nothing stands there (or a file stands on its way): the
// opener's own answer, never a look before it.
std::optional<Dir> named_folder_if_there(const fs::path& path) {
    try {
        return open_named_folder(path);
    } catch (const FileError& fault) {
        // Only these two errors mean that nothing is there. Another one, such as a refused
        // permission, reaches the caller, who would otherwise take the folder for absent and try
        // to make it.
        if (fault.error_number() == ENOENT || fault.error_number() == ENOTDIR) return std::nullopt;
        throw;
    }
}

// Told by the library's folder held: one in the engine's data folder is its user's alone.
mode_t library_file_mode(const Dir& folder) { return in_private_folder(folder) ? 0600 : 0644; }

}  // namespace

// Inside the initialisers `root` and `record` are the parameters, which are moved into the members
// of the same name. The two folders are kept behind shared pointers, so copies of a SampleCatalog
// work through the same open folders.
SampleCatalog::SampleCatalog(Dir area, Dir folder, fs::path root, Json record, mode_t file_mode)
    : root(std::move(root)),
      record(std::move(record)),
      area_(std::make_shared<const Dir>(std::move(area))),
      folder_(std::make_shared<const Dir>(std::move(folder))),
      file_mode_(file_mode) {}

// A SampleCatalog made from a record alone has no folder, so an operation that needs files fails
// here with EBADF and the library's path before it touches anything.
const Dir& SampleCatalog::folder() const {
    if (!folder_ || !folder_->valid()) throw_os_error(EBADF, root.string());
    return *folder_;
}

const Dir& SampleCatalog::area() const {
    if (!area_ || !area_->valid()) throw_os_error(EBADF, root.parent_path().string());
    return *area_;
}

std::optional<Dir> SampleCatalog::sample_folder() const { return folder().folder_if_there(SAMPLES_NAME); }

// Adding and retiring call this twice: before the first sample file is made or moved, and again
// right before the record is saved. Both calls stand inside the try block, so a throw runs the
// undo of the change.
void SampleCatalog::require_in_place() const {
    // The folder held is written either way; but one moved from its place (or replaced there) is
    // no longer the library the set's records name, so the change is undone instead.
    if (!names_held_folder(area(), name(), folder()))
        throw FileError(ESTALE,
                        "My Samples was moved or replaced while it was changed: " + root.string() +
                            ". Nothing was changed; put it back and try again.",
                        "OSError");
}

namespace {

// The last `count` names of the place `real`; none when it has fewer.
std::optional<fs::path> last_names(const fs::path& real, std::size_t count) {
    // With the place /u/lib/a/b a count of 2 gives a/b, and a count of 0 gives an empty path.
    // relative_path drops the leading root, so the root is not counted as a name.
    std::vector<fs::path> names;
    for (const fs::path& name : real.relative_path()) names.push_back(name);
    if (names.size() < count) return std::nullopt;
    fs::path out;
    for (std::size_t at = names.size() - count; at < names.size(); ++at) out /= names[at];
    return out;
}

// `path` below the held folder `top` (the user's links on the way to `path` followed), told by the
// folders' identities, never by the paths' spelling: the folder `path` lies in (or the deepest of its
// way that stands) walked up through ".." from its descriptor until it meets `top`, its names there
// as the kernel names them. On a drive that numbers each spelling afresh (FUSE's exFAT and FAT), a
// way spelt in other letters is compared without case, as the drive compares names. None when it
// lies elsewhere, or cannot be reached.
std::optional<fs::path> relative_below(const fs::path& path, const Dir& top) {
    try {
        // The identity of `top` comes from its open descriptor, so it is right even if the
        // folder's path has changed since.
        const std::optional<struct stat> held = top.entry(".");
        if (!held) return std::nullopt;
        // The way is followed to the parent of `path`, not to `path` itself, so the last name may
        // be missing or be a link without changing the answer. Folders that do not stand yet come
        // back in way.missing.
        NamedWay way = open_deepest_standing_folder(path.parent_path());
        const std::vector<FolderIdentity> up = way.standing.identities_up();
        std::optional<fs::path> relative;
        // `up` starts with the standing folder itself and climbs, so the position of `top` in it
        // is the number of names between the two. For /L/S/A/x.KSF with `top` at /L, `up` is A, S,
        // L and so on; L is at 2, the last two names are S/A, and the file name is added below.
        if (const auto at = std::find(up.begin(), up.end(), folder_identity(*held)); at != up.end()) {
            relative = last_names(way.standing.real_place(), static_cast<std::size_t>(at - up.begin()));
        } else if (!up.empty() && up.front().device == held->st_dev && numbers_each_spelling(top)) {
            // Tried only when no identity matched, the device is the same and the drive numbers
            // each spelling on its own. On other drives a failed identity match is the final
            // answer.
            const fs::path inner(way.standing.real_place());
            if (const std::optional<std::size_t> names = names_below_caseless(inner, top.real_place()))
                relative = last_names(inner, *names);
        }
        if (!relative) return std::nullopt;
        // The names that do not stand yet are added in their order, so a backup folder that has
        // still to be made gets a relative path too.
        for (const std::string& name : way.missing) *relative /= name;
        *relative /= path.filename();
        // A last name of ".." (or a missing one) leads up out of the folder: it lies in none below.
        fs::path normal = relative->lexically_normal();
        if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
        return normal;
    } catch (const std::exception& fault) {
        // Without this a shortage of descriptors would be read as "lies elsewhere", and a sample
        // of the library would be refused for the wrong reason.
        if (is_out_of_open_files(fault)) throw;
        return std::nullopt;
    }
}

}  // namespace

fs::path SampleCatalog::relative_of(const fs::path& path) const {
    const std::optional<fs::path> relative = relative_below(path, folder());
    // A path that ends in "/." at the library folder comes back as ".", the folder itself. That is
    // refused like a path outside, because callers want something below it.
    if (!relative || *relative == ".") throw ValueError("the sample does not lie in the library folder");
    return *relative;
}

fs::path SampleCatalog::area_relative(const fs::path& path, std::string_view what) const {
    // The same test as relative_of, measured from the area instead of the library's folder. `what`
    // begins the message, so the user reads which of the two roots was wrong.
    const std::optional<fs::path> relative = relative_below(path, area());
    if (!relative || *relative == ".")
        throw ValueError(std::string(what) + " must lie in the folder the library is in: " + root.parent_path().string());
    return *relative;
}

std::string SampleCatalog::platform() const {
    if (!record.contains("platform")) throw KeyError::missing("platform");
    return record.at("platform").get<std::string>();
}

std::string SampleCatalog::bank_uuid() const {
    if (!record.contains("uuid")) throw KeyError::missing("uuid");
    return record.at("uuid").get<std::string>();
}

// Returned by value, so adding to the result leaves the record as it was. retire_multisample
// extends its copy and stores it back under "placeholders".
Json SampleCatalog::placeholders() const {
    auto held = record.find("placeholders");
    if (held == record.end() || !held->is_array() || held->empty()) return Json::array();
    return *held;
}

// The match is on a part but the result is the whole entry: with parts numbered 4 and 5, asking
// for 5 gives the entry that holds both. The pointer leads into the record and is good only until
// the multisample list is changed or replaced.
Json* SampleCatalog::entry_of(std::int64_t index) {
    if (!record.contains("multisamples")) throw KeyError::missing("multisamples");
    for (Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) {
            if (!part->contains("index")) throw KeyError::missing("index");
            if (part->at("index") == index) return &entry;
        }
    return nullptr;
}

// Saving the record is the step that commits a change, so the scripts and the .PCG must already be
// written when this is called.
void SampleCatalog::write_record() {
    std::string text = library_record_text(record);
    library_write_atomic(folder(), std::string(LIBRARY_RECORD_FILE), ByteView(text), file_mode_);
}

// Builds both scripts from the record alone and touches no file. Parts and placeholders are first
// gathered in one list, then written out in two orders: by .KMP name for the root script, by
// number for the UserBank script. Bad data in the record throws here.
std::pair<std::string, std::string> SampleCatalog::ksc_texts() const {
    const std::string uid = bank_uuid();
    if (!is_ascii(uid)) throw ValueError("the bank identity is not ASCII");
    struct Item {
        // The names stay as Json values until name_field_text checks their type.
        std::int64_t index;
        std::string kmp;
        Json name;
        std::vector<std::pair<std::int64_t, Json>> zones;  // (ds, name)
    };
    // Filled completely before pointers into it are taken below, since a later push_back could
    // move the items and leave those pointers dangling.
    std::vector<Item> every;
    if (!record.contains("multisamples")) throw KeyError::missing("multisamples");
    // Turns a missing key into the KeyError that names it, so a damaged record tells which field
    // is absent.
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
    // Starts at -1 so that a library without samples ends with 0 as its next sample number.
    std::int64_t top_ds = -1;
    // A placeholder gets one sample line, for its first number, yet the retired numbers raise
    // top_ds as well. With "ds" 4 and "retiredDs" 5 and 6 only DS4 is listed, while the closing
    // line counts on from 7.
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
    // The letters' case is ignored, so "b.KMP" comes after "A.KMP". The sort is stable, so names
    // that differ only in case keep the record's order.
    std::stable_sort(by_kmp.begin(), by_kmp.end(),
                     [](const Item* a, const Item* b) { return ascii_lower(a->kmp) < ascii_lower(b->kmp); });
    // Lines end in CR LF. The .KMP names are written in one full pass and the "#>User.0.2." lines
    // in a second, both in the same order.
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
            // Sample lines are collected here instead of written at once, because multisample
            // order need not be sample order. If multisample 1 with samples 0 to 2 is removed
            // while 2 holds 3 and 4, the next one added gets number 1 but sample 5.
            ds_lines.emplace_back(ds, "#>>uuid:" + uid + ".DS" + std::to_string(ds) + ".1.0." + name_field_text(name) + "\r\n");
            top_ds = std::max(top_ds, ds);
        }
    }
    std::stable_sort(ds_lines.begin(), ds_lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string userbank = "#KORG Script Version 1.0\r\n#v2\r\n" + ms_lines;
    for (const auto& line : ds_lines) userbank += line.second;
    // Closes the script with one more than the highest number of each kind, not with how many
    // there are. Multisamples 1 and 4 with samples 0 to 6 give "5.7", and an empty library gives
    // "0.0".
    userbank += "#>uuid:" + uid + "." + std::to_string(top_ms + 1) + "." + std::to_string(top_ds + 1) + "." +
                std::string(LIBRARY_SET_NAME) + "\r\n";
    return {root, userbank};
}

void SampleCatalog::write_kscs() {
    // Both texts are made before either file is replaced, so a record that cannot be turned into
    // scripts leaves both old ones standing.
    auto [root_text, userbank_text] = ksc_texts();
    library_write_atomic(folder(), root_ksc_path().filename(), ByteView(root_text), file_mode_);
    library_write_atomic(folder(), userbank_ksc_path().filename(), ByteView(userbank_text), file_mode_);
}

// The size in bytes of the first slot in the first PBK1 Program bank that has slots. create tells
// from it which keyboard a base .PCG belongs to.
std::int64_t SampleCatalog::program_size() const {
    PcgInventory inventory = parse_pcg_inventory_bytes(read_pcg_in(folder()), pcg_path().string());
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == "Program" && bank.source_tag == "PBK1" && !bank.slots.empty())
            return bank.slots.front().size;
    throw ValueError(pcg_path().filename().string() + " has no HD-1 Program bank");
}

// The reference leads into `inventory`, which must outlive its use. The slot number is tested for
// being negative before it is cast, since -1 would turn into a huge unsigned number. Only the
// first Program bank with this number is looked at.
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
    // Slots the record already gives to a multisample. A location that lacks a field is entered as
    // -1 instead of failing the whole call.
    std::set<std::pair<std::int64_t, std::int64_t>> taken;
    for (const Json& entry : record.at("multisamples"))
        if (auto at = entry.find("program"); at != entry.end() && at->is_object())
            taken.emplace(at->value("bank", std::int64_t{-1}), at->value("slot", std::int64_t{-1}));
    PcgInventory inventory = parse_pcg_inventory_bytes(pcg, pcg_path().string());
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.source_tag != "PBK1") continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            // The Program must have exactly the slot's size, because it is written over the slot
            // and nothing around it moves.
            if (slot.size != static_cast<std::int64_t>(program.size())) continue;
            // The name alone is not enough: a multisample whose Program the user called "Init
            // Program" looks free, and only the record shows that its slot is in use.
            if (taken.count({bank.bank_index, slot.index})) continue;
            if (strip_unicode(slot.name) != FREE_PROGRAM_NAME) continue;
            // Works on a copy, so the bytes passed in stay as they were; add_multisample needs
            // them to put the .PCG back.
            Bytes data(pcg.begin(), pcg.end());
            sample_program_output::write_program(data, slot.offset, program);
            // Must follow the write, as the checksums are computed from the bank's new contents.
            fix_bank_checksums(data);
            // This location goes into the entry's "program", and retiring or removing the
            // multisample later finds the slot by its "bank" and "slot".
            Json location = Json::object();
            location["bank"] = bank.bank_index;
            location["slot"] = slot.index;
            location["bankLabel"] = bank.label;
            return {std::move(data), std::move(location)};
        }
    }
    throw ValueError("the library's PCG has no free Program slot left");
}

Bytes SampleCatalog::init_program() const {
    // Read through the library's folder held, whatever its path names by now.
    const Bytes data = read_pcg_in(folder());
    // The inventory is parsed from these same bytes, so the offsets in it fit `data`.
    return sample_program_output::init_program_in(data, parse_pcg_inventory_bytes(data, pcg_path().string()),
                                                  platform());
}

// The refusals come first: the keyboard's name, a folder that is not empty, a base that cannot be
// opened. Only then is a folder made. Whether the base fits the keyboard shows only after its
// bytes are in the hidden folder, and the catch block then removes that folder.
SampleCatalog SampleCatalog::create(const Dir& area, const std::string& name, std::string_view platform,
                                    const std::optional<LibraryBase>& base_pcg) {
    const std::string keyboard = new_library_keyboard(platform, base_pcg);
    const fs::path root = area.shown_for(name);
    // A folder already standing at the name is accepted if it holds nothing but the system's own
    // attribute files.
    if (const std::optional<Dir> standing = area.folder_if_there(name))
        for (const HeldEntry& entry : standing->list())
            if (!is_file_attributes_name(entry.name))
                throw ValueError("the folder for a new sample library must be empty: " + root.string());
    check_base(keyboard, base_pcg);

    Json record = Json::object();
    record["format"] = LIBRARY_RECORD_FORMAT;
    record["platform"] = keyboard;
    // The library's lasting identity. ksc_texts writes it into both scripts, so it is made once
    // here and kept in the record.
    record["uuid"] = new_uuid();
    record["set"] = LIBRARY_SET_NAME;
    record["multisamples"] = Json::array();
    // Made whole in a hidden folder beside its place and moved there in one step: a crash never
    // leaves a half-made library that no later start could make again.
    const std::string stage = unique_temp_sibling(fs::path(name)).filename().string();
    Dir made = make_one_folder(area, stage);
    // A second handle on the same folder: `made` is moved into the library below, while the rename
    // and the removal after a failure still need the folder.
    const Dir held = made.copy();
    // Worked out before `made` is moved away, as it is asked of the open folder.
    const mode_t mode = library_file_mode(made);
    SampleCatalog library(area.copy(), std::move(made), area.shown_for(stage), std::move(record), mode);
    try {
        (void)make_one_folder(library.folder(), SAMPLES_NAME);
        library_write_atomic(library.folder(), PCG_NAME, read_base_pcg(*base_pcg), mode);
        // The size of a Program tells the keyboard. An unknown size is refused just like one of
        // the other keyboard.
        auto platform_of = sample_program_output::platform_of_size(static_cast<std::size_t>(library.program_size()));
        if (!platform_of || *platform_of != keyboard)
            throw ValueError(base_pcg->path.filename().string() + " is not a " + capitalised(keyboard) + " PCG");
        library.write_kscs();
        library.write_record();
        // An empty folder standing in its place goes; then the library takes the name, never over
        // anything, and only while the name leads to the folder made.
        (void)area.remove_empty_folder(name);
        // The rename reports its error number. ESTALE, for a hidden name that no longer leads to
        // the folder made here, is told to the caller as EEXIST at the library's path.
        if (const int failed = rename_held_folder(area, stage, area, name, held); failed != 0)
            throw_os_error(failed == ESTALE ? EEXIST : failed, root.string());
    } catch (...) {
        (void)remove_made_folder(area, stage, held);
        throw;
    }
    // Until now the root was the hidden folder's path. The open folder has followed the rename by
    // itself, but name() is read from the root, so without this line require_in_place would look
    // for the hidden name and refuse every change.
    library.root = root;
    return library;
}

SampleCatalog SampleCatalog::create(const fs::path& root, std::string_view platform,
                                    const std::optional<LibraryBase>& base_pcg) {
    // Refusals first: no folder is made for a library that cannot be.
    const std::string keyboard = new_library_keyboard(platform, base_pcg);
    std::optional<Dir> area = named_folder_if_there(root.parent_path());
    if (!area) {
        // Checked here only when the area has to be made, so that a missing base does not leave a
        // new, empty area folder. Where the area stands, the other create makes this check itself.
        check_base(keyboard, base_pcg);
        area = open_named_folder(root.parent_path(), {.make = true});
    }
    return create(*area, root.filename().string(), platform, base_pcg);
}

SampleCatalog SampleCatalog::open(const Dir& area, const std::string& name) {
    const fs::path root = area.shown_for(name);
    const fs::path file = root / std::string(LIBRARY_RECORD_FILE);
    std::optional<Dir> folder;
    Json record;
    // An EngineError from opening the folder or reading the record becomes one plain answer, that
    // this is no sample library, whichever step raised it.
    try {
        // Opened once, beneath the area: every later act on the library starts from it.
        folder = area.folder(name);
        Bytes bytes = folder->read(std::string(LIBRARY_RECORD_FILE), CATALOG_RECORD_MAX_BYTES);
        std::string_view text = as_text(ByteView(bytes));
        // A byte-order mark is refused although it is valid UTF-8, by the same rule as
        // is_library_pcg, so both agree on what a library is.
        if (text.starts_with("\xEF\xBB\xBF") || !utf8_valid(text)) throw ValueError("not UTF-8");
        record = parse_json(text);
    } catch (const EngineError&) {
        throw ValueError("not a sample library: " + root.string());
    }
    // The order matters: each test of a value stands behind the test that the value exists and has
    // the right type. The platform must match exactly, so a record that says "Nautilus" with a
    // capital is not accepted.
    bool known = record.is_object() && record.contains("format") && record.at("format").is_number() &&
                 record.at("format") == LIBRARY_RECORD_FORMAT && record.contains("platform") &&
                 record.at("platform").is_string() &&
                 std::find(LIBRARY_PLATFORMS.begin(), LIBRARY_PLATFORMS.end(),
                           record.at("platform").get<std::string>()) != LIBRARY_PLATFORMS.end();
    if (!known) throw ValueError(file.string() + " is not a sample library this version understands");
    return SampleCatalog(area.copy(), std::move(*folder), root, std::move(record), library_file_mode(*folder));
}

SampleCatalog SampleCatalog::open(const fs::path& root) {
    std::optional<Dir> area;
    try {
        area = open_named_folder(root.parent_path());
    } catch (const EngineError&) {
        throw ValueError("not a sample library: " + root.string());
    }
    return open(*area, root.filename().string());
}

SampleCatalog SampleCatalog::open_or_create(const Dir& area, const std::string& name, std::string_view platform,
                                            const std::optional<LibraryBase>& base_pcg) {
    const std::optional<Dir> standing = area.folder_if_there(name);
    const std::optional<struct stat> record = standing ? standing->entry(std::string(LIBRARY_RECORD_FILE)) : std::nullopt;
    // Only a record that is a regular file makes the folder a library. A folder without one goes
    // on to create, which refuses it if it holds files.
    if (record && S_ISREG(record->st_mode)) {
        SampleCatalog library = open(area, name);
        // Compared letter by letter with the record's lower-case name, so callers pass "nautilus"
        // or "duderu". For a library that already stands, the base .PCG is not looked at.
        if (library.platform() != platform)
            throw ValueError(library.root.string() + " holds a " + capitalised(library.platform()) + " library");
        return library;
    }
    return create(area, name, platform, base_pcg);
}

SampleCatalog SampleCatalog::open_or_create(const fs::path& root, std::string_view platform,
                                            const std::optional<LibraryBase>& base_pcg) {
    std::optional<Dir> area = named_folder_if_there(root.parent_path());
    // With no area there can be no library to open, so this goes straight to the create that makes
    // the area.
    if (!area) return create(root, platform, base_pcg);
    return open_or_create(*area, root.filename().string(), platform, base_pcg);
}

// Works in two halves. First everything is checked and built in memory: number, sample files,
// .KMP, Program and new .PCG, so that a refusal leaves the disk alone. Then the change file is
// written and the files follow, with the record last.
Json SampleCatalog::add_multisample(std::string_view given_name, const std::vector<SampleSpec>& zones,
                                    const std::optional<std::string>& program_name,
                                    const std::optional<Bytes>& like_program) {
    const std::string name = trimmed(given_name);
    if (name.empty()) throw ValueError("a multisample needs a name");
    if (zones.empty()) throw ValueError("a multisample needs at least one sample");
    // Placeholders count as taken too: their numbers still stand in the scripts and are played by
    // sounds that used the deleted multisample.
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
    // Through the library's folder held, no link followed on the way: every file of the change
    // is made below this one descriptor.
    const Dir sample_files = folder().folder(SAMPLES_NAME);
    for (const HeldEntry& entry : sample_files.list())
        if (auto found = number_of_stem(entry.name)) on_disk.insert(*found);
    // The lowest number that is free in both sets: with 1, 2 and 4 in the record and files of 3 on
    // disk, the new multisample gets 5.
    std::int64_t number = 1;
    while (taken.count(number) || on_disk.count(number)) ++number;
    // The check above counts only numbers in the record. Stray files can push the search past 999
    // although the record holds fewer.
    if (number > LIBRARY_MAX_MULTISAMPLES) throw ValueError("the library holds its maximum of 999 multisamples");
    const std::string stem = kmp_stem(name, number);
    // One more than the highest sample number in use, retired ones included; gaps are not filled.
    // With zones 0 to 3 and a placeholder holding 4 and retired 5, the first new sample is 6.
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
        // A zone without a name is called after the multisample and its root key: "Bell" with root
        // 60 becomes "Bell C4". If the root has no note name, trimming takes off the space left at
        // the end.
        if (label.empty()) label = trimmed(name + " " + catalog_note_name(zone.root));
        const std::int64_t ds = next_ds + static_cast<std::int64_t>(i);
        // The same number goes into the .KSF, into the record row and from there into the UserBank
        // script, so the three agree.
        ksf_files.emplace_back(file, build_ksf_pcm16(label, zone.samples, zone.rate, zone.loop, ds));
        // The fields go by position, with the top key before the root key.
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
    // An empty Program name counts as none given, and the multisample's name is used.
    const std::string program_label = trimmed(program_name && !program_name->empty() ? *program_name : name);
    Bytes program;
    if (like_program) {
        // The size of the Program to copy shows which keyboard it comes from; one from the other
        // keyboard is refused before anything is written.
        auto kind = sample_program_output::platform_of_size(like_program->size());
        if (!kind || *kind != platform())
            throw ValueError("the Program to copy is not a " + capitalised(platform()) + " Program");
        program = sample_program_output::build_program_like(*like_program, program_label, number);
    } else {
        program = sample_program_output::build_program_from_init(init_program(), program_label, number);
    }
    // These bytes serve three times: as the source of the new .PCG, for the kept copy, and for
    // writing the old .PCG back after a failure.
    const Bytes pcg_before = read_pcg_in(folder());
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
    const std::string kmp_name = stem + ".KMP";
    // The last refusal before the disk is touched. Past this point the stem's folder and .KMP are
    // known to be new, which lets the undo remove them.
    if (sample_files.entry(stem) || sample_files.entry(kmp_name)) throw ValueError(stem + " already exists in the library folder");

    // The whole record is copied, as the scripts are generated from the live one and the undo has
    // to generate the old scripts again.
    Json record_before = record;
    bool wrote_pcg = false;
    // The change file first, then the .PCG kept under a second name: from here on a crash is
    // rolled back, or finished once the record is saved, at the next start.
    Json change = Json::object();
    // Holds what a later start needs to find this change's files: the number, the folder's stem
    // and the .KMP name.
    change["change"] = "add";
    change["index"] = number;
    change["stem"] = stem;
    change["kmp"] = stem + ".KMP";
    const std::string change_text = library_record_text(change);
    library_write_atomic(folder(), std::string(LIBRARY_CHANGE_FILE), ByteView(change_text), file_mode_);
    // Only what this change made is undone, through the folders held: a folder put at the name
    // meanwhile is never emptied.
    std::optional<Dir> made;
    // Set before the .KMP is written, not after, because a write that fails half-way can leave a
    // part of the file to be removed.
    bool kmp_started = false;
    try {
        keep_pcg_before(pcg_before);
        require_in_place();
        made = make_one_folder(sample_files, stem);
        for (const auto& [file, bytes] : ksf_files) write_plain(*made, file, bytes);
        kmp_started = true;
        write_plain(sample_files, kmp_name, kmp);
        library_write_atomic(folder(), PCG_NAME, pcg_after, file_mode_);
        wrote_pcg = true;
        // The entry joins the record in memory first, since write_kscs builds the scripts from it.
        // On disk the order is the other way round: scripts, then record.
        record.at("multisamples").push_back(entry);
        write_kscs();
        require_in_place();
        // The change counts as done from here. A throw up to and including this call undoes it.
        write_record();
    } catch (const std::exception&) {
        // Comes first in the undo, because undo_kscs writes the scripts for whatever the record
        // now holds.
        record = std::move(record_before);
        if (made) (void)remove_made_folder(sample_files, stem, *made);
        if (kmp_started) (void)sample_files.remove_file(kmp_name);
        // If this write fails too, its error leaves the block before end_change, so the change
        // file and the kept .PCG stay for the next start.
        if (wrote_pcg) library_write_atomic(folder(), PCG_NAME, pcg_before, file_mode_);
        // Undone at once: the change file goes with it, unless a script could not be put back
        // (then the next start rolls it back).
        if (undo_kscs()) end_change();
        throw;
    }
    // A process stopped between the saved record and end_change leaves a change file for a
    // finished change, which the next start completes instead of rolling back.
    stop_at_injected_point("committed");
    end_change();
    stop_at_injected_point("ended");
    return entry;
}

fs::path SampleCatalog::change_path() const { return root / std::string(LIBRARY_CHANGE_FILE); }
fs::path SampleCatalog::pcg_before_path() const { return root / std::string(LIBRARY_PCG_BEFORE); }

void SampleCatalog::keep_pcg_before(ByteView pcg_before) {
    // The kept name is cleared before the new one is made, so one left from an earlier change is
    // not taken for this change's .PCG.
    const std::string kept(LIBRARY_PCG_BEFORE);
    pause_at_injected_write(pcg_before_path());
    // Both names in the library's folder, held: a second name costs nothing; where the volume has
    // none, a copy.
    (void)folder().remove_file(kept);
    // A second name shares its data with the .PCG, so it keeps the old bytes only because
    // library_write_atomic puts a new file in the .PCG's place. Writing the .PCG in place would
    // change both. The lambda hands over the bytes for volumes where a copy is needed.
    second_name_or_copy(folder(), PCG_NAME, kept, [&] { return pcg_before; });
    stop_at_injected_point(kept);
}

// Expects the record to be put back already. Both scripts are tried even if the first fails, and a
// false result makes the callers leave the change file standing.
bool SampleCatalog::undo_kscs() {
    const auto [root_text, userbank_text] = ksc_texts();
    bool back = true;
    for (const auto& [path, text] : {std::pair{root_ksc_path(), root_text}, std::pair{userbank_ksc_path(), userbank_text}}) {
        const fs::path name = path.filename();
        try {
            library_write_atomic(folder(), name, ByteView(text), file_mode_);
        } catch (const std::exception& fault) {
            // Only faults of the file system are weighed here; any other exception is passed on.
            if (!is_os_error(fault)) throw;
            // What stands there is what the failed write left: no file (a folder, say) it could
            // not replace, or the script's own bytes.
            bool same = false;
            const std::optional<struct stat> standing = folder().entry(name);
            if (standing && S_ISREG(standing->st_mode)) {
                try {
                    // A failed write counts as harmless when the script already reads as it
                    // should, for instance because the change had failed before it reached this
                    // script.
                    same = folder().read(name, CATALOG_RECORD_MAX_BYTES) == Bytes(text.begin(), text.end());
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

// The change file goes last. If the process stops between the two removals, the change is still on
// record for the next start; the other way round, a kept .PCG would be left that no change file
// explains.
void SampleCatalog::end_change() {
    // Through the library's folder held, as every write of it.
    (void)folder().remove_file(std::string(LIBRARY_PCG_BEFORE));
    stop_at_injected_point(std::string(LIBRARY_PCG_BEFORE) + " removed");
    (void)folder().remove_file(std::string(LIBRARY_CHANGE_FILE));
}

namespace {

// What stands in a deleted part's place: a silent sample under its first sample's number and a
// multisample that plays it, so the sounds that named the part still load.
struct RetiredPart {
    // The deleted part's own stem: the placeholder takes over its folder and .KMP name, so the
    // script lines that name the .KMP stay true.
    std::string stem;
    std::string ksf_name;
    Bytes ksf;
    Bytes kmp;
};

// Built before anything is moved, so a part without samples makes at(0) throw while the library is
// still untouched.
std::vector<RetiredPart> retired_parts(const std::vector<const Json*>& parts) {
    std::vector<RetiredPart> planned;
    for (const Json* part : parts) {
        const std::int64_t number = part->at("index").get<std::int64_t>();
        const std::string ksf_name = sample_file_name(number, 0);
        const std::int64_t first_ds = part->at("samples").at(0).at("ds").get<std::int64_t>();
        // 480 frames at 48,000 a second are 10 milliseconds of silence.
        std::vector<std::int16_t> silence(static_cast<std::size_t>(PLACEHOLDER_FRAMES), 0);
        // One zone with top key 127 and root key 60, unlooped, at zero tune and level, so a single
        // file answers for the part.
        planned.push_back(RetiredPart{part->at("stem").get<std::string>(), ksf_name,
                                      build_ksf_pcm16(LIBRARY_DELETED_NAME, silence, PLACEHOLDER_RATE, std::nullopt, first_ds),
                                      build_kmp(LIBRARY_DELETED_NAME, number, {KmpZoneSpec{127, 60, ksf_name, 0, 0}})});
    }
    return planned;
}

// The library record's placeholder of a deleted part: what it was, when it went, where its backup is.
Json retired_placeholder(const Json& part, const std::string& deleted_at, const std::string& backup_shown) {
    Json placeholder = Json::object();
    placeholder["index"] = part.at("index");
    placeholder["stem"] = part.at("stem");
    placeholder["kmp"] = part.at("kmp");
    const Json& zones = part.at("samples");
    placeholder["ds"] = zones.at(0).at("ds");
    Json retired = Json::array();
    // The first zone's number stays live in the silent sample and the others are only reserved:
    // zones 7, 8 and 9 give "ds" 7 and "retiredDs" 8 and 9. add_multisample reads both, so none of
    // them is given out again.
    for (std::size_t i = 1; i < zones.size(); ++i) retired.push_back(zones.at(i).at("ds"));
    placeholder["retiredDs"] = retired;
    placeholder["name"] = LIBRARY_DELETED_NAME;
    // The former name is kept here, as "name" now holds the text the scripts show for the
    // placeholder.
    placeholder["was"] = part.at("name");
    placeholder["deletedAt"] = deleted_at;
    placeholder["backup"] = backup_shown;
    return placeholder;
}

}  // namespace

// Checks and builds the placeholders and the new .PCG first, then writes the change file. After it
// the old files move to the backup, the placeholders take their names, and the .PCG, the scripts
// and the record follow. The record comes last, so the undo can work back from any step before it.
Json SampleCatalog::retire_multisample(std::int64_t index, const fs::path& backup_root,
                                       const std::optional<fs::path>& originals_root) {
    if (library_inside_folder(backup_root, root))
        throw ValueError("the backup of a deleted multisample must be outside the library folder");
    // Both below the library's area, held: every move and write of the change goes through it.
    const fs::path backups = area_relative(backup_root, "the backup of a deleted multisample");
    std::optional<fs::path> originals;
    if (originals_root) originals = area_relative(*originals_root, "the kept originals of the library's samples");
    // A second test, on the first name below the area, which also covers the originals: a root
    // such as "<library name>/kept" would lie in the library being changed.
    if (*backups.begin() == name() || (originals && *originals->begin() == name()))
        throw ValueError("the backup of a deleted multisample must be outside the library folder");
    // Asked before entry_of, which searches only live multisamples and would have the user told
    // that the number does not exist.
    for (const Json& placeholder : placeholders())
        if (placeholder.at("index") == index) throw ValueError("multisample " + std::to_string(index) + " is already deleted");
    Json* found = entry_of(index);
    if (!found) throw ValueError("the library has no multisample " + std::to_string(index));
    // A copy, because the list in the record is taken apart further down. `parts` points into this
    // copy and stays good to the end; taken from the record, its pointers would dangle.
    const Json entry = *found;
    const std::vector<const Json*> parts = parts_of(entry);

    const std::vector<RetiredPart> planned = retired_parts(parts);
    const Bytes pcg_before = read_pcg_in(folder());
    PcgInventory inventory = parse_pcg_inventory_bytes(pcg_before, pcg_path().string());
    const PcgObjectSlot& where = slot(inventory, entry.at("program").at("bank").get<std::int64_t>(),
                                      entry.at("program").at("slot").get<std::int64_t>());
    ByteView whole(pcg_before);
    // The Program as it stands in the slot now, with any changes made since it was added. It goes
    // into the backup as program.bin.
    const Bytes program_bytes = [&] {
        ByteView cut = whole.need_sub(static_cast<std::size_t>(where.offset), static_cast<std::size_t>(where.size),
                                      "library Program");
        return Bytes(cut.begin(), cut.end());
    }();
    Bytes pcg_after = pcg_before;
    // The slot gets an Init Program again, whose name lets with_program find it free for a later
    // multisample.
    sample_program_output::write_program(pcg_after, where.offset, init_program());
    fix_bank_checksums(pcg_after);

    const Dir& top = area();
    const Dir samples = folder().folder(SAMPLES_NAME);
    // Paths for the moves start at the area, since the library and the backup lie side by side in
    // it and one held folder has to reach both.
    const fs::path samples_in_area = fs::path(name()) / SAMPLES_NAME;
    // One reading of the clock serves both the backup folder's name and "deletedAt", so the two
    // agree.
    const std::tm stamp = local_now();
    const std::string base_name = time_text(stamp, "%Y%m%d-%H%M%S") + " " + entry.at("stem").get<std::string>();
    std::string backup_name = base_name;
    // Two deletions of the same stem within a second would want the same folder, so the later one
    // gets " (2)", then " (3)" and so on.
    for (int suffix = 2; top.entry(backups / backup_name); ++suffix)
        backup_name = base_name + " (" + std::to_string(suffix) + ")";
    const fs::path backup = backups / backup_name;
    const std::string backup_shown = top.shown_for(backup).string();

    Json record_before = record;
    std::vector<std::pair<fs::path, fs::path>> moved;  // below the area
    std::vector<std::pair<std::string, Dir>> written;  // the placeholders' folders made
    bool wrote_pcg = false;
    Json added = Json::array();
    Json change = Json::object();
    change["change"] = "retire";
    change["index"] = index;
    change["backup"] = backup_shown;
    change["originals"] = originals ? Json(top.shown_for(*originals).string()) : Json(nullptr);
    Json stems = Json::array();
    // Each part's stem and .KMP are noted, so a later start knows which names in the sample folder
    // were moved and replaced.
    for (const Json* part : parts) stems.push_back(Json::object({{"stem", part->at("stem")}, {"kmp", part->at("kmp")}}));
    change["parts"] = std::move(stems);
    const std::string change_text = library_record_text(change);
    library_write_atomic(folder(), std::string(LIBRARY_CHANGE_FILE), ByteView(change_text), file_mode_);
    std::optional<Dir> backups_dir;
    std::optional<Dir> backup_dir;
    try {
        keep_pcg_before(pcg_before);
        require_in_place();
        backups_dir = top.make_folders(backups);
        backup_dir = make_one_folder(*backups_dir, backup_name);
        stop_at_injected_point("backup");
        const fs::path backup_set = backup / SAMPLES_NAME;
        // `moved` grows with each file, so if a move fails in the middle of a folder the undo
        // knows exactly which files have already gone.
        for (const Json* part : parts) {
            const std::string kmp = part->at("kmp").get<std::string>();
            const std::string stem = part->at("stem").get<std::string>();
            library_move_tree(top, samples_in_area / kmp, backup_set / kmp, moved);
            library_move_tree(top, samples_in_area / stem, backup_set / stem, moved);
            if (originals)
                library_move_tree(top, *originals / SAMPLES_NAME / stem, backup / "_originals" / SAMPLES_NAME / stem, moved);
        }
        const std::string entry_text = library_record_text(entry);
        write_plain(*backup_dir, "entry.json", ByteView(entry_text));
        write_plain(*backup_dir, "program.bin", program_bytes);
        // Flushed here because write_plain makes no such call, and after the change these two
        // files are the only place where the entry and its Program survive.
        library_fsync(*backup_dir, "entry.json");
        library_fsync(*backup_dir, "program.bin");
        // Only now are the names free: the placeholders use the same folders and .KMP names as the
        // files just moved out.
        for (const RetiredPart& plan : planned) {
            Dir made = make_one_folder(samples, plan.stem);
            // Noted before the files are written, so a write that fails leaves a folder the undo
            // knows about.
            written.emplace_back(plan.stem, made.copy());
            write_plain(made, plan.ksf_name, plan.ksf);
            write_plain(samples, plan.stem + ".KMP", plan.kmp);
        }
        library_write_atomic(folder(), PCG_NAME, pcg_after, file_mode_);
        wrote_pcg = true;
        const std::string deleted_at = time_text(stamp, "%Y-%m-%dT%H:%M:%S");
        Json kept = Json::array();
        // Entries are told apart by address, so exactly the one found above is left out. The
        // others are moved out of the record, which is sound because the undo has a full copy.
        for (Json& other : record.at("multisamples"))
            if (&other != found) kept.push_back(std::move(other));
        Json all_placeholders = placeholders();
        for (const Json* part : parts) {
            Json placeholder = retired_placeholder(*part, deleted_at, backup_shown);
            added.push_back(placeholder);
            all_placeholders.push_back(std::move(placeholder));
        }
        record["multisamples"] = std::move(kept);
        record["placeholders"] = std::move(all_placeholders);
        // The assignment above destroyed the list this pointer led into, so it is cleared.
        found = nullptr;
        write_kscs();
        require_in_place();
        write_record();
    } catch (const std::exception&) {
        record = std::move(record_before);
        // Only the placeholders this change made go, through the folders held.
        for (const auto& [stem, made] : written) {
            (void)remove_made_folder(samples, stem, made);
            (void)samples.remove_file(stem + ".KMP");
        }
        // Done only if the new .PCG was put in place. Should it throw, the change file stays and a
        // later start takes over.
        if (wrote_pcg) library_write_atomic(folder(), PCG_NAME, pcg_before, file_mode_);
        std::vector<std::string> stuck;
        // Newest move first, the reverse of how they were made. The placeholders had to go before
        // this, because they occupy the names the files return to.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            try {
                library_move_file(top, it->second, it->first);
            } catch (const std::exception& fault) {
                // A file that cannot be moved back does not stop the rest; its name is collected
                // for the message. Other kinds of error end the undo.
                if (!is_os_error(fault)) throw;
                stuck.push_back(it->first.filename().string());
            }
        }
        // The backup folder goes only when it holds no more of the user's files. With one stuck,
        // it is the only place where that file exists.
        if (stuck.empty() && backup_dir) (void)remove_made_folder(*backups_dir, backup_name, *backup_dir);
        const bool scripts_back = undo_kscs();
        // Files that could not be put back stay in the backup, which the message names; no start
        // is to move them again.
        if (scripts_back || !stuck.empty()) end_change();
        // This error takes the place of the one that began the undo, since where the files now are
        // matters more to the user.
        if (!stuck.empty())
            throw FileError(EIO,
                            "the multisample was not deleted, and " + std::to_string(stuck.size()) +
                                " of its files could not be put back; they are in " + backup_shown + ": " +
                                joined(stuck, ", "),
                            "OSError");
        throw;
    }
    stop_at_injected_point("committed");
    end_change();
    stop_at_injected_point("ended");
    // `entry` is the copy taken at the start, so the caller gets the multisample as it was before
    // it was deleted.
    Json result = Json::object();
    result["entry"] = entry;
    result["placeholders"] = added;
    result["backup"] = backup_shown;
    return result;
}

Json SampleCatalog::remove_multisample(std::int64_t index) {
    Json* found = nullptr;
    // Compares only the entry's own number, not those of its parts, so an entry is not found here
    // by the number of one of its parts.
    for (Json& entry : record.at("multisamples"))
        if (entry.at("index") == index) {
            found = &entry;
            break;
        }
    if (!found) throw ValueError("the library has no multisample " + std::to_string(index));
    // Copied because the list it stands in is rebuilt below, while its stem and .KMP name are
    // needed after that.
    const Json entry = *found;
    Bytes data = read_pcg_in(folder());
    PcgInventory inventory = parse_pcg_inventory_bytes(data, pcg_path().string());
    const PcgObjectSlot& where = slot(inventory, entry.at("program").at("bank").get<std::int64_t>(),
                                      entry.at("program").at("slot").get<std::int64_t>());
    sample_program_output::write_program(data, where.offset, init_program());
    fix_bank_checksums(data);
    // The order is .PCG, scripts, record, then the sample files, so the record has stopped naming
    // the files by the time they are removed.
    library_write_atomic(folder(), PCG_NAME, data, file_mode_);
    Json kept = Json::array();
    for (Json& other : record.at("multisamples"))
        if (other.at("index") != index) kept.push_back(std::move(other));
    // The numbers are not reserved as they are after a retirement: the next add_multisample may
    // give out this number, and also its sample numbers if they were the highest.
    record["multisamples"] = std::move(kept);
    write_kscs();
    write_record();
    // Through the sample folder held: a link goes itself, a mount is never entered.
    const Dir samples = folder().folder(SAMPLES_NAME);
    (void)samples.remove_tree(entry.at("stem").get<std::string>());
    (void)samples.remove_file(entry.at("kmp").get<std::string>());
    return entry;
}

}  // namespace quorvex
