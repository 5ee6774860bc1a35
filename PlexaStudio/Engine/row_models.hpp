#pragma once
// row_models: the engine's listings as the app shows them.
//
// Each row is a plain record filled once from the engine's JSON by the session's typed calls
// (and by the pages that list multisamples, audit events and check findings), with the few
// derived members the views bind to. `Transfers` turns a sample-transfer class into a label, a
// tooltip and a colour.
#include <QColor>
#include <QString>

#include <vector>

namespace plexa::engine {

struct PackageRow {
    QString id;
    QString name;
    qint64 files = 0;
    QString sizeMb;
    QString importedAt;
    QString rootPath;
    QString keyboard;
    QString incompleteNote;
    bool folderMissing = false;
    QString copiedFrom;

    bool isIncomplete() const { return !incompleteNote.isEmpty(); }
    QString shownPath() const;
    bool operator==(const PackageRow&) const = default;
};

struct FileRow {
    QString filename;
    QString fileType;
    qint64 sizeBytes = 0;
    QString sha256;
    bool operator==(const FileRow&) const = default;
};

struct ProgramRow {
    QString bank;
    QString slot;
    QString name;
    QString transfer;
    QString size;
    QString sizeTip;  // the size said whole where the column shows it short; empty for a plain size
    QString kind;
    QString packageId;
    int deviceBankId = -1;
    int slotIndex = -1;
    bool bankOnly = false;
    QString targetSetList;
    QString targetSlot;
    QString destination;
    QString engine;
    QString badge;

    bool hasEngine() const { return !engine.isEmpty(); }
    bool hasBadge() const { return !badge.isEmpty(); }
    QColor transferBrush() const;
    bool hasTransfer() const { return !transfer.isEmpty(); }
    bool isPlaceable() const { return deviceBankId >= 0; }
    bool operator==(const ProgramRow&) const = default;
};

// One timbre of a Combination that plays: the Program it plays, its bank as the set's keyboard
// names it, its number, and its name in the set ("" when the set holds none there, a General MIDI
// Program say).
struct TimbrePart {
    int timbre = 0;  // from 1
    QString bank;
    int slot = 0;
    QString name;

    // "Timbre 1: INT-A 003 Choir", as the Combinations page lists it.
    QString line() const;
    bool operator==(const TimbrePart&) const = default;
};

struct CombiRow {
    QString bank;
    QString slot;
    QString name;
    QString timbres;
    std::vector<TimbrePart> parts;
    QString transfer;
    QString kind;
    QString packageId;
    int deviceBankId = -1;
    int slotIndex = -1;
    QString size;
    QString sizeTip;
    bool bankOnly = false;
    QString targetSetList;
    QString targetSlot;
    QString destination;
    QString badge;

    QColor transferBrush() const;
    bool hasTransfer() const { return !transfer.isEmpty(); }
    bool hasBadge() const { return !badge.isEmpty(); }
    bool isPlaceable() const { return deviceBankId >= 0; }
    bool operator==(const CombiRow&) const = default;
};

struct MsUserRow {
    QString index;
    QString name;
    QString kmp;
    QString size;
    bool operator==(const MsUserRow&) const = default;
};

struct MsFactoryRow {
    QString index;
    QString usedBy;
    QString programs;
    bool operator==(const MsFactoryRow&) const = default;
};

struct AuditRow {
    QString tsUtc;
    QString actionType;
    QString role;
    QString targetRef;
    QString afterSummary;
    bool operator==(const AuditRow&) const = default;
};

struct ValidationRow {
    QString level;
    QString check;
    QString target;
    QString message;
    QString detail;
    QString actionKind;
    QString actionSetList;
    int actionSlot = -1;

    QString levelLabel() const;
    QString glyph() const;
    QColor badgeBrush() const;
    QString actionLabel() const;
    bool hasAction() const { return !actionKind.isEmpty(); }
    bool hasDetail() const { return !detail.isEmpty(); }
    bool operator==(const ValidationRow&) const = default;
};

// One entry of the browse pages' source list: the set being built or an imported set.
struct BrowseSource {
    static constexpr const char* kOwnKind = "plexa";
    static constexpr const char* kOwnLabel = "★ Your new set";

    QString label;
    QString kind;
    QString packageId;

    // `addingTo`: the user's own set the sounds are added to, which is then the set being built.
    static BrowseSource ownSet(const QString& addingTo = {}) {
        return {addingTo.isEmpty() ? QString::fromUtf8(kOwnLabel) : QStringLiteral("★ Your set ") + addingTo,
                QString::fromLatin1(kOwnKind), {}};
    }
    static BrowseSource donor(const QString& name, const QString& packageId) { return {name, QStringLiteral("donor"), packageId}; }
    bool isOwnSet() const { return kind == QLatin1String(kOwnKind); }
    QString toString() const { return label; }
    bool operator==(const BrowseSource&) const = default;
};

// Sample-transfer classes ("ships", "builtin", "combi", "rom") as labels, tips and colours.
class Transfers {
public:
    static QString label(const QString& key);
    // What the sample transfer `key` means for the set being built: `addingTo` the user's own set
    // the sounds are added to (empty for a new set), `samples` its Samples choice ("link", "carry").
    static QString tip(const QString& key, const QString& addingTo = {}, const QString& samples = {});
    static QColor brushFor(const QString& key);
};

}  // namespace plexa::engine
