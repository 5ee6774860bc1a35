#include "models/project_schema.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <ctime>
#include <set>
#include <unordered_map>
#include <sys/stat.h>

#include "models/project_bundle.hpp"
#include "models/recipe_types.hpp"
#include "models/timbre_repoints.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/secure_random.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

const char kAllSetListsTaken[] = "All 128 target Set Lists are already defined in this project.";
constexpr std::size_t kSlotDisplayChars = 24;

// ---- Reading stored values -------------------------------------------------------------------
// Stored records come from several versions. A value of another JSON type than its field's is
// held in the field's type where it has an obvious form (a number in a text field as its text);
// a list or object where a plain value belongs is refused with the field's name.

[[noreturn]] void wrong_type(std::string_view record, std::string_view key, std::string_view expected) {
    throw TypeError(std::string(record) + "." + std::string(key) + ": expected " + std::string(expected));
}

std::string text_value(const Json& value, std::string_view record, std::string_view key) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (value.is_structured()) wrong_type(record, key, "text");
    return json_str(value);
}

std::optional<std::string> optional_text_value(const Json& value, std::string_view record, std::string_view key) {
    if (value.is_null()) return std::nullopt;
    return text_value(value, record, key);
}

std::int64_t whole_number_value(const Json& value, std::string_view record, std::string_view key,
                                std::int64_t fallback) {
    if (value.is_null()) return fallback;
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18) wrong_type(record, key, "a whole number");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        std::string text = strip_unicode(value.get_ref<const std::string&>());
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        bool all_digits = !digits.empty() && digits.size() <= 18 &&
                          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!all_digits)
            throw ValueError("invalid literal for int() with base 10: " + quoted_text(value.get_ref<const std::string&>()));
        std::int64_t number = std::stoll(std::string(digits));
        return negative ? -number : number;
    }
    wrong_type(record, key, "a whole number");
}

std::vector<std::string> text_list_value(const Json& value, std::string_view record, std::string_view key) {
    std::vector<std::string> out;
    if (value.is_null()) return out;
    if (!value.is_array()) wrong_type(record, key, "a list");
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(text_value(element, record, key));
    return out;
}

TextMap text_map_value(const Json& value, std::string_view record, std::string_view key) {
    TextMap out;
    if (value.is_null()) return out;
    if (!value.is_object()) wrong_type(record, key, "an object");
    for (const auto& [name, member] : value.items()) out[name] = text_value(member, record, key);
    return out;
}

Json object_value(const Json& value, std::string_view record, std::string_view key) {
    if (value.is_null()) return Json::object();
    if (!value.is_object()) wrong_type(record, key, "an object");
    return value;
}

Json optional_text_json(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Walks the members of a stored record, handing each known key to `read` and collecting the others.
template <typename Reader>
void read_members(const Json& data, std::string_view record, std::initializer_list<std::string_view> fields,
                  IgnoredKeys& ignored, Reader&& read) {
    for (const auto& [key, value] : data.items()) {
        if (std::find(fields.begin(), fields.end(), key) == fields.end()) {
            ignored.add(record, key);
            continue;
        }
        read(key, value);
    }
}

void require_object(const Json& data, std::string_view record) {
    if (!data.is_object()) throw TypeError(std::string(record) + ": expected an object");
}

void require_keys(const Json& data, std::string_view record, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (!data.contains(key)) throw TypeError(std::string(record) + ": missing required field " + quoted_text(key));
}

// Logs what a standalone read collected; a project load logs once for the whole document.
class IgnoredKeysScope {
public:
    explicit IgnoredKeysScope(IgnoredKeys* outer) : outer_(outer) {}
    ~IgnoredKeysScope() {
        if (!outer_) local_.log();
    }
    IgnoredKeysScope(const IgnoredKeysScope&) = delete;
    IgnoredKeysScope& operator=(const IgnoredKeysScope&) = delete;
    IgnoredKeys& sink() { return outer_ ? *outer_ : local_; }

private:
    IgnoredKeys* outer_;
    IgnoredKeys local_;
};

// ---- Paths -------------------------------------------------------------------------------------

struct PathParts {
    bool absolute = false;
    std::vector<std::string> parts;
};

// Components without empty and "." parts, the way a path object sees them.
PathParts split_path(std::string_view text) {
    PathParts out;
    out.absolute = text.starts_with('/');
    out.parts = reference_parts(text);
    return out;
}

std::string join_parts(const PathParts& path) {
    std::string out = path.absolute ? "/" : "";
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        if (i > 0) out += '/';
        out += path.parts[i];
    }
    if (out.empty()) out = ".";
    return out;
}

// The extension of a name: from its last "." when that dot is neither first nor last.
std::string extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return lower_unicode(name.substr(dot));
}

// ---- Target Set List numbers -------------------------------------------------------------------

// Text zero-filled to at least three characters, a leading sign kept in front of the zeros.
std::string zero_fill(std::string text, std::size_t width = 3) {
    if (text.size() >= width) return text;
    std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    text.insert(sign, width - text.size(), '0');
    return text;
}

// An older file's numeric Set List number as three-digit text (7 -> "007", 12.9 -> "012").
std::string set_list_index_text(const Json& value) {
    if (!json_truthy(value)) return "000";
    if (value.is_string()) return value.get<std::string>();
    return zero_fill(std::to_string(whole_number_value(value, "PatchSelection", "target_set_list_index", 0)));
}

// ---- Project reading helpers -------------------------------------------------------------------

const Json* member(const Json& data, std::string_view key) {
    auto found = data.find(key);
    return found == data.end() ? nullptr : &*found;
}

template <typename Record>
std::vector<Record> record_list(const Json& data, std::string_view key, IgnoredKeys& ignored) {
    std::vector<Record> out;
    const Json* list = member(data, key);
    if (!list) return out;
    if (!list->is_array()) wrong_type("Project", key, "a list");
    out.reserve(list->size());
    for (const Json& element : *list) out.push_back(Record::from_dict(element, &ignored));
    return out;
}

// A stored map of objects: missing or empty gives an empty map; entries whose value is not an
// object are dropped. `strict` refuses a non-empty value that is not an object.
Json object_map(const Json* value, std::string_view key, bool strict) {
    Json out = Json::object();
    if (!value || !json_truthy(*value)) return out;
    if (!value->is_object()) {
        if (strict) wrong_type("Project", key, "an object");
        return out;
    }
    for (const auto& [name, entry] : value->items())
        if (entry.is_object()) out[name] = entry;
    return out;
}

