#pragma once
// The name an imported set is shown by to the user: its own, unless another imported set bears
// it too (two saves of one set, from two folders or two days), when what tells them apart goes
// beside it.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvex {

struct DonorRecord;
struct PatchSelection;
struct Project;

// One imported set as its shown name is decided.
struct SetToName {
    std::string id;
    std::string name;    // the set's own name
    std::string folder;  // its folder, as recorded
    std::string saved;   // when its newest .PCG was saved, in the project's UTC form; "" when not known
};

// Each set's shown name, by id. A set whose name (letter case aside) no other of `sets` bears keeps
// it as it is. Sets that share a name are told apart by the first of these that differs for each
// of them: the folder their folder lies in ("LIVE_2024 in Backup"), the day they were saved
// ("LIVE_2024 saved 2 Jan 2027"), that day with its time ("… at 14:03"), and last their whole
// folders. The day and time are the computer's local ones. No parentheses: the name reads the
// same inside another's ("Kalimba Dreams (from LIVE_2024 in Backup)").
std::map<std::string, std::string> shown_set_names(const std::vector<SetToName>& sets);

// Every imported set, by package id, as the provenance records list them now (the project holds
// only the sets it uses): the service layer gives the records it keeps, and every name is decided
// among them at the moment it is asked for, whether or not the set list was read before. An empty
// source names among the project's sets alone. The source is asked on the thread that names,
// which for the engine's own source is the thread serving requests, the database's only user.
using ImportedSetsSource = std::function<std::vector<SetToName>()>;
void ask_imported_sets_of(ImportedSetsSource source);

// A set of the project as its shown name is decided (by its package id when it has one).
SetToName set_to_name(const DonorRecord& donor);
// The shown names of all the project's sets, decided at once among the project's sets and the
// imported sets remembered now: for a loop that names many sounds, which would otherwise ask the
// imported sets once for each. Holds while neither the project's sets nor the imported ones change.
class ProjectSetNames {
public:
    explicit ProjectSetNames(const Project& project);
    // As shown_set_name and placed_set_name answer.
    std::string of(const std::string& donor_id, const std::string& fallback) const;
    std::string of(const DonorRecord& donor) const;
    std::string placed(const PatchSelection& patch) const;

private:
    std::map<std::string, std::string> by_record_;  // by record id
};

// The shown name of the project's set with record id `donor_id` among the project's sets and the
// imported sets remembered; `fallback` when the project holds no such set.
std::string shown_set_name(const Project& project, const std::string& donor_id, const std::string& fallback);
std::string shown_set_name(const Project& project, const DonorRecord& donor);
// The set a placed sound comes from, by its shown name; the name the placement kept when the
// project no longer holds that set.
std::string placed_set_name(const Project& project, const PatchSelection& patch);

}  // namespace quorvex
