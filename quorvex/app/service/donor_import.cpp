#include "service/donor_import.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/intake_issues.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/json_logging.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

bool is_import_refusal(const std::exception& exc) {
    const auto* fault = dynamic_cast<const EngineError*>(&exc);
    if (fault == nullptr) return false;
    const std::string_view type = fault->type_name();
    return type == "ValueError" || type == "NotEnoughSpace";
}

std::optional<std::string> import_failure_words(const std::exception& exc, std::string_view name) {
    if (dynamic_cast<const AuthError*>(&exc) != nullptr || is_import_refusal(exc)) return std::string(exc.what());
    if (const auto* refused = dynamic_cast<const FilePermissionError*>(&exc))
        return os_error_words(OsError{refused->error_number(), std::nullopt, {}}, name);
    if (dynamic_cast<const PermissionError*>(&exc) != nullptr) return std::nullopt;
    if (const auto* file = dynamic_cast<const FileError*>(&exc))
        return os_error_words(OsError{file->error_number(), std::nullopt, {}}, name);
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&exc))
        return os_error_words(OsError::from_code(file->code(), file->path1().string()), name);
    return unexpected_words(name);
}

namespace {

bool is_pcg_file(const fs::path& entry) {
    if (lower_unicode(entry.extension().string()) != ".pcg") return false;
    std::error_code error;
    return fs::is_regular_file(entry, error) && !error;
}

std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::canonical(path, error);
    if (error) return std::nullopt;
    return out;
}

}  // namespace

bool has_pcg(const fs::path& folder, bool recursive) {
    try {
        PathSequence entries = recursive ? korg_rglob(folder, "*") : korg_iterdir(folder);
        while (auto entry = entries.next())
            if (is_pcg_file(*entry)) return true;
    } catch (const FileError&) {
        return false;
    } catch (const FilePermissionError&) {
        return false;
    } catch (const fs::filesystem_error&) {
        return false;
    }
    return false;
}

fs::path resolve_donor_root(const fs::path& selected, Logger& log) {
    std::vector<fs::path> refused;
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (!error)
        if (auto path = resolved(temp)) refused.push_back(*path);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        if (auto path = resolved(home)) refused.push_back(*path);

    if (has_pcg(selected, true)) return selected;
    fs::path candidate = selected.parent_path();
    for (int level = 0; level < 2; ++level) {
        if (candidate.parent_path() == candidate) return selected;
        const fs::path real = fs::canonical(candidate);  // a failure here reaches the caller
        for (const auto& folder : refused)
            if (real == folder) return selected;
        if (has_pcg(candidate, false)) {
            Json fields = Json::object();
            fields["selected"] = selected.string();
            fields["resolved"] = candidate.string();
            log_event(log, "donor_root_resolved", fields);
            return candidate;
        }
        candidate = candidate.parent_path();
    }
    return selected;
}

}  // namespace quorvex
