#pragma once
// destination_choices: where a sound can go, engine refusals that ask for a set, and the
// pictures the Program detail shows for a sound engine.
//
// `TargetBanks` holds the banks of the new set that can take what is being placed, read from
// `plexa.target_banks` by the session; the destination picker shows them with the texts here.
#include "Engine/reply_reading.hpp"
#include "utils/json_text.hpp"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace plexa::engine {

struct EngineError;

struct SlotChoice {
    int slot = 0;
    QString occupant;  // empty for a free slot
    // A placed sound the export puts here, as the set stands; a sound placed here takes the slot
    // and that one moves to another.
    bool planned = false;

    QString toString() const;
    bool operator==(const SlotChoice&) const = default;
};

struct BankChoice {
    QString label;
    QString bank;
    int slotCount = 0;
    int freeCount = 0;
    std::vector<SlotChoice> slotChoices;  // "slots" is a Qt keyword
    QString bankType;
    bool accepts = true;
    bool reachable = true;
    // Slots holding an edited Init Program, which the export keeps: in use, though named Init.
    int keptEditedInits = 0;
    // Why this bank takes none of the sounds being placed though it could take their kind: the
    // export gives them another bank (a sentence; empty when it takes them).
    QString notForThese;
    // The bank of the other keyboard carried whole into this one ("bank INT-A of LIVE_2024"), which
    // fills every slot of it: no other sound goes there. Empty for a bank no such bank takes.
    QString takenWholeBy;
    // The set's own sound at slot 000, which no placed sound takes (slot 000 carries the bank's
    // identity) and which stays there; empty when the slot holds none.
    QString identitySound;

    QString heading() const;
    // A place the engine names by bank and number ("a 001", "INT-A 124") in the words heading()
    // gives its bank ("Bank a 001"), so a bank reads the same in the picker and in what follows.
    static QString placeHeading(const QString& place);
    // A bank's name as heading() says it: "Bank " before a one-character name.
    static QString nameHeading(const QString& name);
    QString head() const;
    QString toString() const;
    bool operator==(const BankChoice&) const = default;
};

// A sound that travels only inside its whole bank (a Duderu bank carried into a Nautilus set):
// the one place the export gives it, its own number in the bank its bank is carried into.
struct CarriedPlace {
    QString name;
    QString bankLabel;  // the receiving bank's label, as `BankChoice::label`
    int slot = 0;
    QString bankName;      // the receiving bank as the new set's keyboard names it ("A")
    QString fromBank;      // its own bank as its keyboard names it ("INT-A")
    QString fromSet;       // the set it comes from
    QString fromKeyboard;  // "duderu", "nautilus"
    bool operator==(const CarriedPlace&) const = default;
};

struct TargetBanks {
    std::vector<BankChoice> banks;
    std::vector<CarriedPlace> carried;
    std::vector<BankChoice> unreachable;
    QString incomingType;
    bool baseIsPinned = false;
    QString basePcgReason;
    QString platform = QStringLiteral("nautilus");
    QString baseNote;
    QString noteReason;  // kNeedsASetReason when the note asks for a set
    // The export's refusals of the sounds being placed, each once: where it would refuse them the
    // banks take none.
    QStringList refusals;
    // The sounds being placed that play their DUDERU set's own samples, and what the NAUTILUS must
    // do first (the engine's "needsConversion": sounds, title, note, steps, footnote); no bank is theirs.
    QStringList conversionSounds;
    QString conversionTitle;
    QString conversionSteps;  // the note, the numbered steps and the footnote
    QString conversionAdding;  // what the export does once they are added all the same
    QString baseChange;  // the base the sounds asked about would bring instead, when they would
    bool operator==(const TargetBanks&) const = default;
};

// The `baseChanged` sentence of a placing's reply: the set the new set is built on now and the
// banks its sounds go to; empty when the base stayed.
QString baseChangedText(const Json& reply);

// The engine's name for a refusal, or a note, that asks the user to import a set of the chosen
// keyboard first.
inline constexpr char kNeedsASetReason[] = "needsASet";

// The conversion a NAUTILUS makes of a DUDERU set whose own samples its sounds play, from an engine
// answer with "note", "steps" and "footnote": the note, the numbered steps, the footnote.
class ConversionWords {
public:
    static QString steps(const quorvex::Json& survey);
};

class ImportSetWords {
public:
    // True when an engine refusal asks the user to import a set of the chosen keyboard first.
    static bool needsASet(std::exception_ptr failure);
    static bool needsASet(const EngineError& refusal);
    // True when the note of the banks asks for such a set.
    static bool needsASet(const TargetBanks& banks);
    static QStringList pcgPatterns();
};

class InstrumentPictures {
public:
    struct Picture {
        QString file;
        QString shows;  // the sound-engine key it stands for, or empty
        QString title;
        QString author;
        QString license;
        QString licenseUrl;
        QString source;
        bool changed = false;
        bool shown = false;

        QString credit() const;
    };

    static const std::vector<Picture>& table();
    // The first shown picture for that engine key (exact match), or none.
    static std::optional<Picture> forKey(const QString& key);
    // The app's own drawing of a sound engine, loaded once and cached (a null pixmap when the
    // engine has none or its file cannot be read).
    static QPixmap ownRender(const QString& engineName);
};

}  // namespace plexa::engine
