// Saving an edited set as a new copy in a folder of its own, with its readme.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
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

std::string save_edited_system_text(const std::exception& fault) {
    int number = 0;
    if (auto* file = dynamic_cast<const FileError*>(&fault)) number = file->error_number();
    else if (auto* denied = dynamic_cast<const FilePermissionError*>(&fault)) number = denied->error_number();
    else if (auto* system = dynamic_cast<const std::system_error*>(&fault)) number = system->code().value();
    if (number) {
        const char* described = std::strerror(number);
        if (described && *described) return described;
    }
    return fault.what();
}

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

// What this save made, removed again when a later step fails.
class SaveEditedMade {
public:
    void add(fs::path path) { made_.push_back(std::move(path)); }
    void keep() { made_.clear(); }
    ~SaveEditedMade() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code ignored;
            fs::remove_all(*it, ignored);
        }
    }

private:
    std::vector<fs::path> made_;
};

std::string save_edited_label(const Json& op) {
    auto label = op.is_object() ? op.find("label") : Json::const_iterator{};
    if (op.is_object() && label != op.end() && json_truthy(*label)) return json_str(*label);
    auto type = op.is_object() ? op.find("type") : Json::const_iterator{};
    return op.is_object() && type != op.end() ? json_str(*type) : "None";
}

Json save_edited_write(const Bytes& saved_primary, const std::optional<Bytes>& saved_companion,
                       const set_tidying::TidyOutput& out, const fs::path& source_pcg, const fs::path& companion_pcg,
                       const Json& recipe, const fs::path& folder, const SaveEditedOptions& options) {
    ref_index::FileBuffers before{{std::string(ref_index::PRIMARY), saved_primary}};
    if (saved_companion) before[std::string(ref_index::COMPANION)] = *saved_companion;
    ref_index::FileBuffers after{{std::string(ref_index::PRIMARY), out.primary}};
    if (out.companion) after[std::string(ref_index::COMPANION)] = *out.companion;
    Json diff = compare(before, after);
    if (options.sample_rows.is_array() && !options.sample_rows.empty()) diff["samples"] = options.sample_rows;

    SaveEditedTrim trim{out.primary, {}, ""};
    if (options.only_changed_banks) trim = save_edited_only_changed(out.primary, source_pcg);
    const bool only_changed = options.only_changed_banks && trim.note.empty();

    SaveEditedMade made;
    if (!fs::exists(folder)) {
        fs::path first = folder;  // the outermost folder this save creates
        while (!first.parent_path().empty() && first.parent_path() != first && !fs::exists(first.parent_path()))
            first = first.parent_path();
        fs::create_directories(folder);
        made.add(first);
    }
    const fs::path pcg_path = set_tidying::unique_path(folder / (source_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG"));
    std::optional<fs::path> companion_path;
    if (!companion_pcg.empty() && out.companion)
        companion_path = set_tidying::unique_path(folder / (companion_pcg.stem().string() + std::string(SAVE_EDITED_SUFFIX) + ".PCG"));
    const fs::path readme_path = set_tidying::unique_path(folder / std::string(SAVE_EDITED_README));

    sample_editing::WrittenFiles samples;
    if (options.sample_files && !options.sample_files->empty()) {
        samples = sample_editing::write_changed(folder, *options.sample_files);
        made.add(folder / samples.folder_name);
    }
    set_tidying::write_new(pcg_path, trim.pcg);
    made.add(pcg_path);
    if (companion_path) {
        set_tidying::write_new(*companion_path, *out.companion);
        made.add(*companion_path);
    }

    std::vector<std::string> labels;
    if (recipe.is_object() && recipe.contains("ops") && recipe["ops"].is_array())
        for (const Json& op : recipe["ops"]) labels.push_back(save_edited_label(op));
    ReadmeExtras extras{static_cast<std::int64_t>(samples.paths.size()), options.ksc_name, samples.folder_name};
    const std::string readme =
        edited_readme(options.set_name, pcg_path.filename().string(), companion_path ? companion_path->filename().string() : "",
                      labels, report_lines(recipe), compare_lines(diff), only_changed, trim.kept, extras);
    set_tidying::write_new(readme_path, ByteView(std::string_view(readme)));
    made.keep();

    return {{"pcgPath", pcg_path.string()},
            {"companionPath", companion_path ? companion_path->string() : ""},
            {"readmePath", readme_path.string()},
            {"folder", folder.string()},
            {"onlyChangedBanks", only_changed},
            {"keptBanks", trim.kept},
            {"note", trim.note},
            {"report", change_report(recipe, diff)},
            {"sampleFiles", samples.paths},
            {"sampleFolder", samples.folder_name.empty() ? "" : (folder / samples.folder_name).string()}};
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
        std::throw_with_nested(TidyError("We could not read the set's file: " + save_edited_system_text(fault)));
    }
    const set_tidying::TidyOutput out = set_tidying::apply_recipe_files(
        ByteView(primary), companion ? std::optional<ByteView>(ByteView(*companion)) : std::nullopt, recipe);
    try {
        return save_edited_write(primary, companion, out, source_pcg, companion_pcg, recipe, folder, options);
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        std::throw_with_nested(
            TidyError("We could not write the edited copy there: " + save_edited_system_text(fault) + ". Choose another folder."));
    }
}

}  // namespace quorvex::bank_editing
