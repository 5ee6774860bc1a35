// edit_words_samples: the samples of a set, as the Samples tab lists them.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- samples --------------------------------------------------------------------------------

QString EditWords::MultisampleRow::numberText() const {
    // The number is optional: a row that came without one shows three dashes, which keep the place
    // of the digits in line() and words().
    return number ? threeDigits(*number) : QStringLiteral("---");
}

QString EditWords::MultisampleRow::line() const {
    // A deleted row keeps its number, and only the name gives way to "(deleted)".
    return numberText() + QStringLiteral("  ") + (deleted ? QStringLiteral("(deleted)") : name);
}

QString EditWords::MultisampleRow::detail() const {
    if (deleted) return QStringLiteral("deleted");
    // The used flag chooses the wording, and users only supplies the count. One sample reads "1
    // sample", two read "2 samples".
    return editPlural(sampleCount, "sample") + QStringLiteral(", ") + size +
           (used ? QStringLiteral(" \u00B7 played by ") + QString::number(users.size()) : QStringLiteral(" \u00B7 nothing plays it"));
}

QString EditWords::MultisampleRow::words() const {
    return QStringLiteral("Multisample ") + numberText() + QStringLiteral(" '") + name + QLatin1Char('\'');
}

QString EditWords::SampleRow::detail() const {
    if (deleted) return QStringLiteral("deleted");
    QString out = size;
    if (replaced) out += QStringLiteral(" \u00B7 replaced by '") + replacedBy + QLatin1Char('\'');
    if (!loaded) out += QStringLiteral(" \u00B7 not loaded");
    return out;
}

QString EditWords::SampleRow::words() const {
    return QStringLiteral("Sample '") + file + QLatin1Char('\'');
}

// Follows the order of the row's ids, not the order of the samples list. An id without a matching
// sample is skipped, and an id listed twice gives two entries. The result holds copies, so
// changing them leaves the view as it was.
std::vector<EditWords::SampleRow> EditWords::SamplesView::samplesOf(const MultisampleRow& row) const {
    std::vector<SampleRow> out;
    for (const QString& id : row.samples) {
        const auto found = std::find_if(samples.begin(), samples.end(), [&](const SampleRow& s) { return s.id == id; });
        if (found != samples.end()) out.push_back(*found);
    }
    return out;
}

// Picks samples that no multisample names and that are loaded. One that is not loaded is left out
// even when nothing owns it.
std::vector<EditWords::SampleRow> EditWords::SamplesView::loose() const {
    std::vector<SampleRow> out;
    for (const SampleRow& sample : samples)
        if (sample.multisamples.isEmpty() && sample.loaded) out.push_back(sample);
    return out;
}

QStringList EditWords::usersOf(const Json& node) {
    QStringList out;
    if (!node.is_array()) return out;
    for (const Json& user : node) {
        const Json& playing = editMemberOrNull(user, "playing");
        // Only an explicit true counts as playing: a missing or non-boolean "playing" gets the
        // switched-off note as well.
        out << text(user, "words") + (playing.is_boolean() && playing.get<bool>() ? QString()
                                                                                  : QStringLiteral(" (on a layer that is switched off)"));
    }
    return out;
}

QStringList EditWords::memoryLines(const Json& memory) {
    QString first = QStringLiteral("Your set's samples: ") + text(memory, "label");
    // The saved size and the freed amount are told only when something is freed. Otherwise the
    // sentence closes after the current size.
    if (longOf(memory, "freedBytes") > 0)
        first += QStringLiteral(" (as saved: ") + text(memory, "savedLabel") + QStringLiteral("; your changes free ") +
                 text(memory, "freedLabel") + QStringLiteral(").");
    else
        first += QStringLiteral(".");
    // The total is entry 0 and the models follow from entry 1. readSamples depends on this when it
    // pairs bars with lines.
    QStringList out{first};
    const Json& models = editMemberOrNull(memory, "models");
    if (!models.is_array()) return out;
    for (const Json& model : models) {
        // Rounds to one decimal and then drops a zero decimal: 45.26 becomes 453 / 10 and shows
        // "45.3", while 50.04 becomes 500 / 10 and shows "50".
        const double percent = std::round(doubleOf(model, "percent") * 10.0) / 10.0;
        QString line = text(model, "label") + QStringLiteral(": ") + QString::number(percent, 'f', percent == std::floor(percent) ? 0 : 1) +
                       QStringLiteral(" % of its ") + text(model, "limitLabel");
        if (!boolOf(model, "fits")) line += QStringLiteral(" - more than it holds");
        if (boolOf(model, "buildingFor")) line += QStringLiteral("  (the keyboard you build for)");
        // Each model adds exactly one line, whatever members it lacks. Skipping a model here would
        // shift the later lines against the bars in readSamples.
        out << line;
    }
    return out;
}

