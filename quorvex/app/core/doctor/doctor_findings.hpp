// doctor_findings: one problem found in a set, its stable id, and the described objects.
//
// The doctor service answers a repair request by scanning again and looking the finding up by the
// id the app sent back, so an id depends only on the class and a key: the class, a colon and 16
// hex digits of the SHA-256 of doctor_json_text([class, key]).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json_value.hpp"

namespace quorvex::doctor {

struct ScanInput;

inline constexpr std::string_view BLOCKING = "Blocking";
inline constexpr std::string_view WARNING = "Warning";
inline constexpr std::string_view INFO = "Info";
inline constexpr std::array<std::string_view, 3> SEVERITIES{BLOCKING, WARNING, INFO};
inline constexpr std::size_t OBJECT_LIMIT = 200;
inline constexpr std::int64_t STATUS_INT = 1;

struct ClassWords {
    std::string_view cls;
    std::string_view title;
    std::string_view detail;
};
extern const std::array<ClassWords, 17> WORDS;
// The words of a class; absent for a class the table lacks.
const ClassWords* words_of(std::string_view cls);

struct Finding {
    std::string id;
    std::string cls;
    std::string severity;
    std::vector<Json> objects;
    std::int64_t object_count = 0;
    Json evidence = Json::object();
    std::vector<std::string> repairs;

    // "id", "class", "severity", "title", "detail", "objects", "objectCount", "evidence", "repairs".
    Json to_dict() const&;
    // The same, its parts moved out.
    Json to_dict() &&;
};

std::string finding_id(std::string_view cls, const Json& key);
// The object's "identity" when present and not empty, else its "node"; KeyError without either.
Json identity_key(const Json& described);

// A finding of the first OBJECT_LIMIT objects, counting all; without a key the id is taken from
// the sorted identity keys of all objects.
Finding make(const ScanInput& inp, std::string_view cls, std::string_view severity, const std::vector<Json>& objects,
             Json evidence = nullptr, const Json& key = nullptr);

// Extra fields of a described object, in the order given.
using Extras = std::vector<std::pair<std::string, Json>>;
// The described object of a graph node: "node", "kind", "name", then "item", "identity", the Set
// List slot's "list"/"slot"/"file" or a file's last path part, then the extras (one named like a
// key above replaces it in place).
Json object(const ScanInput& inp, const std::string& node_id, const Extras& extras = {});

}  // namespace quorvex::doctor
