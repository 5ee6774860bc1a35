// silent_parts_picture: a sample judgement of two Combinations and the dialog around it (see the
// header).
#include "Views/Placing/silent_parts_picture.hpp"

#include "Shell/dialog.hpp"
#include "Views/Placing/silent_parts_dialog.hpp"
#include "Views/Placing/silent_parts_view.hpp"

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

namespace plexa::views::silent_parts_picture {

namespace {

// As `plexa.mute_timbres` answers for a Nautilus set built from a Duderu set's Combinations.
const char* const kSilentPartsPictureReply = R"json({
  "model": "NAUTILUS",
  "sounds": [
    {"patchId": "p-stage", "combination": "Stage Layers", "where": "Set List 000, slot 004", "timbres": [
      {"timbre": 1, "off": false, "program": "Velvet Grand", "programWhere": "I-A 012", "verdict": "ok",
       "reasons": [], "ticked": false, "repoint": null},
      {"timbre": 2, "off": false, "program": "Choir Loop", "programWhere": "U-B 044", "verdict": "silent",
       "reasons": ["asks for a Sampling Mode multisample its own set does not hold (number 9)"], "ticked": true,
       "repoint": null},
      {"timbre": 3, "off": true, "program": "Analog Sweep", "programWhere": "U-B 045", "verdict": "partial",
       "reasons": ["needs EXs 12 Concert Piano, which a NAUTILUS does not ship"], "ticked": true, "repoint": null}]},
    {"patchId": "p-film", "combination": "Film Strings", "where": "Set List 000, slot 009", "timbres": [
      {"timbre": 1, "off": false, "program": "Legato Strings", "programWhere": "U-C 003", "verdict": "conditional",
       "reasons": ["plays samples from a User Sample Bank installed on the keyboard its set was made on"],
       "ticked": false, "repoint": null},
      {"timbre": 4, "off": false, "program": "Tape Flute", "programWhere": "U-C 010", "verdict": "silent",
       "reasons": [], "ticked": true, "repoint": {"name": "GM 074"}}]}
  ]
})json";

// Builds eight entries that share one bank label and take their slot numbers from their position,
// so "Velvet Grand" gets slot 0 and "Warm Choir" slot 2. Each entry carries both the composed
// label and the bare name; the view lists labels and finds the chosen entry again by the label's
// text.
std::vector<SilentPartsWords::ProgramEntry> silentPartsPicturePrograms(const QString& packageId) {
    const char* const names[] = {"Velvet Grand", "Bright Stage Piano", "Warm Choir", "Breathy Choir", "Analog Sweep Pad",
                                 "Glass Bells", "Solo Flute", "Tape Strings"};
    std::vector<SilentPartsWords::ProgramEntry> entries;
    int slot = 0;
    for (const char* name : names) {
        const QString text = QString::fromLatin1(name);
        entries.push_back({SilentPartsWords::programLabel(QStringLiteral("I-A"), slot, text), packageId, text, 0, slot});
        ++slot;
    }
    return entries;
}

}  // namespace

// Takes the fixed reply through the reader, then drives the view through the steps a user would
// take: open the chooser, pick a set, pick a Program. The order matters, because picking a set
// empties the Program list.
QWidget* silentParts(const std::function<void(QWidget*)>& ready) {
    const engine::Json reply = engine::Json::parse(kSilentPartsPictureReply);
    const std::vector<SilentSound> sounds = SilentPartsWords::read(reply);
    const std::vector<SilentPartsWords::ImportedSet> sets = {{QStringLiteral("pkg-live"), QStringLiteral("LIVE 2024")},
                                                             {QStringLiteral("pkg-studio"), QStringLiteral("Studio Pads")}};
    // With a null engine client, choosing a set returns before any load, which is why the Programs
    // are handed in below.
    auto* content = new SilentPartsView(sounds, engine::reply::text(reply, "model"), sets, nullptr);
    QDialog* dialog = shell::Dialog::create(nullptr, SilentPartsWords::title(), content->view(),
                                          SilentPartsWords::useThisProgram(), SilentPartsWords::secondButton(sounds, false),
                                          SilentPartsWords::cancelButton(), 0, nullptr, nullptr,
                                          SilentPartsDialog::kDialogWidth);
    // The view object was made without a parent; from here the dialog owns it and deletes it along
    // with the controls it drives.
    content->setParent(dialog);
    content->showChooser();
    // Moving the box from -1 to 0 runs chooseSetAsync at once, which clears the entries. Filling
    // the list before this line would leave it empty.
    dialog->findChild<QComboBox*>(QStringLiteral("SilentPartsSetBox"))->setCurrentIndex(0);
    content->setProgramEntries(silentPartsPicturePrograms(sets[0].id));
    // Row 2 is the third Program, "Warm Choir". Selecting it raises the list's selection signal,
    // so the choice line is filled by the same path as a click.
    if (auto* programs = dialog->findChild<QListWidget*>(QStringLiteral("SilentPartsPrograms")))
        programs->setCurrentRow(2);
    // Must hold a callable, since calling an empty std::function throws. It runs after the choice
    // is made, so it receives the dialog in its final state.
    ready(dialog);
    return dialog;
}

}  // namespace plexa::views::silent_parts_picture
