#pragma once
// shell_messages: the main window's shell texts, built from engine replies.
//
// Status lines after undo, redo and saving, the question before another project is opened over
// unsaved work, the one-line descriptions of placed sounds in the pre-export questions, the
// known-limitations lines and the texts of a failed import. Pure functions; every reply may be
// missing (a null Json).
#include "utils/json_text.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plexa::shell {

using Json = quorvex::Json;

class ShellMessages {
public:
    static QString text(const Json& node);
    static QString said(const Json& node, const QString& prefix, const QString& fallback);
    static QString undid(const Json& reply);
    static QString redid(const Json& reply);
    // The Edit menu's Undo or Redo for a `plexa.project_file` reply: what it would take back or
    // make again, in the words the status line then uses ("Undo: Placed 'Pad'"); the plain word
    // when the reply names nothing.
    static QString undoRedoItem(const Json& reply, bool redo);
    // Words as a menu item's text shows them as they are: "Flute & Choir" keeps its "&".
    static QString menuText(QString words);
    // The sentence after an undo or redo of a change another window made ("undoneIn" or
    // "redoneIn": its set and window); empty for a change of the main window.
    static QString madeElsewhere(const Json& reply, bool redo);
    static QString saved(const Json& reply);
    // The status line once the imported sets are listed: "No set imported.", "1 set imported.",
    // "3 sets imported.".
    static QString setsImported(qint64 count);
    static bool saveNeedsAFile(const Json& reply);
    static bool asksBeforeOpen(const Json& reply);
    static QString projectFileName(const Json& reply);
    static QString saveChangesBeforeOpenBody(const Json& reply);
    static QString saveBeforeOpenButton(const Json& reply);
    // Where a sound is: its "where", else "Set List 000, slot 004" from its "setList" and "slot".
    static QString soundPlace(const Json& item);
    static QString soundLine(const Json& item);
    static QString soundLines(const std::vector<Json>& items, int max);
    static bool anyBankOnly(const std::vector<Json>& items);
    static std::vector<Json> sounds(const Json& node);
    // Each sound once (by name and set), in order of first meeting, its places joined in "where".
    static std::vector<Json> soundsOnce(const std::vector<Json>& items);
    // The conversion a NAUTILUS makes of a DUDERU set whose own samples its sounds play, from an
    // answer with "note", "steps" and "footnote": the note, the numbered steps, the footnote.
    static QString conversionSteps(const Json& survey);
    // A placing's "survey": the status line's words naming its sounds ("These sounds need one step
    // on your NAUTILUS first: 'Kalimba Dreams'.", then the bank each still keeps), and the dialog's,
    // with every step; empty without one.
    static QString conversionStatus(const Json& survey);
    static QString conversionBody(const Json& survey);
    // A placing's "placesMoved": each sound placed before that now goes elsewhere, with both places
    // ("'Bell Keys' now goes to Bank A 003, not Bank G 003."), joined by spaces; empty without one.
    static QString placesMoved(const Json& reply);
    // A switch of the way of building's "refusesNow": the export's words for each placed sound it
    // refuses since the switch, joined by spaces, leaving out those `told` already holds; empty
    // without one.
    static QString refusesNow(const Json& reply, const QString& told = {});
    // The same switch in one sentence for the status line, from its "refusedSounds": how many placed
    // sounds the export refuses now, each named once, with why ("The export refuses 1 sound you
    // placed: Vox Choir Pad, as no bank is free."); empty without one.
    static QString refusedSounds(const Json& reply);
    // A switch's "noLongerRefused": the sounds the export takes again, each with its place ("The
    // export no longer refuses 1 sound you placed: Vox Choir Pad, at Bank G 001."); empty without one.
    static QString noLongerRefused(const Json& reply);
    static QStringList knownLimitationLines(const Json& reply);
    static QString knownLimitationsIntro(int count);
    static QString importFailedStatus(const QString& text);
    // `errorType` none: the failure was not an engine error.
    static QString importRefusal(const std::optional<QString>& errorType, const QString& message);
};

}  // namespace plexa::shell