EditWords::SamplesView EditWords::readSamples(const Json& reply) {
    SamplesView view;
    view.memoryLines = memoryLines(editMemberOrNull(reply, "memory"));
    // The nested lookup needs no check in between: without "memory" the inner call gives null, and
    // looking up "models" in null gives null again.
    const Json& models = editMemberOrNull(editMemberOrNull(reply, "memory"), "models");
    if (models.is_array())
        for (std::size_t i = 0; i < models.size(); ++i)
            view.memoryBars.push_back({doubleOf(models[i], "percent"), boolOf(models[i], "fits"),
                                       view.memoryLines.value(int(i) + 1)});
    const Json& multis = editMemberOrNull(reply, "multisamples");
    // The values are positional, so their order here must match the members of MultisampleRow. A
    // reply without the array leaves the view's list empty.
    if (multis.is_array())
        for (const Json& m : multis)
            view.multisamples.push_back({text(m, "id"), intOf(m, "number"), text(m, "name"), editIntOr(m, "sampleCount", 0),
                                         text(m, "size"), boolOf(m, "used"), boolOf(m, "deleted"), text(m, "why"),
                                         usersOf(editMemberOrNull(m, "users")), strings(editMemberOrNull(m, "samples"))});
    const Json& samples = editMemberOrNull(reply, "samples");
    if (samples.is_array())
        for (const Json& s : samples) {
            // Holds the ready-made words of the multisamples that own this sample. loose() tests
            // this list for being empty.
            QStringList within;
            const Json& owners = editMemberOrNull(s, "multisamples");
            if (owners.is_array())
                for (const Json& owner : owners) within << text(owner, "words");
            // Two sources end up in one list of users: drum kits first, then whatever borrows this
            // sample's audio, marked as such.
            QStringList users = usersOf(editMemberOrNull(s, "drumKits"));
            for (const QString& borrower : strings(editMemberOrNull(s, "borrowedBy")))
                users << borrower + QStringLiteral(" (plays this sample's audio)");
            view.samples.push_back({text(s, "id"), text(s, "file"), text(s, "size"), within, boolOf(s, "loaded"),
                                    boolOf(s, "deleted"), boolOf(s, "replaced"), text(s, "replacedBy"), text(s, "why"),
                                    boolOf(s, "canReplace"), users});
        }
    view.notes = strings(editMemberOrNull(reply, "notes"));
    return view;
}

Json EditWords::deleteMultisample(const QString& id) {
    // The sample operations on this page fix includeFactoryBanks at false, so callers have no such
    // choice to pass on.
    return op("deleteMultisample", false, {{"multisample", id}});
}

Json EditWords::deleteSample(const QString& id) {
    return op("deleteSample", false, {{"sample", id}});
}

Json EditWords::renameMultisample(const QString& id, const QString& name) {
    return op("renameMultisample", false, {{"multisample", id}, {"name", name}});
}

Json EditWords::replaceSample(const QString& id, const QString& wavPath, bool loop) {
    return op("replaceSample", false, {{"sample", id}, {"wav", wavPath}, {"loop", loop}});
}

bool EditWords::isWavName(const QString& path) {
    // Judges the name alone and never opens the file: "KICK.WAV" passes, and so would a file of
    // another kind that was given this ending.
    return path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive);
}


}  // namespace plexa::views