// Recipes with a non-empty "ops"; the "edits" section wins over "tidy" for the same key.
Json read_recipes(const Json& data) {
    Json out = Json::object();
    for (std::string_view section : {"tidy", "edits"}) {
        Json recipes = object_map(member(data, section), section, true);
        for (const auto& [name, recipe] : recipes.items()) {
            auto ops = recipe.find("ops");
            if (ops != recipe.end() && json_truthy(*ops)) out[name] = recipe;
        }
    }
    return out;
}

// ---- Removing a donor set --------------------------------------------------------------------

bool names_donor(const Json& object, std::string_view donor_record_id) {
    auto found = object.find("donorRecordId");
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == donor_record_id;
}

// Drops the repoint entries of the donor set's Combinations and the timbre choices elsewhere whose
// replacement comes from it; entries left without timbres go too.
void drop_repoints_of(Project& project, std::string_view donor_record_id) {
    if (!project.timbre_repoints.is_object())
        throw TypeError("The Programs this project chose for the timbres of its Combinations cannot be read.");
    Json kept = Json::object();
    for (const auto& [key, entry] : project.timbre_repoints.items()) {
        if (!entry.is_object()) throw TypeError(unreadable_repoint_words(project, key, entry));
        if (names_donor(entry, donor_record_id)) continue;
        Json timbres = Json::object();
        auto stored = entry.find("timbres");
        if (stored != entry.end() && json_truthy(*stored)) {
            if (!stored->is_object()) throw TypeError(unreadable_repoint_words(project, key, entry));
            for (const auto& [timbre, choice] : stored->items()) {
                if (!choice.is_object()) throw TypeError(unreadable_repoint_words(project, key, entry));
                auto replacement = choice.find("replacement");
                bool has_replacement = replacement != choice.end() && json_truthy(*replacement);
                if (has_replacement && !replacement->is_object())
                    throw TypeError(unreadable_repoint_words(project, key, entry));
                if (has_replacement && names_donor(*replacement, donor_record_id)) continue;
                timbres[timbre] = choice;
            }
        }
        if (timbres.empty()) continue;
        Json updated = entry;
        updated["timbres"] = std::move(timbres);
        kept[key] = std::move(updated);
    }
    project.timbre_repoints = std::move(kept);
}

void remove_donor_record_steps(Project& project, std::string_view donor_record_id) {
    // While the set is still there to name the Combinations whose choices cannot be read.
    drop_repoints_of(project, donor_record_id);
    std::set<std::string> package_ids;
    std::erase_if(project.donor_records, [&](const DonorRecord& donor) {
        if (donor.id != donor_record_id) return false;
        auto package = donor.set_layout.find("provenance_package_id");
        if (package != donor.set_layout.end() && json_truthy(*package)) package_ids.insert(json_str(*package));
        return true;
    });

    std::set<std::string> removed_patch_ids;
    std::erase_if(project.patches, [&](const PatchSelection& patch) {
        if (patch.donor_record_id != donor_record_id) return false;
        removed_patch_ids.insert(patch.id);
        return true;
    });

    for (const std::string& package_id : package_ids) {
        project.edits.erase(package_id);
        project.identities.erase(package_id);
    }
    if (package_ids.contains(project.edit_set)) project.edit_set.clear();

    for (std::string& dropped : settle_companions(project)) removed_patch_ids.insert(std::move(dropped));

    // Dependencies last, so none is left naming a sound that was removed above.
    std::erase_if(project.dependencies, [&](const Dependency& dependency) {
        return dependency.donor_record_id == donor_record_id || removed_patch_ids.contains(dependency.source_patch_id);
    });
    project.touch();
}

// ---- Writing stored forms ------------------------------------------------------------------------
// Each record's stored form is emitted once, by a template over a sink: TreeSink builds the Json
// value that to_dict returns, TextSink writes the same form straight to compact JSON text (what a
// project file holds), without building the tree first.

class TreeSink {
public:
    void begin_object() { open(Json::object()); }
    void begin_array() { open(Json::array()); }
    void end() { stack_.pop_back(); }
    void key(std::string_view name) { key_ = name; }
    void value(const Json& value) { place(value); }
    void text(std::string_view text) { place(Json(std::string(text))); }
    Json take() { return std::move(root_); }

private:
    Json& place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return slot;
    }
    void open(Json empty) { stack_.push_back(&place(std::move(empty))); }

    Json root_;
    std::vector<Json*> stack_;
    std::string key_;
};

