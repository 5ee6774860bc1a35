/*
 * Builds two texts to be compared with earlier ones: one from a sound's own fields, one from the
 * donor sets, the timbre repoints and the output settings. Both are JSON arrays dumped to text, so
 * the order of the values counts as well as the values. Files enter the second text through their
 * identity or their folder's listing, so making it looks at the disk, while the first works from
 * the record alone.
 */
#include "core/samples/resolution_stamps.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/samples/set_file_looks.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_text.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Fields that the resolution writes or that only place the sound.
constexpr std::array<std::string_view, 9> NOT_RESOLUTION_INPUTS{
    "id", "target_set_list_index", "target_slot", "target_label", "required_file_paths",
    "required_file_reasons", "required_file_confidences", "resolution_status", "file_hashes"};

// Bytes that are not valid UTF-8, which a file name may hold, are replaced instead of making dump
// throw.
std::string render(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One entry per record, in the record's order. A file that can be looked at gives five identity
// numbers; one that is gone, refused or wrongly named gives its path and -1, so the text changes
// when a file comes or goes. Exceptions of other kinds pass to the caller.
Json files_stamp(const DonorRecord& donor, const std::vector<FileRecord>& records) {
    Json out = Json::array();
    for (const FileRecord& record : records) {
        try {
            FileIdentity id = look_at_set_file_identity_or_throw(set_ref_of(donor), name_in_set(donor, record));
            out.push_back(Json::array({id.device, id.inode, id.size, id.mtime_ns, id.ctime_ns}));
        } catch (const FileError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const FilePermissionError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const ValueError&) {
            out.push_back(Json::array({record.path, -1}));
        }
    }
    return out;
}

using ListingByName = std::map<std::string, std::string>;  // lower-cased name -> identity text

// A folder of a set's files listed once, beneath the set's folder held, each entry as it stands.
ListingByName list_folder(const DonorRecord& donor, const std::string& folder) {
    ListingByName listing;
    // A file directly in the set's folder has an empty folder part, which is listed as ".".
    const fs::path named = folder.empty() ? fs::path(".") : fs::path(folder);
    const Dir held = open_set_folder(set_ref_for(donor, named), named, {.refusal_thrown = true, .out_of_files_thrown = true});
    if (!held.valid()) return listing;
    std::vector<HeldEntry> entries;
    try {
        entries = held.list();
    } catch (const FileError& fault) {
        // Running out of descriptors says nothing about the folder. An empty listing here would
        // make its files look gone, so this fault goes on to the caller while other listing faults
        // give an empty listing.
        if (is_out_of_open_files(fault)) throw;
        return listing;
    }
    // Names are lower-cased here and again at the lookup, so a record that spells a name in
    // another case still finds its entry.
    for (const HeldEntry& entry : entries) listing[lower_unicode(entry.name)] = identity_text(identity_of(entry.info));
    return listing;
}

Json sample_files_stamp(const DonorRecord& donor, const std::vector<FileRecord>& records,
                        std::map<std::string, ListingByName>& listings) {
    Json out = Json::array();
    for (const FileRecord& record : records) {
        const std::string& path = record.path;
        // Its folder listed by its name below the set's folder, as the record names the file.
        const std::string below = name_in_set(donor, record).string();
        // "A/B/x.KSF" is cut at 3 into folder "A/B" and name "x.KSF"; "x.KSF" has no slash and
        // gets an empty folder. For "/x.KSF" the cut is 0 and one character is kept, so the folder
        // is "/" and not empty.
        std::size_t cut = below.rfind('/');
        std::string folder = cut == std::string::npos ? std::string() : below.substr(0, cut == 0 ? 1 : cut);
        std::string name = cut == std::string::npos ? below : below.substr(cut + 1);
        auto listing = listings.find(folder);
        if (listing == listings.end()) listing = listings.emplace(folder, list_folder(donor, folder)).first;
        auto entry = listing->second.find(lower_unicode(name));
        // A file without an entry gives three values and a listed one gives two, so the two cases
        // can never read alike.
        if (entry == listing->second.end()) out.push_back(Json::array({path, -1, -1}));
        else out.push_back(Json::array({path, entry->second}));
    }
    return out;
}

}  // namespace

std::string settled_patch_stamp(const PatchSelection& patch) {
    Json fields = patch_dict(patch);
    // Copied into a sorted map so that the text does not depend on the order in which patch_dict
    // writes its fields.
    std::map<std::string, Json> sorted;
    for (auto it = fields.begin(); it != fields.end(); ++it) sorted.emplace(it.key(), it.value());
    // Everything not named in the list counts as an input, so a field added to patch_dict changes
    // the stamp unless it is listed too.
    for (std::string_view name : NOT_RESOLUTION_INPUTS) sorted.erase(std::string(name));
    Json out = Json::array();
    for (auto& [key, value] : sorted) out.push_back(Json::array({key, value}));
    return render(out);
}

std::string settled_world_stamp(const Project& project) {
    Json donors = Json::array();
    // One listing per folder for the whole stamp.
    std::map<std::string, ListingByName> listings;
    for (const DonorRecord& donor : project.donor_records)
        donors.push_back(Json::array({donor.id, donor.root_path, files_stamp(donor, donor.pcg_files),
                                      files_stamp(donor, donor.ksc_files), sample_files_stamp(donor, donor.kmp_files, listings),
                                      sample_files_stamp(donor, donor.ksf_files, listings)}));
    Json output = output_dict(project.output);
    // Set by hand so that the stamp follows target_chosen whatever output_dict writes.
    output["target_chosen"] = project.output.target_chosen;
    return render(Json::array({donors, project.timbre_repoints, output}));
}

}  // namespace quorvex
