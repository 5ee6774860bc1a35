#include "parsers/kmp_input.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <optional>
#include <set>

#include "parsers/byte_text_scan.hpp"
#include "parsers/file_catalog.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/staging/case_blind_names.hpp"
#include "files/staging/check_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

bool ksf_extension_at(const std::uint8_t* p, std::size_t left) noexcept {
    return left >= 4 && p[0] == '.' && ascii_lower(static_cast<char>(p[1])) == 'k' &&
           ascii_lower(static_cast<char>(p[2])) == 's' && ascii_lower(static_cast<char>(p[3])) == 'f';
}

// "MS" + six digits + ".KSF", any case, at p.
bool ms_name_at(const std::uint8_t* p, std::size_t left) noexcept {
    if (left < 12 || ascii_lower(static_cast<char>(p[0])) != 'm' || ascii_lower(static_cast<char>(p[1])) != 's')
        return false;
    for (std::size_t i = 2; i < 8; ++i)
        if (!is_ascii_digit(static_cast<char>(p[i]))) return false;
    return ksf_extension_at(p + 8, left - 8);
}

bool is_short_name_char(std::uint8_t c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(static_cast<char>(c)) || c == '_' ||
           c == '#' || c == '-';
}

std::vector<KsfNameHit> ms_names(ByteView data) {
    std::vector<KsfNameHit> hits;
    const std::uint8_t* bytes = data.data();
    for (std::size_t i = 0; i + 12 <= data.size();) {
        if (ms_name_at(bytes + i, data.size() - i)) {
            hits.push_back({static_cast<std::int64_t>(i), std::string(data.sub(i, 12).as_chars())});
            i += 12;
        } else {
            ++i;
        }
    }
    return hits;
}

// Leftmost start of "[A-Za-z0-9_#-]{1,8}.KSF" before each ".KSF": the class run before the dot
// may start at most 8 characters back and never before where the last match ended.
std::vector<KsfNameHit> short_names(ByteView data) {
    std::vector<KsfNameHit> hits;
    const std::uint8_t* bytes = data.data();
    std::size_t resume = 0;
    std::size_t run_start = 0;  // start of the current run of name characters
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (is_short_name_char(bytes[i])) continue;
        // bytes[i] ends the run [run_start, i)
        if (i > run_start && ksf_extension_at(bytes + i, data.size() - i)) {
            std::size_t start = std::max({run_start, i >= 8 ? i - 8 : 0, resume});
            if (start < i) {
                hits.push_back({static_cast<std::int64_t>(start), std::string(data.sub(start, i + 4 - start).as_chars())});
                resume = i + 4;
            }
        }
        run_start = i + 1;
    }
    return hits;
}

// The entries of one folder, looked up the way the keyboard's media would: the exact name, else
// the one entry equal to it ignoring case. Listed at most once; the names are folded only when a
// name is not found as it is.
class FolderLookup {
public:
    // A catalogue that listed the folder while filing its records lends that listing.
    // `set`: the set the folder is of, beneath whose held folder it is listed and looked at (none:
    // a folder of no set, where the user named it).
    FolderLookup(fs::path folder, const FileCatalog* catalog, std::optional<SetRef> set)
        : folder_(std::move(folder)), catalog_(catalog), set_(std::move(set)) {}

    // The path text of the entry found.
    std::optional<std::string> find(const std::string& name) {
        if (name.empty()) return std::nullopt;
        // A plain name is found in the one listing of the folder; a stat per sample costs more
        // than the listing. What the listing does not hold is asked of the file system itself.
        if (!listed_) list();
        if (name.find('/') == std::string::npos && listed_names_.contains(name)) return in_folder(name);
        fs::path exact = folder_ / name;
        if (look_at_set_file(set_ ? *set_ : SetRef{}, exact, false)) return exact.string();
        if (!folded_) fold();
        auto found = by_folded_.find(casefold(name));
        if (found == by_folded_.end() || found->second.size() != 1) return std::nullopt;
        return found->second.front().string();
    }

private:
    void list() {
        listed_ = true;
        const std::vector<std::string>* listed = catalog_ ? catalog_->listing_of(folder_, set_ ? *set_ : SetRef{}) : nullptr;
        names_ = listed ? *listed : set_ ? rename_listing_names(*set_, folder_) : rename_listing_names(folder_);
        listed_names_.insert(names_.begin(), names_.end());
    }