class TextSink {
public:
    explicit TextSink(std::string& out) : out_(out) {}
    void begin_object() { open('{'); }
    void begin_array() { open('['); }
    void end() {
        out_ += closers_.back();
        closers_.pop_back();
        first_.pop_back();
    }
    void key(std::string_view name) {
        separate();
        append_json_string(out_, name);
        out_ += ':';
        keyed_ = true;
    }
    void value(const Json& value) {
        separate();
        append_json_compact(out_, value);
    }
    void text(std::string_view text) {
        separate();
        append_json_string(out_, text);
    }
    // Puts the separator the next element needs and says where that element starts.
    std::size_t start_element() {
        separate();
        keyed_ = true;
        return out_.size();
    }
    // An element already written as compact JSON text.
    void raw(std::string_view json) {
        separate();
        out_ += json;
    }

private:
    void separate() {
        if (keyed_) {
            keyed_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
    void open(char opener) {
        separate();
        out_ += opener;
        closers_.push_back(opener == '{' ? '}' : ']');
        first_.push_back(true);
    }

    std::string& out_;
    std::vector<char> closers_;
    std::vector<bool> first_;
    bool keyed_ = false;
};

template <typename Sink>
void emit_text(Sink& sink, std::string_view key, std::string_view text) {
    sink.key(key);
    sink.text(text);
}

template <typename Sink>
void emit_value(Sink& sink, std::string_view key, const Json& value) {
    sink.key(key);
    sink.value(value);
}

template <typename Sink>
void emit_optional_text(Sink& sink, std::string_view key, const std::optional<std::string>& text) {
    emit_value(sink, key, optional_text_json(text));
}

template <typename Sink>
void emit_text_list(Sink& sink, std::string_view key, const std::vector<std::string>& list) {
    sink.key(key);
    sink.begin_array();
    for (const std::string& item : list) sink.text(item);
    sink.end();
}

template <typename Sink>
void emit_text_map(Sink& sink, std::string_view key, const TextMap& map) {
    sink.key(key);
    sink.begin_object();
    for (const auto& [name, text] : map) emit_text(sink, name, text);
    sink.end();
}

template <typename Sink>
void emit_file_record(Sink& s, const FileRecord& r) {
    s.begin_object();
    emit_text(s, "id", r.id);
    emit_text(s, "donor_record_id", r.donor_record_id);
    emit_text(s, "path", r.path);
    emit_text(s, "relative_path", r.relative_path);
    emit_text(s, "name", r.name);
    emit_text(s, "extension", r.extension);
    emit_value(s, "size", r.size);
    emit_text(s, "modified_time", r.modified_time);
    emit_optional_text(s, "sha256", r.sha256);
    s.end();
}

template <typename Sink>
void emit_file_list(Sink& s, std::string_view key, const std::vector<FileRecord>& records) {
    s.key(key);
    s.begin_array();
    for (const FileRecord& record : records) emit_file_record(s, record);
    s.end();
}

template <typename Sink>
void emit_donor_record(Sink& s, const DonorRecord& d) {
    s.begin_object();
    emit_text(s, "id", d.id);
    emit_text(s, "name", d.name);
    emit_text(s, "root_path", d.root_path);
    emit_file_list(s, "pcg_files", d.pcg_files);
    emit_file_list(s, "ksc_files", d.ksc_files);
    emit_file_list(s, "kmp_files", d.kmp_files);
    emit_file_list(s, "ksf_files", d.ksf_files);
    emit_file_list(s, "other_files", d.other_files);
    emit_text_list(s, "sample_folders", d.sample_folders);
    s.key("parse_reports");
    s.begin_array();
    for (const Json& report : d.parse_reports) s.value(report);
    s.end();
    emit_value(s, "set_layout", d.set_layout);
    emit_text(s, "scan_status", d.scan_status);
    emit_optional_text(s, "scanned_at", d.scanned_at);
    emit_text_list(s, "warnings", d.warnings);
    emit_text_list(s, "errors", d.errors);
    emit_value(s, "is_open", d.is_open);
    s.end();
}

template <typename Sink>
void emit_patch(Sink& s, const PatchSelection& p) {
    s.begin_object();
    emit_text(s, "id", p.id);
    emit_text(s, "type", p.type);
    emit_text(s, "donor_record_id", p.donor_record_id);
    emit_text(s, "pcg_file", p.pcg_file);
    emit_text(s, "bank", p.bank);
    emit_text(s, "slot", p.slot);
    emit_text(s, "name", p.name);
    emit_value(s, "selected", p.selected);
    emit_text(s, "notes", p.notes);
    emit_text(s, "slot_display_text", p.slot_display_text);
    emit_text(s, "custom_name", p.custom_name);
    emit_optional_text(s, "slot_comment", p.slot_comment);
    emit_value(s, "slot_color", p.slot_color);
    emit_value(s, "slot_settings", p.slot_settings);
    emit_text(s, "target_bank", p.target_bank);
    emit_text(s, "target_set_list_index", p.target_set_list_index);
    emit_text(s, "target_slot", p.target_slot);
    emit_text(s, "target_label", p.target_label);
    emit_text(s, "source_donor_name", p.source_donor_name);
    emit_text(s, "source_donor_root_path", p.source_donor_root_path);
    emit_text(s, "source_pcg_path", p.source_pcg_path);
    emit_text(s, "source_setlist_pcg_path", p.source_setlist_pcg_path);
    emit_text_list(s, "source_ksc_paths", p.source_ksc_paths);
    emit_text_list(s, "source_userbank_ksc_paths", p.source_userbank_ksc_paths);
    emit_text(s, "source_set_list_index", p.source_set_list_index);
    emit_text(s, "source_set_list_slot", p.source_set_list_slot);
    emit_text(s, "source_reference_type", p.source_reference_type);
    emit_text(s, "source_reference_bank", p.source_reference_bank);
    emit_text(s, "source_reference_slot", p.source_reference_slot);
    emit_text(s, "source_reference_name", p.source_reference_name);
    emit_text(s, "target_program_bank", p.target_program_bank);
    emit_text(s, "target_program_slot", p.target_program_slot);
    emit_text(s, "target_combi_bank", p.target_combi_bank);
    emit_text(s, "target_combi_slot", p.target_combi_slot);
    emit_text(s, "pin_target_bank", p.pin_target_bank);
    emit_text(s, "pin_target_slot", p.pin_target_slot);
    if (!p.object_variant.empty()) emit_value(s, "object_variant", p.object_variant);
    if (!p.brought_for.empty()) emit_text_list(s, "brought_for", p.brought_for);
    emit_text_list(s, "required_file_paths", p.required_file_paths);
    emit_text_map(s, "required_file_reasons", p.required_file_reasons);
    emit_text_map(s, "required_file_confidences", p.required_file_confidences);
    emit_text_map(s, "file_hashes", p.file_hashes);
    emit_text(s, "resolution_status", p.resolution_status);
    s.end();
}

template <typename Sink>
void emit_dependency(Sink& s, const Dependency& d) {
    s.begin_object();
    emit_text(s, "id", d.id);
    emit_text(s, "source_patch_id", d.source_patch_id);
    emit_text(s, "donor_record_id", d.donor_record_id);
    emit_text(s, "dependency_type", d.dependency_type);
    emit_text(s, "path", d.path);
    emit_text(s, "confidence", d.confidence);
    emit_text(s, "reason", d.reason);
    emit_optional_text(s, "source_path", d.source_path);
    emit_value(s, "resolved", d.resolved);
    s.end();
}

template <typename Sink>
void emit_target_set_list(Sink& s, const TargetSetList& list) {
    s.begin_object();
    emit_value(s, "index", list.index);
    emit_text(s, "name", list.name);
    if (list.settings && !list.settings->empty()) emit_value(s, "settings", *list.settings);
    if (list.home_index) emit_value(s, "home_index", *list.home_index);
    if (list.added_to_own) emit_value(s, "added_to_own", true);
    if (!list.id.empty()) emit_text(s, "id", list.id);
    s.end();
}

template <typename Sink>
void emit_preferences(Sink& s, const ProjectPreferences& preferences) {
    s.begin_object();
    emit_value(s, "skip_dependency_prompt", preferences.skip_dependency_prompt);
    s.end();
}

template <typename Sink>
void emit_output(Sink& s, const ProjectOutput& o) {
    s.begin_object();
    emit_text(s, "path", o.path);
    emit_text(s, "package_name", o.package_name);
    emit_text(s, "copy_strategy", o.copy_strategy);
    emit_text(s, "export_mode", o.export_mode);
    emit_value(s, "dry_run", o.dry_run);
    emit_text(s, "master_pcg_path", o.master_pcg_path);
    emit_text(s, "target_device", o.target_device);
    emit_text(s, "build_mode", o.build_mode);
    emit_text(s, "add_to_package_id", o.add_to_package_id);
    emit_text(s, "sample_mode", o.sample_mode);
    emit_text(s, "add_into_set_list", o.add_into_set_list);
    emit_text(s, "add_into_own_name", o.add_into_own_name);
    if (!o.target_chosen) emit_value(s, "target_chosen", false);
    if (o.developer_mode) emit_value(s, "developer_mode", true);
    s.end();
}

// The project's stored form; the caller has made sure of the first target Set List.
template <typename Sink, typename EmitDonor>
void emit_project(Sink& s, const Project& project, EmitDonor&& emit_donor) {
    s.begin_object();
    emit_text(s, "project_name", project.project_name);
    s.key("donor_records");
    s.begin_array();
    for (const DonorRecord& donor : project.donor_records) emit_donor(s, donor);
    s.end();
    s.key("patches");
    s.begin_array();
    for (const PatchSelection& patch : project.patches) emit_patch(s, patch);
    s.end();
    s.key("dependencies");
    s.begin_array();
    for (const Dependency& dependency : project.dependencies) emit_dependency(s, dependency);
    s.end();
    s.key("target_set_lists");
    s.begin_array();
    for (const TargetSetList& list : project.target_set_lists) emit_target_set_list(s, list);
    s.end();
    s.key("preferences");
    emit_preferences(s, project.preferences);
    s.key("output");
    emit_output(s, project.output);
    emit_text(s, "created_at", project.created_at);
    emit_text(s, "updated_at", project.updated_at);
    emit_text_list(s, "scan_log", project.scan_log);
    if (!project.timbre_repoints.empty()) emit_value(s, "timbre_repoints", project.timbre_repoints);
    if (!project.edits.empty()) {
        Json tidy_part = Json::object();
        Json edit_part = Json::object();
        for (const auto& [key, recipe] : project.edits.items())
            (is_tidy_only(recipe) ? tidy_part : edit_part)[key] = recipe;
        if (!tidy_part.empty()) emit_value(s, "tidy", tidy_part);
        if (!edit_part.empty()) emit_value(s, "edits", edit_part);
    }
    if (!project.edit_set.empty()) emit_text(s, "edit_set", project.edit_set);
    if (!project.identities.empty()) emit_value(s, "identities", project.identities);
    s.end();
}

template <typename Sink>
void emit_project(Sink& s, const Project& project) {
    emit_project(s, project, [](Sink& sink, const DonorRecord& donor) { emit_donor_record(sink, donor); });
}

template <typename Record, typename Emit>
Json tree_of(const Record& record, Emit&& emit) {
    TreeSink sink;
    emit(sink, record);
    return sink.take();
}

}  // namespace

// ---- Ids, times, ignored keys ----------------------------------------------------------------

std::string new_id(std::string_view prefix) {
    return std::string(prefix) + "_" + random_uuid4_hex().substr(0, 12);
}

std::string utc_iso_from_seconds(std::int64_t seconds_since_epoch) {
    // A scan dates every file, and a set's files mostly share a few seconds: the last one is kept.
    struct Last {
        std::int64_t seconds = 0;
        std::string text;
    };
    static thread_local Last last;
    if (!last.text.empty() && last.seconds == seconds_since_epoch) return last.text;
    std::time_t moment = static_cast<std::time_t>(seconds_since_epoch);
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
    last = {seconds_since_epoch, text};
    return last.text;
}

std::string utc_now_iso() {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return utc_iso_from_seconds(now.time_since_epoch().count());
}

void IgnoredKeys::add(std::string_view record, std::string_view key) {
    std::string name = std::string(record) + "." + std::string(key);
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(std::move(name));
}

void IgnoredKeys::log() const noexcept {
    if (names_.empty()) return;
    try {
        Json keys = Json::array();
        for (const auto& name : names_) keys.push_back(name);
        log_event(get_logger(LOGGER_NAME), "project_keys_ignored", Json{{"keys", std::move(keys)}});
    } catch (const std::exception&) {
        // Logging never fails a load.
    }
}

// ---- FileRecord -------------------------------------------------------------------------------

FileRecord FileRecord::from_open_file(std::string file_path, const fs::path& donor_root, std::string donor_record_id,
                                      const UniqueFd& file, std::optional<std::string> sha256) {
    const struct stat info = held_status(file, file_path);
    return from_status(std::move(file_path), donor_root, std::move(donor_record_id),
                       static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                       std::move(sha256));
}

namespace {

// The parts split_path gives, one at a time and without copies.
class PartCursor {
public:
    explicit PartCursor(std::string_view text) : text_(text) {}
    bool next(std::string_view& part) {
        while (at_ < text_.size()) {
            std::size_t end = text_.find('/', at_);
            if (end == std::string_view::npos) end = text_.size();
            part = text_.substr(at_, end - at_);
            at_ = end + 1;
            if (!part.empty() && part != ".") return true;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

FileRecord FileRecord::from_status(std::string file_path, const fs::path& donor_root, std::string donor_record_id,
                                   std::int64_t size, std::int64_t modified_seconds, std::optional<std::string> sha256) {
    // The path's parts past the root's, when the root's parts lead it (split_path's parts, compared
    // without building them).
    const std::string_view root_text = donor_root.native();
    PartCursor file(file_path);
    PartCursor root(root_text);
    bool below = file_path.starts_with('/') == root_text.starts_with('/');
    std::string_view file_part;
    std::string_view root_part;
    while (below && root.next(root_part)) below = file.next(file_part) && file_part == root_part;
    if (!below) throw ValueError(quoted_text(file_path) + " is not in the subpath of " + quoted_text(root_text));

    FileRecord record;
    record.id = new_id("file");
    record.donor_record_id = std::move(donor_record_id);
    std::string_view name;
    if (file.next(name)) {
        record.relative_path = name;
        for (std::string_view part; file.next(part); name = part) record.relative_path.append(1, '/').append(part);
        record.name = name;
    } else {
        record.relative_path = ".";
        PartCursor whole(file_path);
        for (std::string_view part; whole.next(part);) record.name = part;
    }
    record.path = std::move(file_path);
    record.extension = extension_of(record.name);
    record.size = size;
    record.modified_time = utc_iso_from_seconds(modified_seconds);
    record.sha256 = std::move(sha256);
    return record;
}

FileRecord FileRecord::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "FileRecord";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    require_keys(data, kRecord, {"id", "donor_record_id", "path", "relative_path", "name", "extension", "size",
                                 "modified_time"});
    FileRecord record;
    read_members(data, kRecord,
                 {"id", "donor_record_id", "path", "relative_path", "name", "extension", "size", "modified_time",
                  "sha256"},
                 scope.sink(), [&](const std::string& key, const Json& value) {
                     if (key == "id") record.id = text_value(value, kRecord, key);
                     else if (key == "donor_record_id") record.donor_record_id = text_value(value, kRecord, key);
                     else if (key == "path") record.path = text_value(value, kRecord, key);
                     else if (key == "relative_path") record.relative_path = text_value(value, kRecord, key);
                     else if (key == "name") record.name = text_value(value, kRecord, key);
                     else if (key == "extension") record.extension = text_value(value, kRecord, key);
                     else if (key == "size") record.size = whole_number_value(value, kRecord, key, 0);
                     else if (key == "modified_time") record.modified_time = text_value(value, kRecord, key);
                     else if (key == "sha256") record.sha256 = optional_text_value(value, kRecord, key);
                 });
    return record;
}

Json FileRecord::to_dict() const {
    return tree_of(*this, [](TreeSink& s, const FileRecord& r) { emit_file_record(s, r); });
}

// ---- DonorRecord ------------------------------------------------------------------------------

std::vector<FileRecord*> DonorRecord::all_records() {
    std::vector<FileRecord*> out;
    for (auto* list : {&pcg_files, &ksc_files, &kmp_files, &ksf_files, &other_files})
        for (FileRecord& record : list->edit()) out.push_back(&record);
    return out;
}

std::vector<const FileRecord*> DonorRecord::all_records() const {
    std::vector<const FileRecord*> out;
    for (const auto* list : {&pcg_files, &ksc_files, &kmp_files, &ksf_files, &other_files})
        for (const FileRecord& record : *list) out.push_back(&record);
    return out;
}

std::int64_t DonorRecord::file_count(std::string_view extension) const {
    std::string wanted = lower_unicode(extension);
    std::int64_t count = 0;
    for (const FileRecord* record : all_records()) count += record->extension == wanted ? 1 : 0;
    return count;
}

std::int64_t DonorRecord::total_size() const {
    std::int64_t total = 0;
    for (const FileRecord* record : all_records()) total += record->size;
    return total;
}

Json DonorRecord::to_dict() const {
    return tree_of(*this, [](TreeSink& s, const DonorRecord& d) { emit_donor_record(s, d); });
}

DonorRecord DonorRecord::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "DonorRecord";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    require_keys(data, kRecord, {"id", "name", "root_path"});
    auto file_list = [&](const std::string& key, const Json& value) {
        if (!value.is_array()) wrong_type(kRecord, key, "a list of file records");
        std::vector<FileRecord> out;
        out.reserve(value.size());
        for (const Json& element : value) out.push_back(FileRecord::from_dict(element, &scope.sink()));
        return out;
    };
    DonorRecord record;
    read_members(data, kRecord,
                 {"id", "name", "root_path", "pcg_files", "ksc_files", "kmp_files", "ksf_files", "other_files",
                  "sample_folders", "parse_reports", "set_layout", "scan_status", "scanned_at", "warnings", "errors",
                  "is_open"},
                 scope.sink(), [&](const std::string& key, const Json& value) {
                     if (key == "id") record.id = text_value(value, kRecord, key);
                     else if (key == "name") record.name = text_value(value, kRecord, key);
                     else if (key == "root_path") record.root_path = text_value(value, kRecord, key);
                     else if (key == "pcg_files") record.pcg_files = file_list(key, value);
                     else if (key == "ksc_files") record.ksc_files = file_list(key, value);
                     else if (key == "kmp_files") record.kmp_files = file_list(key, value);
                     else if (key == "ksf_files") record.ksf_files = file_list(key, value);
                     else if (key == "other_files") record.other_files = file_list(key, value);
                     else if (key == "sample_folders") record.sample_folders = text_list_value(value, kRecord, key);
                     else if (key == "parse_reports") {
                         if (!value.is_null() && !value.is_array()) wrong_type(kRecord, key, "a list");
                         if (value.is_array()) record.parse_reports.assign(value.begin(), value.end());
                     } else if (key == "set_layout") record.set_layout = object_value(value, kRecord, key);
                     else if (key == "scan_status") record.scan_status = text_value(value, kRecord, key);
                     else if (key == "scanned_at") record.scanned_at = optional_text_value(value, kRecord, key);
                     else if (key == "warnings") record.warnings = text_list_value(value, kRecord, key);
                     else if (key == "errors") record.errors = text_list_value(value, kRecord, key);
                     else if (key == "is_open") record.is_open = json_truthy(value);
                 });
    return record;
}

// ---- PatchSelection ---------------------------------------------------------------------------

PatchSelection PatchSelection::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "PatchSelection";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    require_keys(data, kRecord, {"id", "type", "donor_record_id"});
    PatchSelection p;
    // Text fields in field order, each with its member.
    const std::pair<std::string_view, std::string PatchSelection::*> text_fields[] = {
        {"id", &PatchSelection::id},
        {"type", &PatchSelection::type},
        {"donor_record_id", &PatchSelection::donor_record_id},
        {"pcg_file", &PatchSelection::pcg_file},
        {"bank", &PatchSelection::bank},
        {"slot", &PatchSelection::slot},
        {"name", &PatchSelection::name},
        {"notes", &PatchSelection::notes},
        {"slot_display_text", &PatchSelection::slot_display_text},
        {"custom_name", &PatchSelection::custom_name},
        {"target_bank", &PatchSelection::target_bank},
        {"target_slot", &PatchSelection::target_slot},
        {"target_label", &PatchSelection::target_label},
        {"source_donor_name", &PatchSelection::source_donor_name},
        {"source_donor_root_path", &PatchSelection::source_donor_root_path},
        {"source_pcg_path", &PatchSelection::source_pcg_path},
        {"source_setlist_pcg_path", &PatchSelection::source_setlist_pcg_path},
        {"source_set_list_index", &PatchSelection::source_set_list_index},
        {"source_set_list_slot", &PatchSelection::source_set_list_slot},
        {"source_reference_type", &PatchSelection::source_reference_type},
        {"source_reference_bank", &PatchSelection::source_reference_bank},
        {"source_reference_slot", &PatchSelection::source_reference_slot},
        {"source_reference_name", &PatchSelection::source_reference_name},
        {"target_program_bank", &PatchSelection::target_program_bank},
        {"target_program_slot", &PatchSelection::target_program_slot},
        {"target_combi_bank", &PatchSelection::target_combi_bank},
        {"target_combi_slot", &PatchSelection::target_combi_slot},
        {"pin_target_bank", &PatchSelection::pin_target_bank},
        {"pin_target_slot", &PatchSelection::pin_target_slot},
        {"resolution_status", &PatchSelection::resolution_status},
    };
    for (const auto& item : data.items()) {
        const std::string& key = item.key();
        const Json& value = item.value();
        auto text = std::find_if(std::begin(text_fields), std::end(text_fields),
                                 [&key](const auto& field) { return field.first == key; });
        if (text != std::end(text_fields)) {
            p.*(text->second) = text_value(value, kRecord, key);
            continue;
        }
        if (key == "selected") p.selected = json_truthy(value);
        else if (key == "slot_comment") p.slot_comment = optional_text_value(value, kRecord, key);
        else if (key == "slot_color") p.slot_color = whole_number_value(value, kRecord, key, -1);
        else if (key == "slot_settings") p.slot_settings = object_value(value, kRecord, key);
        else if (key == "target_set_list_index") p.target_set_list_index = set_list_index_text(value);
        else if (key == "source_ksc_paths") p.source_ksc_paths = text_list_value(value, kRecord, key);
        else if (key == "source_userbank_ksc_paths") p.source_userbank_ksc_paths = text_list_value(value, kRecord, key);
        else if (key == "object_variant") p.object_variant = object_value(value, kRecord, key);
        else if (key == "brought_for") p.brought_for = text_list_value(value, kRecord, key);
        else if (key == "required_file_paths") p.required_file_paths = text_list_value(value, kRecord, key);
        else if (key == "required_file_reasons") p.required_file_reasons = text_map_value(value, kRecord, key);
        else if (key == "required_file_confidences") p.required_file_confidences = text_map_value(value, kRecord, key);
        else if (key == "file_hashes") p.file_hashes = text_map_value(value, kRecord, key);
        else scope.sink().add(kRecord, key);
    }
    return p;
}

std::string slot_number_text(std::string_view slot) {
    std::string_view digits = strip_ascii(slot);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(slot);
    while (digits.size() > 3 && digits.front() == '0') digits.remove_prefix(1);
    return std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + std::string(digits);
}

Json patch_dict(const PatchSelection& p) {
    return tree_of(p, [](TreeSink& s, const PatchSelection& patch) { emit_patch(s, patch); });
}

// ---- Dependency -------------------------------------------------------------------------------

Json Dependency::to_dict() const {
    return tree_of(*this, [](TreeSink& s, const Dependency& d) { emit_dependency(s, d); });
}

Dependency Dependency::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "Dependency";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    require_keys(data, kRecord, {"id", "source_patch_id", "donor_record_id", "dependency_type", "path", "confidence",
                                 "reason"});
    Dependency d;
    read_members(data, kRecord,
                 {"id", "source_patch_id", "donor_record_id", "dependency_type", "path", "confidence", "reason",
                  "source_path", "resolved"},
                 scope.sink(), [&](const std::string& key, const Json& value) {
                     if (key == "id") d.id = text_value(value, kRecord, key);
                     else if (key == "source_patch_id") d.source_patch_id = text_value(value, kRecord, key);
                     else if (key == "donor_record_id") d.donor_record_id = text_value(value, kRecord, key);
                     else if (key == "dependency_type") d.dependency_type = text_value(value, kRecord, key);
                     else if (key == "path") d.path = text_value(value, kRecord, key);
                     else if (key == "confidence") d.confidence = text_value(value, kRecord, key);
                     else if (key == "reason") d.reason = text_value(value, kRecord, key);
                     else if (key == "source_path") d.source_path = optional_text_value(value, kRecord, key);
                     else if (key == "resolved") d.resolved = json_truthy(value);
                 });
    return d;
}

// ---- TargetSetList, preferences, output --------------------------------------------------------

Json TargetSetList::to_dict() const {
    return tree_of(*this, [](TreeSink& s, const TargetSetList& list) { emit_target_set_list(s, list); });
}

const std::string& TargetSetList::identify() {
    if (id.empty()) id = random_uuid4_hex();
    return id;
}

TargetSetList TargetSetList::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "TargetSetList";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    TargetSetList list;
    const Json* index = member(data, "index");
    if (index) {
        if (index->is_null() || index->is_structured()) wrong_type(kRecord, "index", "a whole number");
        list.index = whole_number_value(*index, kRecord, "index", 0);
    }
    const Json* name = member(data, "name");
    list.name = (name && json_truthy(*name)) ? json_str(*name) : Project::default_target_set_list_name(list.index);
    if (const Json* settings = member(data, "settings"); settings && settings->is_object()) list.settings = *settings;
    if (const Json* home = member(data, "home_index"); home && home->is_number_integer()) {
        const auto number = home->get<std::int64_t>();
        if (number >= 0 && number < MAX_TARGET_SET_LISTS) list.home_index = number;
    }
    if (const Json* own = member(data, "added_to_own")) list.added_to_own = json_truthy(*own);
    if (const Json* id = member(data, "id"); id && id->is_string()) list.id = id->get<std::string>();
    for (const auto& [key, value] : data.items())
        if (key != "index" && key != "name" && key != "settings" && key != "home_index" && key != "added_to_own" &&
            key != "id")
            scope.sink().add(kRecord, key);
    return list;
}

