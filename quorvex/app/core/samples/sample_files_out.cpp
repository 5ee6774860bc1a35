// The changed sample files of an edited copy: worked out in memory, described, and written whole
// into a folder of the copy.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/whole/second_names.hpp"
#include "utils/faults.hpp"
#include "files/writes/held_modes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/secure_random.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

namespace {

// A .KMP of a set is small; anything near this is no multisample file.
constexpr std::uint64_t FILESOUT_MAX_KMP_BYTES = 64ULL << 20;

// A null pointer and a JSON null both give the empty string, so a lookup by filesout_member can be
// passed straight in. A string comes back without its quotes; another value comes back as its JSON
// text, so 42 gives "42".
std::string filesout_text(const Json* value) {
    if (value == nullptr || value->is_null()) return "";
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

// The pointer aims into the entry itself and lasts no longer than that entry stays unchanged. A
// missing key and an entry that is no object both give null, which filesout_text and
// filesout_integer accept.
const Json* filesout_member(const Json& entry, const char* key) {
    if (!entry.is_object()) return nullptr;
    auto found = entry.find(key);
    return found == entry.end() ? nullptr : &*found;
}

// The fallback covers a missing or null value alone. A value that is present but unreadable throws
// even when a fallback was given, so a damaged entry is not quietly taken for the default.
std::int64_t filesout_integer(const Json* value, std::optional<std::int64_t> fallback, const char* what) {
    if (value == nullptr || value->is_null()) {
        if (fallback) return *fallback;
        throw ValueError(std::string("the deleted multisample's ") + what + " is missing");
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // The cast drops the fraction towards zero, so 3.9 gives 3.
    if (value->is_number_float()) return static_cast<std::int64_t>(value->get<double>());
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        char* end = nullptr;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        // The text must be used up to its end: "12" gives 12, while "12a" and "" fall through to
        // the throw.
        if (!text.empty() && end != text.c_str() && *end == '\0') return number;
    }
    throw ValueError(std::string("the deleted multisample's ") + what + " is no whole number");
}

// Blanks at the front stay: " Kick  " gives " Kick", and a text of blanks alone gives the empty
// string.
std::string filesout_rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && std::string_view(" \t\r\n\f\v").find(text[end - 1]) != std::string_view::npos) --end;
    return std::string(text.substr(0, end));
}

template <typename V>
std::vector<std::string> filesout_sorted_keys(const InsertionMap<std::string, V>& map) {
    // The keys are copied and put in byte order, so the order in which the user made the edits
    // does not decide the order of the results, or which of several bad entries is reported first.
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

Bytes filesout_read_kmp(const SetSamples& samples, const std::string& key) {
    const fs::path* path = samples.kmp_paths.find(key);
    // The edits may name a file that the set's current list no longer holds; stopping here keeps
    // the null pointer from being used below.
    if (path == nullptr) throw TidyError("The multisample file " + key + " is no longer in the set's folder.");
    // Read as the set's files are: beneath its set folder held, no link followed.
    return read_whole(open_set_file(samples.file_set(*path), *path, FILESOUT_MAX_KMP_BYTES), FILESOUT_MAX_KMP_BYTES,
                      *path);
}

// The pieces of a file key that a write may use; none when it cannot be written.
std::optional<std::vector<std::string>> filesout_pieces(std::string_view name) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    // The bound includes the end of the name: the last piece sets slash to the size, so at becomes
    // size + 1 and the loop ends. An empty name gets one pass, adds nothing and is refused below.
    while (at <= name.size()) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string_view::npos) slash = name.size();
        std::string_view piece = name.substr(at, slash - at);
        // Empty pieces are skipped, so "/A//B" gives A and B, the same as "A/B".
        if (!piece.empty()) {
            // One bad piece refuses the whole name, since ".." would lead out of the folder being
            // written. The length 3 is needed because the last character looked for is a NUL,
            // which would otherwise end the literal early.
            if (piece == "." || piece == ".." || piece.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
                return std::nullopt;
            pieces.emplace_back(piece);
        }
        at = slash + 1;
    }
    if (pieces.empty()) return std::nullopt;
    return pieces;
}

}  // namespace

