// csv_text: comma-separated text in the form of RFC 4180.
//
// Fields are separated by commas; a field holding a comma, a double quote, a carriage return or a
// line feed is written between double quotes with inner quotes doubled; every record ends with
// CR LF. The reader takes records ending in CR LF, LF or CR alike, keeps line breaks inside quoted
// fields, and reads what RFC 4180 does not allow leniently: a stray quote inside a bare field is
// kept as a character, text after a closing quote joins the field, and a quoted field still open
// at the end of the text ends there. Works on decoded text; no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

using CsvRecord = std::vector<std::string>;

// Every record of the text in order. A blank line gives a record with no cells.
std::vector<CsvRecord> parse_csv(std::string_view text);

// Appends one record with its CR LF. A record of one empty field is written as "" so that it does
// not read back as a blank line.
void append_csv_record(std::string& out, const CsvRecord& fields);

// True when the field must be quoted.
bool csv_needs_quotes(std::string_view field) noexcept;

}  // namespace quorvex
