// Saving an edited set as a new copy in a folder of its own, with its readme.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/json_values.hpp"

namespace quorvex::bank_editing {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SAVE_EDITED_SUFFIX = "_EDITED";
constexpr std::string_view SAVE_EDITED_README = "READ ME - EDITED SET.txt";

// A folder of our own in the engine's private temporary folder, removed on every path.
class SaveEditedScratch {
public:
    SaveEditedScratch() {
        std::string pattern = (private_temp_dir() / "plexa-edit-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
        path_ = pattern;
    }
    SaveEditedScratch(const SaveEditedScratch&) = delete;
    SaveEditedScratch& operator=(const SaveEditedScratch&) = delete;
    ~SaveEditedScratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct SaveEditedTrim {
    Bytes pcg;
    std::vector<std::string> kept;
    std::string note;
};

SaveEditedTrim save_edited_only_changed(const Bytes& edited, const fs::path& original_path) {
    SaveEditedScratch scratch;
    const fs::path working = scratch.path() / "EDITED.PCG";
    set_tidying::write_new(working, edited);
    const bank_pruning::BankPruneReport report = bank_pruning::prune_unused_banks(working, original_path, {}, true);
    if (!report.applied) {
        const std::string note = report.reason == bank_pruning::EVERY_BANK_IN_USE
                                     ? "Every bank of the file is changed, so the whole edited set is saved."
                                     : "Only the changed banks could not be saved (" + report.reason +
                                           "); the whole edited set is saved instead.";
        return {edited, {}, note};
    }
    return {read_file_bytes(working), report.kept, ""};
}

// What this save made, removed again when a later step fails, so no edited .PCG is left without
// its companion or readme. Only folders it created go, and only when nothing else came into them.
class SaveEditedMade {
public:
    void folders(std::vector<fs::path> created) { folders_ = std::move(created); }
    void tree(fs::path folder) { trees_.push_back(std::move(folder)); }
    void file(fs::path path) { files_.push_back(std::move(path)); }
    void keep() { kept_ = true; }
    ~SaveEditedMade() {
        if (kept_) return;
        std::error_code ignored;
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) fs::remove(*it, ignored);
        for (auto it = trees_.rbegin(); it != trees_.rend(); ++it) fs::remove_all(*it, ignored);
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) fs::remove(*it, ignored);
    }

private:
    std::vector<fs::path> folders_;  // outermost first
    std::vector<fs::path> trees_;    // the sample folder, written whole by this save
    std::vector<fs::path> files_;
    bool kept_ = false;
};

bool save_edited_taken(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The folders missing on the way to `folder`, outermost first; recorded before they are made.
void save_edited_make_folder(const fs::path& folder, SaveEditedMade& made) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !save_edited_taken(at); at = at.parent_path()) {
        missing.insert(missing.begin(), at);
        if (at == at.parent_path()) break;
    }
    made.folders(missing);
    fs::create_directories(folder);
}

std::string save_edited_label(const Json& op) {
    auto label = op.is_object() ? op.find("label") : Json::const_iterator{};
    if (op.is_object() && label != op.end() && json_truthy(*label)) return json_str(*label);
    auto type = op.is_object() ? op.find("type") : Json::const_iterator{};
    return op.is_object() && type != op.end() ? json_str(*type) : "None";
}

struct SaveEditedWritten {
    fs::path pcg;
    std::optional<fs::path> companion;
    fs::path readme;
    sample_editing::WrittenFiles samples;
};

