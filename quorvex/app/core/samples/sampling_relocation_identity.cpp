// sampling_relocation: the user-bank ids an exported package's scripts declare, and the isolation
// that replaces donor ids in them by the package's own.
#include "core/samples/sampling_relocation.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/names/name_case.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view UUID_MARKER = "uuid:";
// Hyphen positions of the 8-4-4-4-12 form.
constexpr std::array<std::size_t, 4> HYPHENS{8, 13, 18, 23};
constexpr std::size_t UUID_TEXT_SIZE = 36;

bool is_uuid_text(std::string_view text) {
    if (text.size() < UUID_TEXT_SIZE) return false;
    for (std::size_t i = 0; i < UUID_TEXT_SIZE; ++i) {
        const bool hyphen = std::find(HYPHENS.begin(), HYPHENS.end(), i) != HYPHENS.end();
        if (hyphen ? text[i] != '-' : !is_ascii_hex_digit(text[i])) return false;
    }
    return true;
}

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
    return out;
}

// A donor id worth replacing: braces and hyphens aside, exactly 32 hexadecimal digits.
bool parses_as_uuid(std::string_view text) {
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '-' || c == '{' || c == '}') continue;
        if (!is_ascii_hex_digit(c)) return false;
        ++digits;
    }
    return digits == 32;
}

// Replaces every non-overlapping occurrence of `needle` (ASCII case ignored) with `replacement`.
std::int64_t replace_ignoring_case(std::string& content, std::string_view needle, std::string_view replacement) {
    const std::string lowered_needle = ascii_lowered(needle);
    const std::string lowered = ascii_lowered(content);
    std::string out;
    std::int64_t count = 0;
    std::size_t from = 0;
    for (std::size_t at = lowered.find(lowered_needle); at != std::string::npos;
         at = lowered.find(lowered_needle, from)) {
        out.append(content, from, at - from).append(replacement);
        from = at + lowered_needle.size();
        ++count;
    }
    if (count == 0) return 0;
    out.append(content, from);
    content = std::move(out);
    return count;
}

// The package's scripts: "*.KSC" in any case directly in the folder held, as its own regular
// files (metadata and links left out), sorted.
std::vector<std::string> package_scripts(const Dir& package_dir) {
    std::vector<std::string> out;
    const std::string pattern = any_case("*.KSC");
    for (const HeldEntry& entry : package_dir.list())
        if (S_ISREG(entry.info.st_mode) && fnmatch_case(entry.name, pattern) && !is_file_attributes(fs::path(entry.name)))
            out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> read_script(const Dir& package_dir, const std::string& script) {
    std::optional<Bytes> bytes =
        unless_set_file_fault([&] { return package_dir.read(script, set_file_cap(SetFileKind::Ksc)); });
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

struct StagedScript {
    std::string name;
    std::string before;
    std::string after;
    bool named = false;
};

// Writes the scripts from `first` on whole (write_whole), each taking its name only once every
// one after it is written and named: no script is replaced before all are written.
void name_from(const Dir& package_dir, std::vector<StagedScript>& scripts, std::size_t first, bool flush) {
    if (first == scripts.size()) return;
    StagedScript& script = scripts[first];
    if (identity_write_probe()) identity_write_probe()(package_dir.shown_for(script.name));
    write_whole(package_dir, script.name, ByteView(std::string_view(script.after)),
                WholeFile{.flush = flush, .before_name = [&] { name_from(package_dir, scripts, first + 1, flush); }});
    script.named = true;
}

// Replaces every script through the folder held. A fault while writing leaves every script as it
// was; a fault while naming puts back the scripts already replaced. Either way every script keeps
// its old bytes.
void replace_all(const Dir& package_dir, std::vector<StagedScript>& scripts, bool flush) {
    try {
        name_from(package_dir, scripts, 0, flush);
    } catch (...) {
        for (const StagedScript& script : scripts)
            if (script.named) write_whole(package_dir, script.name, ByteView(std::string_view(script.before)), {.flush = flush});
        throw;
    }
}

}  // namespace

std::vector<std::string> declared_bank_ids(ByteView script) {
    const std::string_view text(reinterpret_cast<const char*>(script.data()), script.size());
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find(UUID_MARKER); at != std::string_view::npos; at = text.find(UUID_MARKER, from)) {
        const std::string_view id = text.substr(at + UUID_MARKER.size());
        if (!is_uuid_text(id)) {
            from = at + 1;
            continue;
        }
        out.emplace_back(id.substr(0, UUID_TEXT_SIZE));
        from = at + UUID_MARKER.size() + UUID_TEXT_SIZE;
    }
    return out;
}

std::set<std::string> bank_ids_in_package(const Dir& package_dir) {
    std::set<std::string> out;
    for (const std::string& script : package_scripts(package_dir)) {
        std::optional<std::string> text = read_script(package_dir, script);
        if (!text) continue;
        for (const std::string& id : declared_bank_ids(ByteView(std::string_view(*text)))) out.insert(ascii_lowered(id));
    }
    return out;
}

Json IdentityIsolationStats::to_json() const {
    Json out = Json::object();
    out["kscLines"] = ksc_lines;
    out["pcgReferences"] = pcg_references;
    out["files"] = files;
    out["idsMoved"] = ids_moved;
    return out;
}

IdentityIsolationStats isolate_package_identity(const Dir& package_dir, const std::vector<std::string>& donor_ids,
                                                std::string_view package_id, bool flush) {
    IdentityIsolationStats stats;
    const std::string new_id = lower_name(package_id);
    std::set<std::string> candidates;
    for (const std::string& id : donor_ids) {
        const std::string lowered = lower_name(id);
        if (!lowered.empty() && lowered != new_id && parses_as_uuid(lowered)) candidates.insert(lowered);
    }
    std::set<std::string> moved;
    std::vector<StagedScript> changed;
    for (const std::string& script : package_scripts(package_dir)) {
        std::optional<std::string> before = read_script(package_dir, script);
        if (!before || candidates.empty()) continue;
        std::string after = *before;
        for (const std::string& candidate : candidates) {
            const std::int64_t count = replace_ignoring_case(after, candidate, new_id);
            if (count == 0) continue;
            stats.ksc_lines += count;
            moved.insert(candidate);
        }
        if (after != *before) changed.push_back({script, std::move(*before), std::move(after), {}});
    }
    replace_all(package_dir, changed, flush);
    stats.files = static_cast<std::int64_t>(changed.size());
    stats.ids_moved = static_cast<std::int64_t>(moved.size());
    return stats;
}

std::function<void(const std::filesystem::path&)>& identity_write_probe() {
    static std::function<void(const std::filesystem::path&)> probe;
    return probe;
}

}  // namespace quorvex
