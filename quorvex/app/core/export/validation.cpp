#include "core/export/validation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "parsers/kmp_input.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_input.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/staging/folder_listings.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/held/file_reads.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A manifest is a few kilobytes; anything near this is not one of ours.
constexpr std::uint64_t MANIFEST_MAX_BYTES = 16ull << 20;
// Missing names listed in one message's detail.
constexpr std::size_t LISTED_NAMES = 10;
// Missing names told in the message a refusal shows.
constexpr std::size_t LISTED_IN_MESSAGE = 3;

// What a script line names: the file itself, or, for a "#>User.<a>.<b>.<file>" line that loads a
// multisample into Sampling Mode, the file after the prefix.
std::string_view script_file_name(std::string_view reference) {
    std::string_view rest = reference;
    while (!rest.empty() && (rest.front() == '#' || rest.front() == '>')) rest.remove_prefix(1);
    if (!rest.starts_with("User.")) return reference;
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = rest.find('.', at);
        if (at == std::string_view::npos) return reference;
        ++at;
    }
    return rest.substr(at);
}

// A zone's sample name as words can show it: printable ASCII as it is, every other character
// (a NUL, a byte of the high half, read as Latin-1) as \xNN.
std::string shown_zone_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned code = static_cast<unsigned char>(name[i]);
        // Latin-1 read as UTF-8 text: two bytes for each code above 127.
        if (code >= 0xC0 && i + 1 < name.size()) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(name[++i]) & 0x3F);
        if (code >= 0x20 && code < 0x7F) {
            out += static_cast<char>(code);
            continue;
        }
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        out += "\\x";
        out += DIGITS[(code >> 4) & 0xF];
        out += DIGITS[code & 0xF];
    }
    return out;
}

class Checker {
public:
    explicit Checker(FolderListings& listings) : out_dir_(listings.root()), listings_(listings) {}

    void add(std::string level, std::string check, std::string message, std::string detail = {}) {
        report_.messages.push_back({std::move(level), std::move(check), std::move(message), std::move(detail)});
    }

    // The entries of the folder `relative` below the package, listed once through its descriptor;
    // null when it is not a folder of the package or cannot be read.
    const std::vector<HeldEntry>* entries(const fs::path& relative) {
        try {
            return &listings_.list(relative);
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
        }
        return nullptr;
    }

    // The entry `name` of the folder `relative` as the keyboard's media would find it: the exact
    // name, else the one entry equal ignoring case; none when missing or ambiguous. A link is no
    // file of the package (the keyboard's media hold none), whatever it leads to.
    const HeldEntry* find_name(const fs::path& relative, std::string_view name) {
        if (name.empty() || name.find('\0') != std::string_view::npos) return nullptr;
        const std::vector<HeldEntry>* listed = entries(relative);
        if (!listed) return nullptr;
        for (const HeldEntry& entry : *listed)
            if (entry.name == name) return S_ISLNK(entry.info.st_mode) ? nullptr : &entry;
        const std::string wanted = casefold(name);
        const HeldEntry* match = nullptr;
        for (const HeldEntry& entry : *listed) {
            if (S_ISLNK(entry.info.st_mode) || casefold(entry.name) != wanted) continue;
            if (match) return nullptr;
            match = &entry;
        }
        return match;
    }

    // The file a package reference names, found component by component from the folder
    // `relative` as the keyboard would; none when any part is missing or ambiguous, or the name
    // climbs out.
    std::optional<fs::path> find_reference(const fs::path& relative, std::string_view reference) {
        fs::path at = relative;
        bool moved = false;
        for (const std::string& part : reference_parts(normalize_reference(reference))) {
            if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return std::nullopt;
            const HeldEntry* found = find_name(at, part);
            if (!found) return std::nullopt;
            at /= found->name;
            moved = true;
        }
        return moved ? std::optional<fs::path>(at) : std::nullopt;
    }

    // The folder the keyboard keeps the files of `file` (a script or a multisample) in: the one
    // beside it named like it, in any case.
    fs::path own_folder(const fs::path& file) {
        const fs::path parent = file.parent_path();
        const std::string stem = name_stem(file.filename().string());
        if (const HeldEntry* found = find_name(parent, stem); found && S_ISDIR(found->info.st_mode))
            return parent / found->name;
        return parent / stem;
    }

    void check_pcg(std::string_view set_name) {
        const std::string name = std::string(set_name) + ".PCG";
        const std::optional<struct stat> pcg = listings_.entry(name);
        if (!pcg || !S_ISREG(pcg->st_mode)) {
            add("critical", "PCG file", name + " is missing from the package.");
            return;
        }
        if (pcg->st_size == 0) add("critical", "PCG file", name + " is empty.");
    }