    void fold() {
        folded_ = true;
        for (const std::string& name : names_) by_folded_[casefold(name)].push_back(folder_ / name);
    }

    // folder_ / name for a name without a separator, as text.
    std::string in_folder(const std::string& name) const { return joined_path_text(folder_.native(), name); }

    fs::path folder_;
    const FileCatalog* catalog_;
    std::optional<SetRef> set_;
    bool listed_ = false;
    bool folded_ = false;
    std::vector<std::string> names_;  // in listing order
    std::map<std::string, std::vector<fs::path>> by_folded_;
    std::unordered_set<std::string> listed_names_;
};

// The renamed-copy lookup of one call: built at its first use from the sample folder's entries.
class RenamedLookup {
public:
    RenamedLookup(fs::path folder, const std::vector<std::string>& names, std::optional<SetRef> set)
        : folder_(std::move(folder)), names_(names), set_(std::move(set)) {}

    std::optional<fs::path> find(const std::string& file_name) {
        if (!built_) build();
        auto found = map_.find(lower_name(file_name));
        if (found == map_.end()) return std::nullopt;
        return found->second;
    }

private:
    void build() {
        built_ = true;
        std::vector<fs::path> entries = set_ ? rename_listing(*set_, folder_) : rename_listing(folder_);
        for (const auto& [name, match] : set_ ? match_references(*set_, names_, entries) : match_references(names_, entries))
            if (match.path) map_[lower_name(name)] = *match.path;
    }

    fs::path folder_;
    const std::vector<std::string>& names_;
    std::optional<SetRef> set_;
    bool built_ = false;
    std::map<std::string, fs::path> map_;
};

ParseReport kmp_read_failure(const fs::path& path, std::string_view what) {
    ParseReport report{"kmp", report_path_text(path)};
    report.warnings.push_back(std::string(KMP_READ_FAILED) + std::string(what));
    return report;
}

std::optional<Bytes> read_whole(const SetRef& set, const fs::path& path) {
    return unless_set_file_fault([&] { return read_set_file(set, path, SetFileKind::Kmp); });
}


bool contains(ByteView data, std::string_view needle) {
    return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

// Every zone plays a sample of at most MAX_PLACEHOLDER_FRAMES frames of silence. The sample is
// found in the sample folder held, listed from its descriptor.
bool zone_is_silent(const Dir& samples, const KmpZone& zone) {
    if (!zone.ksf || zone.ksf->empty()) return false;
    const std::optional<std::string> name = name_ignoring_case_in(samples, *zone.ksf);
    if (!name) return false;
    const fs::path sample = samples.shown_for(*name);
    try {
        // Opened beneath the held sample folder once; its header and audio read from that descriptor.
        const UniqueFd file = samples.open_set_member(*name, KSF_MAX_BYTES, sample);
        KsfHeader header = read_ksf_header(file, sample);
        if (header.frames > MAX_PLACEHOLDER_FRAMES) return false;
        std::vector<std::int16_t> audio = read_audio(file, sample, header);
        return std::all_of(audio.begin(), audio.end(), [](std::int16_t value) { return value == 0; });
    } catch (const KsfFormatError&) {
        return false;
    } catch (const FileError&) {
        return false;
    } catch (const FilePermissionError&) {
        return false;
    } catch (const FileRefusal&) {  // a link out of the set's folder, or no ordinary file
        return false;
    }
}

// The .KMP's sample folder for the deleted test, held: its name without extension, or, on a
// case-sensitive disk, the one folder beside it whose name differs only in case. The folder beside
// the .KMP is opened beneath the set's held folder and listed from its descriptor; the sample
// folder is opened beneath it with no link followed. None when there is no such folder.
std::optional<Dir> deleted_sample_folder(const SetRef& set, const fs::path& kmp_path) {
    const fs::path beside_path = parent_folder(kmp_path);
    const Dir beside = open_set_folder(set, beside_path);
    if (!beside.valid()) {
        if (is_computer_fault(errno)) throw_os_error(errno, beside_path.string());
        return std::nullopt;
    }
    const std::optional<std::string> name = name_ignoring_case_in(beside, kmp_path.stem().string());
    if (!name) return std::nullopt;
    return unless_unreadable([&] { return beside.folder_if_there(*name); }).value_or(std::nullopt);
}

}  // namespace

