/*
 * Test rigs drive a real screen control with synthetic input and check what reaches a recording
 * host. A press given in screen pixels is mapped to a control point, goes through Qt to the
 * control and on to the page state, which reports edits to the host as lines of text. The host
 * never alters its own list, so changed values are read from the state and the calls from the
 * host. Rendering goes into an image instead, where the pixel helpers compare it with palette
 * colours.
 */
#pragma once
// What the keyboard-screen tests share: a host that records every edit, a catalogue with fixed
// lists, the sample Set List of the pictures and a DUDERU screen rig that renders and takes
// synthetic presses, drags, wheel steps and keys at 1:1 or scaled to fit.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWheelEvent>

#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace plexa::touchview {

// Records every edit as "member(arguments)" and never blocks.
class ScreenRecordingHost : public IKeyboardPreviewSource, public ISetListEdits {
public:
    // In order of arrival, so a test can compare the whole list and catch an extra, missing or
    // swapped edit at once.
    QStringList calls;
    bool editable = true;
    bool nautilus = false;
    // Returned by snapshot by reference and left alone by the edits below; it changes only when a
    // test assigns to it.
    TouchViewSetList list;

    // IKeyboardPreviewSource
    QMetaObject::Connection onChanged(QObject*, std::function<void()>) override { return {}; }
    bool isNautilus() const override { return nautilus; }
    bool canEdit() const override { return editable; }
    bool isLive() const override { return false; }
    bool isSending() const override { return false; }
    // Fixed at 0, whichever slot the rig selects in its page state.
    int selectedSlot() const override { return 0; }
    bool canStepSetList() const override { return true; }
    QString idleStatus() const override { return {}; }
    QString commentChangedStatus() const override { return {}; }
    const TouchViewSetList& snapshot() const override { return list; }
    void chooseSlot(int slot) override { calls.append(QStringLiteral("chooseSlot(%1)").arg(slot)); }
    void loadSetList(int number) override { calls.append(QStringLiteral("loadSetList(%1)").arg(number)); }
    void stepSetList(int step) override { calls.append(QStringLiteral("stepSetList(%1)").arg(step)); }