Json ProjectPreferences::to_dict() const {
    return tree_of(*this, [](TreeSink& s, const ProjectPreferences& p) { emit_preferences(s, p); });
}

ProjectPreferences ProjectPreferences::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "ProjectPreferences";
    IgnoredKeysScope scope(ignored);
    ProjectPreferences preferences;
    if (!json_truthy(data)) return preferences;
    require_object(data, kRecord);
    for (const auto& [key, value] : data.items()) {
        if (key == "skip_dependency_prompt") preferences.skip_dependency_prompt = json_truthy(value);
        else scope.sink().add(kRecord, key);
    }
    return preferences;
}

ProjectOutput ProjectOutput::from_dict(const Json& data, IgnoredKeys* ignored) {
    constexpr std::string_view kRecord = "ProjectOutput";
    IgnoredKeysScope scope(ignored);
    require_object(data, kRecord);
    ProjectOutput o;
    o.target_chosen = true;  // an output stored without the key was chosen
    read_members(data, kRecord,
                 {"path", "package_name", "copy_strategy", "export_mode", "dry_run", "master_pcg_path", "target_device",
                  "build_mode", "add_to_package_id", "sample_mode", "add_into_set_list", "add_into_own_name",
                  "target_chosen", "developer_mode"},
                 scope.sink(), [&](const std::string& key, const Json& value) {
                     if (key == "path") o.path = text_value(value, kRecord, key);
                     else if (key == "package_name") o.package_name = text_value(value, kRecord, key);
                     else if (key == "copy_strategy") o.copy_strategy = text_value(value, kRecord, key);
                     else if (key == "export_mode") o.export_mode = text_value(value, kRecord, key);
                     else if (key == "dry_run") o.dry_run = json_truthy(value);
                     else if (key == "master_pcg_path") o.master_pcg_path = text_value(value, kRecord, key);
                     else if (key == "target_device") o.target_device = text_value(value, kRecord, key);
                     else if (key == "build_mode") o.build_mode = text_value(value, kRecord, key);
                     else if (key == "add_to_package_id") o.add_to_package_id = text_value(value, kRecord, key);
                     else if (key == "sample_mode") o.sample_mode = text_value(value, kRecord, key);
                     else if (key == "add_into_set_list") o.add_into_set_list = text_value(value, kRecord, key);
                     else if (key == "add_into_own_name") o.add_into_own_name = text_value(value, kRecord, key);
                     else if (key == "target_chosen") o.target_chosen = json_truthy(value);
                     else if (key == "developer_mode") o.developer_mode = json_truthy(value);
                 });
    return o;
}

