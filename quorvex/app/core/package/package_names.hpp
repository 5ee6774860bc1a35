// package_names: what a package name typed for an export becomes, and the folder it takes.
//
// One answer for every caller: the export's folder question (plexa.export_folder), the export
// itself and its under-way mark, and through the first of them the app's dialog before anything is
// written. A name is folded to what the keyboard's drive can hold (compatibility forms such as
// fullwidth letters to their plain letters, Latin letters with marks to the letters alone); a name
// the engine had to change never takes another package's place: only an earlier package exported
// under this very name (blanks around aside) is replaced.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

// The fallback file stem of a package whose name leaves nothing for a file name.
inline constexpr std::string_view DEFAULT_PACKAGE_SLUG = "MY_QUORVEX";
// The longest package folder name: its hidden working names and its "not exported" name add up
// to 24 more bytes, and a folder name holds at most 255.
inline constexpr std::size_t MAX_SLUG_BYTES = 200;

// The folder name (and file stem) a package name gives on its own: compatibility forms as their
// plain form (NFKD: fullwidth "Ｇｉｇ" is "Gig", "ﬁ" is "fi"), marks dropped, the Latin letters
// that have no decomposition as their plain letters (the keyboard shows file names in ASCII),
// then the safe slug; empty when nothing a folder name can hold is left.
std::string package_folder_stem(std::string_view package_name);
// The same, DEFAULT_PACKAGE_SLUG when nothing is left.
std::string package_folder_slug(std::string_view package_name);

// What a typed package name becomes.
struct PackageNaming {
    std::string typed;    // as given, blanks around and all: for words alone
    // The package's own name, recorded in its manifest: `typed` without blanks around; the
    // project's name when nothing was typed, else DEFAULT_PACKAGE_SLUG. An earlier package is
    // replaced only by one of this very name.
    std::string name;
    // The name the package is written under (its read-me, its folder's stem): `name`, or when it
    // leaves nothing a folder name can hold the project's name, else DEFAULT_PACKAGE_SLUG.
    std::string written;
    bool after_project = false;  // `written` is the project's name standing in for `name`
    // The folder name tried first: package_folder_slug(written), or, where that is a name the
    // user's own set is saved under (ignoring case), that slug with "_ADD" (then "_ADD2", ...), so
    // that the package never stands where the user's own save stands nor is taken for it.
    std::string folder;
    std::string own_save_name;  // the name of the user's own save `folder` keeps apart from; "" if none
};
// `own_save` names the user's own set's save in add mode (own_save_names), empty otherwise.
PackageNaming name_package(std::string_view typed, std::string_view project_name,
                           const std::vector<std::string>& own_save = {});

// The folder an export takes in the output folder, chosen before anything is written: the
// package's folder name when nothing stands there or a package exported under this very name
// stands under exactly that name (replaced once the new one is whole), else the first free
// "<name>_2", "<name>_3", ... A package of another name (one differing in case on a drive without
// case, or one whose name the engine had to change to this one) is never replaced nor hidden.
struct PackageFolderChoice {
    std::string name;       // the folder written, and the stem of its .PCG
    bool replaces = false;  // an earlier package of this very name stands under it
    // For the user when the folder is not named as typed (why, and what it keeps); empty when it is.
    std::string note;
    // The earlier package replaced and its manifest, as the choice opened and read them; for the
    // request that chose, which judges that very folder.
    std::shared_ptr<const Dir> earlier;
    std::shared_ptr<const Json> earlier_manifest;
    Json to_json() const;
};
// `root` is the output folder held; `sweep` removes what a stopped export left beside each
// numbered name it looks at. A ValueError for a folder of the user's at the name itself (never
// replaced) or a name too long.
PackageFolderChoice choose_package_folder(const Dir& root, const PackageNaming& naming, bool sweep);

}  // namespace quorvex
