// The read-me of a set built by adding new sounds to the user's own saved set: what the file is,
// where the new sounds went, the libraries to install, the sounds that need Sampling Mode, and how
// to load it. Reads no file itself; the libraries' gap scan and install text do.
#include "core/adding/set_adding.hpp"

#include <algorithm>

#include "core/engine/build_stamp.hpp"
#include "core/export/loading_guide.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/platform/target_label.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// The cap is per source set, not for the whole section: a set with 15 such sounds shows 12 names
// followed by " ...", and one with exactly 12 shows them all without the dots.
constexpr std::size_t LISTED_SOUNDS = 12;

using Lines = std::vector<std::string>;

// Copies `more` onto the end. `more` must not be `lines` itself, since inserting a vector's own
// range into it is undefined.
void append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

// "Set List 002 "Spring Adds"": a new list by its number and the name the user gave it.
std::string new_list_label(const SetAddingReadme& in, std::int64_t list) {
    // List 2 with no stored name gives "Set List 002"; with the name Spring Adds it gives the
    // number followed by the quoted name.
    std::string label = "Set List " + zero_padded(list);
    // The contents are looked up with find because `in` is const and a list may have no entry. The
    // entry's first part is the name, its second the slot lines that where_the_new_sounds_are
    // prints. An empty name is skipped so that no empty pair of quotes appears.
    if (const auto found = in.set_list_contents.find(list); found != in.set_list_contents.end() && !found->second.first.empty())
        label += " \"" + found->second.first + "\"";
    return label;
}

// The lists that were empty in the user's set and received new sounds, each by its number and name.
std::string receiving_lists_sentence(const SetAddingReadme& in) {
    // Callers check that set_lists is not empty first; with no lists the sentence would open in
    // the plural and name nothing. The text carries no indent or line breaks, so it can be joined
    // to other sentences before wrapping.
    Lines named;
    for (const auto& [list, slots] : in.set_lists)
        named.push_back(new_list_label(in, list) + " (" + count(slots, "sound") + ")");
    return std::string(in.set_lists.size() == 1 ? "Your Set List that was empty received new sounds: "
                                                 : "Your Set Lists that were empty received new sounds: ") +
           and_join(named) + ".";
}

