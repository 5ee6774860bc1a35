#pragma once
// loading_guide: the app's read-only model of the load guide that a `plexa.export` reply carries
// under `loadingGuide`: what to do before loading, the load steps, every setting the keyboard's
// load dialog asks for with every choice it offers, and closing notes. Knows each setting's
// default choice and derives, for a set of choices, the summary of what to set on the keyboard
// and the cautions those choices raise. The load guide window shows it and owns the choices.
#include "utils/json_text.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plexa::shell {

using Json = quorvex::Json;

// One choice a keyboard setting offers.
struct LoadOption {
    QString value;   // as the keyboard names it, e.g. "Append"
    QString when;    // when to take it
    QString effect;  // what it does
    bool recommended = false;
    bool avoid = false;  // not for this set
    bool operator==(const LoadOption&) const = default;
};

// One setting of a load dialog.
struct LoadSetting {
    QString id;  // stable, e.g. "kscAllocation"
    QString label;
    std::vector<LoadOption> options;
    QString note;  // may be empty
    // The first recommended option; 0 when none is (or there are no options).
    int defaultIndex() const;
    bool operator==(const LoadSetting&) const = default;
};

// One load step on the keyboard.
struct LoadStep {
    QString title;
    QString where;                      // where on the keyboard and what to press
    std::vector<LoadSetting> settings;  // only settings with at least one option
    bool operator==(const LoadStep&) const = default;
};

// The chosen option index per setting: one row per step, one entry per setting of the step.
using LoadChoices = std::vector<std::vector<int>>;

struct LoadingGuide {
    static constexpr const char* kDefaultReadMe = "README_LOAD_INSTRUCTIONS.txt";

    QString title;
    QString keyboard;  // "duderu" or "nautilus" as the engine names it
    QString screen;    // the keyboard page on which the set is loaded
    QStringList before;
    std::vector<LoadStep> steps;  // never empty in a guide that `from` built
    QStringList notes;
    QString readMe = QString::fromLatin1(kDefaultReadMe);

    // The node under `loadingGuide` (may be null or absent); none when there is no usable guide.
    static std::optional<LoadingGuide> from(const Json* node);

    // "DUDERU" when `keyboard` begins with "duderu" in any ASCII case, else "NAUTILUS".
    QString keyboardName() const;
    LoadChoices defaultChoices() const;
    // "Step n. title" lines, each followed by "    label: value" lines for its settings.
    QStringList summary(const LoadChoices& choices) const;
    QStringList cautions(const LoadChoices& choices) const;
    // The stored index when it names an option of the setting, else the setting's default.
    static int choice(const LoadChoices& choices, int step, int setting, const LoadSetting& load);

    bool operator==(const LoadingGuide&) const = default;
};

}  // namespace plexa::shell