bool zone_name_has_folder_part(std::string_view name) noexcept {
    return name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..";
}

std::vector<std::pair<int, std::string>> kmp_path_zones(ByteView data) {
    std::vector<std::pair<int, std::string>> out;
    const KmpInfo info = parse_kmp(data);
    for (const KmpZone& zone : info.zones)
        if (zone.ksf && zone_name_has_folder_part(*zone.ksf)) out.emplace_back(zone.zone + 1, *zone.ksf);
    return out;
}

std::vector<KsfNameHit> kmp_ksf_names(ByteView data) {
    std::vector<KsfNameHit> hits = ms_names(data);
    if (hits.empty()) hits = short_names(data);
    return hits;
}

ParseReport parse_kmp_bytes(ByteView data, const fs::path& path, const DonorScanOptions& options) {
    ParseReport report;
    report.parser = "kmp";
    report.file_path = report_path_text(path);
    scan_text_runs(data, options.min_string_length, [&report](const TextRun& run) {
        report.readable_strings.push_back(run.text());
        return report.readable_strings.size() < KMP_READABLE_STRING_CAP;
    });
    report.references = kmp_references(data, path, options);
    return report;
}

std::vector<ReferenceResult> kmp_references(ByteView data, const fs::path& path, const DonorScanOptions& options) {
    std::vector<KsfNameHit> hits = kmp_ksf_names(data);
    // A name that ends a path ("sub/MS1.KSF") is the zone's path, told below, and never followed.
    std::erase_if(hits, [&](const KsfNameHit& hit) {
        const auto at = static_cast<std::size_t>(hit.offset);
        return at > 0 && at <= data.size() && (data.data()[at - 1] == '/' || data.data()[at - 1] == '\\');
    });
    std::vector<std::string> normalized_hits;
    normalized_hits.reserve(hits.size());
    for (const KsfNameHit& hit : hits) normalized_hits.push_back(normalize_reference(hit.text));
    const fs::path kmp(report_path_text(path));
    const bool resolving = options.resolving();
    std::optional<fs::path> folder;
    std::vector<std::string> file_names;  // of the hits, while resolving
    std::optional<FolderLookup> local;
    std::optional<RenamedLookup> renamed;
    if (resolving) {
        const std::optional<SetRef> set = set_ref_of(options);
        folder = set ? sample_folder(*set, kmp) : sample_folder(kmp);
        local.emplace(*folder, options.file_catalog, set);
        file_names.reserve(hits.size());
        for (const std::string& normalized : normalized_hits) file_names.push_back(final_name(normalized));
        renamed.emplace(*folder, file_names, set);
    }
    // The keyboard's media ignore case, so a folder named like the .KMP in another case is still
    // its same-name folder.
    const bool same_name_folder =
        resolving && casefold(folder->filename().string()) == casefold(kmp.stem().string());

    std::vector<ReferenceResult> references;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const KsfNameHit& hit = hits[i];
        const std::string& normalized = normalized_hits[i];
        if (!seen.insert(lower_name(normalized)).second) continue;
        ReferenceResult result;
        result.raw = hit.text;
        result.normalized = normalized;
        result.extension = ".ksf";
        result.offset = hit.offset;
        result.encoding = std::string(ASCII_ENCODING);
        if (resolving) {
            const std::string& file_name = file_names[i];
            if (auto found = local->find(file_name)) {
                result.resolved_path = std::move(*found);
                result.confidence = same_name_folder ? "high" : "medium";
                result.reason = std::string(same_name_folder ? SAME_NAME_FOLDER_REASON : RENAMED_REASON);
            } else if (auto copy = renamed->find(file_name)) {
                result.resolved_path = copy->string();
                result.confidence = "medium";
                result.reason = std::string(RENAMED_REASON);
            } else {
                Resolution resolution = options.file_catalog->resolve_reference(
                    normalized, *options.donor_record_id, *options.donor_root,
                    parent_folder(options.name_in_set ? *options.name_in_set : kmp));
                result.resolved_path = resolution.resolved_path;
                result.confidence = resolution.confidence;
                result.reason = resolution.reason;
            }
        }
        references.push_back(std::move(result));
    }
    one_to_one(references);
    for (auto& [zone, name] : kmp_path_zones(data)) {
        const std::string normalized = normalize_reference(name);
        if (!seen.insert(lower_name(normalized)).second) continue;
        ReferenceResult result;
        result.raw = name;
        result.normalized = normalized;
        result.extension = ".ksf";
        result.encoding = std::string(ASCII_ENCODING);
        if (resolving) {
            result.confidence = "none";
            result.reason = std::string(PATH_ZONE_REASON);
        }
        references.push_back(std::move(result));
    }
    return references;
}