// Writes one of two accounts of the set. The first, for a set that only gained sounds in free
// slots, promises that nothing was moved and returns early; the second is for sets that also carry
// changes or had slots replaced, and holds that promise back until its end.
void what_this_is(Lines& lines, const SetAddingReadme& in, const BaseChanges& changes) {
    // The user's own save, kept as it is, then what the keyboard must hold already, before anything else.
    append(lines, wrap(own_save_kept(in), {in.base_name}));
    append(lines, wrap(own_set_note(in), {in.pcg_name, in.base_name}));
    lines.push_back("");
    // A missing label falls back to the bare words "Set List", so the sentences below still read
    // "Your Set List keeps every sound it had".
    const std::string list_label = in.into_label.empty() ? "Set List" : in.into_label;
    // Both conditions are needed for the strong promise: a replaced slot alters one of the user's
    // banks even when the user made no changes of their own.
    if (!changes.any() && in.replaced_unused == 0) {
        lines.push_back("   " + in.pcg_name + " is your own set " + in.base_name + ", as you saved it, with the new sounds");
        // Set Lists are included in the "none was moved or changed" promise only here, where
        // neither an empty list nor free slots of an existing list took a sound. The two branches
        // below limit it to Programs and Combinations and speak of the lists separately.
        if (in.into_slots.empty() && in.set_lists.empty()) {
            append(lines, {"   added in slots that were free (Init). None of your Programs, Combinations or",
                           "   Set Lists was moved or changed.", ""});
        } else if (in.into_slots.empty()) {
            append(lines, {"   added in slots that were free (Init). None of your Programs or Combinations",
                           "   was moved or changed."});
            append(lines, wrap(receiving_lists_sentence(in) + " Your other Set Lists are as you saved them."));
            lines.push_back("");
        } else {
            append(lines, {"   added in slots that were free (Init). None of your Programs or Combinations",
                           "   was moved or changed."});
            // Built as one string so that wrapping runs over the whole paragraph. With no label,
            // one list and no new lists it reads: "Your Set List keeps every sound it had: the new
            // sounds are only in slots that were empty there. Your other Set Lists are as you
            // saved them."
            std::string sentence = "Your " + list_label +
                                   (in.several_into ? " keep every sound they had" : " keeps every sound it had") +
                                   ": the new sounds are only in slots that were empty there." +
                                   (in.set_lists.empty() ? "" : " " + receiving_lists_sentence(in)) +
                                   " Your other Set Lists are as you saved them.";
            append(lines, wrap(sentence));
            lines.push_back("");
        }
        // Without this return the second account would follow, and the reader would be told twice
        // what the .PCG is.
        return;
    }
    lines.push_back("   " + in.pcg_name + " is your own set " + in.base_name + " with the new sounds added in");
    lines.push_back("   slots that were free (Init).");
    // Independent of the changes below: slots may have been replaced while `changes` is empty, and
    // the other way round.
    if (in.replaced_unused != 0)
        append(lines, wrap(count(in.replaced_unused, "new sound") +
                           " went into slots of your set that you said may be replaced (nothing in your set played "
                           "them)."));
    if (changes.any()) {
        // Each change by what it was and what it is now; counted only where the files could not
        // be compared.
        const Lines change_lines = changes.details.empty() ? changes.lines() : changes.details;
        // Grows in three parts: the fixed opening, the origins when there are any, then a colon if
        // bullets follow or a full stop if there is nothing to list.
        std::string sentence = "It also carries the changes you made to your set";
        if (!changes.origins.empty()) sentence += " in " + and_join(changes.origins);
        sentence += change_lines.empty() ? "." : ":";
        append(lines, wrap(sentence, changes.origins));
        for (const std::string& line : change_lines) lines.push_back("   - " + line);
    }
    // Same promise as in the first account, but "after your changes" is added when the lists were
    // changed, because a list may then no longer hold what the save held.
    if (!in.into_slots.empty()) {
        std::string sentence = "Your " + list_label + (in.several_into ? " keep every sound they had" : " keeps every sound it had");
        if (changes.lists_changed()) sentence += " after your changes";
        sentence += ": the new sounds are only in slots that were empty there.";
        // An empty label is not handed to wrap as a name; the fallback "Set List" is ordinary
        // text.
        append(lines, wrap(sentence, in.into_label.empty() ? Lines{} : Lines{in.into_label}));
    }
    if (!in.set_lists.empty()) append(lines, wrap(receiving_lists_sentence(in)));
    // Said only when every change was compared and told.
    if (!changes.uncounted) lines.push_back("   Nothing else in your set was moved or changed.");
    lines.push_back("");
}