Json output_dict(const ProjectOutput& o) {
    return tree_of(o, [](TreeSink& s, const ProjectOutput& output) { emit_output(s, output); });
}

// ---- Target keyboards ---------------------------------------------------------------------------

Json TargetDevice::to_json() const {
    return Json{{"key", key}, {"label", label}, {"limitBytes", limit_bytes}, {"limitLabel", limit_label}};
}

const TargetDevice& target_device_info(std::optional<std::string_view> key) {
    std::string wanted = key ? lower_unicode(strip_unicode(*key)) : std::string();
    const TargetDevice* fallback = nullptr;
    for (const TargetDevice& device : TARGET_DEVICES) {
        if (device.key == wanted) return device;
        if (device.key == DEFAULT_TARGET_DEVICE) fallback = &device;
    }
    return *fallback;
}

std::int64_t target_device_limit_bytes(std::optional<std::string_view> key) {
    return target_device_info(key).limit_bytes;
}

// ---- Project operations -----------------------------------------------------------------------

std::string Project::default_target_set_list_name(std::int64_t index) {
    return "Set List " + zero_fill(std::to_string(index));
}

void Project::ensure_target_set_lists() {
    if (!target_set_lists.empty()) return;
    target_set_lists.push_back(TargetSetList{0, default_target_set_list_name(0), std::nullopt});
}

