// KeyboardQuestion: lenient reading of the engine's question object and the answers built on it.
#include "Shell/keyboard_question.hpp"

#include "Engine/reply_reading.hpp"

namespace plexa::shell {

namespace {

namespace reply = plexa::engine::reply;

// Choices with both a key and a label, in array order; anything but an array reads as empty.
std::vector<KeyboardChoice> keyboardChoiceList(const Json* node) {
    std::vector<KeyboardChoice> choices;
    if (!node || !node->is_array()) return choices;
    for (const Json& element : *node) {
        if (element.is_null()) continue;
        KeyboardChoice choice{reply::stringOnly(element, "key"), reply::stringOnly(element, "label")};
        if (!choice.key.isEmpty() && !choice.label.isEmpty()) choices.push_back(std::move(choice));
    }
    return choices;
}

}  // namespace

std::optional<KeyboardQuestion> KeyboardQuestion::from(const Json* reply) {
    const Json* node = reply ? reply::member(*reply, "keyboardQuestion") : nullptr;
    if (!node || !node->is_object()) return std::nullopt;
    KeyboardQuestion asked;
    asked.setName = reply::stringOnly(*node, "setName");
    asked.family = reply::stringOnly(*node, "family");
    asked.keyboard = reply::stringOnly(*node, "keyboard");
    asked.question = reply::stringOnly(*node, "question");
    asked.detail = reply::stringOnly(*node, "detail");
    // An empty device stays unset, so afterYes() needs to test only whether the optional holds a
    // value.
    if (QString device = reply::stringOnly(*node, "device"); !device.isEmpty()) asked.device = device;
    asked.yesHeading = reply::stringOnly(*node, "yesHeading");
    asked.yesChoices = keyboardChoiceList(reply::member(*node, "yesChoices"));
    asked.choiceHeading = reply::stringOnly(*node, "choiceHeading");
    asked.choices = keyboardChoiceList(reply::member(*node, "choices"));
    // Only the question text and at least one choice for No are required. The other fields may be
    // empty, yesChoices included.
    if (asked.question.isEmpty() || asked.choices.empty()) return std::nullopt;
    return asked;
}

// Splits at the first exact, case-sensitive match: "Is it a KB1?" with keyboard "KB1" gives "Is it
// a ", "KB1" and "?". An empty name would match at position 0, so it is treated as not found, and
// the whole question then goes into the first part. Joined, the parts always give the question
// back.
KeyboardQuestion::Parts KeyboardQuestion::parts() const {
    const qsizetype at = keyboard.isEmpty() ? -1 : question.indexOf(keyboard, 0, Qt::CaseSensitive);
    if (at < 0) return {question, {}, {}};
    return {question.left(at), keyboard, question.mid(at + keyboard.size())};
}

// A known device settles the matter and the step carries no list; otherwise Yes leads to its own
// heading and choices.
KeyboardStep KeyboardQuestion::afterYes() const {
    if (device) return {device, {}, {}};
    return {std::nullopt, yesHeading, yesChoices};
}

KeyboardStep KeyboardQuestion::afterNo() const {
    return {std::nullopt, choiceHeading, choices};
}

// Looks only through the choices for No, so a key found just in yesChoices comes back as the key
// itself.
QString KeyboardQuestion::labelOf(const QString& key) const {
    for (const KeyboardChoice& choice : choices) {
        if (choice.key == key) return choice.label;
    }
    return key;
}

}  // namespace plexa::shell