// Tells in three steps what loading will overwrite: the banks, then Drum Kits and similar objects,
// then the Set Lists. A file cut down to changed banks but with no bank named in either list gets
// no bank paragraph at all, since neither the partial nor the whole-file wording applies.
void what_the_file_holds(Lines& lines, const SetAddingReadme& in, const BaseChanges& changes, bool duderu) {
    // banks_shipped are the banks that received something; banks_as_saved are in the file too but
    // went in unaltered. Either one is enough for the partial-file wording. loads_all repeats this
    // test for the guide, so the two must be changed together.
    const bool holds_some = !in.banks_shipped.empty() || !in.banks_as_saved.empty();
    if (holds_some && in.only_changed_banks) {
        // Reached with banks_as_saved filled and nothing shipped, as when the sounds went nowhere
        // but into Set Lists. The closing line then says that loading leaves every bank as it is,
        // instead of "only those banks", which would point at a list that was not printed.
        if (in.banks_shipped.empty()) {
            lines.push_back("   No bank of your set changed.");
        } else {
            if (!changes.any())
                lines.push_back("   The file holds only the banks that received a sound:");
            else
                append(lines, {"   The file holds only the banks that received a new sound or one of your", "   changes:"});
            lines.push_back("   " + joined(in.banks_shipped, ", ") + ".");
        }
        // The second argument tells the sentence whether a list of changed banks came before it or
        // these are the only banks named.
        if (!in.banks_as_saved.empty())
            append(lines, wrap(bank_pruning::as_saved_sentence(in.banks_as_saved, in.banks_shipped.empty())));
        if (in.banks_shipped.empty())
            lines.push_back("   Loading it leaves every bank on the keyboard as it is.");
        else
            append(lines, {"   Loading it changes only those banks; every other bank on the keyboard", "   stays as it is."});
    } else if (!in.only_changed_banks && !changes.any()) {
        // A file left whole holds every bank, whether or not the banks were named.
        append(lines, {"   The file holds every bank of your set, with the new sounds added. Loading",
                       "   it puts your banks back as you saved them, so save the set on the keyboard",
                       "   right before you build if you changed anything since."});
    } else if (!in.only_changed_banks) {
        // Same warning as for a whole file without changes, but the user's changes are named too,
        // because the banks that loading puts back are then not quite the saved ones.
        append(lines, {"   The file holds every bank of your set, with the new sounds added and your",
                       "   changes. Loading it puts your banks back as you saved them, with those",
                       "   changes, so save the set on the keyboard right before you build if you",
                       "   changed anything since."});
    }

    // The left-out wording needs both the device and the flag. Otherwise the kept kinds are named
    // if there are any, and if there are none nothing is said about these objects.
    if (duderu && in.set_objects_left_out) {
        append(lines, {"   It holds no Drum Kits, Wave Sequences or Global settings, so loading it",
                       "   leaves the keyboard's own as they are."});
    } else if (!in.set_objects_kept.empty()) {
        const Lines& kinds = in.set_objects_kept;
        // Joins by hand with commas and a last "and": kinds A, B and C give "A, B and C", and a
        // single kind stands alone. The enclosing test for a non-empty list is what makes front()
        // and back() valid here.
        std::string named = kinds.size() == 1 ? kinds.front()
                                               : joined(Lines(kinds.begin(), kinds.end() - 1), ", ") + " and " + kinds.back();
        lines.push_back("   It also holds your " + named + " as you saved them: loading it puts them");
        lines.push_back("   back as they were then.");
    }

    // The lists as saved, with what the sections above say went into them.
    const bool received = !in.set_lists.empty() || !in.into_slots.empty();
    // Received sounds are tested before changed lists because this wording covers both: when the
    // lists were also changed, it mentions the changes and the new sounds together. The words
    // "above" rely on what_this_is having run first.
    if (received)
        append(lines, wrap(std::string("It also holds your Set Lists") +
                           (changes.lists_changed() ? ", with the changes and the new sounds above"
                                                    : " as you saved them, with the new sounds above") +
                           ". If you changed a Set List on the keyboard after saving, save the set again (Save All) "
                           "and build again."));
    else if (changes.lists_changed())
        append(lines, {"   It also holds your Set Lists, with the changes above. If you changed a Set",
                       "   List on the keyboard after saving, save the set again (Save All) and build", "   again."});
    else
        append(lines, {"   It also holds your Set Lists as you saved them. If you changed a Set List on",
                       "   the keyboard after saving, save the set again (Save All) and build again."});
    lines.push_back("");
}

void where_the_new_sounds_are(Lines& lines, const SetAddingReadme& in) {
    // The heading is written only if at least one of the three sources has something to list.
    if (in.moves.empty() && in.set_lists.empty() && in.into_slots.empty()) return;
    lines.push_back("WHERE THE NEW SOUNDS ARE");
    bool came_along = false;
    for (const std::string& move : in.moves) {
        lines.push_back("   " + move);
        // Matches, letter for letter, the ending that where_the_sounds_went puts on a line. If the
        // wording changes there and not here, the note about shifting numbers silently disappears.
        // It must also stay the last thing on that line, which is why a set's name is added to the
        // head and not to the end.
        came_along = came_along || move.ends_with("(a sound you chose plays it, as a Combination's Timbre or a Drum Track)");
    }
    // Their places are taken after the chosen sounds', from what is free at each export.
    if (came_along)
        append(lines, wrap("The sounds a chosen sound plays take the free slots left after the sounds you chose, so "
                           "their numbers can change from one export to the next."));
    // The number in set_lists is only a count; the lines for the slots come from
    // set_list_contents. A list without an entry there still gets its heading line with the count.
    for (const auto& [list, slots] : in.set_lists) {
        lines.push_back("   " + new_list_label(in, list) + " (empty in your set): " + std::to_string(slots) + " slot(s)");
        if (const auto found = in.set_list_contents.find(list); found != in.set_list_contents.end())
            for (const std::string& slot : found->second.second) lines.push_back("      " + slot);
    }
    for (const std::string& slot : in.into_slots) lines.push_back("   " + slot);
    lines.push_back("");
}

