#pragma once
// set_list_records: one Set List as the keyboard's touch screen shows it, and the two
// interfaces through which the screen preview reads its data and hands over its edits.
//
// The records are filled by the engine-backed source from the engine's replies; the preview
// draws them. The interfaces keep the preview free of any engine code.
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace plexa::touchview {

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
    bool operator==(const TouchViewSlot&) const = default;
};

struct TouchViewSetList {
    int number = 0;
    QString name;
    int style = 0;  // 0..2
    bool eqBypassed = false;
    std::vector<int> eqBands;
    std::vector<TouchViewSlot> slotList;  // "slots" is a Qt keyword
    int eqTrim = 99;
    bool controlFromSlot = false;

    // "005: Live".
    QString title() const;
    bool operator==(const TouchViewSetList&) const = default;
};

// Where the preview's status line is: the source writes its messages there.
class PreviewStatus {
public:
    virtual ~PreviewStatus() = default;
    virtual void say(const QString& text) = 0;
};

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
    virtual QString idleStatus() const = 0;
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
    virtual void setSound() = 0;
    virtual void setSlots() = 0;
};

}  // namespace plexa::touchview
