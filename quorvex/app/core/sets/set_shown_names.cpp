// set_shown_names: one imported set's name among the others, told apart where two share it.
#include "core/sets/set_shown_names.hpp"

#include "models/project_schema.hpp"
#include "utils/text_format.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// The name of the folder `folder` lies in; "" for a folder at the top.
std::string parent_folder_name(const std::string& folder) {
    fs::path path = fs::path(folder).lexically_normal();
    // "/a/Backup/LIVE/" has an empty filename, and its parent_path is "/a/Backup/LIVE"; without
    // this step the answer would be "LIVE" instead of "Backup".
    if (!path.has_filename()) path = path.parent_path();  // a trailing separator
    const fs::path parent = path.parent_path();
    // The root is its own parent, which is how a path with nothing above it is recognised.
    return parent == path ? std::string() : parent.filename().string();
}

// The saved moment as the computer's local day and, with `time`, its hour and minute:
// "2 Jan 2027", "2 Jan 2027 at 14:03"; "" when `saved` is not the project's UTC form.
std::string saved_words(const std::string& saved, bool time) {
    std::tm utc{};
    // All six numbers must be read; whatever follows the seconds is ignored.
    if (std::sscanf(saved.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec) != 6)
        return {};
    // std::tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    // timegm takes the fields as UTC, where mktime would take them as local time and shift the
    // moment. The local day may differ from the saved one: 23:30 UTC on 1 Jan is 2 Jan at 00:30
    // one hour further east.
    const std::time_t moment = timegm(&utc);
    std::tm local{};
    // The month is checked because it indexes MONTHS below.
    if (!localtime_r(&moment, &local) || local.tm_mon < 0 || local.tm_mon > 11) return {};
    static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string words = std::to_string(local.tm_mday) + " " + MONTHS[static_cast<std::size_t>(local.tm_mon)] + " " +
                        std::to_string(local.tm_year + 1900);
    if (time) {
        char clock[8];
        std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
        words += std::string(" at ") + clock;
    }
    return words;
}

// Guards source(). Both are built on first use, so neither depends on the order in which static
// objects are initialised.
std::mutex& source_lock() {
    static std::mutex lock;
    return lock;
}

// The reference itself carries no lock: read or assign through it only while holding
// source_lock().
ImportedSetsSource& source() {
    static ImportedSetsSource asked;
    return asked;
}

// Every imported set as the source lists it now; none without a source.
std::vector<SetToName> imported_sets_now() {
    ImportedSetsSource asked;
    {
        // The source is copied under the lock and called after its release, so a slow source holds
        // up nobody, and one that calls ask_imported_sets_of does not deadlock on this
        // non-recursive mutex.
        const std::lock_guard<std::mutex> hold(source_lock());
        asked = source();
    }
    // Calling an empty std::function would throw, hence the test.
    return asked ? asked() : std::vector<SetToName>{};
}

}  // namespace

void ask_imported_sets_of(ImportedSetsSource asked) {
    const std::lock_guard<std::mutex> hold(source_lock());
    source() = std::move(asked);
}

