// package_names: what a typed package name becomes, and the folder it takes (see the header).
#include "core/package/package_names.hpp"

#include <sys/stat.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "core/package/packager_build.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_rules.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Compatibility forms as their plain form (fullwidth letters and digits, ligatures, circled and
// superscript digits), every mark left out: NFKD, then the non-spacing marks dropped.
std::string compatibility_plain(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString decomposed = nfkd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 cp = decomposed.char32At(i);
        if (u_charType(cp) != U_NON_SPACING_MARK) kept.append(cp);
        i += U16_LENGTH(cp);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

// Latin letters with marks as their plain letters: Latin-1 from U+00C0 and Latin Extended-A, one
// letter each, '*' where two stand for one, '_' for the signs among them.
constexpr std::string_view LATIN_1_LETTERS = "AAAAAA*CEEEEIIIIDNOOOOO_OUUUUY**aaaaaa*ceeeeiiiidnooooo_ouuuuy*y";
constexpr std::string_view LATIN_EXTENDED_A_LETTERS =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUu"
    "WwYyYZzZzZzs";
static_assert(LATIN_1_LETTERS.size() == 0x40 && LATIN_EXTENDED_A_LETTERS.size() == 0x80);

std::string plain_latin_letters(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = utf8_next(text, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        if (cp >= 0x300 && cp <= 0x36F) continue;  // a mark written after its letter
        switch (cp) {
            case 0xC6: out += "AE"; continue;
            case 0xE6: out += "ae"; continue;
            case 0xDE: out += "TH"; continue;
            case 0xFE: out += "th"; continue;
            case 0xDF: out += "ss"; continue;
            case 0x132: out += "IJ"; continue;
            case 0x133: out += "ij"; continue;
            case 0x152: out += "OE"; continue;
            case 0x153: out += "oe"; continue;
            default: break;
        }
        if (cp >= 0xC0 && cp < 0x100) out += LATIN_1_LETTERS[cp - 0xC0];
        else if (cp >= 0x100 && cp < 0x180) out += LATIN_EXTENDED_A_LETTERS[cp - 0x100];
        else if (is_unicode_space(cp)) out += ' ';
        else out += '_';
    }
    return out;
}

// The most numbered names tried beside a taken one.
constexpr int MAX_FOLDER_NUMBER = 999;

std::string quoted_names(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}


}  // namespace

std::string package_folder_stem(std::string_view package_name) {
    return safe_slug(plain_latin_letters(compatibility_plain(package_name)), "");
}

std::string package_folder_slug(std::string_view package_name) {
    std::string stem = package_folder_stem(package_name);
    return stem.empty() ? std::string(DEFAULT_PACKAGE_SLUG) : stem;
}

PackageNaming name_package(std::string_view typed, std::string_view project_name, const std::vector<std::string>& own_save) {
    PackageNaming out;
    out.typed = std::string(typed);
    out.name = strip_unicode(typed);
    // Nothing typed: the package is named as the project is.
    if (out.name.empty()) out.name = std::string(project_name);
    if (out.name.empty()) out.name = std::string(DEFAULT_PACKAGE_SLUG);
    out.written = out.name;
    if (package_folder_stem(out.written).empty() && !package_folder_stem(project_name).empty()) {
        out.written = std::string(project_name);
        out.after_project = true;
    } else if (package_folder_stem(out.written).empty()) {
        out.written = std::string(DEFAULT_PACKAGE_SLUG);
    }
    out.folder = package_folder_slug(out.written);
    // The user's own save as a drive without case finds it, and as its names become folder names.
    std::vector<std::string> taken;
    for (const std::string& name : own_save)
        for (const std::string& form : {name, package_folder_slug(name)}) taken.push_back(lower_name(form));
    auto is_taken = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), lower_name(name)) != taken.end();
    };
    if (!is_taken(out.folder)) return out;
    const std::string met = out.folder;
    for (const std::string& name : own_save)
        if (lower_name(name) == lower_name(met) || lower_name(package_folder_slug(name)) == lower_name(met)) {
            out.own_save_name = name;
            break;
        }
    for (int number = 1; is_taken(out.folder); ++number) {
        const std::string ending = number == 1 ? "_ADD" : "_ADD" + std::to_string(number);
        // Cut to leave room for the ending: the slug is ASCII.
        out.folder = met.substr(0, std::min(met.size(), MAX_SLUG_BYTES - ending.size())) + ending;
    }
    return out;
}

Json PackageFolderChoice::to_json() const {
    return Json::object({{"folderName", name}, {"replaces", replaces}, {"note", note}});
}

