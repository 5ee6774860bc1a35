#include "parsers/set_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "models/project_schema.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/parse_records.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/name_case.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

static_assert(KSC_MAX_BYTES == ksc::MAX_BYTES, "a set's script cap is the script reader's size limit");

namespace {


std::string thousands(std::uint64_t value) { return group_thousands(static_cast<std::int64_t>(value)); }

std::string quoted_name(const std::filesystem::path& path) { return "'" + path.filename().string() + "'"; }

[[noreturn]] void damaged(const std::filesystem::path& path, const std::string& what) {
    throw DamagedScript(quoted_name(path) + " has " + what + ": the script is damaged, so it was not read.",
                        what + ": a damaged script, not read");
}

}  // namespace

std::optional<SetFileKind> set_file_kind(const std::filesystem::path& path) {
    const std::string extension = lower_name(path.extension().string());
    if (extension == ".pcg") return SetFileKind::Pcg;
    if (extension == ".ksc") return SetFileKind::Ksc;
    if (extension == ".kmp") return SetFileKind::Kmp;
    if (extension == ".ksf") return SetFileKind::Ksf;
    return std::nullopt;
}

std::uint64_t set_file_cap(SetFileKind kind) noexcept {
    switch (kind) {
        case SetFileKind::Pcg: return PCG_MAX_BYTES;
        case SetFileKind::Ksc: return KSC_MAX_BYTES;
        case SetFileKind::Kmp: return KMP_MAX_BYTES;
        case SetFileKind::Ksf: return KSF_MAX_BYTES;
    }
    return 0;
}

std::string_view set_file_label(SetFileKind kind) noexcept {
    switch (kind) {
        case SetFileKind::Pcg: return ".PCG";
        case SetFileKind::Ksc: return ".KSC";
        case SetFileKind::Kmp: return ".KMP";
        case SetFileKind::Ksf: return ".KSF";
    }
    return {};
}

namespace {

// A look that met a link leading out of the set's folder (given as the link, or none with EXDEV).
bool led_out(const std::optional<struct stat>& info) noexcept {
    return info ? S_ISLNK(info->st_mode) : errno == EXDEV;
}

// The identity a look with links followed gives: a way out of the set's folder is refused in the
// words a read of the file gives, anything else missing is the system's fault naming `shown`.
FileIdentity followed_identity(const std::optional<struct stat>& info, const std::filesystem::path& shown) {
    if (led_out(info)) throw FileRefusal(FileRefusal::Reason::Outside, outside_set_words(shown));
    if (!info) throw_os_error(errno ? errno : ENOENT, shown.string());
    return identity_of(*info);
}

}  // namespace

Json imported_folder_json(const SetFolderScope::Identity& identity) {
    return Json::object({{"device", identity.device}, {"inode", identity.inode}});
}

std::optional<SetFolderScope::Identity> imported_folder_of(const Json& layout, const char* key) {
    if (!layout.is_object()) return std::nullopt;
    const auto kept = layout.find(key);
    if (kept == layout.end() || !kept->is_object()) return std::nullopt;
    const auto device = kept->find("device");
    const auto inode = kept->find("inode");
    if (device == kept->end() || inode == kept->end() || !device->is_number_unsigned() || !inode->is_number_unsigned())
        return std::nullopt;
    return SetFolderScope::Identity{device->get<std::uint64_t>(), inode->get<std::uint64_t>()};
}


std::optional<struct stat> status_of_opened_set_file(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<UniqueFd> fd = regular_or_none([&] { return open_set_file(set, file, ANY_SIZE); });
    if (!fd) return std::nullopt;
    return held_status(*fd);
}