ParseReport parse_kmp(const fs::path& path, const DonorScanOptions& options) {
    Bytes data;
    try {
        const std::optional<SetRef> set = set_ref_of(options);
        data = read_set_file(set.value_or(SetRef{}), path, SetFileKind::Kmp);
    } catch (const FileError& error) {
        return kmp_read_failure(path, error.what());
    } catch (const FilePermissionError& error) {
        return kmp_read_failure(path, error.what());
    } catch (const FileRefusal& refusal) {
        return kmp_read_failure(path, refusal.what());
    }
    return parse_kmp_bytes(data, path, options);
}

bool kmp_bytes_are_skipped_placeholder(ByteView data) noexcept {
    constexpr std::string_view TAG = "RLP1";
    auto found = std::search(data.begin(), data.end(), TAG.begin(), TAG.end());
    if (found == data.end()) return false;
    const auto i = static_cast<std::size_t>(found - data.begin());
    if (i + 8 > data.size()) return false;
    const std::uint32_t length = ByteView::decode<std::uint32_t, true>(data.data() + i + 4);
    const ByteView payload = data.sub(i + 8, length);
    if (!contains(payload, SKIPPED)) return false;
    for (std::size_t k = 0; k + 4 <= payload.size(); ++k)
        if (ksf_extension_at(payload.data() + k, payload.size() - k)) return false;
    return true;
}

namespace {

bool bytes_are_deleted_placeholder(const SetRef& set, const Bytes& data, const fs::path& kmp_path) {
    if (!contains(data, DELETED_NAME)) return false;
    KmpInfo info = parse_kmp(ByteView(data), kmp_path.stem().string());
    if ((info.problem && !info.problem->empty()) || info.zones.empty()) return false;
    if (!info.name.starts_with(DELETED_NAME)) return false;
    const std::optional<Dir> samples = deleted_sample_folder(set, kmp_path);
    if (!samples) return false;
    return std::all_of(info.zones.begin(), info.zones.end(),
                       [&samples](const KmpZone& zone) { return zone_is_silent(*samples, zone); });
}

}  // namespace

namespace {

bool deleted_placeholder(const SetRef& set, const fs::path& kmp_path) {
    std::optional<Bytes> data = read_whole(set, kmp_path);
    return data && bytes_are_deleted_placeholder(set, *data, kmp_path);
}

bool empty_placeholder(const SetRef& set, const fs::path& kmp_path) {
    // One read for both questions: every Program's multisamples are asked this on each export.
    std::optional<Bytes> data = read_whole(set, kmp_path);
    return data && (kmp_bytes_are_skipped_placeholder(*data) || bytes_are_deleted_placeholder(set, *data, kmp_path));
}

}  // namespace

bool kmp_is_deleted_placeholder(const SetRef& set, const fs::path& kmp_path) { return deleted_placeholder(set, kmp_path); }

bool kmp_is_empty_placeholder(const SetRef& set, const fs::path& kmp_path) { return empty_placeholder(set, kmp_path); }

bool kmp_bytes_are_empty_placeholder(const SetRef& set, const Bytes& data, const fs::path& kmp_path) {
    return kmp_bytes_are_skipped_placeholder(data) || bytes_are_deleted_placeholder(set, data, kmp_path);
}

}  // namespace quorvex