namespace {

// Why the folder is named as it is, a clause each, for the note: blanks left out, a stand-in name,
// the letters the drive holds.
std::vector<std::string> naming_reasons(const PackageNaming& naming, const std::string& base) {
    std::vector<std::string> why;
    const std::string trimmed = strip_unicode(naming.typed);
    if (!trimmed.empty() && trimmed != naming.typed)
        why.push_back("the blanks around \"" + naming.typed + "\" are no part of a name, so the package is \"" +
                      naming.name + "\"");
    if (naming.written != naming.name)
        why.push_back("\"" + naming.name + "\" has no letter or digit a folder name can hold, so its folder is named " +
                      (naming.after_project ? "after your project, \"" + naming.written + "\""
                                            : "\"" + naming.written + "\""));
    const std::string letters = package_folder_slug(naming.written);
    if (letters != naming.written)
        why.push_back("a folder name on the keyboard's drive holds only " + std::string(SAFE_SLUG_KEEPS) + ", so \"" +
                      naming.written + "\" is written as \"" + letters + "\"");
    if (!naming.own_save_name.empty())
        why.push_back("your own set is saved as \"" + naming.own_save_name + "\", and that save stays as it is, so this "
                      "package and its .PCG are named \"" + base + "\" to keep the two apart");
    return why;
}

}  // namespace

PackageFolderChoice choose_package_folder(const Dir& root, const PackageNaming& naming, bool sweep) {
    using namespace packager_detail;
    const std::string& base = naming.folder;
    if (base.size() > MAX_SLUG_BYTES)
        throw ValueError("The package name is too long: its folder name would have " + std::to_string(base.size()) +
                         " characters, and at most " + std::to_string(MAX_SLUG_BYTES) +
                         " fit. Choose a shorter name.");
    // The names as they stand: a drive without case finds "Gig" when asked for "GIG".
    std::vector<std::string> listed;
    try {
        for (const HeldEntry& entry : root.list()) listed.push_back(entry.name);
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
    }
    auto standing_name = [&](const std::string& name) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) return name;
        for (const std::string& other : listed)
            if (lower_name(other) == lower_name(name)) return other;
        return name;
    };
    PackageFolderChoice out;
    std::vector<std::string> passed;  // the other packages that stand at the names tried
    for (int number = 1;; ++number) {
        if (number > MAX_FOLDER_NUMBER)
            throw ValueError("Every folder name from '" + base + "' to '" + base + "_" + std::to_string(MAX_FOLDER_NUMBER) +
                             "' is taken in " + root.shown().string() + ". Choose another name or folder.");
        const std::string name = number == 1 ? base : base + "_" + std::to_string(number);
        if (number > 1 && sweep) remove_old_staging(root, name);
        const std::optional<struct stat> standing = root.entry(name);
        if (!standing) {
            out.name = name;
            break;
        }
        // Opened once, then judged through that descriptor.
        int refused = 0;
        std::optional<Dir> earlier = S_ISDIR(standing->st_mode) ? owned_folder_in(root, name, &refused) : std::nullopt;
        // A disk or a folder of the user's mounted there is never judged nor moved: told as the system's.
        if (number == 1 && refused == EXDEV) throw_os_error(EBUSY, root.shown_for(name).string());
        const std::shared_ptr<const Json> kept = earlier ? package_manifest(*earlier) : nullptr;
        if (!kept || !is_our_manifest(*kept)) {
            // The user's own folder under the name asked for is refused, never replaced; one at a
            // numbered name is passed by.
            if (number == 1) throw ValueError(foreign_folder_refusal(name, root.shown()));
            continue;
        }
        const Json& manifest = *kept;
        const auto named = manifest.is_object() ? manifest.find("packageName") : manifest.end();
        const std::string earlier_name = named != manifest.end() && named->is_string() ? named->get<std::string>() : std::string();
        const std::string shown = standing_name(name);
        // Only a package exported under this very name, standing under exactly this folder name, is
        // replaced: never one whose name the engine had to change to this folder's.
        if (shown == name && earlier_name == naming.name) {
            out.name = name;
            out.replaces = true;
            out.earlier = std::make_shared<const Dir>(std::move(*earlier));
            out.earlier_manifest = kept;
            break;
        }
        passed.push_back("the folder \"" + shown + "\"" +
                         (shown != name ? " (the same name as \"" + name + "\" on this drive)" : std::string()) +
                         " holds the package \"" + (earlier_name.empty() ? shown : earlier_name) + "\"");
    }
    std::vector<std::string> why = naming_reasons(naming, base);
    if (!passed.empty())
        why.push_back(quoted_names(passed) + (passed.size() == 1 ? ", which is kept as it is" : ", which are kept as they are"));
    if (!why.empty()) {
        out.note = "Your package is in the folder \"" + out.name + "\": ";
        for (std::size_t i = 0; i < why.size(); ++i) out.note += (i ? "; " : "") + why[i];
        out.note += ".";
    }
    return out;
}

}  // namespace quorvex
