#pragma once
// set_list_records: one Set List as the keyboard's touch screen shows it, and the two
// interfaces through which the screen preview reads its data and hands over its edits.
//
// The records are filled by the engine-backed source from the engine's replies; the preview
// draws them. The interfaces keep the preview free of any engine code.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace plexa::touchview {

// What a slot plays; the stored values are the keyboard's own.
enum class SlotKind { Combination = 0, Program = 1, Song = 2 };
// Slots per page: 16, 8 or 4.
enum class SlotStyle { Slots16 = 0, Slots8 = 1, Slots4 = 2 };
// Comment font sizes; the keyboard stores S before XS.
enum class CommentFont { S = 0, XS = 1, M = 2, L = 3, XL = 4 };

// Member names, for the records' text form. Values outside the enumeration give their number.
QString slotKindName(SlotKind kind);
QString slotStyleName(SlotStyle style);
QString commentFontName(CommentFont font);

struct TouchViewSlot {
    int index = 0;
    QString name;
    int kind = 1;  // 0..2
    QString reference;
    QString soundName;
    int color = 0;
    int font = 0;  // 0..4
    QString comment;
    int transpose = 0;
    int volume = 127;
    int holdTime = 0;
    int keyboardTrack = 0;
    int bank = 0;
    int number = 0;
    QString bankLabel;
    QString category;
    int dynamics = 0;
    bool dynamicsOn = false;

    // The slot's own name, else the name of the sound it plays.
    QString shownName() const { return name.isEmpty() ? soundName : name; }
    SlotKind slotKind() const { return static_cast<SlotKind>(kind); }
    CommentFont commentFont() const { return static_cast<CommentFont>(font); }
    // "TouchViewSlot { Index = 0, ... }", for diagnostics.
    QString toString() const;
    bool operator==(const TouchViewSlot&) const = default;
};

// One bank of a sound-select page.
struct TouchViewBank {
    SlotKind kind = SlotKind::Program;
    int deviceId = 0;
    QString label;
    QStringList names;  // by number

    QString toString() const;
    bool operator==(const TouchViewBank&) const = default;
};

// One entry of a category list.
struct TouchViewSound {
    SlotKind kind = SlotKind::Program;
    int bank = 0;
    int number = 0;
    QString bankLabel;
    QString name;

    QString toString() const;
    bool operator==(const TouchViewSound&) const = default;
};

struct TouchViewSetList {
    int number = 0;
    QString name;
    int style = 0;  // 0..2
    bool eqBypassed = false;
    std::vector<int> eqBands;
    std::vector<TouchViewSlot> slotList;  // "slots" is a Qt keyword
    int eqTrim = 99;
    bool controlFromSlot = true;

    // "005: Live".
    QString title() const;
    SlotStyle slotStyle() const { return static_cast<SlotStyle>(style); }
    QString toString() const;
    bool operator==(const TouchViewSetList&) const = default;
};

// Where the preview's status line is: the source writes its messages there.
class PreviewStatus {
public:
    virtual ~PreviewStatus() = default;
    virtual void say(const QString& text) = 0;
};

// Read-only lists for the select pages. Any list may be missing: the preview shows it empty.
class ITouchViewCatalogue {
public:
    virtual ~ITouchViewCatalogue() = default;
    virtual std::optional<QStringList> setListNames() const = 0;  // by Set List number
    virtual std::optional<std::vector<TouchViewBank>> banks(SlotKind kind) const = 0;  // in tab order
    virtual std::optional<QStringList> categories(SlotKind kind) const = 0;  // in tab order
    virtual std::optional<std::vector<TouchViewSound>> sounds(SlotKind kind, const QString& category) const = 0;
};

// The catalogue's lists with a missing catalogue or list read as empty.
QStringList catalogueSetListNames(const ITouchViewCatalogue* catalogue);
std::vector<TouchViewBank> catalogueBanks(const ITouchViewCatalogue* catalogue, SlotKind kind);
QStringList catalogueCategories(const ITouchViewCatalogue* catalogue, SlotKind kind);
std::vector<TouchViewSound> catalogueSounds(const ITouchViewCatalogue* catalogue, SlotKind kind, const QString& category);

// What the preview reads.
class IKeyboardPreviewSource {
public:
    virtual ~IKeyboardPreviewSource() = default;
    // Calls `handler` (in `context`'s thread) whenever the snapshot, numbers or status may have changed.
    virtual QMetaObject::Connection onChanged(QObject* context, std::function<void()> handler) = 0;
    virtual bool isNautilus() const = 0;
    virtual bool canEdit() const = 0;
    virtual bool isLive() const = 0;
    virtual bool isSending() const = 0;
    virtual int selectedSlot() const = 0;
    virtual bool canStepSetList() const = 0;
    // Lists for the select pages; none means every such list is empty.
    virtual const ITouchViewCatalogue* catalogue() const { return nullptr; }
    virtual QString idleStatus() const = 0;
    // Why a list that cannot be edited is not, after the command's name and a colon.
    virtual QString readOnlyReason() const {
        return QStringLiteral("this is another set's file. Add the list to your new set first.");
    }
    virtual QString commentChangedStatus() const = 0;
    virtual const TouchViewSetList& snapshot() const = 0;
    virtual void chooseSlot(int slot) = 0;
    virtual void loadSetList(int number) = 0;
    virtual void stepSetList(int step) = 0;
};

// The edits the preview hands over; values arrive in the ranges the screen enforces.
class ISetListEdits {
public:
    virtual ~ISetListEdits() = default;
    virtual QCoro::Task<QString> writeAsync(int number, QString name) = 0;
    virtual void refuse(const QString& message) = 0;
    virtual void setSlotStyle(int style) = 0;
    virtual void setCommentFont(int firstSlot, int lastSlot, int font) = 0;
    virtual void setVolume(int slot, int value) = 0;
    virtual void setHoldTime(int slot, int value) = 0;
    virtual void setTranspose(int slot, int value) = 0;
    virtual void setKeyboardTrack(int slot, int value) = 0;
    virtual void setDynamics(int slot, bool on, int value) = 0;
    virtual void setEq(int band, int value) = 0;
    virtual void setEqTrim(int value) = 0;
    virtual void setEqBypass(bool on) = 0;
    virtual void setControlFromSlot(bool on) = 0;
    virtual void setComment(int slot, const QString& text) = 0;
    virtual void setSlotName(int slot, const QString& name) = 0;
    virtual void setColor(int firstSlot, int lastSlot, int color) = 0;
    virtual void setListName(const QString& name) = 0;
    // Another kind or sound for the slot.
    virtual void setSound(int slot, SlotKind kind, int bank, int number) = 0;
    // Cut, paste, insert or initialise rewrote the slots from `first` on: `newSlots` holds slots
    // first..127 in order, already renumbered.
    virtual void setSlots(int first, const std::vector<TouchViewSlot>& newSlots) = 0;
};

}  // namespace plexa::touchview
