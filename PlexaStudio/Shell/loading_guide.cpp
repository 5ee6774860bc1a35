// LoadingGuide: lenient reading of the guide and the summary and cautions built from choices.
#include "Shell/loading_guide.hpp"

#include "Engine/reply_reading.hpp"
#include "Shell/shell_messages.hpp"
#include "Shell/start_page_words.hpp"

#include <algorithm>

namespace plexa::shell {

namespace {

namespace reply = plexa::engine::reply;

// The elements of the array at the key that are objects; anything else reads as none. The
// engine writes only objects there, so a stray value is dropped rather than guessed at.
std::vector<const Json*> guideObjects(const Json& node, const char* key) {
    // The pointers lead into the caller's JSON and hold only while that node lives unchanged.
    std::vector<const Json*> objects;
    const Json* array = reply::member(node, key);
    if (!array || !array->is_array()) return objects;
    for (const Json& element : *array) {
        if (element.is_object()) objects.push_back(&element);
    }
    return objects;
}

// The non-empty strings of the array at the key.
QStringList guideStrings(const Json& node, const char* key) {
    QStringList strings;
    const Json* array = reply::member(node, key);
    if (!array || !array->is_array()) return strings;
    for (const Json& element : *array) {
        if (QString text = ShellMessages::text(element); !text.isEmpty()) strings.append(text);
    }
    return strings;
}

// Keeps the options in array order, because choices refer to them by index. A setting may come
// back without options; readStep() drops it.
LoadSetting readSetting(const Json& node) {
    LoadSetting setting;
    setting.id = reply::stringOnly(node, "id");
    setting.label = reply::stringOnly(node, "label");
    setting.note = reply::stringOnly(node, "note");
    for (const Json* option : guideObjects(node, "options")) {
        // The values are given by position, so their order must match the field order of
        // LoadOption.
        setting.options.push_back({reply::stringOnly(*option, "value"), reply::stringOnly(*option, "when"),
                                   reply::stringOnly(*option, "effect"), reply::isTrue(*option, "recommended"),
                                   reply::isTrue(*option, "avoid")});
    }
    return setting;
}

LoadStep readStep(const Json& node) {
    LoadStep step;
    step.title = reply::stringOnly(node, "title");
    step.where = reply::stringOnly(node, "where");
    for (const Json* element : guideObjects(node, "settings")) {
        LoadSetting setting = readSetting(*element);
        // Dropping settings without options keeps a rule that summary() and cautions() rely on:
        // they index the options without checking for an empty list. Stored choices count only the
        // settings kept here. A step left with no settings still stays, so step numbers do not
        // shift.
        if (!setting.options.empty()) step.settings.push_back(std::move(setting));
    }
    return step;
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString stepNumber(std::size_t index) {
    return QString::number(index + 1);
}

}  // namespace

// The first recommended option wins: with options 1 and 2 both marked, the result is 1. With none
// marked it is 0, which is a valid index only if the setting has options.
int LoadSetting::defaultIndex() const {
    for (std::size_t k = 0; k < options.size(); ++k) {
        if (options[k].recommended) return int(k);
    }
    return 0;
}

std::optional<LoadingGuide> LoadingGuide::from(const Json* node) {
    if (!node || !node->is_object()) return std::nullopt;
    LoadingGuide guide;
    for (const Json* step : guideObjects(*node, "steps")) guide.steps.push_back(readStep(*step));
    // A guide needs at least one step; an empty title, keyboard or screen does not stop it from
    // being read.
    if (guide.steps.empty()) return std::nullopt;
    guide.title = reply::stringOnly(*node, "title");
    guide.keyboard = reply::stringOnly(*node, "keyboard");
    guide.screen = reply::stringOnly(*node, "screen");
    guide.before = guideStrings(*node, "before");
    guide.notes = guideStrings(*node, "notes");
    if (QString readMe = reply::stringOnly(*node, "readMe"); !readMe.isEmpty()) guide.readMe = readMe;
    return guide;
}

QString LoadingGuide::keyboardName() const {
    // The same test as the start page's family word.
    return StartPageWords::family(keyboard).toUpper();
}

LoadChoices LoadingGuide::defaultChoices() const {
    LoadChoices choices;
    for (const LoadStep& step : steps) {
        // Every step gets a row, an empty one if it has no settings, so that a row's position
        // always equals its step's index.
        std::vector<int>& row = choices.emplace_back();
        for (const LoadSetting& setting : step.settings) row.push_back(setting.defaultIndex());
    }
    return choices;
}

// Reads a stored choice without trusting its shape: a missing row, a missing entry or an index
// outside the options falls back to the default. With choices {{1}, {0, 4}}, step 1, setting 1 and
// three options, the stored 4 is out of range and the default is used. The caller must pass the
// setting that stands at that same step and position.
int LoadingGuide::choice(const LoadChoices& choices, int step, int setting, const LoadSetting& load) {
    if (step < 0 || std::size_t(step) >= choices.size()) return load.defaultIndex();
    const std::vector<int>& row = choices[std::size_t(step)];
    if (setting < 0 || std::size_t(setting) >= row.size()) return load.defaultIndex();
    const int stored = row[std::size_t(setting)];
    if (stored < 0 || std::size_t(stored) >= load.options.size()) return load.defaultIndex();
    return stored;
}

// Gives one line for each step and an indented line for each of its settings. Choices that do not
// match the guide show as the defaults, because each index goes through choice().
QStringList LoadingGuide::summary(const LoadChoices& choices) const {
    QStringList lines;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        lines.append(QStringLiteral("Step ") + stepNumber(i) + QStringLiteral(". ") + steps[i].title);
        for (std::size_t j = 0; j < steps[i].settings.size(); ++j) {
            const LoadSetting& setting = steps[i].settings[j];
            const int k = choice(choices, int(i), int(j), setting);
            lines.append(QStringLiteral("    ") + setting.label + QStringLiteral(": ") + setting.options[std::size_t(k)].value);
        }
    }
    return lines;
}

// Works in two passes: the first compares each chosen option with the recommended one and collects
// the allocation settings, the second compares those across steps. Cautions about single settings
// therefore come before those about pairs of steps.
QStringList LoadingGuide::cautions(const LoadChoices& choices) const {
    QStringList cautions;
    struct Allocation {
        QString value;
        QString step;
    };
    std::vector<Allocation> allocations;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (std::size_t j = 0; j < steps[i].settings.size(); ++j) {
            const LoadSetting& setting = steps[i].settings[j];
            const LoadOption& chosen = setting.options[std::size_t(choice(choices, int(i), int(j), setting))];
            const LoadOption& recommended = setting.options[std::size_t(setting.defaultIndex())];
            const QString head = QStringLiteral("Step ") + stepNumber(i) + QStringLiteral(", ") + setting.label +
                                 QStringLiteral(": ") + quoted(chosen.value);
            // defaultIndex() falls back to option 0 when nothing is marked, so without this test
            // the milder caution would name option 0 as recommended.
            const bool anyRecommended =
                std::any_of(setting.options.begin(), setting.options.end(), [](const LoadOption& o) { return o.recommended; });
            // A choice marked avoid gets this stronger caution alone; the milder one is for other
            // choices that differ from a recommended option.
            if (chosen.avoid) {
                cautions.append(head + QStringLiteral(" is not for this set (we recommend ") + quoted(recommended.value) +
                                QStringLiteral("). Read what it does before you choose it."));
            } else if (!chosen.recommended && anyRecommended) {
                cautions.append(head + QStringLiteral(" is your choice; we check our sets with ") + quoted(recommended.value) +
                                QStringLiteral("."));
            }
            // Collected in step order, which the pair check below depends on, with the step's
            // number kept as it is printed.
            if (setting.id == QLatin1StringView("kscAllocation")) allocations.push_back({chosen.value, stepNumber(i)});
        }
    }
    const QLatin1StringView append("Append");
    // Each Append is compared with every earlier allocation, so the first has nothing to check.
    // Any value other than exactly "Append" counts as emptying. If step 1 has another value and
    // steps 2 and 3 have Append, two cautions name step 1, one for each later step. A different
    // value after an Append gives none.
    for (std::size_t k = 1; k < allocations.size(); ++k) {
        if (allocations[k].value != append) continue;
        for (std::size_t earlier = 0; earlier < k; ++earlier) {
            if (allocations[earlier].value == append) continue;
            const QString& a = allocations[earlier].step;
            cautions.append(QStringLiteral("Step ") + a + QStringLiteral(" empties what step ") + allocations[k].step +
                            QStringLiteral(" keeps with Append: ") + QStringLiteral("choose Append at step ") + a +
                            QStringLiteral(" too."));
        }
    }
    return cautions;
}

}  // namespace plexa::shell
