/*
 * Turns the bytes of a .PCG into a report of name-like texts plus its chunk inventory. Both
 * parse_pcg_names overloads differ just in how they fetch the bytes; a shared helper turns read
 * errors into a warning report and hands the bytes to parse_pcg_names_bytes. There a text scan
 * feeds a callback that cleans, filters and collects names until the cap is reached. The inventory
 * is then built from the same bytes, and its warnings go in before the closing one.
 */
#include "parsers/pcg_input.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include <unicode/uchar.h>

#include "parsers/byte_text_scan.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Lower case and compared as whole texts: "drum" is dropped, while "drum kit 1" is kept.
constexpr std::array<std::string_view, 10> CONTROL_WORDS = {"program", "combination", "combi", "global", "drum",
                                                            "kit", "wave", "sequence", "nautilus", "duderu"};

// The run's text with every run of white space made one space and none at the ends; absent once
// it would be longer than PCG_NAME_MAX_CHARACTERS, so a long run is never held whole.
std::optional<std::string> cleaned_name(const TextRun& run, bool& has_letter) {
    std::string out;
    std::size_t characters = 0;
    bool pending_space = false;
    has_letter = false;
    for (std::size_t i = 0; i < run.length; ++i) {
        char32_t c = run.at(i);
        if (is_unicode_space(c)) {
            // A space is noted here and written when a further character follows, which drops
            // leading and trailing blanks.
            pending_space = characters > 0;
            continue;
        }
        // A pending space counts toward the limit: after 46 characters, a space and a letter make
        // 48 and fit; after 47 they make 49 and the run is refused. Characters are code points,
        // not bytes.
        std::size_t needed = pending_space ? 2 : 1;
        if (characters + needed > PCG_NAME_MAX_CHARACTERS) return std::nullopt;
        if (pending_space) out.push_back(' ');
        utf8_append(out, c);
        characters += needed;
        pending_space = false;
        if (u_isalpha(static_cast<UChar32>(c))) has_letter = true;
    }
    return out;
}

ParseReport pcg_read_failure(const std::filesystem::path& path, std::string_view what) {
    ParseReport report{"pcg", report_path_text(path)};
    report.warnings.push_back(std::string(PCG_WARNING_READ_FAILED) + std::string(what));
    return report;
}

}  // namespace

// The caller must lower the text first, since the comparison is exact.
bool is_pcg_control_word(std::string_view lower_text) noexcept {
    return std::find(CONTROL_WORDS.begin(), CONTROL_WORDS.end(), lower_text) != CONTROL_WORDS.end();
}

ParseReport parse_pcg_names_bytes(ByteView data, const std::filesystem::path& path, std::int64_t min_string_length) {
    ParseReport report;
    report.parser = "pcg";
    report.file_path = report_path_text(path);

    std::unordered_set<std::string> seen;
    // The callback returns true to go on, also for a rejected run, and false to end the scan.
    scan_text_runs(data, min_string_length, [&](const TextRun& run) {
        bool has_letter = false;
        std::optional<std::string> name = cleaned_name(run, has_letter);
        if (!name || name->empty()) return true;
        std::string key = lower_unicode(*name);
        // The key is the lower-cased name, so "Piano" and "PIANO" count as one and the first
        // spelling found is reported.
        if (seen.contains(key) || is_pcg_control_word(key) || !has_letter) return true;
        seen.insert(std::move(key));
        report.readable_strings.push_back(std::move(*name));
        // False once the 500th name is stored, so the rest of the file is not scanned for names.
        return report.readable_strings.size() < PCG_NAME_CAP;
    });

    PcgInventory inventory = parse_pcg_inventory_bytes(data, report.file_path);
    report.metadata[std::string(PCG_INVENTORY_KEY)] = inventory.to_json(false);
    // This assignment replaces the whole list, so the closing warning has to be added after it.
    report.warnings = inventory.warnings;
    report.warnings.emplace_back(PCG_NAMES_CLOSING_WARNING);
    return report;
}

namespace {

// The read runs inside the try, so the three file errors become a report. Parsing stays outside
// it, so an exception from there reaches the caller and is not reported as a failed read.
template <typename Read>
ParseReport parse_pcg_names_read(const std::filesystem::path& path, std::int64_t min_string_length, Read&& read) {
    Bytes data;
    try {
        data = read();
    } catch (const FileError& error) {
        return pcg_read_failure(path, error.what());
    } catch (const FilePermissionError& error) {
        return pcg_read_failure(path, error.what());
    } catch (const FileRefusal& refusal) {
        return pcg_read_failure(path, refusal.what());
    }
    return parse_pcg_names_bytes(data, path, min_string_length);
}

}  // namespace

ParseReport parse_pcg_names(const std::filesystem::path& path, std::int64_t min_string_length) {
    return parse_pcg_names_read(path, min_string_length, [&] { return read_set_file(SetRef{}, path, SetFileKind::Pcg); });
}

ParseReport parse_pcg_names(const SetRef& set, const std::filesystem::path& file, const std::filesystem::path& path,
                            std::int64_t min_string_length) {
    return parse_pcg_names_read(path, min_string_length, [&] { return read_set_file(set, file, SetFileKind::Pcg); });
}

}  // namespace quorvex