// The user's own samples: the keyboard holds them already, and nothing of them travels.
Lines own_sample_lines(const SetAddingReadme& in) {
    // Returns nothing for a set without .KSC files, so callers may append the result unchecked.
    // The lines carry no heading but do end in a blank one, because they are either slotted into
    // the libraries' section or put under a heading written by readme_set_adding.
    if (in.own_kscs.empty()) return {};
    return {"   Your own sounds play the samples of your set " + in.base_name + ", which these .KSC files load:",
            "   - " + joined(in.own_kscs, ", "),
            "   Keep loading them as you do now: this package brings none of them.", ""};
}

// Writes nothing for an empty list, heading included, so callers need no test of their own.
void listed_section(Lines& lines, const std::string& heading, const Lines& items) {
    if (items.empty()) return;
    lines.push_back(heading);
    for (const std::string& item : items) lines.push_back("   - " + item);
    lines.push_back("");
}

void sampling_mode_sounds(Lines& lines, const SetAddingReadme& in, const std::string& load_screen) {
    if (in.not_in_a_bank.empty()) return;
    lines.push_back("SOUNDS WHOSE SAMPLES ARE NOT IN A USER SAMPLE BANK");
    for (const auto& [set, sounds] : in.not_in_a_bank) {
        // The min keeps the end of the range inside a short list: 3 sounds copy 3 names, 15 copy
        // 12. The cast is there because iterator offsets are signed while sizes are not.
        Lines shown(sounds.begin(), sounds.begin() + static_cast<std::ptrdiff_t>(std::min(sounds.size(), LISTED_SOUNDS)));
        lines.push_back("   " + set + ": " + joined(shown, ", ") + (sounds.size() > LISTED_SOUNDS ? " ..." : ""));
    }
    // Said once for all the sets, since the advice is the same for each: every .KSC loaded this
    // way takes the place of what Sampling Mode held before, including samples from a set listed
    // above.
    append(lines, {"   These play Sampling Mode samples: they play right only after their set's",
                   "   .KSC is loaded (" + load_screen + "), and loading it replaces what Sampling Mode",
                   "   holds. Save your own Sampling Mode samples first if you have any.", ""});
}

// The guide's one-paragraph version of what_this_is and what_the_file_holds. It picks by two
// questions, whether the file holds only some banks and whether the user's changes travel with it,
// which gives four wordings.
std::string loads_all(const SetAddingReadme& in, const BaseChanges& changes) {
    const bool only_changed = (!in.banks_shipped.empty() || !in.banks_as_saved.empty()) && in.only_changed_banks;
    if (only_changed && changes.any())
        return std::string("Loads the banks that received a sound or one of your changes - your sounds in them as you "
                           "saved them, with your changes, plus the new ones - and your Set Lists") +
               (changes.lists_changed() ? ", with your changes." : " as you saved them.") +
               " Every other bank on the keyboard stays as it is.";
    if (only_changed)
        return "Loads the banks that received a sound - your sounds in them as you saved them, plus the new ones - "
               "and your Set Lists as you saved them. Every other bank on the keyboard stays as it is.";
    if (changes.any())
        return "Loads every bank of your set as you saved it, with your changes and the new sounds added, and your "
               "Set Lists.";
    return "Loads every bank of your set as you saved it, with the new sounds added, and your Set Lists.";
}

}  // namespace

