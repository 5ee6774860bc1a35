// ksc_input: the file names a .KSC script refers to, resolved among the files of its set.
//
// parse_ksc scans a script as raw bytes (the byte text scan, not the line model of ksc_text), so a
// damaged, cut or oddly encoded script still yields every .KMP, .KSF and .KSC name in it with its
// byte offset. Given the donor set's file catalog it resolves each name to a file of that set and
// takes back rename matches that are not one to one. A UserBank script's internal sample names
// are left out. It offers the scan of imported sets one report per script; it writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parsers/parse_records.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

// How many text runs a report keeps as readable strings.
inline constexpr std::size_t KSC_READABLE_STRING_CAP = 200;
inline constexpr std::string_view KSC_READ_FAILED = "Could not read KSC file: ";

// The report "ksc" of one script. A file that cannot be read gives a report with the single
// warning "Could not read KSC file: " and the error's text.
ParseReport parse_ksc(const std::filesystem::path& path, const DonorScanOptions& options = {});

// The same scan over bytes already read from `path` (for callers that hold them, and fuzzing).
ParseReport parse_ksc_bytes(ByteView data, const std::filesystem::path& path, const DonorScanOptions& options = {});

// True when the whole text is a UserBank script's internal sample name:
// "<uuid>.DS<n>.<n>.<n>.MS<n>.KSF", any case.
bool is_userbank_internal_ksf(std::string_view text) noexcept;

}  // namespace quorvex
