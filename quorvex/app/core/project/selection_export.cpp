/*
 * Carries a project's chosen sounds to and from CSV text in a held folder. Import reads and checks
 * the whole file, finds cells by header name, resolves each row's donor set and gathers the new
 * patches in a list of their own; the project is changed only after the last row. Export writes
 * donor names rather than ids where it can, which import looks up first.
 */
#include "core/project/selection_export.hpp"

#include <cerrno>
#include <map>
#include <optional>

#include "utils/csv_text.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view DEFAULT_TYPE = "Program";
constexpr std::array<std::string_view, 5> SELECTED_WORDS = {"yes", "y", "true", "1", "selected"};

std::string file_text(const Dir& folder, const std::string& name) {
    const std::filesystem::path shown = folder.shown_for(name);
    Bytes bytes;
    try {
        bytes = folder.read(name, SELECTION_EXPORT_MAX_BYTES);
    } catch (const FileRefusal& refusal) {
        // A folder chosen in place of the list is the system's fault, as the import always said.
        if (refusal.reason() == FileRefusal::Reason::Folder) throw_os_error(EISDIR, shown.string());
        throw;
    }
    std::string text(bytes.begin(), bytes.end());
    // Left in place, the mark would stick to the first header name and that column would not be
    // found.
    if (std::string_view(text).starts_with(UTF8_BOM)) text.erase(0, UTF8_BOM.size());
    if (!utf8_valid(text))
        throw UnicodeDecodeError("'utf-8' codec can't decode the file " + quoted_text(shown.string()) +
                                 ": it is not UTF-8 text");
    return text;
}

// Cells of one row by header name; a later column of the same name wins.
class RowReader {
public:
    explicit RowReader(const CsvRecord& header) {
        // With the header "type,name,type" the key "type" ends at column 2.
        for (std::size_t i = 0; i < header.size(); ++i) columns_[header[i]] = i;
    }
    // The cell, or absent when the header or the row lacks it.
    std::optional<std::string_view> cell(const CsvRecord& row, std::string_view name) const {
        auto found = columns_.find(std::string(name));
        // Rows may be shorter than the header: under "type,name,notes" a row of two cells gives an
        // absent "notes" instead of a read past its end.
        if (found == columns_.end() || found->second >= row.size()) return std::nullopt;
        return std::string_view(row[found->second]);
    }
    std::string trimmed(const CsvRecord& row, std::string_view name) const {
        return strip_unicode(cell(row, name).value_or(""));
    }

private:
    std::map<std::string, std::size_t> columns_;
};

bool selected_value(std::optional<std::string_view> cell) {
    // A missing or empty cell counts as "yes", so a list without a "selected" column imports its
    // rows as chosen. Otherwise " Yes " is trimmed and lower-cased to "yes" and accepted, while
    // "no" or an unlisted word gives false.
    std::string_view raw = (cell && !cell->empty()) ? *cell : std::string_view("yes");
    std::string word = lower_unicode(strip_unicode(raw));
    for (std::string_view accepted : SELECTED_WORDS)
        if (word == accepted) return true;
    return false;
}

std::string type_value(std::optional<std::string_view> cell) {
    std::string type = strip_unicode((cell && !cell->empty()) ? *cell : DEFAULT_TYPE);
    // The second default is for a cell of blanks alone, which is not empty above but is after
    // trimming.
    return type.empty() ? std::string(DEFAULT_TYPE) : type;
}

// Donor sets by lower-cased name and by lower-cased id; a later set wins a shared key.
struct DonorLookup {
    // Both maps point into the project's donor_records, so the lookup must not outlive that vector
    // or be used after it has grown.
    std::map<std::string, const DonorRecord*> by_name;
    std::map<std::string, const DonorRecord*> by_id;

    explicit DonorLookup(const Project& project) {
        for (const DonorRecord& donor : project.donor_records) {
            by_name[lower_unicode(donor.name)] = &donor;
            by_id[lower_unicode(donor.id)] = &donor;
        }
    }
    const DonorRecord* find(std::string_view cell) const {
        std::string key = lower_unicode(strip_unicode(cell));
        // Names come before ids: text that is one set's name and another set's id gives the set
        // with that name.
        if (auto found = by_name.find(key); found != by_name.end()) return found->second;
        if (auto found = by_id.find(key); found != by_id.end()) return found->second;
        return nullptr;
    }
};

}  // namespace

std::vector<PatchSelection> import_selection_export(Project& project, const Dir& folder, const std::string& name) {
    std::vector<CsvRecord> records = parse_csv(file_text(folder, name));
    // Done before the first record is taken as the header, so an empty record at the top cannot
    // stand in for it.
    std::erase_if(records, [](const CsvRecord& record) { return record.empty(); });
    std::vector<PatchSelection> added;
    if (!records.empty()) {
        RowReader reader(records.front());
        DonorLookup donors(project);
        for (std::size_t i = 1; i < records.size(); ++i) {
            const CsvRecord& row = records[i];
            const DonorRecord* donor = donors.find(reader.cell(row, "donor_record").value_or(""));
            if (!donor) continue;
            PatchSelection patch;
            patch.id = new_id("patch");
            patch.type = type_value(reader.cell(row, "type"));
            // The id is stored even when the cell held the name, since export looks donors up by
            // id.
            patch.donor_record_id = donor->id;
            patch.pcg_file = reader.trimmed(row, "pcg_file");
            patch.bank = reader.trimmed(row, "bank");
            patch.slot = reader.trimmed(row, "slot");
            patch.name = reader.trimmed(row, "name");
            patch.selected = selected_value(reader.cell(row, "selected"));
            patch.notes = reader.trimmed(row, "notes");
            added.push_back(std::move(patch));
        }
    }
    // The patches are copied, not moved, because the same list is returned to the caller.
    project.patches.insert(project.patches.end(), added.begin(), added.end());
    // Reached for an empty file or one whose rows were all skipped as well, so the project is
    // touched even when nothing was added.
    project.touch();
    return added;
}

void export_selection_export(const Project& project, const Dir& folder, const std::string& name, mode_t mode) {
    // The keys are views of the ids inside the project, which must stay unchanged while the map is
    // in use.
    std::map<std::string_view, const DonorRecord*> donors;
    for (const DonorRecord& donor : project.donor_records) donors[donor.id] = &donor;
    std::string text;
    append_csv_record(text, CsvRecord(CSV_FIELDS.begin(), CSV_FIELDS.end()));
    for (const PatchSelection& patch : project.patches) {
        auto donor = donors.find(patch.donor_record_id);
        // An id without a donor record is written as it stands, so the sound still gets its row.
        const std::string& donor_text = donor != donors.end() ? donor->second->name : patch.donor_record_id;
        // The cells must keep the order of CSV_FIELDS; a change to one without the other puts
        // values under the wrong header.
        append_csv_record(text, {patch.selected ? "yes" : "no", patch.type, donor_text, patch.pcg_file, patch.bank,
                                 patch.slot, patch.name, patch.notes});
    }
    write_whole(folder, name, ByteView(std::string_view(text)), {.mode = mode});
}

}  // namespace quorvex