ChangedFiles changed_files(const SetSamples& samples, const SampleEdits& edits, const fs::path& store_folder) {
    // Compare the digests of the files the edits were made against before working anything out.
    // One difference throws, so edits are not applied to a set that has changed since.
    for (const std::string& key : filesout_sorted_keys(edits.digests)) {
        if (samples.digest(key) != *edits.digests.find(key)) throw TidyError(std::string(DRIFT_REASON));
    }
    ChangedFiles out;
    // Deleted multisamples go first and yield two files: the multisample itself, rebuilt around
    // one placeholder sample, and that placeholder. The later loops rely on these entries being in
    // place.
    for (const std::string& key : filesout_sorted_keys(edits.deleted_ms)) {
        const Json& entry = *edits.deleted_ms.find(key);
        const Bytes old = filesout_read_kmp(samples, key);
        const std::string placeholder = filesout_text(filesout_member(entry, "placeholder"));
        // The number has no fallback, so an entry without it stops the whole operation, whereas a
        // missing sample number below counts as 0.
        out[key] = placeholder_kmp(old, filesout_integer(filesout_member(entry, "index"), std::nullopt, "number"),
                                   sample_uses::file_name(placeholder));
        out[placeholder] = placeholder_ksf(filesout_integer(filesout_member(entry, "sno"), 0, "sample number"));
    }
    for (const std::string& key : filesout_sorted_keys(edits.deleted_samples)) {
        out[key] = placeholder_ksf(filesout_integer(filesout_member(*edits.deleted_samples.find(key), "sno"), 0,
                                                    "sample number"));
    }
    for (const std::string& key : filesout_sorted_keys(edits.renamed)) {
        // A multisample both renamed and deleted stays deleted; going on would put its old
        // content, under the new name, over the placeholder version.
        if (edits.deleted_ms.contains(key)) continue;
        out[key] = rename_kmp(filesout_read_kmp(samples, key), *edits.renamed.find(key));
    }
    for (const std::string& key : filesout_sorted_keys(edits.replaced)) {
        // Anything already worked out wins, so a sample that was replaced and then deleted keeps
        // its placeholder, and its stored replacement is not even read.
        if (out.contains(key)) continue;
        std::optional<Bytes> kept =
            read_kept(store_folder, filesout_text(filesout_member(*edits.replaced.find(key), "stored")));
        if (!kept)
            throw TidyError("The new sample for '" + sample_uses::file_name(key) +
                            "' is no longer on this computer. Take back that change and replace the sample again.");
        out[key] = std::move(*kept);
    }
    // The user bank holds labels by multisample number, so the names are gathered by number here
    // rather than by file key.
    std::map<std::int64_t, std::string> labels;
    for (const auto& [key, name] : edits.renamed) {
        if (edits.deleted_ms.contains(key)) continue;
        const KmpInfo* info = samples.info().find(key);
        // Without a known number there is no label to change; the rename then stands in the
        // multisample file alone.
        if (info == nullptr || !info->index) continue;
        labels[static_cast<std::int64_t>(*info->index)] = name;
    }
    // Filled after the renames so that a number found in both ends up with the deleted name.
    for (const auto& [key, entry] : edits.deleted_ms)
        labels[filesout_integer(filesout_member(entry, "index"), std::nullopt, "number")] = std::string(DELETED_NAME);
    if (!labels.empty() && samples.userbank) {
        const std::string old = samples.userbank->second.to_bytes();
        const std::string relabelled = userbank_labels(old, samples.uuid, labels);
        // An unchanged user bank is left out, which keeps the result to files that need writing.
        if (relabelled != old) out[samples.userbank->first] = Bytes(relabelled.begin(), relabelled.end());
    }
    return out;
}