    Json check_manifest() {
        if (!listings_.entry(std::string(MANIFEST_FILE))) {
            add("error", "Manifest", std::string(MANIFEST_FILE) + " is missing from the package.");
            return nullptr;
        }
        Json manifest = read_package_manifest(out_dir_);
        if (manifest.is_null()) add("error", "Manifest", std::string(MANIFEST_FILE) + " cannot be read.");
        return manifest;
    }

    // The set's own .KSC, when the manifest names one.
    void check_declared_files(const Json& manifest) {
        if (!manifest.is_object()) return;
        auto files = manifest.find("files");
        if (files == manifest.end() || !files->is_object()) return;
        for (const char* key : {"pcg", "ksc", "userBankKsc", "readme"}) {
            auto entry = files->find(key);
            if (entry == files->end() || !entry->is_string() || entry->get<std::string>().empty()) continue;
            if (!find_reference({}, entry->get<std::string>()))
                add("error", "Package files", "The manifest lists " + entry->get<std::string>() +
                                                  ", which is not in the package.");
        }
    }

    // Every file each .KSC of the folder names, and every .KSF of the .KMP files found.
    void check_scripts() {
        std::vector<fs::path> scripts;
        if (const std::vector<HeldEntry>* listed = entries({}))
            for (const HeldEntry& entry : *listed)
                if (S_ISREG(entry.info.st_mode) && fnmatch_case(entry.name, SCRIPT_PATTERN) &&
                    !is_file_attributes_name(entry.name))
                    scripts.push_back(entry.name);
        std::sort(scripts.begin(), scripts.end());
        for (const fs::path& script : scripts) {
            std::vector<std::string> missing;
            std::vector<fs::path> kmps;
            // The keyboard finds a script's files in the folder named like the script; a package
            // may also hold them beside it.
            const fs::path folder = own_folder(script);
            for (const ReferenceResult& reference : script_report(script).references) {
                const std::string_view name = script_file_name(reference.normalized);
                std::optional<fs::path> found = find_reference(folder, name);
                if (!found) found = find_reference({}, name);
                if (!found) {
                    missing.push_back(reference.normalized);
                    continue;
                }
                if (lower_name(found->extension().string()) == ".kmp") kmps.push_back(*found);
            }
            report_missing(script.filename().string(), missing);
            for (const std::string& name : missing)
                report_.missing.push_back(script.filename().string() + " names " + name + ", which is not in the package");
            for (const fs::path& kmp : kmps) check_kmp(kmp);
        }
    }

    // Every .KSF and .KMP in the package, read as the engine reads them, so a sample cut short or
    // emptied while it was copied is not shipped as if it played. Only heads and zone lists are
    // read, never the audio.
    void check_sample_files() {
        std::vector<fs::path> samples;
        std::vector<fs::path> folders{fs::path()};
        while (!folders.empty()) {
            const fs::path folder = std::move(folders.back());
            folders.pop_back();
            const std::vector<HeldEntry>* listed = entries(folder);
            if (!listed) {
                add("error", "Sample files", "The package folder cannot be read.", unreadable_words(folder));
                return;
            }
            for (const HeldEntry& entry : *listed) {
                if (S_ISDIR(entry.info.st_mode)) {
                    folders.push_back(folder / entry.name);
                    continue;
                }
                const std::string extension = lower_name(fs::path(entry.name).extension().string());
                if ((extension == ".ksf" || extension == ".kmp") && S_ISREG(entry.info.st_mode))
                    samples.push_back(folder / entry.name);
            }
        }
        std::sort(samples.begin(), samples.end());
        for (const fs::path& sample : samples) {
            const std::string shown = sample.generic_string();
            if (lower_name(sample.extension().string()) == ".kmp") {
                if (kmp_bytes(sample).problem)
                    add("error", "Sample files", shown + " is damaged: it cannot be read as a multisample.");
                continue;
            }
            try {
                const KsfHeader header = ksf_header(sample);
                // Another sample layout is the keyboard's to judge; a file shorter than its own
                // header says is broken.
                if (header.problem && header.problem->starts_with("truncated"))
                    add("error", "Sample files", shown + " is damaged: " + *header.problem + ".");
                // Every field the keyboard plays the sample by, against the audio there.
                for (const KsfPlayFault& fault : ksf_play_faults(header))
                    add(fault.refused ? "error" : "warning", "Sample files",
                        shown + (fault.refused ? " cannot play as it is: " : " plays cut: ") + fault.words + ".");
            } catch (const KsfFormatError& fault) {
                add("error", "Sample files", shown + " is damaged: it cannot be read as a sample.", fault.what());
            } catch (const std::exception& fault) {
                if (is_out_of_open_files(fault)) throw;
                add("error", "Sample files", shown + " cannot be read.", fault.what());
            }
        }
    }

