// The gap scan of a library: what its own .KSC files, its .KMPs and its link .KSFs name that its
// folders do not hold, and the one-line summary the read-me quotes.

#include "core/adding/set_adding.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "parsers/held_set_root.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"
#include "utils/text_encoding.hpp"

namespace quorvex {

namespace {

// A .KSF this small cannot hold a real sample; it may stand for another sample file.
constexpr std::uint64_t LINK_FILE_MAX_BYTES = 4096;
constexpr std::string_view LINK_TAG = "SMF1";

// The errors that mean nothing is at a path.
bool names_nothing(int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP || error_number == ENAMETOOLONG;
}

// True when a regular file (links followed) is at the path, looked at beneath the library's folder
// held; a missing path is no file, other file-system faults reach the caller.
bool regular_file_at(HeldSetRoot& root, const fs::path& path) {
    refuse_nul_in_path(path.native());
    if (const std::optional<struct stat> info = root.status(path, true)) return S_ISREG(info->st_mode);
    if (names_nothing(errno) || errno == EXDEV) return false;
    throw_os_error(errno, whole_in_set(SetRef{root.set_id(), root.path()}, path).string());
}

// The keyboard reads bare names only: a name that carries a folder (or names nothing) is not in
// the library's folder for it, and is never looked for elsewhere.
bool is_bare_name(std::string_view name) {
    constexpr std::string_view separators("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string_view::npos;
}

// Where a listed name is in a library folder, the way the keyboard's case-insensitive media find
// it: the exact name first, else the one entry equal ignoring case. Each folder is listed at most
// once per scan, so a library that lacks many files is not listed again for every name. Every look
// goes beneath the library's folder, opened once for the scan.
class FolderLookup {
public:
    explicit FolderLookup(HeldSetRoot& root) : root_(root) {}

    struct Found {
        bool present = false;
        std::optional<fs::path> file;  // none when several entries match: which one is not guessed
    };

    Found find(const fs::path& folder, std::string_view name) {
        if (!is_bare_name(name)) return {};
        fs::path exact = folder / std::string(name);
        if (root_.status(exact, false)) {
            bool present = regular_file_at(root_, exact);
            return {present, present ? std::optional<fs::path>(exact) : std::nullopt};
        }
        if (!names_nothing(errno)) throw_os_error(errno, whole_in_set(SetRef{root_.set_id(), root_.path()}, exact).string());
        const std::vector<fs::path>& matches = entries(folder)[casefold(name)];
        if (matches.size() == 1 && regular_file_at(root_, matches.front())) return {true, matches.front()};
        bool any =
            std::any_of(matches.begin(), matches.end(), [&](const fs::path& p) { return regular_file_at(root_, p); });
        return {any && matches.size() > 1, std::nullopt};
    }

private:
    std::map<std::string, std::vector<fs::path>>& entries(const fs::path& folder) {
        auto [at, added] = listings_.try_emplace(folder);
        if (!added) return at->second;
        // Listed through the folder's descriptor, opened beneath the library's folder.
        const Dir held = root_.open_folder(folder);
        const std::optional<std::vector<TypedName>> listed = held.valid() ? held.typed_names() : std::nullopt;
        if (listed)
            for (const TypedName& entry : *listed) at->second[casefold(entry.name)].push_back(folder / entry.name);
        return at->second;
    }

    HeldSetRoot& root_;
    std::map<fs::path, std::map<std::string, std::vector<fs::path>>> listings_;
};

// A path without its last extension: the folder beside a .KSC or .KMP that holds what it lists.
fs::path without_extension(const std::string& path) {
    fs::path p(path);
    return p.parent_path() / name_stem(p.filename().native());
}

void add_missing(std::vector<std::string>& missing, const std::string& name) {
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
}

// The file name a link .KSF stands for; "" for a file that is none.
std::string link_target(ByteView data) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t tag = text.find(LINK_TAG);
    if (tag == std::string_view::npos || data.size() - tag < 8) return {};
    std::uint32_t length = data.u32_be(tag + 4);
    ByteView name = data.sub(tag + 8, length);
    std::string_view raw(reinterpret_cast<const char*>(name.data()), name.size());
    return decode_latin1(ByteView(name.data(), std::min(raw.find('\0'), raw.size())));
}

// The link target of a small .KSF; none when the file is larger than a link file or unreadable.
// One open beneath the library's folder: the size judged and the bytes read are the same file's.
std::optional<std::string> link_of(HeldSetRoot& root, const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::optional<std::optional<Bytes>> data = unless_set_file_fault([&] {
        const UniqueFd fd = root.open(path, KSF_MAX_BYTES);
        if (static_cast<std::uintmax_t>(held_status(fd, path).st_size) > LINK_FILE_MAX_BYTES) return std::optional<Bytes>();
        return std::optional<Bytes>(read_whole(fd, LINK_FILE_MAX_BYTES, path));
    });
    if (!data || !*data) return std::nullopt;
    return link_target(**data);
}

std::string first_names(const std::vector<std::string>& names) {
    std::string out = names[0];
    if (names.size() > 1) out += ", " + names[1];
    if (names.size() > 2) out += " ...";
    return out;
}

}  // namespace

std::string LibraryGaps::summary() const {
    std::vector<std::string> parts;
    if (!missing_multisamples.empty())
        parts.push_back(std::to_string(missing_multisamples.size()) + " of its " + std::to_string(listed) +
                        " Multisamples (" + first_names(missing_multisamples) + ")");
    if (!missing_samples.empty())
        parts.push_back(std::to_string(missing_samples.size()) + " sample file" +
                        (missing_samples.size() > 1 ? "s" : "") + " (" + first_names(missing_samples) + ")");
    if (parts.size() == 2) return parts[0] + " and " + parts[1];
    return parts.empty() ? std::string() : parts[0];
}

LibraryGaps library_gaps(const DonorRecord& donor) {
    LibraryGaps gaps;
    std::set<std::string> seen;  // lower case; one per name over all scripts, samples included
    HeldSetRoot root(donor.root_path, donor.id);
    FolderLookup lookup(root);
    // Every file is reached by its name below the library's folder, as its record keeps it; the
    // names its scripts and multisamples give are below their own folders there.
    for (const FileRecord& script : donor.ksc_files) {
        const fs::path name = name_in_set(donor, script);
        // A UserBank script (by its name) links to other sets' objects: what it names is no file
        // of this library.
        if (is_userbank_ksc_name(final_name(script.path)) || !regular_file_at(root, name)) continue;
        std::optional<KscText> text = unless_set_file_fault([&] { return read_ksc_text(name, set_ref_for(donor, script)); });
        if (!text) continue;
        const fs::path folder = without_extension(name.string());
        for (const std::string& name : text->files()) {
            if (!seen.insert(lower_unicode(name)).second) continue;
            if (upper_unicode(name).ends_with(".KSF")) {
                if (!lookup.find(folder, name).present) add_missing(gaps.missing_samples, name);
                continue;
            }
            ++gaps.listed;
            FolderLookup::Found multisample = lookup.find(folder, name);
            if (!multisample.present) {
                gaps.missing_multisamples.push_back(name);
                continue;
            }
            if (!multisample.file) continue;
            const fs::path samples = without_extension(multisample.file->string());
            // Read once, beneath the library's folder: an unreadable one names no samples.
            const std::optional<Bytes> kmp =
                unless_set_file_fault([&] { return root.read(*multisample.file, KMP_MAX_BYTES); });
            if (!kmp) continue;
            for (const KmpZone& zone : parse_kmp(*kmp).zones) {
                if (!zone.ksf || zone.ksf->empty()) continue;
                if (!lookup.find(samples, *zone.ksf).present) add_missing(gaps.missing_samples, *zone.ksf);
            }
        }
    }
    std::set<std::string> own_samples;
    for (const FileRecord& sample : donor.ksf_files) own_samples.insert(lower_unicode(final_name(sample.path)));
    for (const FileRecord& sample : donor.ksf_files) {
        std::optional<std::string> link = link_of(root, name_in_set(donor, sample).string());
        if (!link || link->empty() || own_samples.count(lower_unicode(*link))) continue;
        add_missing(gaps.missing_samples, *link);
    }
    return gaps;
}

}  // namespace quorvex