// The samples may be null, for a set that cannot be looked at now. Renamed rows then have an empty
// old name and a null number; the other rows come from the edits alone.
Json change_rows(const SetSamples* samples, const SampleEdits& edits) {
    Json rows = Json::array();
    for (const std::string& key : filesout_sorted_keys(edits.deleted_ms)) {
        const Json& entry = *edits.deleted_ms.find(key);
        const Json* index = filesout_member(entry, "index");
        rows.push_back(Json{{"kind", "Multisample"},
                            {"file", key},
                            {"change", "deleted"},
                            {"before", filesout_text(filesout_member(entry, "name"))},
                            {"after", DELETED_NAME},
                            {"number", index != nullptr ? *index : Json()}});
    }
    for (const std::string& key : filesout_sorted_keys(edits.renamed)) {
        // Its deleted row is already there, so one multisample does not show up as both deleted
        // and renamed.
        if (edits.deleted_ms.contains(key)) continue;
        const KmpInfo* info = samples != nullptr ? samples->info().find(key) : nullptr;
        Json number;
        if (info != nullptr && info->index) number = *info->index;
        rows.push_back(Json{{"kind", "Multisample"},
                            {"file", key},
                            {"change", "renamed"},
                            {"before", info != nullptr ? filesout_rstrip(info->name) : std::string()},
                            {"after", filesout_rstrip(*edits.renamed.find(key))},
                            {"number", number}});
    }
    for (const std::string& key : filesout_sorted_keys(edits.deleted_samples)) {
        rows.push_back(Json{{"kind", "Sample"},
                            {"file", key},
                            {"change", "deleted"},
                            {"before", filesout_text(filesout_member(*edits.deleted_samples.find(key), "name"))},
                            {"after", DELETED_NAME}});
    }
    for (const std::string& key : filesout_sorted_keys(edits.replaced)) {
        const Json& entry = *edits.replaced.find(key);
        std::string after = filesout_text(filesout_member(entry, "source"));
        // The source is preferred as the new sample's description, and the entry's name stands in
        // when the source is missing or empty.
        if (after.empty()) after = filesout_text(filesout_member(entry, "name"));
        rows.push_back(Json{{"kind", "Sample"},
                            {"file", key},
                            {"change", "replaced"},
                            {"before", filesout_text(filesout_member(entry, "was"))},
                            {"after", after}});
    }
    return rows;
}

std::vector<std::string> change_lines(const Json& rows) {
    std::vector<std::string> lines;
    for (const Json& row : rows) {
        const std::string kind = filesout_text(filesout_member(row, "kind"));
        const std::string file = filesout_text(filesout_member(row, "file"));
        const std::string before = filesout_text(filesout_member(row, "before"));
        const std::string after = filesout_text(filesout_member(row, "after"));
        const std::string change = filesout_text(filesout_member(row, "change"));
        const Json* number = filesout_member(row, "number");
        std::string label;
        // Sample rows carry no number, and a multisample's may be null; both are labelled by file
        // name instead.
        if (kind == "Multisample" && number != nullptr && !number->is_null()) {
            label = "Multisample " + zero_padded(filesout_integer(number, std::nullopt, "number"));
        } else {
            label = kind + " " + sample_uses::file_name(file);
        }
        // Old names of deleted items are trimmed here because change_rows passes them on
        // untrimmed, unlike those of renamed ones: "Kick  " is shown as 'Kick'.
        if (change == "deleted") {
            lines.push_back(label + " '" + filesout_rstrip(before) + "': deleted (its number stays taken)");
        } else if (change == "renamed") {
            lines.push_back(label + ": renamed '" + before + "' \u2192 '" + after + "'");
        } else {
            lines.push_back(label + " '" + before + "': replaced by '" + after + "'");
        }
    }
    return lines;
}

