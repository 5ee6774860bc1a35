/*
 * Collects file names from a script's text runs, drops repeats and internal sample names, and
 * resolves the rest in one batch when a catalog is given. parse_ksc reads the file and passes its
 * bytes to parse_ksc_bytes, which does all the scanning. There the order is fixed: filter, keep
 * the first of each name, resolve, then one_to_one over the finished list. The small helpers at
 * the top share a position that each moves forward as it matches.
 */
#include "parsers/ksc_input.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "parsers/byte_text_scan.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/file_catalog.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// lower_word must already be in lower case, as only the text is folded. pos may not lie past the
// end, or the unsigned subtraction would wrap; it moves only on a full match.
bool literal_ignoring_case(std::string_view text, std::size_t& pos, std::string_view lower_word) noexcept {
    if (text.size() - pos < lower_word.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i)
        if (ascii_lower(text[pos + i]) != lower_word[i]) return false;
    pos += lower_word.size();
    return true;
}

bool digits(std::string_view text, std::size_t& pos) noexcept {
    std::size_t start = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    return pos > start;
}

// A name without a dot counts as its own extension: "Piano" gives ".piano", "A/MS1.KSF" gives
// ".ksf".
std::string dotted_lower_extension(std::string_view normalized) {
    std::size_t dot = normalized.rfind('.');
    std::string tail(dot == std::string_view::npos ? normalized : normalized.substr(dot + 1));
    std::string extension = ".";
    extension += lower_name(tail);
    return extension;
}

}  // namespace

// The uuid must start at the first character and the text must end at ".ksf", so a folder part in
// front or anything behind makes it false.
bool is_userbank_internal_ksf(std::string_view text) noexcept {
    if (text.size() < 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_ascii_hex_digit(text[i])) return false;
    }
    std::size_t pos = 36;
    return literal_ignoring_case(text, pos, ".ds") && digits(text, pos) && literal_ignoring_case(text, pos, ".") &&
           digits(text, pos) && literal_ignoring_case(text, pos, ".") && digits(text, pos) &&
           literal_ignoring_case(text, pos, ".ms") && digits(text, pos) && literal_ignoring_case(text, pos, ".ksf") &&
           pos == text.size();
}

ParseReport parse_ksc_bytes(ByteView data, const std::filesystem::path& path, const DonorScanOptions& options) {
    ParseReport report;
    report.parser = "ksc";
    report.file_path = report_path_text(path);

    FileReferenceScan scan(std::vector<std::string>{".KMP", ".KSF", ".KSC"});
    scan_text_runs(data, options.min_string_length, [&](const TextRun& run) {
        // The cap limits only the strings kept for display; later runs still go to the scan, so
        // references deep in a long script are found.
        if (report.readable_strings.size() < KSC_READABLE_STRING_CAP) report.readable_strings.push_back(run.text());
        scan.add(run);
        return true;
    });

    const std::filesystem::path script(report.file_path);
    std::optional<bool> userbank;  // asked once, and only for a .ksf name
    std::vector<std::pair<StringHit, std::string>> hits;  // each with its normalized name
    for (StringHit& hit : scan.take()) {
        std::string normalized = normalize_reference(hit.text);
        if (dotted_lower_extension(normalized) == ".ksf") {
            // Put off until needed because is_userbank_ksc may open and read the script again when
            // its name alone does not decide.
            if (!userbank) {
                const std::optional<SetRef> set = set_ref_of(options);
                userbank = is_userbank_ksc(set.value_or(SetRef{}), script);
            }
            // An ordinary sample name such as MS000000.KSF stays, even in a UserBank script.
            if (*userbank && is_userbank_internal_ksf(normalized)) continue;
        }
        hits.emplace_back(std::move(hit), std::move(normalized));
    }
    // These are views into the strings in hits, so hits must not grow or give up a string until
    // first_of_each_name has answered.
    std::vector<std::string_view> names_met;
    names_met.reserve(hits.size());
    for (const auto& [hit, normalized] : hits) names_met.push_back(normalized);
    const std::vector<bool> first = first_of_each_name(names_met);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!first[i]) continue;
        auto& [hit, normalized] = hits[i];
        ReferenceResult result;
        result.raw = std::move(hit.text);
        // Taken before the next statement moves normalized away.
        result.extension = dotted_lower_extension(normalized);
        result.normalized = std::move(normalized);
        result.offset = hit.offset;
        result.encoding = std::move(hit.encoding);
        report.references.push_back(std::move(result));
    }
    if (options.resolving()) {
        // Resolved together: the set's folder is placed once for the whole script.
        const std::filesystem::path& named = options.name_in_set ? *options.name_in_set : script;
        // For "A/PIANO.KSC" the catalog is given the parent folder "A" and also "A/PIANO".
        std::filesystem::path without_extension = named;
        without_extension.replace_extension();
        std::vector<std::string> names;
        names.reserve(report.references.size());
        for (const ReferenceResult& result : report.references) names.push_back(result.normalized);
        std::vector<Resolution> resolutions = options.file_catalog->resolve_references(
            names, *options.donor_record_id, *options.donor_root, parent_folder(named), {without_extension});
        // Pairs by position: resolution i belongs to name i, so the references must not be
        // reordered between the two loops.
        for (std::size_t i = 0; i < resolutions.size(); ++i) {
            ReferenceResult& result = report.references[i];
            result.resolved_path = std::move(resolutions[i].resolved_path);
            result.confidence = std::move(resolutions[i].confidence);
            result.reason = std::move(resolutions[i].reason);
        }
    }
    // Needs the whole list with its resolved paths, since whether a match is one to one shows only
    // across all references.
    one_to_one(report.references);
    return report;
}

ParseReport parse_ksc(const std::filesystem::path& path, const DonorScanOptions& options) {
    Bytes data;
    try {
        const std::optional<SetRef> set = set_ref_of(options);
        data = read_script_file(set.value_or(SetRef{}), path);
    } catch (const std::exception& error) {
        // A script that cannot be read, is no ordinary file, is too large or is damaged.
        if (!is_os_error(error) && !dynamic_cast<const FileRefusal*>(&error) && !dynamic_cast<const DamagedScript*>(&error))
            throw;
        // The report carries no references, only the warning; exceptions of other kinds have
        // already gone on to the caller.
        ParseReport report{"ksc", report_path_text(path)};
        report.warnings.push_back(std::string(KSC_READ_FAILED) + error.what());
        return report;
    }
    // Outside the try, so a failure in the scan itself is not reported as a file that could not be
    // read.
    return parse_ksc_bytes(data, path, options);
}

}  // namespace quorvex
