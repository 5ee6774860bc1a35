// json_text: the engine's exact JSON text.
//
// Replies, progress records, log lines and stored records are all written by dump_json: pure
// ASCII (other characters as \u escapes, surrogate pairs above U+FFFF), ", " between members and
// elements, ": " after keys, members in the order they were built, floats in their shortest
// round-trip form, and non-finite numbers as null. Json is the ordered value type used across
// the engine so that key order survives.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

using Json = nlohmann::ordered_json;

std::string dump_json(const Json& value);

// The same text without blanks: "," between members and elements, ":" after keys (stored payloads).
std::string dump_json_compact(const Json& value);

// The same text laid out over lines, each nesting level indented by `indent` spaces, "," at line
// ends and ": " after keys; empty lists and objects stay "[]" and "{}". No line end after the last
// bracket (files meant for people, such as a support bundle's description).
std::string dump_json_indented(const Json& value, int indent);

// Appends the text of a value (as dump_json): replies written straight into one buffer.
void append_json(std::string& out, const Json& value);

// Appends the compact text of a value (as dump_json_compact).
void append_json_compact(std::string& out, const Json& value);

// Appends the quoted, escaped form of a UTF-8 string.
void append_json_string(std::string& out, std::string_view text);

// Deepest nesting of lists and objects any JSON text may have; the engine's own records stay far
// below it, and the value types copy and write nested values recursively.
inline constexpr std::size_t MAX_JSON_DEPTH = 100;
// Most values (lists, objects and scalars alike) one request may hold: far above what the app
// sends, low enough that a request line of empty objects stays within a few hundred megabytes.
inline constexpr std::size_t MAX_REQUEST_VALUES = 1'000'000;
// Most members one object of a request may have: building an object looks each key up among the
// members before it, so a line of a million keys would hold the engine for many minutes.
inline constexpr std::size_t MAX_REQUEST_OBJECT_MEMBERS = 10'000;

// Parses record text (stored records, project files). Throws JSONDecodeError with the place of
// the fault, or when lists and objects nest deeper than MAX_JSON_DEPTH.
Json parse_json(std::string_view text);

// Parses one request line, UTF-8 text (its reader checks it): as parse_json, and refuses a line of
// more than MAX_REQUEST_VALUES values or an object of more than MAX_REQUEST_OBJECT_MEMBERS members;
// the faults' sentences speak of the request. Its texts are decoded into room wiped once the value
// is built: none is left in the heap by the parse, whatever its length.
Json parse_request_json(std::string_view line);

}  // namespace quorvex