void Project::identify_target_set_lists() {
    for (TargetSetList& list : target_set_lists) list.identify();
}

TargetSetList* Project::get_target_set_list(std::int64_t index) { return get_target_set_list(std::to_string(index)); }

TargetSetList* Project::get_target_set_list(std::string_view index) {
    ensure_target_set_lists();
    std::string wanted = zero_fill(strip_unicode(index));
    for (TargetSetList& list : target_set_lists)
        if (zero_fill(std::to_string(list.index)) == wanted) return &list;
    return nullptr;
}

std::int64_t Project::next_target_set_list_index() {
    ensure_target_set_lists();
    std::set<std::int64_t> taken;
    for (const TargetSetList& list : target_set_lists) taken.insert(list.index);
    for (std::int64_t index = 0; index < MAX_TARGET_SET_LISTS; ++index)
        if (!taken.contains(index)) return index;
    throw ValueError(kAllSetListsTaken);
}

DonorRecord& Project::add_donor_record(std::string_view root_path, std::optional<std::string_view> name) {
    PathParts path = split_path(root_path);
    DonorRecord donor;
    donor.id = new_id("donor");
    donor.name = (name && !name->empty()) ? std::string(*name) : (path.parts.empty() ? std::string() : path.parts.back());
    donor.root_path = join_parts(path);
    donor_records.push_back(std::move(donor));
    touch();
    return donor_records.back();
}