std::map<std::string, std::string> shown_set_names(const std::vector<SetToName>& sets) {
    std::map<std::string, std::vector<const SetToName*>> by_name;
    // Grouped by lower-cased name, so "Live" and "LIVE" count as shared while each keeps its own
    // spelling when shown. The pointers lead into `sets`, which outlives them.
    for (const SetToName& set : sets) by_name[lower_unicode(set.name)].push_back(&set);
    std::map<std::string, std::string> shown;
    using Telling = std::function<std::string(const SetToName&)>;
    // Tried in this order, so the shorter words win over a whole folder path. An empty text means
    // the telling has nothing to say for that set.
    const std::array<Telling, 4> tellings = {
        [](const SetToName& set) {
            const std::string parent = parent_folder_name(set.folder);
            return parent.empty() ? std::string() : "in " + parent;
        },
        [](const SetToName& set) {
            const std::string day = saved_words(set.saved, false);
            return day.empty() ? std::string() : "saved " + day;
        },
        [](const SetToName& set) {
            const std::string moment = saved_words(set.saved, true);
            return moment.empty() ? std::string() : "saved " + moment;
        },
        [](const SetToName& set) { return set.folder.empty() ? std::string() : "in " + set.folder; },
    };
    for (const auto& [key, named] : by_name) {
        if (named.size() == 1) {
            shown[named.front()->id] = named.front()->name;
            continue;
        }
        std::vector<std::string> apart;
        for (const Telling& telling : tellings) {
            std::vector<std::string> words;
            std::set<std::string> distinct;
            for (const SetToName* set : named) {
                words.push_back(telling(*set));
                if (!words.back().empty()) distinct.insert(words.back());
            }
            // One telling must serve the whole group. Three sets in Backup, Backup and Stage give
            // two distinct texts for three sets, so the folder is dropped for all of them and the
            // day is tried next. Empty texts are never counted, so a single set without a date
            // also rules out both date tellings.
            if (distinct.size() == named.size()) {
                apart = std::move(words);
                break;
            }
        }
        // When no telling separated the group, `apart` is empty and its sets keep their bare,
        // identical names.
        for (std::size_t i = 0; i < named.size(); ++i)
            shown[named[i]->id] = apart.empty() ? named[i]->name : named[i]->name + " " + apart[i];
    }
    return shown;
}

SetToName set_to_name(const DonorRecord& donor) {
    const std::string package = provenance_package_id(donor);
    // `saved` starts empty, so the first .PCG with a known time replaces it; a set without one
    // stays undated.
    SetToName set{package.empty() ? donor.id : package, donor.name, donor.root_path, {}};
    // The set was saved when its newest .PCG was: the form sorts as time does.
    for (const FileRecord& pcg : donor.pcg_files)
        if (pcg.modified_time > set.saved) set.saved = pcg.modified_time;
    return set;
}

ProjectSetNames::ProjectSetNames(const Project& project) {
    std::vector<SetToName> sets;
    std::set<std::string> held;     // by id
    std::set<std::string> folders;  // a set's records at one folder name one set
    std::map<std::string, std::string> keys;  // by record id, the set it is named as
    for (const DonorRecord& donor : project.donor_records) {
        SetToName set = set_to_name(donor);
        if (!held.insert(set.id).second) continue;
        folders.insert(set.folder);
        keys[donor.id] = set.id;
        sets.push_back(std::move(set));
    }
    // With no set to name, the imported sets are not asked for at all.
    if (keys.empty()) return;
    // The project's sets went in first, so they win over an imported entry with the same id or
    // folder. Without the folder check, one set listed under two ids would count as two sharing a
    // name and gain needless words.
    for (SetToName& set : imported_sets_now())
        if (held.insert(set.id).second && folders.insert(set.folder).second) sets.push_back(std::move(set));
    const std::map<std::string, std::string> shown = shown_set_names(sets);
    // at() finds each key, because a key is noted only together with the set pushed under it.
    for (const auto& [record, key] : keys) by_record_[record] = shown.at(key);
}

std::string ProjectSetNames::of(const std::string& donor_id, const std::string& fallback) const {
    const auto found = by_record_.find(donor_id);
    return found == by_record_.end() ? fallback : found->second;
}

std::string ProjectSetNames::of(const DonorRecord& donor) const { return of(donor.id, donor.name); }

std::string ProjectSetNames::placed(const PatchSelection& patch) const {
    return of(patch.donor_record_id, patch.source_donor_name);
}

std::string shown_set_name(const Project& project, const std::string& donor_id, const std::string& fallback) {
    // Builds the whole table for a single name; in a loop, keep one ProjectSetNames instead.
    return ProjectSetNames(project).of(donor_id, fallback);
}

std::string shown_set_name(const Project& project, const DonorRecord& donor) {
    return shown_set_name(project, donor.id, donor.name);
}

std::string placed_set_name(const Project& project, const PatchSelection& patch) {
    return shown_set_name(project, patch.donor_record_id, patch.source_donor_name);
}

}  // namespace quorvex