// Used both in the read-me and in the guide, so the two give the same advice. The second sentence
// is added only when there is a reason for it: a whole file for a set without .KSC files gets just
// the instruction to load it over the user's own set.
std::string own_set_note(const SetAddingReadme& in) {
    std::string note = "Load " + in.pcg_name + " over your own set " + in.base_name + " as your keyboard holds it";
    if (!in.own_kscs.empty())
        note += ", with the samples of " + and_join(in.own_kscs) + " loaded";
    note += ".";
    // Collects the reasons first so that one or two of them fit the same sentence, joined by
    // "and".
    Lines alone;
    // A file cut to its changed banks still brings the Set Lists, whose slots may point into banks
    // that are not in it.
    if (!in.banks_shipped.empty() && in.only_changed_banks)
        alone.push_back("your Set Lists play banks the file leaves out");
    if (!in.own_kscs.empty()) alone.push_back("your own sounds play samples it does not bring");
    if (!alone.empty())
        note += " Loaded alone or over another set, " + and_join(alone) + ": they play other sounds, or nothing.";
    return note;
}

// what_this_is puts this before everything else, and the guide receives the same text, so a change
// of wording here reaches both.
std::string own_save_kept(const SetAddingReadme& in) {
    return "Your own save of " + in.base_name +
           " stays as it is, and this package never replaces it: keep the package in a folder of its own, never in "
           "or over the folder of your save.";
}

// Offers the sentence outside this namespace block and adds the check for no lists that the inner
// function leaves to its callers.
std::string new_lists_sentence(const SetAddingReadme& readme) {
    return readme.set_lists.empty() ? std::string() : receiving_lists_sentence(readme);
}

