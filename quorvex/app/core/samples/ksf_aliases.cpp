#include "core/samples/ksf_aliases.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/samples/sample_resolution.hpp"
#include "core/samples/resolution_text.hpp"
#include "core/samples/set_file_looks.hpp"
#include "files/identity/file_answers.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex::sample_resolution {

namespace fs = std::filesystem;

// --- the file a .KSF alias stub names ----------------------------------------------------------

namespace {

constexpr std::string_view SMF1_TAG = "SMF1";
constexpr std::size_t KSF_STUB_SCAN_BYTES = 4096;

// Alias targets are kept while each file is unchanged: every export and every state of the set
// asks them of thousands of samples, and an open and an fstat cost less than a read. Workers of
// one request may ask at once.
std::mutex alias_answers_lock;
FileAnswers<std::optional<std::string>>& alias_answers() {
    static FileAnswers<std::optional<std::string>> answers;
    return answers;
}

}  // namespace

std::optional<std::string> ksf_alias_target(const std::string& path, const SetRef& set) {
    // Kept by the set and the identity of the descriptor the head is read from: a file or a
    // folder put in its place since is another file, never answered for from here.
    std::optional<OpenedSetFile> file = open_set_file_with_identity(set, path, SetFileKind::Ksf);
    if (!file) return std::nullopt;
    const std::string key = set_answer_key(set, {inode_text(file->identity)});
    std::optional<std::optional<std::string>> named;
    {
        std::lock_guard<std::mutex> guard(alias_answers_lock);
        if (const auto* known = alias_answers().find(key, file->identity)) named = *known;
    }
    if (!named) {
        std::optional<Bytes> head =
            unless_set_file_fault([&] { return read_open_file_head(file->fd, KSF_STUB_SCAN_BYTES, path); });
        if (!head) return std::nullopt;
        named = alias_target_in(ByteView(*head), {});
        std::lock_guard<std::mutex> guard(alias_answers_lock);
        alias_answers().keep(key, file->identity, *named);
    }
    // A stub naming itself is none: the answer kept is the file's, this name is the asker's.
    if (*named && lower_unicode(**named) == lower_unicode(file_name_of(path))) return std::nullopt;
    return *named;
}

std::optional<std::string> alias_target_in(ByteView head, std::string_view own_name) {
    ByteView bytes = head.sub(0, KSF_STUB_SCAN_BYTES);
    std::size_t at = as_text(bytes).find(SMF1_TAG);
    if (at == std::string_view::npos || bytes.size() - at < 8) return std::nullopt;
    std::uint32_t length = bytes.u32_be(at + 4);
    if (length == 0 || length > 256) return std::nullopt;
    ByteView field = bytes.sub(at + 8, length);
    std::string name;
    for (std::uint8_t byte : field) {
        if (byte == 0) break;
        if (byte < 0x80) name.push_back(static_cast<char>(byte));
        else utf8_append(name, 0xFFFD);
    }
    name = strip_unicode(name);
    if (name.size() < 4) return std::nullopt;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ending != ".KSF") return std::nullopt;
    if (lower_unicode(name) == lower_unicode(own_name)) return std::nullopt;
    return name;
}

// --- the targets a sound needs -----------------------------------------------------------------

namespace {

constexpr int MAX_ALIAS_DEPTH = 4;

// The one .KSF of the set with that file name (identical copies count as one); none otherwise.
std::optional<std::string> one_ksf_named(const DonorRecord& donor, const std::string& target) {
    const std::string wanted = lower_unicode(target);
    std::vector<fs::path> paths;
    for (const FileRecord& record : donor.ksf_files) {
        if (lower_unicode(record.name) != wanted || !set_entry_stands(set_ref_for(donor, record), name_in_set(donor, record))) continue;
        fs::path path(record.path);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) return std::nullopt;
    if (paths.size() == 1) return paths.front().string();
    const SetRef set = set_ref_of(donor);
    std::optional<bool> identical = unless_set_file_fault([&] {
        Bytes first = read_set_file(set, paths.front(), SetFileKind::Ksf);
        for (std::size_t i = 1; i < paths.size(); ++i) {
            const std::optional<struct stat> info = status_of_opened_set_file(set, paths[i]);
            if (!info || static_cast<std::uint64_t>(info->st_size) != first.size()) return false;
            if (read_set_file(set, paths[i], SetFileKind::Ksf) != first) return false;
        }
        return true;
    });
    if (identical && *identical) return paths.front().string();
    log_event(resolver_log(), "ksf_alias_ambiguous",
              Json{{"donor", donor.name}, {"target", target}, {"matches", paths.size()}});
    return std::nullopt;
}

}  // namespace

Files resolve_ksf_aliases(const DonorRecord& donor, const Files& samples, const std::string& selected_name) {
    std::set<std::string> seen;
    std::vector<std::string> queue;
    for (const ResolvedFile& sample : samples) {
        seen.insert(resolved_key(sample.path));
        queue.push_back(sample.path);
    }
    Files result;
    for (int pass = 0; !queue.empty() && pass < MAX_ALIAS_DEPTH; ++pass) {
        std::vector<std::string> next;
        for (const std::string& path : queue) {
            // The stub and its target read by their names below the set's folder, as the set's
            // records name them; the target kept as the records spell it.
            const fs::path name = name_in_set(donor, fs::path(path));
            const SetRef set = set_ref_for(donor, name);
            std::optional<std::string> target_name = ksf_alias_target(name.string(), set);
            // A name that walks out of the stub's folder could pull files from outside the set.
            if (!target_name || target_name->find_first_of("/\\") != std::string::npos) continue;
            const fs::path candidate = name.parent_path() / *target_name;
            std::optional<std::string> target;
            if (set_entry_stands(set_ref_for(donor, candidate), candidate)) target = whole_in_set(set, candidate).string();
            else target = one_ksf_named(donor, *target_name);
            if (!target) continue;
            const fs::path target_in_set = name_in_set(donor, fs::path(*target));
            if (!set_entry_stands(set_ref_for(donor, target_in_set), target_in_set)) continue;
            std::string key = resolved_key(*target);
            if (!seen.insert(key).second) continue;
            result.push_back({*target,
                              "KSF alias target: " + file_name_of(path) + " -> " + *target_name +
                                  " (SMF1); required by " + selected_name + ".",
                              "high"});
            next.push_back(*target);
        }
        queue = std::move(next);
    }
    return result;
}

}  // namespace quorvex::sample_resolution