WrittenFiles write_changed(const Dir& folder, const ChangedFiles& files) {
    // Names are split and checked before anything is made on disk, so one that cannot be written
    // fails with nothing to clean up.
    std::vector<std::pair<std::string, std::vector<std::string>>> order;
    for (const auto& [name, data] : files) {
        std::optional<std::vector<std::string>> pieces = filesout_pieces(name);
        if (!pieces) throw TidyError("A sample file of this set has a name we cannot write: " + name);
        order.emplace_back(name, std::move(*pieces));
    }
    WrittenFiles out;
    out.folder_name = set_tidying::unique_name(folder, std::string(CHANGED_FOLDER));
    const fs::path chosen = folder.shown_for(out.folder_name);
    // With nothing to write, the caller still gets the folder name, but no folder is made and the
    // paths stay empty.
    if (files.empty()) return out;
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Everything goes into a private folder first and takes its name only when whole, so a
    // failure halfway leaves the copy's folder as it was. Held from its making: every write goes
    // through it, and a failure removes what it holds through it, never through a link.
    const std::string staging_name = "." + out.folder_name + "." + random_uuid4_hex() + ".tmp";
    const Dir staging = folder.make_folder(staging_name, 0700);
    // The staging folder is made before the try, so the handler below has a held folder to remove.
    try {
        // The folders this write made, by their path below the staging folder.
        std::map<std::string, Dir> made;
        // A std::map does not move its elements as it grows, so these pointers stay good while
        // more folders are added.
        std::vector<const Dir*> written{&staging};
        for (const auto& [name, pieces] : order) {
            const Dir* at = &staging;
            std::string below;
            // The last piece is the file, so the loop stops before it. "A/B/C.KSF" makes "/A" and
            // "/A/B"; a following "A/D.KSF" finds "/A" and makes nothing.
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                below += "/" + pieces[i];
                auto found = made.find(below);
                if (found == made.end()) {
                    found = made.emplace(below, at->make_folder(pieces[i], 0755)).first;
                    written.push_back(&found->second);
                }
                at = &found->second;
            }
            // O_EXCL refuses a file that exists, so two names with the same pieces, such as "A/X"
            // and "A//X", end in an error rather than one overwriting the other.
            UniqueFd fd = at->open(pieces.back(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (!fd.valid()) throw_os_error(errno, at->shown_for(pieces.back()).string());
            write_all(fd, *files.find(name), at->shown_for(pieces.back()));
            flush_held(fd, at->shown_for(pieces.back()));
            // The reported path is the one after the rename, not the staging one; if a later step
            // throws, the list is lost with it.
            fs::path final_path = chosen;
            for (const std::string& piece : pieces) final_path /= piece;
            out.paths.push_back(final_path.string());
        }
        (void)change_mode(staging, staging.made_mode(0755, true));
        // Folder entries are flushed before the rename, so the final name is not given to a folder
        // whose contents are still waiting to be stored.
        for (const Dir* dir : written) dir->flush();
        // Never over anything that appeared meanwhile, and only while the name is still ours.
        if (const int error = rename_held_folder(folder, staging_name, folder, out.folder_name, staging); error != 0)
            throw_os_error(error, chosen.string());
    } catch (...) {
        (void)folder.remove_tree(staging_name, staging);
        // Passing the same exception on lets the caller see the first failure, not the outcome of
        // the removal.
        throw;
    }
    // This records the new name in the parent. It stands outside the try because the folder is
    // complete by now and must not be removed if this flush fails.
    folder.flush();
    return out;
}

std::array<std::string, 3> readme_lines(std::string_view ksc_name, std::int64_t changed, std::string_view folder_name) {
    std::string second = "   2. Copy your set's own folder. Into that copy, copy everything inside the folder \"";
    second += folder_name;
    // The count decides the plural: 1 gives "1 file", while 0 and 3 give "0 files" and "3 files".
    second += "\" (" + std::to_string(changed) + " file" + (changed == 1 ? "" : "s") +
              "), keeping its folders, and let it replace the files it asks about. Your set's own folder stays as it "
              "is.";
    return {"   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.", second,
            "   3. Load " + (ksc_name.empty() ? std::string("the .KSC") : std::string(ksc_name)) + " from that copy."};
}

}  // namespace quorvex::sample_editing