    // ISetListEdits
    QCoro::Task<QString> writeAsync(int number, QString name) override {
        // The name is a by-value parameter, so the coroutine owns its copy. There is no co_await
        // in the body: once it runs, it finishes in one go.
        calls.append(QStringLiteral("writeAsync(%1,%2)").arg(number).arg(name));
        co_return QString();
    }
    void refuse(const QString& message) override { calls.append(QStringLiteral("refuse(%1)").arg(message)); }
    void setSlotStyle(int style) override { record("setSlotStyle", {style}); }
    void setCommentFont(int first, int last, int font) override { record("setCommentFont", {first, last, font}); }
    void setVolume(int slot, int value) override { record("setVolume", {slot, value}); }
    void setHoldTime(int slot, int value) override { record("setHoldTime", {slot, value}); }
    void setTranspose(int slot, int value) override { record("setTranspose", {slot, value}); }
    void setKeyboardTrack(int slot, int value) override { record("setKeyboardTrack", {slot, value}); }
    // Flags are recorded as 1 or 0, so switching slot 2 on with value 64 reads
    // setDynamics(2,1,64).
    void setDynamics(int slot, bool on, int value) override { record("setDynamics", {slot, on ? 1 : 0, value}); }
    void setEq(int band, int value) override { record("setEq", {band, value}); }
    void setEqTrim(int value) override { record("setEqTrim", {value}); }
    void setEqBypass(bool on) override { record("setEqBypass", {on ? 1 : 0}); }
    void setControlFromSlot(bool on) override { record("setControlFromSlot", {on ? 1 : 0}); }
    // The text is filled in after the number, so a %1 typed into a comment is recorded as it
    // stands and not replaced.
    void setComment(int slot, const QString& text) override { calls.append(QStringLiteral("setComment(%1,%2)").arg(slot).arg(text)); }
    void setSlotName(int slot, const QString& name) override { calls.append(QStringLiteral("setSlotName(%1,%2)").arg(slot).arg(name)); }
    void setColor(int first, int last, int color) override { record("setColor", {first, last, color}); }
    void setListName(const QString& name) override { calls.append(QStringLiteral("setListName(%1)").arg(name)); }
    void setSound(int slot, SlotKind kind, int bank, int number) override {
        // Here and in setSlots a space follows each comma, unlike the edits that go through
        // record; expected strings must match that exactly.
        calls.append(QStringLiteral("setSound(%1, %2, %3, %4)").arg(slot).arg(int(kind)).arg(bank).arg(number));
    }
    void setSlots(int first, const std::vector<TouchViewSlot>& newSlots) override {
        // Only the number of slots is recorded, not what they hold.
        calls.append(QStringLiteral("setSlots(%1, %2)").arg(first).arg(newSlots.size()));
    }

private:
    // Joins the values with bare commas: setVolume with {0, 102} becomes setVolume(0,102).
    void record(const char* member, std::initializer_list<int> values) {
        QStringList parts;
        for (int v : values) parts.append(QString::number(v));
        calls.append(QString::fromLatin1(member) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
};

// Answers every lookup from lists the test fills in, whatever slot kind or category is asked for.
// A list left empty still comes back as a present value, not as nullopt, so this catalogue never
// reports that it has no answer.
class ScreenFixedCatalogue : public ITouchViewCatalogue {
public:
    std::vector<TouchViewBank> bankList;
    std::vector<TouchViewSound> soundList;
    QStringList setListNameList;
    QStringList categoryList;
    std::optional<QStringList> setListNames() const override { return setListNameList; }
    std::optional<std::vector<TouchViewBank>> banks(SlotKind) const override { return bankList; }
    std::optional<QStringList> categories(SlotKind) const override { return categoryList; }
    std::optional<std::vector<TouchViewSound>> sounds(SlotKind, const QString&) const override { return soundList; }
};


// The pictures' sample list: number 5 "Live Set", 16 slots a page, slots 0-15 Programs "Sound k"
// with colour k and font M, slot 0 commented "Warm pad", a line feed, "Split at C4".
inline TouchViewSetList duderuSample(int style = 0) {
    TouchViewSetList list;
    list.number = 5;
    list.name = QStringLiteral("Live Set");
    list.style = style;
    list.eqBands = {36, 36, 36, 0, 0, 0, -36, -36, -36};
    for (int k = 0; k < SetListScreen::kSlotCount; ++k) {
        // Every slot starts from the screen's initial slot; just the first 16 are given sample
        // values, and the later ones keep the initial ones.
        TouchViewSlot slot = SetListScreen::initialSlot(k);
        if (k < 16) {
            slot.name.clear();
            slot.soundName = QStringLiteral("Sound %1").arg(k);
            // The number is padded to three digits, so slot 7 reads PRG I-A 007.
            slot.reference = QStringLiteral("PRG I-A %1").arg(k, 3, 10, QLatin1Char('0'));
            // With colour k on slot k, one page of 16 shows each slot colour of the palettes once.
            slot.color = k;
            slot.font = static_cast<int>(CommentFont::M);
        }
        if (k == 0) slot.comment = QStringLiteral("Warm pad\nSplit at C4");
        list.slotList.push_back(slot);
    }
    return list;
}

// A keyboard screen over a page state, with a recording host (editable unless told otherwise).
// `scale` 1 is Native at the screen's own size; any other value is Fit in a control of that many
// times the screen, so presses go through the same mapping the user's do.
template <typename Control>
struct TouchRig {
    static constexpr int kW = static_cast<int>(Control::kWidth);
    static constexpr int kH = static_cast<int>(Control::kHeight);

    // The spy is built on the control's signal, so the control must exist first; the order of the
    // member declarations sees to that, not the order written here.
    explicit TouchRig(const TouchViewSetList& list = duderuSample(), int selected = 0, bool editableHost = true, double scale = 1.0)
        : state(list, selected), unavailable(&control, &TouchViewScreen::unavailable) {
        // Host and state start from the same list, so a snapshot agrees with the screen until the
        // first edit.
        host.list = list;
        host.editable = editableHost;
        host.nautilus = std::is_same_v<Control, NautilusSetListScreen>;
        // One object fills both roles, the preview source and the receiver of edits, so all calls
        // end up in a single list.
        state.setEdits(&host, &host);
        control.setScreen(&state);
        // An exact comparison is fine here, as 1.0 is passed as a literal and never computed.
        if (scale == 1.0) {
            control.setScaling(ScreenScaling::Native);
            control.resize(kW, kH);
        } else {
            control.setScaling(ScreenScaling::Fit);
            // A scale of 1.5 turns a width of 800 into 1200, and Fit then finds 1.5 again from the
            // control's size.
            control.resize(static_cast<int>(kW * scale), static_cast<int>(kH * scale));
        }
    }
    QImage render() {
        QImage image(kW, kH, QImage::Format_RGB32);
        // Magenta marks whatever the control leaves unpainted, so a gap does not pass for
        // background.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        // Always drawn at the screen's own size, even in a scaled rig, so pixel positions in tests
        // hold for every scale.
        control.renderInto(painter, QSizeF(kW, kH));
        return image;
    }
    // The control point of a screen pixel.
    QPoint at(QPointF screenPoint) const {
        // Reads the placement on each call, so it follows a resize. At scale 1.5 without offset,
        // screen pixel (400, 150) becomes (600, 225); fractions are rounded to whole points, so a
        // press can land slightly off the exact pixel.
        const ScreenPlacement p = control.placement();
        return QPoint(static_cast<int>(std::lround(screenPoint.x() * p.scale + p.offsetX)),
                      static_cast<int>(std::lround(screenPoint.y() * p.scale + p.offsetY)));
    }
    void press(QPointF screenPoint) { QTest::mousePress(&control, Qt::LeftButton, Qt::NoModifier, at(screenPoint)); }
    void release(QPointF screenPoint) { QTest::mouseRelease(&control, Qt::LeftButton, Qt::NoModifier, at(screenPoint)); }
    void move(QPointF screenPoint) {
        // A move has no button of its own but reports the left one as held, which makes it a drag.
        // It does so even after a release, so a test can check that the control itself has ended
        // the drag.
        QMouseEvent event(QEvent::MouseMove, at(screenPoint), control.mapToGlobal(at(screenPoint)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&control, &event);
    }
    void tap(QPointF screenPoint) {
        press(screenPoint);
        release(screenPoint);
    }
    // Press, move in `steps` equal moves to `to`, release.
    void drag(QPointF from, QPointF to, int steps = 4) {
        press(from);
        // Each target is worked out from the start, so rounding does not add up: 40 pixels in 4
        // steps stop at 10, 20, 30 and 40. The last move lands on the end point before the release
        // there.
        for (int i = 1; i <= steps; ++i) move(from + (to - from) * (static_cast<double>(i) / steps));
        release(to);
    }
    void wheel(int deltaY) {
        const QPoint where = at(QPointF(400, 300));
        // The delta goes in as an angle, where 120 is one notch of a usual wheel, and the pixel
        // delta stays null. The pointer is fixed at screen pixel (400, 300), so the focus, not the
        // position, has to pick the value.
        QWheelEvent event(where, control.mapToGlobal(where), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&control, &event);
    }
    // Sends the press without a release, while typeText sends both for each character.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyPress(&control, key, modifiers); }
    void typeText(const QString& text) { QTest::keyClicks(&control, text); }

    // The order of these four matters. They are built from top to bottom and destroyed in reverse,
    // so the control goes before the state it shows, and the state before the host it was given.
    ScreenRecordingHost host;
    SetListScreen state;
    Control control;
    QSignalSpy unavailable;
};

using DuderuRig = TouchRig<DuderuSetListScreen>;
using NautilusRig = TouchRig<NautilusSetListScreen>;

// A name the palette lacks raises TouchViewPaletteError, so a misspelt colour fails the test
// instead of comparing with a default.
inline QColor duderuColour(const char* name) { return (*TouchViewPalette::duderu())[QString::fromLatin1(name)].color(); }
inline QColor nautilusColour(const char* name) { return (*TouchViewPalette::nautilus())[QString::fromLatin1(name)].color(); }
// The index is clamped by the palette, so one that is too large gives the last slot's colour and
// no error.
inline QColor nautilusSlotColour(int index) { return TouchViewPalette::nautilus()->slot(index).color(); }
inline QColor duderuSlotColour(int index) { return TouchViewPalette::duderu()->slot(index).color(); }
// Fractions are cut off, not rounded: x 12.9 reads column 12.
inline QColor pixelAt(const QImage& image, double x, double y) { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

// Pixels in the rectangle whose colour differs from `background`.
inline int inkedPixels(const QImage& image, const QRectF& rect, const QColor& background) {
    int count = 0;
    // Right and bottom edges are left out: a rectangle from 0 with width 800 covers columns 0 to
    // 799 and stays inside an image of that width.
    for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y) {
        for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.right()); ++x) {
            // The match is exact, so the soft edge pixels of antialiased text count as ink too.
            if (image.pixelColor(x, y) != background) ++count;
        }
    }
    return count;
}

}  // namespace plexa::touchview
