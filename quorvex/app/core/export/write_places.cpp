#include "core/export/write_places.hpp"

#include <algorithm>

#include "core/export/validation.hpp"
#include "files/own/private_folders.hpp"
#include "files/own/own_folders.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The nearest of `place` and the folders above it that holds a package of ours.
std::optional<fs::path> package_around(const Dir& place) {
    for (const Dir& folder : place.folders_up()) {
        const Json manifest = read_package_manifest(folder);
        if (!manifest.is_object()) continue;
        const auto generator = manifest.find("generator");
        if (generator == manifest.end() || !generator->is_string() || *generator != PACKAGE_GENERATOR) continue;
        const std::string real = folder.real_place();
        return real.empty() ? folder.shown() : fs::path(real);
    }
    return std::nullopt;
}

bool among(const Dir& folder, const std::vector<FolderIdentity>& around) {
    const std::optional<struct stat> held = folder.valid() ? folder.entry(".") : std::nullopt;
    return held && std::find(around.begin(), around.end(), folder_identity(*held)) != around.end();
}

// Which of the engine's folders for this run `around` meets: its private temporary folder, emptied
// when it ends, or its cache (the one in use, which may lie in the former). One that cannot be
// held now holds nothing of the place; the computer out of open files is no answer.
PlaceInside::Kind run_folder_around(const std::vector<FolderIdentity>& around) {
    const auto held = [](OwnFolder which) -> std::optional<Dir> {
        try {
            return own_folder(which, {.make = false}).if_there();
        } catch (const std::exception& fault) {
            if (is_out_of_open_files(fault)) throw;
            return std::nullopt;
        }
    };
    if (const std::optional<Dir> temporary = held(OwnFolder::Temporary); temporary && among(*temporary, around))
        return PlaceInside::Kind::TemporaryFolder;
    if (const std::optional<Dir> cache = held(OwnFolder::Cache); cache && among(*cache, around))
        return PlaceInside::Kind::CacheFolder;
    return PlaceInside::Kind::Nothing;
}

}  // namespace

PlaceInside place_inside(const Project& project, const Dir& data, const Dir& place,
                         const std::vector<FolderIdentity>& below) {
    PlaceInside out;
    std::vector<FolderIdentity> around = place.identities_up();
    around.insert(around.begin(), below.begin(), below.end());
    if (among(data, around)) {
        out.kind = PlaceInside::Kind::DataFolder;
        return out;
    }
    if (out.kind = run_folder_around(around); out) return out;
    out.set = imported_set_at(project, place, below);
    if (out.set) {
        out.kind = PlaceInside::Kind::ImportedSet;
        return out;
    }
    if (std::optional<fs::path> package = package_around(place)) {
        out.kind = PlaceInside::Kind::ExportedPackage;
        out.package = std::move(*package);
        return out;
    }
    // A folder the data folder's links lead to (a library the user keeps on another disk) is the
    // data folder's own; one that lies in a set, a package or a folder the engine empties is
    // told as that, which My Samples refuses to be kept in.
    if (among_data_folders(around)) out.kind = PlaceInside::Kind::DataFolder;
    return out;
}

std::string PlaceInside::words() const {
    switch (kind) {
        case Kind::ImportedSet:
            return set ? imported_set_words(*set) : std::string("your set's folder");
        case Kind::ExportedPackage:
            return "the package '" + package.filename().string() + "' that Plexa Studio exported (" + package.string() + ")";
        case Kind::DataFolder:
            return "Plexa Studio's own data folder";
        case Kind::TemporaryFolder:
            return "Plexa Studio's own temporary folder, which is emptied when it ends";
        case Kind::CacheFolder:
            return "Plexa Studio's own cache folder, whose files it may remove at any time";
        case Kind::Nothing:
            break;
    }
    return {};
}

std::string place_refusal(const PlaceInside& found, std::string_view cannot, std::string_view then) {
    const std::string lead(cannot);
    if (found.own_folder()) return lead + " into " + found.words() + ". " + std::string(then);
    return lead + " inside " + found.words() + ". " + std::string(then);
}

std::string copy_place_refusal(const PlaceInside& found, std::string_view own_set_id, const Dir& data) {
    if (found.kind == PlaceInside::Kind::ImportedSet && found.set && !found.set->copied_from && found.set->set_id == own_set_id)
        return "Choose a folder outside the set's own folder, so the set stays as it is.";
    if (found.kind == PlaceInside::Kind::DataFolder) {
        const std::string real = data.real_place();
        return "Choose a folder outside Plexa Studio's own data folder (" + (real.empty() ? data.shown().string() : real) +
               "): the app keeps your My Samples library and its records there.";
    }
    return place_refusal(found, "The copy cannot go", "Choose another folder.");
}

}  // namespace quorvex