    PackageReport finish() {
        bool failed = false;
        bool warned = false;
        for (const PackageMessage& message : report_.messages) {
            failed = failed || message.level == "critical" || message.level == "error";
            warned = warned || message.level == "warning";
        }
        report_.status = failed ? "Failed" : warned ? "PassedWithWarnings" : "Passed";
        return std::move(report_);
    }

private:
    static constexpr std::string_view SCRIPT_PATTERN = "*.[kK][sS][cC]";

    // Why the folder `relative` could not be listed, in the system's words.
    std::string unreadable_words(const fs::path& relative) const {
        try {
            (void)listings_.list(relative);
        } catch (const std::exception& fault) {
            return fault.what();
        }
        return {};
    }

    // A script of the package, read through the folder held as a set's script is read.
    ParseReport script_report(const fs::path& script) {
        const fs::path shown = out_dir_.shown_for(script);
        Bytes data;
        try {
            data = out_dir_.read(script, KSC_MAX_BYTES);
        } catch (const std::exception& error) {
            if (is_out_of_open_files(error) || (!is_os_error(error) && !dynamic_cast<const FileRefusal*>(&error)))
                throw;
            ParseReport report{"ksc", shown.string()};
            report.warnings.push_back(std::string(KSC_READ_FAILED) + error.what());
            return report;
        }
        return parse_ksc_bytes(data, shown);
    }

    // A multisample of the package read once for both its checks (the zones its script's check
    // reads, the whole file the files' check reads): parsed as read_kmp parses it, or the fault
    // of its read, thrown again at each asking.
    const KmpInfo& kmp_read(const fs::path& kmp) {
        auto [at, fresh] = kmp_reads_.try_emplace(kmp.generic_string());
        if (fresh) {
            Bytes data;
            try {
                data = out_dir_.read(kmp, KMP_MAX_BYTES);
            } catch (...) {
                at->second.fault = std::current_exception();
            }
            if (!at->second.fault) {
                try {
                    at->second.info = parse_kmp(ByteView(data), name_stem(kmp.filename().string()));
                } catch (...) {
                    kmp_reads_.erase(at);
                    throw;
                }
            }
        }
        if (at->second.fault) std::rethrow_exception(at->second.fault);
        return at->second.info;
    }

