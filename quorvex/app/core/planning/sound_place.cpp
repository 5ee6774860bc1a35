/*
 * Words the place of a placed sound from its stored text fields. A sound in a Set List gets its
 * list and slot, one pinned to a bank slot gets that bank and slot, and one placed in banks only
 * without a usable pin is told as free to land where the export puts it. Numbers go through
 * three_digit_text, so the same place reads the same however its number was typed.
 */
#include "core/planning/sound_place.hpp"

#include "core/planning/chosen_bank.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

// Leading zeros go first, down to one digit, so "0005" becomes "5" and then "005", while "000"
// becomes "0" and then "000". They do not count towards the limit of 18 digits.
std::string three_digit_text(std::string_view number) {
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    // Longer than any int64 holds, it stands as written.
    if (!all_ascii_digits(number) || number.size() > 18) return std::string(number);
    return zero_padded(std::stoll(std::string(number)));
}

std::string placed_set_list_text(const PatchSelection& patch) {
    return three_digit_text(patch.target_set_list_index.empty() ? std::string_view("000") : patch.target_set_list_index);
}

// Looks at the bank alone. placed_sound_where also wants a numeric slot before it names the bank.
bool has_pinned_bank(const PatchSelection& patch) {
    return placed_in_banks_only(patch) && !strip_unicode(patch.pin_target_bank).empty();
}

std::string placed_sound_where(const PatchSelection& patch, std::string_view platform,
                               const std::function<std::map<std::string, std::string>()>& label_names) {
    if (!placed_in_banks_only(patch)) {
        std::string slot = strip_unicode(patch.target_slot);
        // A slot that is not a plain number is shown as it was stored.
        if (all_ascii_digits(slot)) slot = three_digit_text(slot);
        return "Set List " + placed_set_list_text(patch) + ", slot " + slot;
    }
    std::string bank = strip_unicode(patch.pin_target_bank);
    std::string slot = strip_unicode(patch.pin_target_slot);
    // Without both a bank and a numeric slot the sound falls through to the free slot wording
    // below.
    if (!bank.empty() && all_ascii_digits(slot)) {
        // A keyboard's bank is named without asking the base; only an older label needs the table.
        std::map<std::string, std::string> table;
        if (chosen_bank_is_label(bank) && label_names) table = label_names();
        std::string bank_name = chosen_bank_name(patch, platform, table);
        // A name of one character gets the word Bank before it, so "A" reads "Bank A"; a longer
        // name stands by itself.
        std::string label = utf8_length(bank_name) == 1 ? "Bank " + bank_name : bank_name;
        return "In banks only, " + label + " " + three_digit_text(slot);
    }
    // A type that begins with "combi" in any letter case is a Combination; any other text, an
    // empty one included, is told as a Program.
    bool combination = lower_unicode(strip_unicode(patch.type)).starts_with("combi");
    return std::string("In banks only, a free ") + (combination ? "Combination" : "Program") + " slot chosen at export";
}

}  // namespace quorvex