void Project::remove_donor_record(std::string_view donor_record_id) {
    Project changed = *this;
    remove_donor_record_steps(changed, donor_record_id);
    *this = std::move(changed);
}

DonorRecord* Project::get_donor_record(std::string_view donor_record_id) {
    for (DonorRecord& donor : donor_records)
        if (donor.id == donor_record_id) return &donor;
    return nullptr;
}

std::vector<PatchSelection*> Project::selected_patches() {
    std::vector<PatchSelection*> out;
    for (PatchSelection& patch : patches)
        if (patch.selected) out.push_back(&patch);
    return out;
}

std::vector<const PatchSelection*> Project::selected_patches() const {
    std::vector<const PatchSelection*> out;
    for (const PatchSelection& patch : patches)
        if (patch.selected) out.push_back(&patch);
    return out;
}

void Project::touch() { updated_at = utc_now_iso(); }

// ---- Project document -------------------------------------------------------------------------

Json Project::counts() const {
    std::int64_t pcg = 0, ksc = 0, kmp = 0, ksf = 0, warning_count = 0;
    for (const DonorRecord& donor : donor_records) {
        pcg += static_cast<std::int64_t>(donor.pcg_files.size());
        ksc += static_cast<std::int64_t>(donor.ksc_files.size());
        kmp += static_cast<std::int64_t>(donor.kmp_files.size());
        ksf += static_cast<std::int64_t>(donor.ksf_files.size());
        warning_count += static_cast<std::int64_t>(donor.warnings.size());
    }
    Json out = Json::object();
    out["donor_records"] = static_cast<std::int64_t>(donor_records.size());
    out["pcg_files"] = pcg;
    out["ksc_files"] = ksc;
    out["kmp_files"] = kmp;
    out["ksf_files"] = ksf;
    out["selected_patches"] = static_cast<std::int64_t>(selected_patches().size());
    out["warnings"] = warning_count;
    return out;
}