SaveEditedWritten save_edited_write(const set_tidying::TidyOutput& out, const SaveEditedTrim& trim, bool only_changed,
                                    const Json& diff, const fs::path& source_pcg, const fs::path& companion_pcg,
                                    const Json& recipe, const fs::path& folder, const SaveEditedOptions& options) {
    SaveEditedMade made;
    save_edited_make_folder(folder, made);
    SaveEditedWritten written;
    written.pcg = set_tidying::unique_path(folder / (source_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG"));
    if (!companion_pcg.empty() && out.companion)
        written.companion =
            set_tidying::unique_path(folder / (companion_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG"));
    written.readme = set_tidying::unique_path(folder / std::string(SAVE_EDITED_README));

    if (options.sample_files && !options.sample_files->empty()) {
        written.samples = sample_editing::write_changed(folder, *options.sample_files);
        made.tree(folder / written.samples.folder_name);
    }
    set_tidying::write_new(written.pcg, trim.pcg);
    made.file(written.pcg);
    if (written.companion) {
        set_tidying::write_new(*written.companion, *out.companion);
        made.file(*written.companion);
    }

    std::vector<std::string> labels;
    if (recipe.is_object() && recipe.contains("ops") && recipe["ops"].is_array())
        for (const Json& op : recipe["ops"]) labels.push_back(save_edited_label(op));
    ReadmeExtras extras{static_cast<std::int64_t>(written.samples.paths.size()), options.ksc_name,
                        written.samples.folder_name};
    const std::string readme = edited_readme(
        options.set_name, written.pcg.filename().string(), written.companion ? written.companion->filename().string() : "",
        labels, report_lines(recipe), compare_lines(diff), only_changed, trim.kept, extras);
    // Never over a file either: a readme that appeared meanwhile is someone else's.
    set_tidying::write_new(written.readme, ByteView(std::string_view(readme)));
    made.keep();
    return written;
}

}  // namespace

fs::path default_edit_folder(const fs::path& set_root, const fs::path& pcg_path) {
    return set_tidying::unique_path(set_root.parent_path() / (pcg_path.stem().string() + std::string(SAVE_EDITED_SUFFIX)));
}

Json save_edited(const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe, const fs::path& folder,
                 const SaveEditedOptions& options) {
    Bytes primary;
    std::optional<Bytes> companion;
    try {
        primary = read_set_file(source_pcg, SetFileKind::Pcg);
        if (!companion_pcg.empty()) companion = read_set_file(companion_pcg, SetFileKind::Pcg);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        std::throw_with_nested(TidyError("We could not read the set's file: " + set_tidying::fault_words(fault)));
    }
    const set_tidying::TidyOutput out = set_tidying::apply_recipe_files(
        ByteView(primary), companion ? std::optional<ByteView>(ByteView(*companion)) : std::nullopt, recipe);

    // The comparison covers the whole edited set, before any trimming.
    ref_index::FileBuffers before{{std::string(ref_index::PRIMARY), primary}};
    if (companion) before[std::string(ref_index::COMPANION)] = *companion;
    ref_index::FileBuffers after{{std::string(ref_index::PRIMARY), out.primary}};
    if (out.companion) after[std::string(ref_index::COMPANION)] = *out.companion;
    Json diff = compare(before, after);
    if (options.sample_rows.is_array() && !options.sample_rows.empty()) diff["samples"] = options.sample_rows;

    // A fault of the scratch folder is not one of the chosen folder, so it keeps its own words.
    SaveEditedTrim trim{out.primary, {}, ""};
    if (options.only_changed_banks) trim = save_edited_only_changed(out.primary, source_pcg);
    const bool only_changed = options.only_changed_banks && trim.note.empty();

    SaveEditedWritten written;
    try {
        written = save_edited_write(out, trim, only_changed, diff, source_pcg, companion_pcg, recipe, folder, options);
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        std::throw_with_nested(
            TidyError("We could not write the edited copy there: " + set_tidying::fault_words(fault) + ". Choose another folder."));
    }
    return {{"pcgPath", written.pcg.string()},
            {"companionPath", written.companion ? written.companion->string() : ""},
            {"readmePath", written.readme.string()},
            {"folder", folder.string()},
            {"onlyChangedBanks", only_changed},
            {"keptBanks", trim.kept},
            {"note", trim.note},
            {"report", change_report(recipe, diff)},
            {"sampleFiles", written.samples.paths},
            {"sampleFolder",
             written.samples.folder_name.empty() ? "" : (folder / written.samples.folder_name).string()}};
}

}  // namespace quorvex::bank_editing
