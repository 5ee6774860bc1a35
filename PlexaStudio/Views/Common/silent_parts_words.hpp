#pragma once
// silent_parts_words: the words and rules of the silent parts dialog, which lets the parts of a
// placed Combination that may play nothing on the target keyboard play another Program in the new
// set. Reads the engine's `plexa.mute_timbres` reply into sounds and parts, words the dialog, tells
// which parts may be repointed and when to ask before an export, and builds the Program choices and
// request parameters of the dialog's chooser. Pure functions; the dialog builds the widgets, loads
// the Programs and sends the requests.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Engine/reply_reading.hpp"

namespace plexa::views {

// One part (timbre) of a placed Combination, as the engine judged it for the target keyboard.
struct SilentPart {
    int timbre = 0;
    bool off = false;      // the part is switched off
    QString program;       // the name of the part's Program
    QString programWhere;  // where that Program lies
    QString verdict = QStringLiteral("ok");
    QStringList reasons;  // non-empty reasons, in the engine's order
    bool ticked = false;  // the part's box starts ticked
    QString repointName;  // the Program the part already plays instead; "" when none
    bool operator==(const SilentPart&) const = default;
};

// One placed Combination with its judged parts.
struct SilentSound {
    QString patchId;
    QString combination;
    QString where;
    std::vector<SilentPart> parts;
    bool operator==(const SilentSound&) const = default;
};

class SilentPartsWords {
public:
    // One of the keyboard's General MIDI banks: the label the bank box shows and the bank's index.
    struct GmBank {
        QString label;
        int bankIndex = 0;
        bool operator==(const GmBank&) const = default;
    };

    // One Program of an imported set in the chooser's list.
    struct ProgramEntry {
        QString label;  // bank, slot with three digits, two spaces, name
        QString packageId;
        QString name;
        int bankId = -1;
        int slot = -1;
        bool operator==(const ProgramEntry&) const = default;
    };

    // One imported set of the chooser's set box.
    struct ImportedSet {
        QString id;
        QString name;
        bool operator==(const ImportedSet&) const = default;
    };

    // What a pick in the chooser makes the ticked parts play.
    struct Choice {
        engine::Json replacement;  // the `replacement` parameter of `plexa.set_timbre_repoint`
        QString name;              // the chosen name, used in the status line afterwards
        QString line;              // the chooser's choice line
        bool operator==(const Choice&) const = default;
    };

    // One part shown with a check box, in dialog order.
    struct TickEntry {
        QString patchId;  // the sound's
        int timbre = 0;
        bool ticked = false;
    };

    // The Program list never shows more labels than this.
    static constexpr int maxListedPrograms = 400;

    // --- Reading and rules -------------------------------------------------------------------

    // The sounds of a `plexa.mute_timbres` reply (null when there is none), in the reply's order.
    static std::vector<SilentSound> read(const engine::Json& reply);
    // True unless the verdict is exactly "ok".
    static bool repointable(const SilentPart& part);
    // True when some part is silent or partial and does not play another Program yet.
    static bool shouldAskBeforeExport(const std::vector<SilentSound>& sounds);
    // A sound is shown from the Set Lists page when some part of it is repointable.
    static bool isWorthShowing(const SilentSound& sound);
    static std::vector<SilentSound> soundsWorthShowing(const std::vector<SilentSound>& sounds);
    // The repointable parts over all sounds: the intro's number and the parts with a check box.
    static int repointableCount(const std::vector<SilentSound>& sounds);
    // True when some part is switched off and repointable.
    static bool showsOffNote(const std::vector<SilentSound>& sounds);
    // True when some part already plays another Program.
    static bool anyRepointed(const std::vector<SilentSound>& sounds);
    // The dialog's second button: "Export unchanged" before an export, "Use their own Programs"
    // when some part plays another Program, else none.
    static std::optional<QString> secondButton(const std::vector<SilentSound>& sounds, bool beforeExport);

    // --- Texts -------------------------------------------------------------------------------

    static QString title();
    static QString everyPartPlays();
    static QString closeButton();
    static QString intro(const QString& model, int parts);
    // `addingTo`, here and below: the user's own set the sounds are added to; empty for a new set.
    static QString explanation(const QString& addingTo = {});
    static QString offNote();
    static QString verdictLabel(const QString& verdict);
    static QString partLine(const SilentPart& part);
    static QString soundHeading(const SilentSound& sound);
    static QString chooseProgram();
    static QString searchWatermark();
    static QString gmNumberLabel();
    static QString gmSetEntry();
    static QString chooseHint();
    static QString useThisProgram();
    static QString exportUnchanged();
    static QString useOwnPrograms();
    static QString cancelButton();
    static QString repointed(int parts, const QString& program, const QString& addingTo = {});
    static QString cleared(int parts);
    // The status line after `plexa.set_timbre_repoint`, with the reply's warning when it has one.
    static QString repointedStatus(const engine::Json& reply, const QString& chosenName, const QString& addingTo = {});
    // The status line after `plexa.clear_timbre_repoint`.
    static QString clearedStatus(const engine::Json& reply);

    // --- The chooser -------------------------------------------------------------------------

    // "GM", "g(1)" to "g(9)", "g(d)" with bank indexes 6 to 16.
    static const std::vector<GmBank>& gmBanks();
    static QStringList gmBankLabels();
    // The imported sets of a `donor.list` reply, in its order.
    static std::vector<ImportedSet> importedSets(const engine::Json& reply);
    // The set box: the sets' names, then "A GM Program".
    static QStringList setBoxLabels(const std::vector<ImportedSet>& sets);
    // True for a set box position past the last imported set, the General MIDI entry.
    static bool isGmPosition(int position, int setCount);
    // The Programs of a `donor.programs` reply for the set `packageId`, in the reply's order.
    static std::vector<ProgramEntry> programEntries(const engine::Json& reply, const QString& packageId);
    static QString programLabel(const QString& bankName, int slot, const QString& name);
    // The labels that contain the trimmed query in any letter case, in order, at most 400.
    static QStringList listedLabels(const std::vector<ProgramEntry>& entries, const QString& query);
    // The first entry with exactly that label as the choice; none when no entry has it.
    static std::optional<Choice> programChoice(const std::vector<ProgramEntry>& entries, const QString& label);
    // The General MIDI Program at the bank box position (the first bank when none or unknown)
    // and the number box's value (0 when empty), the number limited to 0 to 127.
    static Choice gmChoice(int bankPosition, std::optional<int> number);

    // --- Requests ----------------------------------------------------------------------------

    // The ticked entries grouped per sound in first-seen order: [{patchId, timbres}, ...].
    static engine::Json repointParts(const std::vector<TickEntry>& entries);
    // `plexa.clear_timbre_repoint`'s `patchIds`: the patch id of every sound shown.
    static engine::Json patchIds(const std::vector<SilentSound>& sounds);
};

}  // namespace plexa::views