namespace {

std::string place_key_text(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

}  // namespace

std::string set_place_key(const SetRef& set) {
    if (const std::optional<SetFolderScope::Identity> held = SetFolderScope::held_identity(set.set_id))
        return std::to_string(held->device) + ":" + std::to_string(held->inode);
    if (!set.root.empty()) {
        try {
            const Dir folder = held_set_folder(set.set_id, set.root);
            if (const std::optional<struct stat> info = held_status(folder))
                return std::to_string(info->st_dev) + ":" + std::to_string(info->st_ino);
        } catch (const FileRefusal&) {
            // another folder at the set's name: told apart by the name alone
        }
    }
    return place_key_text(set.root);
}





SetRef set_ref_of(const DonorRecord& donor) { return SetRef{donor.id, donor.root_path}; }

SetRef set_ref_of(const PatchSelection& patch) { return SetRef{patch.donor_record_id, patch.source_donor_root_path}; }

std::filesystem::path name_in_set(const PatchSelection& patch, const std::filesystem::path& file) {
    if (patch.donor_record_id.empty() || patch.source_donor_root_path.empty() || !file.is_absolute()) return file;
    const std::filesystem::path root = std::filesystem::path(patch.source_donor_root_path).lexically_normal();
    const std::filesystem::path below = file.lexically_normal().lexically_relative(root);
    if (below.empty() || below == "." || *below.begin() == "..") return file;
    return below;
}

std::optional<SetRef> set_ref_of(const DonorScanOptions& options) {
    if (!options.donor_root || options.donor_root->empty()) return std::nullopt;
    return SetRef{options.donor_record_id.value_or(std::string()), *options.donor_root};
}

SetRef set_ref_for(const SetRef& set, const std::filesystem::path& file) {
    if (set.root.empty() || file.is_relative()) return set;
    // The set's folder as the file's way spells it: its name below is the file's there.
    if (const std::optional<SetFolderWay> way = set_folder_way(set.set_id, set.root, file))
        return SetRef{set.set_id, way->reached};
    return SetRef{};
}

SetRef set_ref_for(const DonorRecord& donor, const std::filesystem::path& file) { return set_ref_for(set_ref_of(donor), file); }

SetRef set_ref_for(const DonorRecord& donor, const FileRecord& file) {
    if (!donor.root_path.empty() && !file.relative_path.empty()) return set_ref_of(donor);
    return set_ref_for(donor, std::filesystem::path(file.path));
}

std::optional<SetAmong> set_among(const std::vector<SetRef>& sets, const std::filesystem::path& file) {
    if (!file.is_absolute()) return std::nullopt;
    std::optional<SetAmong> found;
    std::ptrdiff_t depth = 0;
    for (std::size_t index = 0; index < sets.size(); ++index) {
        if (sets[index].root.empty()) continue;
        SetRef set = set_ref_for(sets[index], file);
        if (set.root.empty()) continue;
        // Spelt as the file's way spells them, the folder inside the other is the longer.
        const std::ptrdiff_t parts = std::distance(set.root.begin(), set.root.end());
        if (!found || parts > depth) {
            found = SetAmong{index, std::move(set)};
            depth = parts;
        }
    }
    return found;
}

SetRef set_ref_in(const SetsByFile& sets, const std::filesystem::path& file) {
    // The set the plan names beside the file as it spells it, handed from its record, is asked
    // first: where the file's way meets that set's folder it is the set's, and no other set's
    // folder is looked at (a request looks into no set it does not use).
    const auto named = sets.find(file.string());
    if (named != sets.end() && !named->second.root.empty()) {
        if (const std::optional<SetFolderWay> way = set_folder_way(named->second.set_id, named->second.root, file))
            return SetRef{named->second.set_id, way->reached};
        // Where the way meets none while a scope holds the set's folder (moved from its name since),
        // the plan's record beside that very name tells: the file is read beneath the folder held.
        if (set_folder_held(named->second.set_id)) return named->second;
    }
    std::vector<SetRef> folders;
    std::set<std::string> seen;
    for (const auto& [name, set] : sets)
        if (!set.root.empty() && seen.insert(set.set_id + '\n' + set.root.native()).second) folders.push_back(set);
    if (std::optional<SetAmong> found = set_among(folders, file)) return std::move(found->set);
    // A set with no folder is the one file its record names: that name is all there is to tell it by.
    return named == sets.end() || !named->second.root.empty() ? SetRef{} : static_cast<const SetRef&>(named->second);
}

SetFileIn set_file_in(const SetsByFile& sets, const std::filesystem::path& file) {
    const auto named = sets.find(file.string());
    if (named != sets.end() && !named->second.root.empty() && file.is_absolute()) {
        const SetOfFile& set = named->second;
        if (const std::optional<SetFolderWay> way = set_folder_way(set.set_id, set.root, file))
            return {SetRef{set.set_id, way->reached}, way->name};
        if (set_folder_held(set.set_id) && set.name.is_relative() && !set.name.empty())
            return {SetRef{set.set_id, set.root}, set.name};
    }
    return {set_ref_in(sets, file), file};
}

std::filesystem::path name_in_set(const DonorRecord& donor, const FileRecord& file) {
    return name_in_set(set_ref_of(donor), file);
}

std::filesystem::path name_in_set(const SetRef& set, const FileRecord& file) {
    if (set.root.empty() || file.relative_path.empty()) return file.path;
    return file.relative_path;
}

std::filesystem::path name_in_set(const DonorRecord& donor, const std::filesystem::path& file) {
    for (const SharedList<FileRecord>* list :
         {&donor.pcg_files, &donor.ksc_files, &donor.kmp_files, &donor.ksf_files, &donor.other_files})
        for (const FileRecord& record : *list)
            if (record.path == file.native()) return name_in_set(donor, record);
    return file;
}

Bytes read_set_file(const SetRef& set, const std::filesystem::path& file, SetFileKind kind) {
    const std::filesystem::path whole = whole_in_set(set, file);
    const UniqueFd fd = open_set_file(set, whole, set_file_cap(kind));
    Bytes data;
    read_held_file_into(fd, set_file_cap(kind), data, whole);
    return data;
}

Bytes read_set_file_head(const SetRef& set, const std::filesystem::path& file, SetFileKind kind, std::size_t limit) {
    const UniqueFd fd = open_set_file(set, file, set_file_cap(kind));
    return read_open_file_head(fd, limit, whole_in_set(set, file));
}

// The files a SetFileRanges of this thread holds open, by set and whole path, and the identity of
// the version of each file its reads saw first.
struct HeldRanges {
    std::map<std::pair<std::string, std::filesystem::path>, UniqueFd> open;
    std::map<std::pair<std::string, std::filesystem::path>, FileIdentity> seen;
    std::string changed;  // the first SetFileChanged's words
};

namespace {

constexpr std::size_t RANGE_FILES_HELD = 16;
HeldRanges*& held_ranges() {
    thread_local HeldRanges* held = nullptr;
    return held;
}

// Within a scope, `whole` of `set` read as `identity` (none: it moved while it was read) must be the
// version the scope saw first. The identity holds the device, inode, size and times: a save in
// place moves the times, another file renamed over it has another inode. A file `unlinked` since
// (another renamed over the one held open) had its status-change time moved by that alone, and its
// bytes are still the ones first seen while the rest holds.
void same_version_read(const SetRef& set, const std::filesystem::path& whole, const std::optional<FileIdentity>& identity,
                       bool unlinked = false) {
    HeldRanges* held = held_ranges();
    if (!held) return;
    if (identity) {
        const auto [at, first] = held->seen.try_emplace({set.set_id, whole}, *identity);
        FileIdentity seen = at->second;
        if (unlinked) seen.ctime_ns = identity->ctime_ns;
        if (first || seen == *identity) return;
    }
    std::string words = whole.filename().string() + " in " + whole.parent_path().string() +
                        " changed while it was being read for this export: it was saved again, or another file was "
                        "put in its place. The export stopped rather than mix its old and new versions; export "
                        "again once the set is saved.";
    if (held->changed.empty()) held->changed = words;
    throw SetFileChanged(words);
}

}  // namespace

SetFileRanges::SetFileRanges() : held_(held_ranges() ? nullptr : std::make_unique<HeldRanges>()) {
    if (held_) held_ranges() = held_.get();
}

SetFileRanges::~SetFileRanges() {
    if (held_) held_ranges() = nullptr;
}

void throw_if_a_set_file_changed() {
    const HeldRanges* held = held_ranges();
    if (held && !held->changed.empty()) throw SetFileChanged(held->changed);
}

Bytes read_set_file_range(const SetRef& set, const std::filesystem::path& file, SetFileKind kind, std::uint64_t offset,
                          std::size_t size) {
    const std::filesystem::path whole = whole_in_set(set, file);
    // Read, then judged by the identity the descriptor gives after the read.
    const auto read_version = [&](const UniqueFd& fd) {
        Bytes bytes = read_held_range(fd, offset, size, set_file_cap(kind), whole);
        const struct stat after = held_status(fd, whole);
        same_version_read(set, whole, identity_of(after), after.st_nlink == 0);
        return bytes;
    };
    HeldRanges* held = held_ranges();
    if (held) {
        auto found = held->open.find({set.set_id, whole});
        if (found == held->open.end() && held->open.size() < RANGE_FILES_HELD) {
            // A test's hold before the file is opened to be held, to save the set again there.
            pause_at_injected_step("QUORVEX_PAUSE_SET_RANGE", whole);
            found = held->open.emplace(std::make_pair(set.set_id, whole), open_set_file(set, whole, set_file_cap(kind))).first;
        }
        if (found != held->open.end()) return read_version(found->second);
    }
    return read_version(open_set_file(set, whole, set_file_cap(kind)));
}

std::string digest_set_file(const SetRef& set, const std::filesystem::path& file) {
    const std::filesystem::path whole = whole_in_set(set, file);
    return sha256_of_open_file(whole, open_set_file(set, whole, ANY_SIZE));
}

std::optional<FileIdentity> look_at_set_file_identity(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<struct stat> info = look_at_set_file(set, file, true);
    if (!info) return std::nullopt;
    return identity_of(*info);
}

FileIdentity look_at_set_file_identity_or_throw(const SetRef& set, const std::filesystem::path& file) {
    return followed_identity(look_at_set_file(set, file, true), whole_in_set(set, file));
}

std::optional<FileMark> mark_set_file(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<struct stat> info = look_at_regular_set_file(set, file);
    if (!info) return std::nullopt;
    if (!identity_cannot_tell_a_rewrite(identity_of(*info))) return FileMark{identity_of(*info), {}};
    std::optional<UniqueFd> fd = regular_or_none([&] { return open_set_file(set, file, ANY_SIZE); });
    if (!fd) return std::nullopt;
    try {
        return file_mark(whole_in_set(set, file), std::move(*fd));
    } catch (const std::exception& fault) {
        if (is_computer_fault(os_error_number(fault))) throw;
        return std::nullopt;
    }
}

std::string mark_key_of_set_file_once(const SetRef& set, const std::filesystem::path& file) {
    try {
        const std::optional<FileMark> mark = mark_set_file_once(set, file);
        return mark ? mark_key(*mark) : std::string();
    } catch (const std::exception& fault) {
        if (is_computer_fault(os_error_number(fault))) throw;
        return {};  // a folder refused at the set's name holds no file of it
    }
}

std::optional<struct stat> look_at_regular_set_file(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<struct stat> info = look_at_set_file(set, file, true);
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    return info;
}

namespace {

struct SharedSetFile {
    FileIdentity identity;
    SetFileKind kind;
    std::weak_ptr<const Bytes> bytes;
};

struct SharedSetFiles {
    std::mutex mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, SharedSetFile> by_inode;
};

SharedSetFiles& shared_set_files() {
    static SharedSetFiles files;
    return files;
}

// The bytes held now for the file whose status is `info`, taken from the descriptor they would be
// read from; null when none are.
std::shared_ptr<const Bytes> shared_bytes_for(const struct stat& info, SetFileKind kind) {
    if (!S_ISREG(info.st_mode)) return nullptr;
    const FileIdentity now = identity_of(info);
    SharedSetFiles& files = shared_set_files();
    std::lock_guard lock(files.mutex);
    auto found = files.by_inode.find({now.device, now.inode});
    if (found == files.by_inode.end() || found->second.kind != kind || !(found->second.identity == now)) return nullptr;
    return found->second.bytes.lock();
}

}  // namespace

void share_set_file(const FileIdentity& identity, SetFileKind kind, const std::shared_ptr<const Bytes>& bytes) {
    if (identity_cannot_tell_a_rewrite(identity)) return;  // a rewrite in place may leave it looking as it was
    SharedSetFiles& files = shared_set_files();
    std::lock_guard lock(files.mutex);
    std::erase_if(files.by_inode, [](const auto& entry) { return entry.second.bytes.expired(); });
    files.by_inode.insert_or_assign(std::pair{identity.device, identity.inode}, SharedSetFile{identity, kind, bytes});
}

void reshare_set_file(const std::shared_ptr<const Bytes>& from, const std::shared_ptr<const Bytes>& to) {
    SharedSetFiles& files = shared_set_files();
    std::lock_guard lock(files.mutex);
    for (auto& [inode, entry] : files.by_inode)
        if (entry.bytes.lock() == from) entry.bytes = to;
}

std::shared_ptr<const Bytes> held_set_file(const UniqueFd& fd, SetFileKind kind) {
    const std::optional<struct stat> info = held_status(fd);
    return info ? shared_bytes_for(*info, kind) : nullptr;
}

SetFileBytes::SetFileBytes(const SetRef& set, const std::filesystem::path& file, SetFileKind kind) {
    take(open_set_file(set, file, set_file_cap(kind)), whole_in_set(set, file), kind);
}

void SetFileBytes::take(const UniqueFd& fd, const std::filesystem::path& shown, SetFileKind kind) {
    // One descriptor: the identity the shared bytes are matched by is the file's that would be read.
    if ((shared_ = shared_bytes_for(held_status(fd, shown), kind))) {
        bytes_ = shared_.get();
        return;
    }
    scratch_.emplace();
    read_held_file_into(fd, set_file_cap(kind), scratch_->bytes(), shown);
    bytes_ = &scratch_->bytes();
}

Bytes read_open_file_head(const UniqueFd& fd, std::size_t limit, const std::filesystem::path& shown) {
    Bytes data(limit);
    data.resize(read_held_at(fd, 0, data.data(), limit, shown));
    return data;
}

namespace {

SetFileRead read_once_from(const UniqueFd& fd, const std::filesystem::path& path, SetFileKind kind, bool afresh = false);

}  // namespace

SetFileRead read_set_file_once(const SetRef& set, const std::filesystem::path& file, SetFileKind kind) {
    const std::filesystem::path whole = whole_in_set(set, file);
    SetFileRead read = read_once_from(open_set_file(set, file, set_file_cap(kind)), whole, kind);
    same_version_read(set, whole, read.identity);
    return read;
}

SetFileRead read_set_file_afresh(const SetRef& set, const std::filesystem::path& file, SetFileKind kind) {
    const std::filesystem::path whole = whole_in_set(set, file);
    SetFileRead read = read_once_from(open_set_file(set, file, set_file_cap(kind)), whole, kind, true);
    same_version_read(set, whole, read.identity);
    return read;
}

std::shared_ptr<const Bytes> read_shared_set_file(const SetRef& set, const std::filesystem::path& file, SetFileKind kind) {
    return read_set_file_once(set, file, kind).bytes;
}

namespace {

SetFileRead read_once_from(const UniqueFd& fd, const std::filesystem::path& path, SetFileKind kind, bool afresh) {
    SetFileRead out;
    const struct stat before = held_status(fd, path);
    if (!afresh && (out.bytes = shared_bytes_for(before, kind))) {
        out.identity = identity_of(before);
        return out;
    }
    // Grown past its cap since it was opened, it is refused as the cap refuses it.
    Bytes data;
    read_held_file_into(fd, set_file_cap(kind), data, path);
    const std::size_t done = data.size();
    const struct stat after = held_status(fd, path);
    auto bytes = std::make_shared<const Bytes>(std::move(data));
    // Shared only when the file stood still while it was read.
    if (identity_of(before) == identity_of(after) && done == static_cast<std::uint64_t>(after.st_size)) {
        out.identity = identity_of(after);
        share_set_file(*out.identity, kind, bytes);
    }
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace

namespace {

Bytes script_from(const UniqueFd& fd, const std::filesystem::path& path);

}  // namespace

Bytes read_script_file(const SetRef& set, const std::filesystem::path& file) {
    return script_from(open_set_file(set, file, KSC_MAX_BYTES), whole_in_set(set, file));
}

namespace {

Bytes script_from(const UniqueFd& fd, const std::filesystem::path& path) {
    Bytes data;
    std::uint8_t buffer[1 << 16];
    ScriptLineCheck lines(path);
    std::size_t got = 0;
    while ((got = read_held_at(fd, data.size(), buffer, sizeof buffer, path)) > 0) {
        // The file grew past its cap since it was opened: refused as the cap refuses it.
        if (data.size() + got > KSC_MAX_BYTES) refuse_too_large(path, KSC_MAX_BYTES);
        lines.feed(buffer, got);
        data.insert(data.end(), buffer, buffer + got);
    }
    return data;
}

}  // namespace

void ScriptLineCheck::feed(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n') {
            if (++line_length_ > KSC_LINE_MAX_BYTES)
                damaged(path_, "a line longer than " + thousands(KSC_LINE_MAX_BYTES) + " bytes (line " +
                                   std::to_string(lines_ + 1) + ")");
            continue;
        }
        line_length_ = 0;
        if (++lines_ > KSC_MAX_LINES)
            damaged(path_, "more than " + thousands(KSC_MAX_LINES) + " lines, far more than any Korg script");
    }
}

std::string oversized_set_file_words(std::string_view shown, SetFileKind kind, std::uint64_t size) {
    std::string words = "'";
    words.append(shown).append("' holds ").append(thousands(size)).append(" bytes, far more than any ");
    words.append(set_file_label(kind)).append(" file a keyboard saves, so it is not a set's file");
    return words;
}

namespace {

std::string outside_link_words(std::string_view shown) {
    std::string words = "'";
    words.append(shown).append("' is a link to a file outside the set's folder, so it ").append(LEFT_OUT_ENDING);
    return words;
}

std::optional<std::string> set_file_oversized_words(SetFileKind kind, std::string_view shown, const struct stat& target) {
    const auto size = static_cast<std::uint64_t>(target.st_size);
    if (S_ISREG(target.st_mode) && size > set_file_cap(kind))
        return oversized_set_file_words(shown, kind, size) + " and " + std::string(LEFT_OUT_ENDING);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> set_file_exclusion(std::string_view file, bool link_inside, std::string_view shown,
                                              const struct stat& entry, const struct stat& target) {
    if (S_ISLNK(entry.st_mode) && !link_inside) return outside_link_words(shown);
    // The kind goes by the extension, which the last name alone decides: no whole path is built.
    const std::size_t slash = file.rfind('/');
    std::optional<SetFileKind> kind =
        set_file_kind(std::filesystem::path(slash == std::string_view::npos ? file : file.substr(slash + 1)));
    if (!kind) return std::nullopt;
    return set_file_oversized_words(*kind, shown, target);
}

bool set_files_placed_by_held_folder(const SetRef& set) {
    return !set.root.empty() && !held_set_place(set.set_id).place.empty();
}

namespace {

// The name of `file` below the set's recorded folder, to be looked at beneath the folder the scope
// holds; none for a file the record places outside it (or a set with no folder).
std::optional<std::filesystem::path> recorded_name_in_set(const SetRef& set, const std::filesystem::path& file) {
    if (set.root.empty()) return std::nullopt;
    std::filesystem::path relative = whole_in_set(set, file).lexically_relative(set.root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative;
}

}  // namespace

std::string set_file_place(const SetRef& set, const std::filesystem::path& file) {
    if (!set.root.empty()) {
        const HeldSetPlace held = held_set_place(set.set_id);
        const std::optional<std::filesystem::path> relative = recorded_name_in_set(set, file);
        const bool below = relative.has_value();
        if (held.held && below && !held.place.empty()) {
            // The set's folder itself is named as its place is, with no separator after it.
            const std::filesystem::path top(held.place);
            return *relative == "." ? top.lexically_normal().string() : (top / *relative).lexically_normal().string();
        }
        // A held set's folder refused (another folder or a link at its name) is named as the set
        // spells it: resolved, the name would lead where the link leads now, a place of no set
        // whose files a reader would then take as named by the user.
        if (held.held && below) return whole_in_set(set, file).string();
    }
    try {
        return look_at_named(whole_in_set(set, file), PLACE_OR_NAMED).place.string();
    } catch (const ValueError&) {
        return whole_in_set(set, file).string();  // a path no file can have (a NUL in it): as it is spelt
    }
}

std::optional<struct stat> look_at_regular_set_file_once(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<std::filesystem::path> relative = recorded_name_in_set(set, file);
    if (!relative) return look_at_regular_set_file(set, file);
    return look_once_in_held_set(set.set_id, *relative, [&] { return look_at_regular_set_file(set, file); });
}

std::optional<FileMark> mark_set_file_once(const SetRef& set, const std::filesystem::path& file) {
    const std::optional<std::filesystem::path> relative = recorded_name_in_set(set, file);
    if (!relative) return mark_set_file(set, file);
    const std::optional<struct stat> info = look_at_regular_set_file_once(set, file);
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    const FileIdentity identity = identity_of(*info);
    if (!identity_cannot_tell_a_rewrite(identity)) return FileMark{identity, {}};
    std::string digest = digest_once_in_held_set(set.set_id, *relative, identity_text(identity), [&] {
        // Of the very file looked at: another put there since gives no digest for it.
        const std::optional<FileMark> now = mark_set_file(set, file);
        return now && now->identity == identity ? now->digest : std::string();
    });
    return FileMark{identity, std::move(digest)};  // without a digest it is never the same file
}

Bytes read_open_set_file_range(const UniqueFd& fd, SetFileKind kind, std::uint64_t offset, std::size_t size) {
    return read_held_range(fd, offset, size, set_file_cap(kind), set_file_label(kind));
}

}  // namespace quorvex