// Builds the read-me as a list of lines, section by section, and joins them at the end. The order
// matters because later sections refer back: the Set List paragraph to the changes "above", and
// the load steps to "SAMPLES above". The guide is made along the way, printed into the text and,
// if guide_out is given, handed back as Json too.
std::string readme_set_adding(const Project& project, const SetAddingReadme& in, Json* guide_out) {
    // No recorded changes are treated as a default BaseChanges, so the sections need not test for
    // a missing value.
    const BaseChanges changes = in.base_changes.value_or(BaseChanges{});
    const std::string& target = project.output.target_device;
    const std::string screen = load_screen(target);

    Lines lines;
    const std::string title = "Plexa Studio: how to load " + in.package_name + " (added to " + in.base_name + ")";
    // The underline is as long as the title in characters, not bytes; a set name with an accented
    // letter takes more bytes than columns, and size() would draw the line too long.
    append(lines, {title, std::string(utf8_length(title), '='), "", "Made for: " + target_label(target), "",
                   "WHAT THIS IS"});
    what_this_is(lines, in, changes);
    what_the_file_holds(lines, in, changes, is_duderu(target));
    if (!in.replaced_banks.empty()) {
        lines.push_back("WHAT LOADING IT REPLACES ON YOUR KEYBOARD");
        for (const std::string& bank : in.replaced_banks) {
            // Each bank a bullet, its lines wrapped beneath it.
            Lines said = wrap(bank);
            // Relies on each wrapped line starting with a three-character indent, which is cut off
            // and replaced by a bullet or by five spaces that align with the bullet's text. A line
            // shorter than three characters would make substr throw.
            for (std::size_t i = 0; i < said.size(); ++i) said[i] = (i == 0 ? "   - " : "     ") + said[i].substr(3);
            append(lines, said);
        }
        lines.push_back("");
    }
    where_the_new_sounds_are(lines, in);

    std::map<std::string, LibraryGaps> gaps_by_library;
    // A caller that has already scanned the libraries passes its results in; otherwise each is
    // scanned here. The same map serves the install lines and the guide, so both report the same
    // gaps.
    if (in.gaps_by_library) {
        gaps_by_library = *in.gaps_by_library;
    } else {
        for (const DonorRecord* library : in.libraries) gaps_by_library[library->id] = library_gaps(*library);
    }
    if (!in.libraries.empty()) {
        Lines samples = library_install_lines(in.libraries, in.carried_folders, gaps_by_library, screen, {},
                                              in.library_folders);
        const Lines own = own_sample_lines(in);
        // Goes in directly after the first of the install lines, their heading, so the user's own
        // samples come before the libraries. This needs library_install_lines to return at least
        // one line.
        samples.insert(samples.begin() + 1, own.begin(), own.end());
        // A copy renumbered here is not the library's own folder: which one is installed matters.
        for (const DonorRecord* library : in.libraries) {
            const auto moved = in.renumbered.find(library->id);
            if (moved == in.renumbered.end() || moved->second.empty()) continue;
            // Each by its own name, as the user picks it on the keyboard, not by its number.
            Lines names;
            for (const auto& [from, to] : moved->second) {
                // Keyed by library and original number together, because two libraries can use the
                // same number. A multisample with no known name appears as, for example, "number
                // 7"; the new number is not shown.
                const auto named = in.multisample_names.find({library->id, from});
                names.push_back(named != in.multisample_names.end() ? named->second : "number " + std::to_string(from));
            }
            const bool one = names.size() == 1;
            // `one` switches three places between singular and plural, and they must agree:
            // "multisample", the verb phrase, and the reason that follows it.
            const Lines said = wrap("But this package's copy of " + library->name + " numbers its samples otherwise than "
                                    "its own folder (its multisample" + (one ? " " : "s ") + and_join(names) +
                                    (one ? " takes another number here, since another set loads another under the "
                                           "same number"
                                         : " take other numbers here, since another set loads others under the same "
                                           "numbers") +
                                    "): install this copy even if " + library->name +
                                    " is installed already. Before you load a package that links " + library->name +
                                    ", copy its own folder again.",
                                    {library->name});
            // Inserted before the last line, the blank that closes the section, so it stays last.
            // Several renumbered libraries therefore follow one another in the order of
            // in.libraries.
            samples.insert(samples.end() - 1, said.begin(), said.end());
        }
        append(lines, samples);
    } else if (!in.own_kscs.empty()) {
        // Without libraries no install lines supply a heading, so it is written here.
        lines.push_back("SAMPLES");
        append(lines, own_sample_lines(in));
    }
    sampling_mode_sounds(lines, in, screen);

    // The values are matched to the fields by position, so reordering the struct's fields means
    // reordering this list. The libraries and the sets with their own samples are added
    // afterwards.
    SetAddingGuideInputs guide_inputs{target, in.package_name, in.pcg_name, in.base_name, loads_all(in, changes),
                                      {}, {}, own_set_note(in), own_save_kept(in)};
    for (const DonorRecord* library : in.libraries) {
        auto entry = gaps_by_library.find(library->id);
        // Gaps passed in by the caller may lack an entry for a library; it is then listed as
        // having none.
        const LibraryGaps gaps = entry != gaps_by_library.end() && entry->second ? entry->second : LibraryGaps{};
        const auto folder = in.library_folders.find(library->id);
        // A folder the user copies from this computer is named with every file it holds; the
        // package's copy holds the library's scripts and samples.
        const bool not_held = folder != in.library_folders.end();
        LibraryEntry entry_of{library->name, library_load_files(*library, gaps), gaps.summary(),
                              not_held ? folder->second : std::string(),
                              not_held ? library_folder_files(*library) : library_scripts(*library), {}};
        // Carried folders are matched by the library's name, not its id. The check for an empty
        // folder lets a folder on the user's computer win over a carried one, and the first
        // carried match win over later ones.
        for (const auto& [holds, carried] : in.carried_folders)
            if (holds == library->name && entry_of.package_folder.empty()) entry_of.package_folder = carried;
        guide_inputs.libraries.push_back(std::move(entry_of));
    }
    for (const auto& [set, sounds] : in.not_in_a_bank) guide_inputs.sets_with_own_samples.push_back(set);
    const Json guide = set_adding_guide(guide_inputs);
    if (guide_out) {
        // Keys already in the caller's object are kept, apart from those the guide also sets,
        // which are overwritten. Anything that is not an object is replaced by an empty one first,
        // because it could not take named keys.
        if (!guide_out->is_object()) *guide_out = Json::object();
        for (const auto& [key, value] : guide.items()) (*guide_out)[key] = value;
    }

    lines.push_back("HOW TO LOAD");
    // Counts only the steps that get printed. With own .KSC files and libraries, loading is step 3
    // and saving step 4; with neither they are steps 1 and 2.
    int step = 1;
    if (!in.own_kscs.empty())
        append(lines, {"   " + std::to_string(step++) + ". Your keyboard holds " + in.base_name + " with its samples (" +
                           joined(in.own_kscs, ", ") + "):",
                       "      if it does not, load it as you always do first."});
    // The libraries the new sounds play are on the keyboard before the file that plays them is loaded.
    if (!in.libraries.empty()) {
        std::vector<std::string> names;
        for (const DonorRecord* library : in.libraries) names.push_back(library->name);
        std::vector<std::string> keep = names;
        Lines first = wrap(std::to_string(step++) + ". First install the samples the new sounds play, of " +
                               and_join(names) + ", as SAMPLES above says (once for each library).",
                           keep);
        // Starts at the second line: the first carries the step number at the normal indent, and
        // the rest move three further in so they sit under its text.
        for (std::size_t i = 1; i < first.size(); ++i) first[i] = "   " + first[i];
        append(lines, first);
    }
    append(lines, {"   " + std::to_string(step++) + ". " + screen + ": select " + in.pcg_name + " and press Load.",
                   "      - .PCG Contents = All"});
    // What the keyboard does with the banks the file does not hold, which the user's set plays.
    if (!in.banks_shipped.empty() && in.only_changed_banks)
        for (const std::string& line :
             wrap("The keyboard loads only the banks the file holds and keeps every other bank as it holds it: "
                  "your own sounds there stay, and your Set Lists play them. Load it over your set " +
                      in.base_name + " only.",
                  {in.base_name}))
            lines.push_back("        " + line.substr(3));
    // Three cases: the package carries libraries with scripts of their own, the user's set has no
    // .KSC files, or it has some and the package brings none. The assurance that the set's samples
    // stay loaded is given only where the set has any.
    if (!in.carried_folders.empty())
        // The libraries' own scripts travel in their folders; they load as their steps say.
        append(lines, in.own_kscs.empty()
                          ? Lines{"      - do not tick a .KSC here: the .KSC files in the libraries' folders of",
                                  "        this package load as their steps above say."}
                          : Lines{"      - do not tick a .KSC here: the .KSC files in the libraries' folders of",
                                  "        this package load as their steps above say, and your set's samples",
                                  "        stay loaded."});
    else if (in.own_kscs.empty())
        lines.emplace_back("      - do not tick a .KSC (this set has none)");
    else
        append(lines, {"      - do not tick a .KSC: this package has none, and your set's samples stay",
                       "        loaded"});
    append(lines, {"      - press OK",
                   "   " + std::to_string(step) + ". Save the result on the keyboard as you usually do (Save All), so your",
                   "      keyboard keeps the new sounds.", ""});
    // The text is made from the same Json that guide_out received. Trailing newlines are removed
    // because the split below would turn each into an extra blank line; one blank is added after
    // the loop.
    std::string guide_lines = guide_text(guide);
    while (!guide_lines.empty() && guide_lines.back() == '\n') guide_lines.pop_back();
    // Splits at newlines and keeps blank lines inside the text: "a\n\nb" gives "a", an empty line
    // and "b". The last piece has no newline after it, so it is pushed before the loop ends; an
    // empty guide text gives a single empty line.
    for (std::size_t start = 0;;) {
        std::size_t end = guide_lines.find('\n', start);
        lines.push_back(guide_lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    lines.push_back("");
    listed_section(lines, "WARNINGS", in.warnings);
    listed_section(lines, "NOTES (nothing to do)", in.notes);
    append(lines, {"GOOD TO KNOW", " - Sounds built on expansion (EXs) libraries play only when the same libraries",
                   "   are installed on the keyboard. Expansion content is never copied.",
                   " - The sets the sounds came from, and your own set, were only read. Nothing in",
                   "   them was changed.", "", std::string("Made with Plexa Studio ") + APP_VERSION + "."});

    // Each line gets its own newline, so the text ends with one, and an empty entry in `lines`
    // becomes a blank line in the read-me.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace quorvex
