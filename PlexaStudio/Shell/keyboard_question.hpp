#pragma once
// keyboard_question: the which-keyboard question that a `donor.import` reply may carry when the
// new set's keyboard is not settled. Reads the reply's `keyboardQuestion` object leniently and
// answers the import flow: the question with the keyboard's name split out for emphasis, what
// follows Yes and No, and the label of a chosen keyboard. Shows nothing itself.
#include "utils/json_text.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace plexa::shell {

using Json = quorvex::Json;

// One keyboard the user can pick.
struct KeyboardChoice {
    QString key;    // the keyboard's identifier as the engine names it
    QString label;  // the name shown to the user
    bool operator==(const KeyboardChoice&) const = default;
};

// What follows an answer: either a settled keyboard or a further choice.
struct KeyboardStep {
    std::optional<QString> device;  // set when the answer settles the keyboard
    QString heading;
    std::vector<KeyboardChoice> choices;
    bool chooses() const { return device && !device->isEmpty(); }
    bool operator==(const KeyboardStep&) const = default;
};

struct KeyboardQuestion {
    QString setName;
    QString family;    // the keyboard family the set seems to be for
    QString keyboard;  // the keyboard's name as written inside `question`
    QString question;
    QString detail;
    std::optional<QString> device;  // none when missing, not a string or empty
    QString yesHeading;
    std::vector<KeyboardChoice> yesChoices;
    QString choiceHeading;
    std::vector<KeyboardChoice> choices;

    // The question of a whole `donor.import` reply; none when there is nothing to ask.
    static std::optional<KeyboardQuestion> from(const Json* reply);

    // `question` as before + keyboard + after, with the keyboard's name as the middle part.
    struct Parts {
        QString before;
        QString keyboard;
        QString after;
        bool operator==(const Parts&) const = default;
    };
    Parts parts() const;
    KeyboardStep afterYes() const;
    KeyboardStep afterNo() const;
    // The label of the first of `choices` with that key; the key itself when none has it.
    QString labelOf(const QString& key) const;

    bool operator==(const KeyboardQuestion&) const = default;
};

}  // namespace plexa::shell