    // A multisample of the package as read_kmp reads one: unreadable, it is UNREADABLE.
    KmpInfo kmp_bytes(const fs::path& kmp) {
        const std::string stem = name_stem(kmp.filename().string());
        try {
            return kmp_read(kmp);
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault) || (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)))
                throw;
        }
        KmpInfo info;
        info.name = stem;
        info.problem = std::string(UNREADABLE);
        return info;
    }

    // The head of a sample of the package, read through the folder held.
    KsfHeader ksf_header(const fs::path& ksf) {
        const fs::path shown = out_dir_.shown_for(ksf);
        const UniqueFd fd = out_dir_.open_regular(ksf, KSF_MAX_BYTES);
        const std::uint64_t size = static_cast<std::uint64_t>(held_status(fd, shown).st_size);
        const Bytes head = read_held_range(fd, 0, HEAD_BYTES, KSF_MAX_BYTES, shown);
        return parse_ksf_header(head, size, ksf.filename().string());
    }

    void check_kmp(const fs::path& kmp) {
        if (!checked_kmps_.insert(kmp.generic_string()).second) return;
        const KmpInfo* read = nullptr;
        try {
            read = &kmp_read(kmp);
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
            add("error", "Sample files", kmp.filename().string() + " cannot be read.", fault.what());
            return;
        }
        // Each zone's name as the keyboard reads it from the zone's own record: its padding and
        // what follows a NUL gone, its bytes as they stand (no scan of the file for names that
        // look like samples), found in the multisample's folder (a package may also hold it
        // beside the .KMP) by its exact name or the one name equal to it ignoring case.
        const KmpInfo& info = *read;
        const fs::path folder = own_folder(kmp);
        const std::string owner = kmp.filename().string();
        std::vector<std::string> names;
        std::vector<std::string> missing;
        for (const KmpZone& zone : info.zones) {
            if (zone.skipped) continue;
            const std::string where = owner + " zone " + std::to_string(zone.zone + 1);
            if (!zone.ksf) {
                names.emplace_back("(no name)");
                missing.push_back(where + " names no sample");
                continue;
            }
            if (zone_name_has_folder_part(*zone.ksf)) {
                // The keyboard looks for a zone's sample in the multisample's folder alone.
                add("error", "Sample files",
                    where + " names \"" + shown_zone_name(*zone.ksf) +
                        "\", a path and not a sample in its folder: the keyboard cannot play it.");
                continue;
            }
            if (const HeldEntry* found = find_name(folder, *zone.ksf); found && S_ISREG(found->info.st_mode)) continue;
            if (const HeldEntry* found = find_name(kmp.parent_path(), *zone.ksf); found && S_ISREG(found->info.st_mode))
                continue;
            names.push_back(shown_zone_name(*zone.ksf));
            missing.push_back(where + " names " + names.back() + ", which is not in " + folder.generic_string() + "/");
        }
        report_missing(owner, names, missing);
        report_.missing.insert(report_.missing.end(), missing.begin(), missing.end());
    }

    // `missing` the names for the detail, `lines` (when they say more) what the message tells.
    void report_missing(const std::string& owner, const std::vector<std::string>& missing,
                        const std::vector<std::string>& lines = {}) {
        if (missing.empty()) return;
        std::string detail;
        for (std::size_t i = 0; i < missing.size() && i < LISTED_NAMES; ++i) detail += (i ? ", " : "") + missing[i];
        // The first few in the message itself: a refusal shows messages, not their details.
        const std::vector<std::string>& told = lines.empty() ? missing : lines;
        std::string first;
        for (std::size_t i = 0; i < told.size() && i < LISTED_IN_MESSAGE; ++i) first += (i ? "; " : "") + told[i];
        add("error", "Sample files",
            owner + " names " + std::to_string(missing.size()) + " file(s) that are not in the package: " + first +
                (told.size() > LISTED_IN_MESSAGE ? "; and " + std::to_string(told.size() - LISTED_IN_MESSAGE) + " more." : "."),
            detail);
    }

    const Dir& out_dir_;
    FolderListings& listings_;
    PackageReport report_;
    std::set<std::string> checked_kmps_;
    struct KmpRead {
        KmpInfo info;
        std::exception_ptr fault;
    };
    std::map<std::string, KmpRead> kmp_reads_;  // by the multisample's relative path, generic form
};

}  // namespace

Json PackageMessage::to_json() const {
    Json out = Json::object();
    out["level"] = level;
    out["check"] = check;
    out["message"] = message;
    out["detail"] = detail;
    return out;
}

Json PackageReport::to_json() const {
    Json out = Json::object();
    out["status"] = status;
    Json list = Json::array();
    for (const PackageMessage& message : messages) list.push_back(message.to_json());
    out["messages"] = std::move(list);
    return out;
}

Json read_package_manifest(const Dir& folder) {
    try {
        const Bytes bytes = folder.read(std::string(MANIFEST_FILE), MANIFEST_MAX_BYTES);
        Json manifest = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return manifest.is_object() ? manifest : Json();
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return nullptr;
    }
}

void add_package_warning(PackageReport& report, PackageMessage message) {
    if (message.level == "critical" || message.level == "error") report.status = "Failed";
    else if (message.level == "warning" && report.status == "Passed") report.status = "PassedWithWarnings";
    report.messages.push_back(std::move(message));
}

PackageReport validate_export_package(const Dir& out_dir, std::string_view set_name, std::string_view manifest_mode) {
    FolderListings listings(out_dir);
    return validate_export_package(listings, set_name, manifest_mode);
}

PackageReport validate_export_package(FolderListings& listings, std::string_view set_name, std::string_view manifest_mode) {
    // Every mode is checked alike: what the folder must hold follows from its manifest and scripts.
    static_cast<void>(manifest_mode);
    const Dir& out_dir = listings.root();
    Checker checker(listings);
    // Held open, a folder removed since keeps its descriptor but no name and no entries: nothing of
    // it is there. (A drive that counts no links at all still lists what the folder holds.)
    const std::optional<struct stat> folder = out_dir.entry(".");
    const std::vector<HeldEntry>* listed = checker.entries({});
    if (!folder || (folder->st_nlink == 0 && (!listed || listed->empty()))) {
        checker.add("critical", "Package folder", "The package folder " + out_dir.shown().string() + " is missing.");
        return checker.finish();
    }
    checker.check_pcg(set_name);
    checker.check_declared_files(checker.check_manifest());
    checker.check_scripts();
    checker.check_sample_files();
    return checker.finish();
}

}  // namespace quorvex
