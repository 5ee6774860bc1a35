// destination_picker: the bank and slot question's content (see the header).
#include "Views/Placing/destination_picker.hpp"

#include "Duderu.UI/Themes/theme.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

namespace {

// Both values travel on the list item because a row is not a slot number: a list that starts at
// slot 001 has slot 1 in row 0. showBank writes them and rememberSelectedSlot reads them back.
constexpr int kDestinationPickerSlotRole = Qt::UserRole;
constexpr int kDestinationPickerOccupantRole = Qt::UserRole + 1;

// setPixelSize takes whole pixels, so a fractional size is rounded here: 12.5 becomes 13.
QFont destinationPickerFont(double sizePixels, int weight = 400) {
    QFont font = ui::Theme::instance().uiFont(sizePixels, weight);
    font.setPixelSize(qRound(sizePixels));
    return font;
}

// A graphics effect can serve one widget at a time, so each call makes its own; the widget owns it
// and deletes it when another effect replaces it.
void destinationPickerFade(QWidget* widget, double opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

// Plain text keeps a "<" in a sound or set name from being read as markup. The label has no parent
// yet: the caller must put it into a layout, which gives it an owner. At an opacity of 1 no effect
// is attached.
QLabel* destinationPickerNote(const QString& text, const char* name, double sizePixels, double opacity) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(destinationPickerFont(sizePixels));
    if (opacity < 1) destinationPickerFade(label, opacity);
    return label;
}

// The style sheet matches the class property only after the widget is polished again.
void destinationPickerSetAccent(QWidget* widget, bool accent) {
    // A widget that never had the property reads as an empty string, so asking a fresh button for
    // no accent returns early and spares the repolish.
    const QString wanted = accent ? QStringLiteral("accent") : QString();
    if (widget->property("class").toString() == wanted) return;
    widget->setProperty("class", wanted);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Case plays no part here: "B" and "b" both pass. An empty name and "AB" fail, and the letter
// lookups depend on that.
bool destinationPickerIsSingle(const QString& name) { return name.size() == 1; }

QString destinationPickerItOrThem(int count) { return count == 1 ? QStringLiteral("it") : QStringLiteral("them"); }

// Three digits is the least width, not a limit: 7 gives "007" and 1000 stays "1000".
QString destinationPickerThreeDigits(int number) { return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')); }

// "duderu" -> "Duderu", as the picker's other sentences name the keyboards.
QString destinationPickerKeyboard(const QString& key) {
    // The empty key needs words of its own because carriedNote puts the result into the middle of
    // a sentence.
    if (key.isEmpty()) return QStringLiteral("another keyboard");
    return key.left(1).toUpper() + key.mid(1);
}

// Places are matched to banks by label, not by the bank's letter. One carried place is enough.
bool destinationPickerCarries(const engine::TargetBanks& banks, const QString& label) {
    return std::any_of(banks.carried.begin(), banks.carried.end(),
                       [&label](const engine::CarriedPlace& place) { return place.bankLabel == label; });
}

// Why a greyed cell takes no sound, in the few words the grid's note groups cells by.
enum class DestinationPickerGrey { None, Absent, Unreachable, TakenWhole, OtherType, OtherBank };

// The first reason that applies wins, so the order matters. keptPlacesOnly sets `notForThese` and
// clears `accepts` on the same bank; testing `accepts` first would report such a bank as another
// kind of Program. buttonDetail and greyedReason test in the same order, so button, tooltip and
// note agree.
DestinationPickerGrey destinationPickerGreyOf(const engine::BankChoice* bank) {
    if (!bank) return DestinationPickerGrey::Absent;
    if (!bank->reachable) return DestinationPickerGrey::Unreachable;
    if (!bank->takenWholeBy.isEmpty()) return DestinationPickerGrey::TakenWhole;
    if (!bank->notForThese.isEmpty()) return DestinationPickerGrey::OtherBank;
    if (!bank->accepts) return DestinationPickerGrey::OtherType;
    return DestinationPickerGrey::None;
}

// "B", "B, C", "B to F": one run of neighbouring cells.
QString destinationPickerRun(const QStringList& run) {
    // Two neighbours are listed, since "B to C" would be no shorter; from three on, the first and
    // last stand for the run.
    if (run.size() < 3) return run.join(QStringLiteral(", "));
    return run.front() + QStringLiteral(" to ") + run.back();
}

}  // namespace

// Members are initialised in the order the class declares them, so `m_banks` and `m_objectType`
// must be declared ahead of `m_ranges` and `m_allBanks`, which are computed from them. The banks
// are narrowed to the carried places first, so the grid, the notes and the opening choice work
// from the same narrowed data.
DestinationPicker::DestinationPicker(engine::TargetBanks banks, QString objectType, int count,
                                     std::optional<QString> setList, QObject* parent)
    : QObject(parent),
      m_banks(keptPlacesOnly(std::move(banks), count)),
      m_objectType(std::move(objectType)),
      m_count(count),
      m_setList(std::move(setList)),
      m_ranges(letterRanges(m_banks, m_objectType)),
      m_allBanks(allBanksOf(m_banks)) {
    // The widgets must exist before showRange and showBank, which fill the grid, the slot list and
    // the heading.
    buildView();
    // With no accepting bank the grid still appears, on the last range, but nothing is selected:
    // the slot list and heading stay empty and bank() returns nothing.
    const std::optional<std::size_t> first = firstBank(m_banks);
    m_hasChoice = first.has_value();
    showRange(firstRange(m_ranges, first ? &m_banks.banks[*first] : nullptr));
    // `Banks` lead all banks, so the index holds there too.
    if (first) showBank(*first);
}

DestinationPicker::~DestinationPicker() {
    // Once the view has been placed inside another widget, that parent deletes it. Deleting it
    // here as well would free it twice, so this covers only a view that was never placed.
    if (m_view && !m_view->parent()) delete m_view;
}

// Returns a copy of the selected bank. showBank accepts an index of a greyed bank too, so the two
// flags are tested again here before the bank is given out as a destination.
std::optional<engine::BankChoice> DestinationPicker::bank() const {
    if (!m_selectedBank) return std::nullopt;
    const engine::BankChoice& chosen = m_allBanks[*m_selectedBank];
    if (!chosen.accepts || !chosen.reachable) return std::nullopt;
    return chosen;
}

// The comparison is exact and case-sensitive. Any other platform gets the Nautilus wording and the
// lettered ranges.
bool DestinationPicker::isDuderu(const engine::TargetBanks& banks) { return banks.platform == QLatin1String("duderu"); }

// Narrows the offer when sounds must travel inside their whole banks. With no carried places the
// banks pass through unchanged. Otherwise a bank without a carried place is closed, and one with
// carried places offers just those slots. The `unreachable` banks are left as they are.
engine::TargetBanks DestinationPicker::keptPlacesOnly(engine::TargetBanks banks, int count) {
    if (banks.carried.empty()) return banks;
    const QString why = carriedNote(banks, count);
    for (engine::BankChoice& bank : banks.banks) {
        if (!destinationPickerCarries(banks, bank.label)) {
            // The reason is given just to banks that would have accepted the sound. One that
            // already refused keeps its earlier ground, so an EXi bank is still explained as
            // another kind of Program.
            if (bank.accepts) bank.notForThese = why;
            bank.accepts = false;
            continue;
        }
        // Each sound's own number, listed or not (the bank's slot 000 is offered to no other sound).
        std::vector<engine::SlotChoice> kept;
        // With carried slots 5, 2 and 5 for this bank, `kept` starts as 5, 2, 5 and ends as 2, 5
        // after the sort and the removal of doubles.
        for (const engine::CarriedPlace& place : banks.carried) {
            if (place.bankLabel != bank.label) continue;
            const auto listed =
                std::find_if(bank.slotChoices.begin(), bank.slotChoices.end(),
                             [&place](const engine::SlotChoice& slot) { return slot.slot == place.slot; });
            // A listed slot is copied together with its occupant. One the engine did not list,
            // such as 000, is added with an empty occupant and so shows as empty.
            kept.push_back(listed != bank.slotChoices.end() ? *listed : engine::SlotChoice{place.slot, {}});
        }
        // std::unique drops only neighbouring equals, so the sort has to come first. Two entries
        // for one slot are built from the same data and compare equal.
        std::sort(kept.begin(), kept.end(),
                  [](const engine::SlotChoice& a, const engine::SlotChoice& b) { return a.slot < b.slot; });
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        bank.slotChoices = std::move(kept);
        // The bank is opened even if it refused before, since the carried sounds have their places
        // in it.
        bank.accepts = true;
    }
    return banks;
}

// Composes the sentence that both explains the carried banks and serves as the `notForThese`
// reason of the closed ones. It reads the source keyboard from the first carried place alone, and
// gives an empty string when nothing is carried.
QString DestinationPicker::carriedNote(const engine::TargetBanks& banks, int count) {
    if (banks.carried.empty()) return {};
    const QString from = destinationPickerKeyboard(banks.carried.front().fromKeyboard);
    const QString to = destinationPickerKeyboard(banks.platform);
    QStringList journeys;
    QStringList places;
    for (const engine::CarriedPlace& place : banks.carried) {
        const QString into =
            engine::BankChoice::nameHeading(place.bankName.isEmpty() ? place.bankLabel : place.bankName);
        QString journey =
            place.fromBank.isEmpty() ? QStringLiteral("its bank") : QStringLiteral("bank ") + place.fromBank;
        if (!place.fromSet.isEmpty()) journey += QStringLiteral(" of ") + place.fromSet;
        journey += QStringLiteral(" into ") + into;
        // Two sounds from one bank into the same bank make one journey but two places, so the bank
        // is named once and each sound still gets its own slot.
        if (!journeys.contains(journey)) journeys.append(journey);
        // A sound named Pad going to slot 7 ends up as "'Pad' goes to", the bank's heading and
        // "007"; a nameless one is called "the sound".
        const QString name =
            place.name.isEmpty() ? QStringLiteral("the sound") : QStringLiteral("'") + place.name + QLatin1Char('\'');
        places.append(name + QStringLiteral(" goes to ") + into + QLatin1Char(' ') +
                      destinationPickerThreeDigits(place.slot));
    }
    // Both numbers must be one: `count` is how many sounds are being placed, while `places` holds
    // what the engine reported as carried.
    const bool one = count == 1 && places.size() == 1;
    return QStringLiteral("The ") + to + QStringLiteral(" takes ") + from +
           QStringLiteral(" sounds only inside their whole banks, each at its own number: the export carries ") +
           journeys.join(QStringLiteral(" and ")) + QStringLiteral(", so ") + places.join(QStringLiteral(", ")) +
           (one ? QStringLiteral(" and nowhere else.") : QStringLiteral(", each there and nowhere else."));
}

// Works in two passes. The first walks the cells in grid order and gathers neighbouring letters
// that are greyed for the same reason into runs; the second writes the sentences, grouped by
// reason. If B to F are missing from the set, the result starts "Greyed: B to F are not in the
// set".
QString DestinationPicker::greyedNote(const std::vector<engine::BankChoice>& allBanks,
                                      const std::vector<LetterRange>& ranges, int count) {
    using Grey = DestinationPickerGrey;
    std::vector<std::pair<Grey, QStringList>> runs;  // in the grid's order
    // Extends the last run only when the cell directly follows it and has the same reason. With B
    // and D absent and C usable, C resets `next`, so the result is "B, D" and not "B to D".
    const auto add = [&runs](Grey grey, const QString& text, bool next) {
        if (grey == Grey::None) return;
        if (next && !runs.empty() && runs.back().first == grey) runs.back().second.append(text);
        else runs.push_back({grey, {text}});
    };
    for (int range = 0; range < static_cast<int>(ranges.size()); ++range) {
        // Starting afresh in each range keeps T of the first range and a of the second from
        // joining into one run.
        bool next = false;
        for (const BankCell& cell : cells(allBanks, ranges, range)) {
            const engine::BankChoice* bank = cell.bank ? &allBanks[*cell.bank] : nullptr;
            const Grey grey = destinationPickerGreyOf(bank);
            // Banks beyond the letters are named one by one.
            const bool lettered =
                destinationPickerIsSingle(cell.text) && ranges[std::size_t(range)].letters.contains(cell.text);
            // A named bank starts a run of its own, because "to" between two named banks would not
            // tell the reader which banks lie between them.
            add(grey, bank && !lettered ? bank->heading() : cell.text, next && lettered);
            // A usable cell or a named bank breaks the run, so the next letter has to start a new
            // one.
            next = grey != Grey::None && lettered;
        }
    }
    // Turns the runs of one reason into display names, so one entry of the result can stand for
    // several banks.
    const auto named = [&runs](Grey grey) {
        QStringList names;
        for (const auto& [kind, run] : runs)
            if (kind == grey) names.append(destinationPickerRun(run));
        return names;
    };
    // A single entry may still be plural: "B, C" and "B to F" each count as one name here. The
    // comma and " to " are therefore looked for in the text before "is" is chosen.
    const auto are = [](const QStringList& names) {
        const bool one = names.size() == 1 && !names.front().contains(QLatin1Char(',')) &&
                         !names.front().contains(QStringLiteral(" to "));
        return one ? QStringLiteral(" is ") : QStringLiteral(" are ");
    };
    QStringList sentences;
    if (const QStringList names = named(Grey::Absent); !names.isEmpty())
        sentences.append(names.join(QStringLiteral(", ")) + are(names) +
                         QStringLiteral("not in the set your new set is built on."));
    // `are` is used here only as the singular test, to choose between "it" and "them".
    if (const QStringList names = named(Grey::Unreachable); !names.isEmpty())
        sentences.append(names.join(QStringLiteral(", ")) + QStringLiteral(": a Set List cannot reach ") +
                         (are(names) == QLatin1String(" is ") ? QStringLiteral("it.") : QStringLiteral("them.")));
    // Each bank by the bank that fills it, which differs from bank to bank.
    for (const engine::BankChoice& bank : allBanks)
        if (destinationPickerGreyOf(&bank) == Grey::TakenWhole)
            sentences.append((bank.bank.isEmpty() ? bank.label : bank.bank) + QStringLiteral(": the whole ") + bank.takenWholeBy +
                             QStringLiteral(" is carried into it, in every slot."));
    // These banks share one sentence because their reason is the same; the note does not say which
    // kind each bank holds.
    if (const QStringList names = named(Grey::OtherType); !names.isEmpty())
        sentences.append(names.join(QStringLiteral(", ")) + QStringLiteral(": another kind of Program (HD-1 or EXi)."));
    if (const QStringList names = named(Grey::OtherBank); !names.isEmpty())
        sentences.append(names.join(QStringLiteral(", ")) + QStringLiteral(": not where the export puts ") +
                         destinationPickerItOrThem(count) + QLatin1Char('.'));
    // An empty result lets buildView hide the label instead of showing a bare "Greyed:".
    if (sentences.isEmpty()) return {};
    return QStringLiteral("Greyed: ") + sentences.join(QLatin1Char(' '));
}

// Decides how the grid is divided. The letters also decide which banks count as lettered, so a
// bank whose name is not among them is shown after the last range's letters by otherBanks and
// cells.
std::vector<DestinationPicker::LetterRange> DestinationPicker::letterRanges(const engine::TargetBanks& banks,
                                                                           const QString& objectType) {
    // The one range has no letters, so each Duderu bank goes through otherBanks and appears under
    // its own name. The result is never empty, which firstRange relies on.
    if (isDuderu(banks)) return {{QString(), QString()}};
    if (objectType == QLatin1String("Combination"))
        return {{QStringLiteral("A–N"), QStringLiteral("ABCDEFGHIJKLMN")}};
    // The two ranges differ only in case, and the lookups are case-sensitive, so banks B and b
    // land on different pages.
    return {{QStringLiteral("A–T"), QStringLiteral("ABCDEFGHIJKLMNOPQRST")},
            {QStringLiteral("a–t"), QStringLiteral("abcdefghijklmnopqrst")}};
}

// The reachable banks must stay in front: the constructor takes an index into `banks.banks` from
// firstBank and passes it to showBank, which uses it on this combined list.
std::vector<engine::BankChoice> DestinationPicker::allBanksOf(const engine::TargetBanks& banks) {
    std::vector<engine::BankChoice> all = banks.banks;
    all.insert(all.end(), banks.unreachable.begin(), banks.unreachable.end());
    return all;
}

std::vector<std::size_t> DestinationPicker::otherBanks(const std::vector<engine::BankChoice>& allBanks,
                                                       const std::vector<LetterRange>& ranges) {
    std::vector<std::size_t> others;
    for (std::size_t index = 0; index < allBanks.size(); ++index) {
        const QString& name = allBanks[index].bank;
        // The length test comes first because QString::contains looks for substrings: an empty
        // name is found in any string and "AB" would match inside "ABC", so such banks would
        // vanish from the grid.
        const bool lettered = destinationPickerIsSingle(name) &&
                              std::any_of(ranges.begin(), ranges.end(),
                                          [&name](const LetterRange& range) { return range.letters.contains(name); });
        if (!lettered) others.push_back(index);
    }
    return others;
}

// Gives one cell per letter even where the set has no bank for it; that cell has no index and
// becomes a greyed button. An index outside the ranges gives no cells.
std::vector<DestinationPicker::BankCell> DestinationPicker::cells(const std::vector<engine::BankChoice>& allBanks,
                                                                  const std::vector<LetterRange>& ranges, int range) {
    std::vector<BankCell> shown;
    if (range < 0 || range >= static_cast<int>(ranges.size())) return shown;
    for (const QChar letter : ranges[static_cast<std::size_t>(range)].letters) {
        BankCell cell{QString(letter), std::nullopt};
        // The first match wins, so if a letter occurs twice, a bank from `banks` comes before one
        // from `unreachable`.
        const auto found = std::find_if(allBanks.begin(), allBanks.end(),
                                        [&cell](const engine::BankChoice& bank) { return bank.bank == cell.text; });
        if (found != allBanks.end()) cell.bank = static_cast<std::size_t>(found - allBanks.begin());
        shown.push_back(cell);
    }
    // Banks without a letter follow the letters of the last range only, so they do not repeat on
    // each page. A Duderu's single range is also its last, which is how its banks get shown.
    if (range != static_cast<int>(ranges.size()) - 1) return shown;
    for (std::size_t index : otherBanks(allBanks, ranges)) {
        const engine::BankChoice& bank = allBanks[index];
        shown.push_back({bank.bank.isEmpty() ? bank.label : bank.bank, index});
    }
    return shown;
}

// Two passes: an accepting bank with a free slot is preferred, then any accepting bank. If A has 0
// free and B has 3, the answer is index 1; if B is full too, it is index 0. Unreachable banks are
// not searched.
std::optional<std::size_t> DestinationPicker::firstBank(const engine::TargetBanks& banks) {
    for (std::size_t index = 0; index < banks.banks.size(); ++index)
        if (banks.banks[index].accepts && banks.banks[index].freeCount > 0) return index;
    for (std::size_t index = 0; index < banks.banks.size(); ++index)
        if (banks.banks[index].accepts) return index;
    return std::nullopt;
}

// Picks the page that holds the opening bank: "C" gives range 0 and "c" gives range 1. Without a
// bank, or with a named one, it is the last range, where the named banks are.
int DestinationPicker::firstRange(const std::vector<LetterRange>& ranges, const engine::BankChoice* first) {
    const int last = static_cast<int>(ranges.size()) - 1;
    if (!first || !destinationPickerIsSingle(first->bank)) return last;
    for (int range = 0; range <= last; ++range)
        if (ranges[static_cast<std::size_t>(range)].letters.contains(first->bank)) return range;
    return last;
}

// An unknown or empty type gives an empty string, and buildView then hides the label.
QString DestinationPicker::typeNote(const QString& incomingType, bool duderu, int count) {
    const bool one = count == 1;
    if (incomingType == QLatin1String("HD-1"))
        return one ? QStringLiteral("This is an HD-1 Program, so it goes in an HD-1 bank. EXi banks are greyed.")
                   : QStringLiteral("These are HD-1 Programs, so they go in an HD-1 bank. EXi banks are greyed.");
    if (incomingType == QLatin1String("EXi"))
        return one ? QStringLiteral("This is an EXi Program, so it goes in an EXi bank. HD-1 banks are greyed.")
                   : QStringLiteral("These are EXi Programs, so they go in an EXi bank. HD-1 banks are greyed.");
    // Mixed Programs have no common bank to go into, so this note asks for two separate additions
    // and says nothing of greyed banks.
    if (incomingType == QLatin1String("mixed"))
        return (duderu ? QStringLiteral("These Programs are HD-1 and EXi, and the Duderu keeps the two in separate banks. ")
                       : QStringLiteral("These Programs are HD-1 and EXi, and the Nautilus keeps the two in separate banks. ")) +
               QStringLiteral("Add them in two goes.");
    return {};
}

// The sources are tried in order: the user's own choice of base, then the engine's ready sentence,
// then the wording for an empty base, then the reason in `basePcgReason`.
QString DestinationPicker::baseNote(const engine::TargetBanks& banks) {
    if (banks.baseIsPinned) return QStringLiteral("Banks of the set you chose to build on.");
    if (!banks.baseNote.isEmpty()) return banks.baseNote;
    // The test is a case-sensitive match on how the engine's text begins. If that wording changes,
    // the note falls through to the general sentence below.
    if (banks.basePcgReason.startsWith(QLatin1String("the empty"))) {
        if (isDuderu(banks))
            return QStringLiteral("Your new set is built on an empty Duderu set, whichever sets its sounds come from, so "
                                  "loading it replaces only the banks it uses.");
        return QStringLiteral("Your new set is built on an empty Nautilus set, whichever sets its sounds come from, so "
                              "loading it replaces only the banks it uses. Banks b–t exist on the Nautilus, but a Set "
                              "List cannot reach them.");
    }
    // The reason is placed inside a sentence, so it has to read as a noun phrase, without a
    // capital or a full stop.
    return QStringLiteral("Your new set is built on ") + banks.basePcgReason +
           QStringLiteral(", so its banks show that set's sounds.");
}

QString DestinationPicker::alsoAddText(const QString& setList) { return QStringLiteral("Also add to Set List ") + setList; }

// The verb and pronoun follow `count`, so one sound reads "it goes" and several read "they go".
QString DestinationPicker::bankOnlyTickNote(int count) {
    const QString itOrThem = destinationPickerItOrThem(count);
    return QStringLiteral("Without the tick, ") + (count == 1 ? QStringLiteral("it goes") : QStringLiteral("they go")) +
           QStringLiteral(" into a bank only: the Set List does not show ") + itOrThem +
           QStringLiteral(", and \"In banks only\" below the Set List lists ") + itOrThem + QStringLiteral(".");
}

// The short line under a bank's letter. An HD-1 bank with 12 free slots shows "HD-1 · 12 free"; an
// EXi bank that refuses the sound shows "EXi only". A null bank stands for a letter the set does
// not have.
QString DestinationPicker::buttonDetail(const engine::BankChoice* bank, int count) {
    if (!bank) return QStringLiteral("not in the set");
    if (!bank->reachable)
        return bank->bankType.isEmpty() ? QStringLiteral("no Set List") : bank->bankType + QStringLiteral(" · no Set List");
    if (!bank->takenWholeBy.isEmpty()) return QStringLiteral("taken whole");
    if (!bank->notForThese.isEmpty()) return QStringLiteral("not for ") + destinationPickerItOrThem(count);
    if (!bank->accepts)
        return bank->bankType.isEmpty() ? QStringLiteral("other kind") : bank->bankType + QStringLiteral(" only");
    const QString type = bank->bankType.isEmpty() ? QString() : bank->bankType + QStringLiteral(" · ");
    return type + QString::number(bank->freeCount) + QStringLiteral(" free");
}

// Takes a reference because it is called just for enabled buttons, which have a bank. With 12 of
// 128 free it reads the heading, then ": 12 of 128 free" and the label in brackets.
QString DestinationPicker::buttonToolTip(const engine::BankChoice& bank) {
    return bank.heading() + QStringLiteral(": ") + QString::number(bank.freeCount) + QStringLiteral(" of ") +
           QString::number(bank.slotCount) + QStringLiteral(" free (") + bank.label + QStringLiteral(")");
}

// Tests the same two flags as bank(), so a button that can be clicked leads to a bank the picker
// will return.
bool DestinationPicker::buttonEnabled(const engine::BankChoice* bank) { return bank && bank->accepts && bank->reachable; }

QString DestinationPicker::greyedReason(const engine::BankChoice* bank, const QString& letter) {
    if (buttonEnabled(bank)) return {};
    // Without a bank there is no heading to use: a single letter becomes "Bank B", and a longer
    // text stands as it is.
    const QString name = bank ? bank->heading() : destinationPickerIsSingle(letter) ? QStringLiteral("Bank ") + letter : letter;
    if (!bank)
        return name + QStringLiteral(" is not in the set your new set is built on, so the export cannot put a sound there.");
    if (!bank->reachable)
        return name + QStringLiteral(" is one a Set List cannot reach on the keyboard, so the export puts no sound there.");
    if (!bank->takenWholeBy.isEmpty())
        return name + QStringLiteral(" holds the whole ") + bank->takenWholeBy +
               QStringLiteral(", carried into it, in every slot, so no other sound goes there.");
    // For banks closed by keptPlacesOnly, `notForThese` is the whole carried note, so the tooltip
    // also says where the sounds do go.
    if (!bank->notForThese.isEmpty())
        return name + QStringLiteral(" is not where the export puts it. ") + bank->notForThese;
    // What remains here is a reachable bank that does not accept the sound and has no more
    // specific reason.
    return name + QStringLiteral(" keeps another kind of Program than this one (HD-1 and EXi Programs go in banks of "
                                 "their own).");
}

// The wording depends on how much the user can choose. Carried sounds and several sounds return
// early with a short line; a single free choice goes on to the counts and the remarks on
// particular slots.
QString DestinationPicker::headingText(const engine::BankChoice& bank, int count, bool carried) {
    QString text = bank.heading();
    if (!bank.bankType.isEmpty()) text += QStringLiteral(" (") + bank.bankType + QStringLiteral(")");
    // Tested before the count, because the list then holds just the carried slots and "from the
    // one you pick" would be wrong.
    if (carried)
        return text + (count == 1 ? QStringLiteral(": the one slot the export keeps for it.")
                                  : QStringLiteral(": the slots the export keeps for them."));
    // For three sounds this reads ": 3 sounds go into the slots from the one you pick."; the
    // choice is a starting slot.
    if (count > 1)
        return text + QStringLiteral(": ") + QString::number(count) +
               QStringLiteral(" sounds go into the slots from the one you pick.");
    text += QStringLiteral(": ") + QString::number(bank.freeCount) + QStringLiteral(" of ") +
            QString::number(bank.slotCount) + QStringLiteral(" slots free");
    // An edited Init is named Init but kept as a sound, so it counts as in use.
    if (bank.keptEditedInits == 1)
        text += QStringLiteral(" (one slot in use holds an edited Init Program, which the export keeps)");
    else if (bank.keptEditedInits > 1)
        text += QStringLiteral(" (") + QString::number(bank.keptEditedInits) +
                QStringLiteral(" slots in use hold edited Init Programs, which the export keeps)");
    text += QStringLiteral(". A slot in use shows what is in it.");
    // The engine offers no slot 000: say why the list starts at 001, and what stays there.
    if (!bank.slotChoices.empty() && bank.slotChoices.front().slot == 1)
        text += bank.identitySound.isEmpty()
                    ? QStringLiteral(" Slot 000 carries the bank's identity: no sound you place goes there.")
                    : QStringLiteral(" Slot 000 carries the bank's identity and holds your own ") + bank.identitySound +
                          QStringLiteral(", which stays: no sound you place goes there.");
    return text;
}

// Slot 7 of bank B holding Piano reads "B007: Piano". A bank with a longer name gets no prefix, so
// its empty slot 7 reads "007: — empty —".
QString DestinationPicker::slotText(const engine::BankChoice& bank, const engine::SlotChoice& slot) {
    const QString prefix = destinationPickerIsSingle(bank.bank) ? bank.bank : QString();
    const QString number = QStringLiteral("%1").arg(slot.slot, 3, 10, QLatin1Char('0'));
    return prefix + number + (slot.occupant.isEmpty() ? QStringLiteral(": — empty —") : QStringLiteral(": ") + slot.occupant);
}

// Returns a row of the list, not a slot number. If 001 and 002 are in use and 003 is empty, the
// answer is row 2. A full bank gives row 0, and a bank with no slots gives -1, which showBank must
// not select.
int DestinationPicker::firstSlotEntry(const engine::BankChoice& bank) {
    if (bank.slotChoices.empty()) return -1;
    const auto free = std::find_if(bank.slotChoices.begin(), bank.slotChoices.end(),
                                   [](const engine::SlotChoice& slot) { return slot.occupant.isEmpty(); });
    return free == bank.slotChoices.end() ? 0 : static_cast<int>(free - bank.slotChoices.begin());
}

// The buttons are added in the order of `m_ranges`, so a button's position in `m_rangeButtons` is
// its range index; showRange relies on this to mark the right one.
QWidget* DestinationPicker::buildRangeRow() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("DestinationPickerRangeRow"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    for (std::size_t range = 0; range < m_ranges.size(); ++range) {
        auto* button = new QPushButton(m_ranges[range].caption);
        button->setObjectName(QStringLiteral("DestinationPickerRange"));
        button->setAccessibleName(m_ranges[range].caption);
        button->setMinimumWidth(76);
        // In a dialog, an auto-default button can be pressed by Enter, which would switch the
        // range instead of confirming.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, range] { showRange(static_cast<int>(range)); });
        buttons->addWidget(button);
        m_rangeButtons.push_back(button);
    }
    buttons->addStretch(1);
    // A single range leaves nothing to switch between, so the row is built but hidden.
    row->setVisible(m_ranges.size() > 1);
    return row;
}

// Builds the fixed widgets once: banks on the left, slots on the right, the remarks below both.
// The view starts without a parent, and the layouts take ownership of what is added to them.
void DestinationPicker::buildView() {
    const bool duderu = isDuderu(m_banks);
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("DestinationPicker"));
    m_view->setFixedWidth(920);
    auto* grid = new QGridLayout(m_view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);

    auto* left = new QWidget;
    left->setFixedWidth(duderu ? 470 : 400);
    m_leftStack = new QVBoxLayout(left);
    m_leftStack->setContentsMargins(0, 0, 0, 0);
    m_leftStack->setSpacing(8);
    m_leftStack->addWidget(buildRangeRow());
    m_bankGrid = new QWidget;
    m_leftStack->addWidget(m_bankGrid);
    QLabel* type = destinationPickerNote(typeNote(m_banks.incomingType, duderu, m_count), "DestinationPickerTypeNote", 12, 0.8);
    // "EXi banks are greyed" only where one is.
    const bool otherType = std::any_of(m_allBanks.begin(), m_allBanks.end(), [](const engine::BankChoice& bank) {
        return destinationPickerGreyOf(&bank) == DestinationPickerGrey::OtherType;
    });
    // The mixed note does not speak of greyed banks, so it is shown whether or not one is greyed
    // for its type.
    type->setVisible(!type->text().isEmpty() && (otherType || m_banks.incomingType == QLatin1String("mixed")));
    m_leftStack->addWidget(type);
    QLabel* carried = destinationPickerNote(carriedNote(m_banks, m_count), "DestinationPickerCarriedNote", 12, 0.9);
    carried->setVisible(!carried->text().isEmpty());
    m_leftStack->addWidget(carried);
    QLabel* greyed =
        destinationPickerNote(greyedNote(m_allBanks, m_ranges, m_count), "DestinationPickerGreyedNote", 12, 0.8);
    greyed->setVisible(!greyed->text().isEmpty());
    m_leftStack->addWidget(greyed);
    m_leftStack->addStretch(1);
    grid->addWidget(left, 0, 0, Qt::AlignTop);

    auto* right = new QWidget;
    auto* rightStack = new QVBoxLayout(right);
    rightStack->setContentsMargins(0, 0, 0, 0);
    rightStack->setSpacing(8);
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("DestinationPickerHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    destinationPickerFade(m_heading, 0.75);
    rightStack->addWidget(m_heading);
    m_slotList = new QListWidget;
    m_slotList->setObjectName(QStringLiteral("DestinationPickerSlots"));
    m_slotList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_slotList->setTextElideMode(Qt::ElideRight);
    m_slotList->setFixedHeight(420);
    // The rows are equally high (showBank sets 34), so the list can measure one and skip the rest.
    m_slotList->setUniformItemSizes(true);
    // Catches the list's first appearance, when the preselected row has to be scrolled into view
    // again.
    m_slotList->installEventFilter(this);
    // Keeps the remembered slot in step with clicks and the keyboard, since both change the
    // selection.
    connect(m_slotList, &QListWidget::itemSelectionChanged, this, [this] { rememberSelectedSlot(); });
    rightStack->addWidget(m_slotList);
    grid->addWidget(right, 0, 1, Qt::AlignTop);

    auto* bottom = new QWidget;
    auto* bottomStack = new QVBoxLayout(bottom);
    bottomStack->setContentsMargins(0, 0, 0, 0);
    bottomStack->setSpacing(4);
    // The tick box exists only when there is a Set List to add to; without one, neither it nor its
    // note is built.
    if (m_setList) {
        m_alsoAddBox = new QCheckBox(alsoAddText(*m_setList));
        m_alsoAddBox->setObjectName(QStringLiteral("DestinationPickerAlsoAdd"));
        m_alsoAddBox->setChecked(false);
        bottomStack->addWidget(m_alsoAddBox);
        bottomStack->addWidget(destinationPickerNote(bankOnlyTickNote(m_count), "DestinationPickerTickNote", 12, 0.75));
    }
    bottomStack->addWidget(destinationPickerNote(baseNote(m_banks), "DestinationPickerBaseNote", 12, 0.6));
    // Said as plainly as the base itself: placing these sounds moves the new set onto another one.
    if (!m_banks.baseChange.isEmpty())
        bottomStack->addWidget(destinationPickerNote(m_banks.baseChange, "DestinationPickerBaseChange", 12, 1.0));
    grid->addWidget(bottom, 1, 0, 1, 2);
}

// Builds one cell's button from two labels laid over it. A greyed button returns early with its
// reason as tooltip: it is not connected and not entered in `m_bankButtons`, so it is never marked
// as selected.
QPushButton* DestinationPicker::bankButton(const BankCell& cell) {
    const engine::BankChoice* bank = cell.bank ? &m_allBanks[*cell.bank] : nullptr;
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("DestinationPickerBank"));
    // The letter is drawn by a child label and the button's own text stays empty, so screen
    // readers need this name.
    button->setAccessibleName(cell.text);
    button->setProperty("bankText", cell.text);
    button->setAutoDefault(false);
    button->setMinimumWidth(70);
    // Two lines (the letter over its detail): taller than the theme's one-line buttons.
    button->setStyleSheet(QStringLiteral("QPushButton#DestinationPickerBank { min-height: 56px; padding: 0px; }"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* lines = new QVBoxLayout(button);
    lines->setContentsMargins(4, 4, 4, 4);
    lines->setSpacing(0);
    auto* text = new QLabel(cell.text);
    text->setObjectName(QStringLiteral("DestinationPickerBankText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    // Names longer than two characters get the smaller size to fit the narrow button: "B" is set
    // at 18 pixels, a three-letter name at 15.
    text->setFont(destinationPickerFont(cell.text.size() > 2 ? 15 : 18, 600));
    // The label covers the button, so mouse events have to pass through it to reach the button.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addStretch(1);
    lines->addWidget(text);
    const QString detailText = buttonDetail(bank, m_count);
    if (!detailText.isEmpty()) {
        QLabel* detail = destinationPickerNote(detailText, "DestinationPickerBankDetail", 11, 0.75);
        detail->setWordWrap(false);
        detail->setAlignment(Qt::AlignCenter);
        detail->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(detail);
    }
    lines->addStretch(1);
    const bool enabled = buttonEnabled(bank);
    button->setEnabled(enabled);
    if (!enabled) {
        button->setToolTip(greyedReason(bank, cell.text));
        return button;
    }
    button->setToolTip(buttonToolTip(*bank));
    // buttonEnabled is true only for a cell with a bank, so the index has a value here. It points
    // into `m_allBanks`, not at a place in the grid, and therefore holds on any page.
    const std::size_t index = *cell.bank;
    connect(button, &QPushButton::clicked, this, [this, index] { showBank(index); });
    m_bankButtons.emplace_back(button, index);
    return button;
}

// Switches the page of the grid. The selected bank is kept, so its slots and heading stay on show
// even when its button is on another page.
void DestinationPicker::showRange(int range) {
    if (range < 0 || range >= static_cast<int>(m_ranges.size())) return;
    m_shownRange = range;
    // A fresh grid, so no empty rows of the last range keep their spacing.
    m_bankButtons.clear();
    auto* fresh = new QWidget;
    fresh->setObjectName(QStringLiteral("DestinationPickerBankGrid"));
    // replaceWidget returns the old layout item and leaves both it and the old widget to the
    // caller, hence the two deletes. Deleting the old grid takes its buttons with it, which is why
    // `m_bankButtons` was emptied first.
    delete m_leftStack->replaceWidget(m_bankGrid, fresh);
    delete m_bankGrid;
    m_bankGrid = fresh;
    for (std::size_t index = 0; index < m_rangeButtons.size(); ++index)
        destinationPickerSetAccent(m_rangeButtons[index], static_cast<int>(index) == range);

    auto* grid = new QGridLayout(m_bankGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    const std::vector<BankCell> shown = cells(m_allBanks, m_ranges, range);
    // Four cells to a row: the cell with k = 5 goes to row 1, column 1.
    for (std::size_t k = 0; k < shown.size(); ++k)
        grid->addWidget(bankButton(shown[k]), static_cast<int>(k / 4), static_cast<int>(k % 4));
    // The buttons are new and carry no accent yet, so the selected bank has to be marked again if
    // it is on this page.
    markSelectedBankButton();
}

// Makes a bank the selected one and refills the slot list. An index past the end changes nothing.
// The selection is stored before the buttons are marked, because marking reads it.
void DestinationPicker::showBank(std::size_t bank) {
    if (bank >= m_allBanks.size()) return;
    m_selectedBank = bank;
    markSelectedBankButton();
    const engine::BankChoice& shown = m_allBanks[bank];
    const QColor text = m_slotList->palette().color(QPalette::Text);
    // Empty slots use the theme's own text colour at reduced opacity, so they stay readable in
    // light and dark themes alike.
    QColor faded = text;
    faded.setAlphaF(0.55f);
    m_slotList->clear();
    for (const engine::SlotChoice& slot : shown.slotChoices) {
        auto* item = new QListWidgetItem(slotText(shown, slot));
        item->setData(kDestinationPickerSlotRole, slot.slot);
        item->setData(kDestinationPickerOccupantRole, slot.occupant);
        item->setFont(destinationPickerFont(15));
        item->setSizeHint(QSize(0, 34));
        item->setForeground(slot.occupant.isEmpty() ? faded : text);
        m_slotList->addItem(item);
    }
    // Preselects the first empty slot, or the first row of a full bank, so a slot is chosen as
    // soon as the bank has one to offer.
    const int entry = firstSlotEntry(shown);
    if (entry >= 0) {
        m_slotList->setCurrentRow(entry);
        m_slotList->scrollToItem(m_slotList->item(entry));
    }
    // Called directly so that it does not hinge on the list's signal: in a bank without slots no
    // row gets selected, and the slot remembered from the previous bank must still be dropped.
    rememberSelectedSlot();
    m_heading->setText(headingText(shown, m_count, destinationPickerCarries(m_banks, shown.label)));
}

// Goes over the buttons of the shown page and compares bank indexes, which also takes the accent
// off the one marked before. With no selected bank, none is marked.
void DestinationPicker::markSelectedBankButton() {
    for (const auto& [button, index] : m_bankButtons)
        destinationPickerSetAccent(button, m_selectedBank && index == *m_selectedBank);
}

// Stores the slot's number and occupant as values, so the choice does not depend on list items
// that the next showBank deletes. No selection clears it.
void DestinationPicker::rememberSelectedSlot() {
    const QList<QListWidgetItem*> selected = m_slotList->selectedItems();
    if (selected.isEmpty()) {
        m_selectedSlot.reset();
        return;
    }
    m_selectedSlot = engine::SlotChoice{selected.front()->data(kDestinationPickerSlotRole).toInt(),
                                        selected.front()->data(kDestinationPickerOccupantRole).toString()};
}

bool DestinationPicker::eventFilter(QObject* watched, QEvent* event) {
    // The list scrolls only once it has its size on screen.
    if (watched == m_slotList && event->type() == QEvent::Show) {
        // Removed on the first show, so showing the list again later does not undo the user's own
        // scrolling.
        m_slotList->removeEventFilter(this);
        // The list may be gone by the time the timer fires; the guarded pointer is then null and
        // the lambda returns.
        QPointer<QListWidget> list = m_slotList;
        // A zero delay runs the scroll after the show event has been handled. Passing `this` as
        // context cancels the call if the picker is destroyed first.
        QTimer::singleShot(0, this, [list] {
            if (!list) return;
            const QList<QListWidgetItem*> selected = list->selectedItems();
            if (!selected.isEmpty()) list->scrollToItem(selected.front());
        });
    }
    // The event is only observed, so it goes on to the list as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace plexa::views
