#include "core/export/validation.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "parsers/kmp_input.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_input.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/path_tools.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A manifest is a few kilobytes; anything near this is not one of ours.
constexpr std::uint64_t MANIFEST_MAX_BYTES = 16ull << 20;
// Missing names listed in one message's detail.
constexpr std::size_t LISTED_NAMES = 10;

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

class Checker {
public:
    explicit Checker(fs::path out_dir) : out_dir_(std::move(out_dir)) {}

    void add(std::string level, std::string check, std::string message, std::string detail = {}) {
        report_.messages.push_back({std::move(level), std::move(check), std::move(message), std::move(detail)});
    }

    // The file a package reference names, found component by component from `folder` as the
    // keyboard would; none when any part is missing or ambiguous, or the name climbs out.
    static std::optional<fs::path> find_reference(const fs::path& folder, std::string_view reference) {
        fs::path at = folder;
        for (const std::string& part : reference_parts(normalize_reference(reference))) {
            if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return std::nullopt;
            NameLookup found = find_name_in_folder(at, part);
            if (!found.path || found.ambiguous()) return std::nullopt;
            at = *found.path;
        }
        return at == folder ? std::nullopt : std::optional<fs::path>(at);
    }

    void check_pcg(std::string_view set_name) {
        const std::string name = std::string(set_name) + ".PCG";
        std::error_code error;
        const fs::path pcg = out_dir_ / name;
        if (!fs::is_regular_file(pcg, error)) {
            add("critical", "PCG file", name + " is missing from the package.");
            return;
        }
        if (fs::file_size(pcg, error) == 0 || error) add("critical", "PCG file", name + " is empty.");
    }

    Json check_manifest() {
        std::error_code error;
        if (!fs::exists(out_dir_ / MANIFEST_FILE, error)) {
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
            if (!find_reference(out_dir_, entry->get<std::string>()))
                add("error", "Package files", "The manifest lists " + entry->get<std::string>() +
                                                  ", which is not in the package.");
        }
    }

    // Every file each .KSC of the folder names, and every .KSF of the .KMP files found.
    void check_scripts() {
        for (const fs::path& script : korg_glob(out_dir_, "*.KSC")) {
            std::vector<std::string> missing;
            std::vector<fs::path> kmps;
            // The keyboard finds a script's files in the folder named like the script; a package
            // may also hold them beside it.
            const fs::path own_folder = sample_folder(script);
            for (const ReferenceResult& reference : parse_ksc(script).references) {
                const std::string_view name = script_file_name(reference.normalized);
                std::optional<fs::path> found = find_reference(own_folder, name);
                if (!found) found = find_reference(out_dir_, name);
                if (!found) {
                    missing.push_back(reference.normalized);
                    continue;
                }
                if (lower_name(found->extension().string()) == ".kmp") kmps.push_back(*found);
            }
            report_missing(script.filename().string(), missing);
            for (const fs::path& kmp : kmps) check_kmp(kmp);
        }
    }

    // Every .KSF and .KMP in the package, read as the engine reads them, so a sample cut short or
    // emptied while it was copied is not shipped as if it played. Only heads and zone lists are
    // read, never the audio.
    void check_sample_files() {
        std::error_code error;
        std::vector<fs::path> samples;
        for (fs::recursive_directory_iterator it(out_dir_, error), end; !error && it != end; it.increment(error)) {
            const std::string extension = lower_name(it->path().extension().string());
            if ((extension == ".ksf" || extension == ".kmp") && it->is_regular_file(error)) samples.push_back(it->path());
        }
        if (error) {
            add("error", "Sample files", "The package folder cannot be read.", error.message());
            return;
        }
        std::sort(samples.begin(), samples.end());
        for (const fs::path& sample : samples) {
            const std::string shown = sample.lexically_relative(out_dir_).generic_string();
            if (lower_name(sample.extension().string()) == ".kmp") {
                if (read_kmp(sample).problem)
                    add("error", "Sample files", shown + " is damaged: it cannot be read as a multisample.");
                continue;
            }
            try {
                const KsfHeader header = read_ksf_header(sample);
                // Another sample layout is the keyboard's to judge; a file shorter than its own
                // header says is broken.
                if (header.problem && header.problem->starts_with("truncated"))
                    add("error", "Sample files", shown + " is damaged: " + *header.problem + ".");
            } catch (const KsfFormatError& fault) {
                add("error", "Sample files", shown + " is damaged: it cannot be read as a sample.", fault.what());
            } catch (const std::exception& fault) {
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
    void check_kmp(const fs::path& kmp) {
        if (!checked_kmps_.insert(kmp.string()).second) return;
        Bytes data;
        try {
            data = read_regular_file(kmp, KMP_MAX_BYTES);
        } catch (const std::exception& fault) {
            add("error", "Sample files", kmp.filename().string() + " cannot be read.", fault.what());
            return;
        }
        std::vector<std::string> missing;
        // The keyboard saves a multisample's samples in the folder named after it; a package may
        // also hold them beside it.
        const fs::path own_folder = sample_folder(kmp);
        for (const KsfNameHit& hit : kmp_ksf_names(data))
            if (!find_reference(own_folder, hit.text) && !find_reference(kmp.parent_path(), hit.text))
                missing.push_back(hit.text);
        report_missing(kmp.filename().string(), missing);
    }

    void report_missing(const std::string& owner, const std::vector<std::string>& missing) {
        if (missing.empty()) return;
        std::string detail;
        for (std::size_t i = 0; i < missing.size() && i < LISTED_NAMES; ++i) detail += (i ? ", " : "") + missing[i];
        add("error", "Sample files",
            owner + " names " + std::to_string(missing.size()) + " file(s) that are not in the package.", detail);
    }

    fs::path out_dir_;
    PackageReport report_;
    std::set<std::string> checked_kmps_;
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

Json read_package_manifest(const fs::path& folder) {
    try {
        Json manifest = parse_json(read_regular_text(folder / MANIFEST_FILE, MANIFEST_MAX_BYTES));
        return manifest.is_object() ? manifest : Json();
    } catch (const std::exception& fault) {
        // A computer out of open files says nothing of the folder: that is told, not taken for no manifest.
        if (is_out_of_open_files(fault)) throw;
        // Unreadable or malformed: the callers treat it as no manifest.
        return nullptr;
    }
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

PackageReport validate_export_package(const fs::path& out_dir, std::string_view set_name,
                                      std::string_view manifest_mode) {
    // Every mode is checked alike: what the folder must hold follows from its manifest and scripts.
    static_cast<void>(manifest_mode);
    Checker checker(out_dir);
    std::error_code error;
    if (!fs::is_directory(out_dir, error)) {
        checker.add("critical", "Package folder", "The package folder " + out_dir.string() + " is missing.");
        return checker.finish();
    }
    checker.check_pcg(set_name);
    checker.check_declared_files(checker.check_manifest());
    checker.check_scripts();
    checker.check_sample_files();
    return checker.finish();
}

}  // namespace quorvex