Json Project::to_dict() {
    ensure_target_set_lists();
    return tree_of(*this, [](TreeSink& s, const Project& project) { emit_project(s, project); });
}

namespace {

// Records whose stored text is the same: equal, and their JSON values written alike (== takes 1
// and 1.0 for one value).
bool same_stored_form(const DonorRecord& a, const DonorRecord& b) {
    if (!(a == b) || !same_json(a.set_layout, b.set_layout)) return false;
    for (std::size_t i = 0; i < a.parse_reports.size(); ++i)
        if (!same_json(a.parse_reports[i], b.parse_reports[i])) return false;
    return true;
}

// Room for the usual text up front: pages that are never written cost nothing.
std::size_t usual_text_size(const Project& project) {
    std::size_t files = 0;
    for (const DonorRecord& donor : project.donor_records) files += donor.all_records().size();
    return (1 << 20) + project.patches.size() * 4096 + files * 512 + project.dependencies.size() * 512;
}

}  // namespace

std::string Project::to_json_text() {
    ensure_target_set_lists();
    std::string text;
    text.reserve(usual_text_size(*this));
    TextSink sink(text);
    emit_project(sink, *this);
    return text;
}

ProjectText Project::to_json_text(ProjectTextMemo& memo) {
    ensure_target_set_lists();
    auto text = std::make_shared<std::string>();
    text->reserve(memo.text ? memo.text->size() + (1 << 20) : usual_text_size(*this));
    std::unordered_map<std::string_view, std::size_t> earlier;
    for (std::size_t i = 0; i < memo.donors.size(); ++i) earlier.emplace(memo.donors[i].record.id, i);

    ProjectText made;
    ProjectTextMemo next;
    TextSink sink(*text);
    emit_project(sink, *this, [&](TextSink& s, const DonorRecord& donor) {
        const std::size_t begin = s.start_element();
        auto found = earlier.find(donor.id);
        if (found != earlier.end() && same_stored_form(memo.donors[found->second].record, donor)) {
            ProjectTextMemo::Donor& kept = memo.donors[found->second];
            earlier.erase(found);
            s.raw(std::string_view(*memo.text).substr(kept.begin, kept.end - kept.begin));
            next.donors.push_back({std::move(kept.record), begin, text->size()});
        } else {
            emit_donor_record(s, donor);
            next.donors.push_back({donor, begin, text->size()});
        }
        if (made.cuts.empty()) made.cuts.push_back(begin);
        made.cuts.push_back(text->size());
    });
    made.text = text;
    next.text = std::move(text);
    memo = std::move(next);
    return made;
}

Project Project::from_dict(const Json& data) {
    constexpr std::string_view kRecord = "Project";
    require_object(data, kRecord);
    IgnoredKeys ignored;
    static constexpr std::string_view kKnown[] = {
        "project_name", "donor_records", "patches",     "dependencies",    "target_set_lists",
        "preferences",  "output",        "created_at",  "updated_at",      "scan_log",
        "timbre_repoints", "tidy",       "edits",       "edit_set",        "identities"};
    for (const auto& [key, value] : data.items())
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) ignored.add(kRecord, key);

    Project project;
    if (const Json* name = member(data, "project_name")) project.project_name = text_value(*name, kRecord, "project_name");
    project.donor_records = record_list<DonorRecord>(data, "donor_records", ignored);
    project.patches = record_list<PatchSelection>(data, "patches", ignored);
    project.dependencies = record_list<Dependency>(data, "dependencies", ignored);
    project.target_set_lists = record_list<TargetSetList>(data, "target_set_lists", ignored);
    const Json* preferences = member(data, "preferences");
    project.preferences = ProjectPreferences::from_dict(preferences ? *preferences : Json(nullptr), &ignored);
    const Json* output = member(data, "output");
    project.output = ProjectOutput::from_dict(output ? *output : Json::object(), &ignored);
    if (const Json* created = member(data, "created_at")) project.created_at = text_value(*created, kRecord, "created_at");
    if (const Json* updated = member(data, "updated_at")) project.updated_at = text_value(*updated, kRecord, "updated_at");
    if (const Json* scan_log = member(data, "scan_log")) project.scan_log = text_list_value(*scan_log, kRecord, "scan_log");
    project.timbre_repoints = object_map(member(data, "timbre_repoints"), "timbre_repoints", true);
    project.edits = read_recipes(data);
    if (const Json* edit_set = member(data, "edit_set"); edit_set && json_truthy(*edit_set))
        project.edit_set = text_value(*edit_set, kRecord, "edit_set");
    project.identities = object_map(member(data, "identities"), "identities", false);

    project.ensure_target_set_lists();
    for (PatchSelection& patch : project.patches) {
        if (patch.target_set_list_index.empty()) patch.target_set_list_index = "000";
        patch.target_slot = slot_number_text(patch.target_slot);
        if (patch.slot_display_text.empty() && !patch.name.empty())
            patch.slot_display_text = std::string(utf8_prefix(patch.name, kSlotDisplayChars));
    }
    ignored.log();
    return project;
}

void Project::save(const Dir& folder, const fs::path& name, mode_t mode) {
    touch();
    Bytes sealed = seal_project_text(to_json_text());
    write_whole(folder, name, sealed, {.mode = mode});
}

Project Project::load(const Dir& folder, const fs::path& name) { return from_dict(load_project_file(folder, name)); }

std::string provenance_package_id(const DonorRecord& donor) {
    if (!donor.set_layout.is_object()) return {};
    auto id = donor.set_layout.find("provenance_package_id");
    if (id == donor.set_layout.end() || !json_truthy(*id)) return {};
    return json_str(*id);
}

}  // namespace quorvex
