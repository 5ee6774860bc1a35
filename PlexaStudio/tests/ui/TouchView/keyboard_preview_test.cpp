// The keyboard-screen preview overlay over a window, with a host that never touches an engine:
// sizing to the window and following it, no window, single and read-only Set Lists, the size
// buttons without a known display density, Escape, the comment editor's limit and the host's
// changes arriving later.
#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace plexa::touchview {
namespace {

// A host that answers from fields and records what the preview asks of it.
class PreviewFakeHost : public IKeyboardPreviewSource, public ISetListEdits {
public:
    // The preview reads this through snapshot(), which returns a reference to it. A test can set
    // it up before open() for the starting state, or change it afterwards and then call tell().
    TouchViewSetList list;
    bool editable = true;
    bool stepping = true;
    bool nautilus = false;
    int selected = 0;
    // Each recorded call is one string of method name and arguments, in the order made, such as
    // "stepSetList(-1)". The setters below with empty bodies add nothing here, so a missing entry
    // proves nothing about them.
    QStringList calls;

    // Builds a full list of 128 slots whose index equals their position, named S0 to S127, with
    // nine EQ bands at zero. Number 5 and the name Live are what the tests read back as "Set List
    // 005: Live".
    PreviewFakeHost() {
        list.number = 5;
        list.name = QStringLiteral("Live");
        list.eqBands.assign(9, 0);
        for (int i = 0; i < 128; ++i) {
            TouchViewSlot slot;
            slot.index = i;
            slot.name = QStringLiteral("S%1").arg(i);
            list.slotList.push_back(slot);
        }
    }
    // Every new object name is a change notification.
    void tell() { m_notifier.setObjectName(QStringLiteral("change %1").arg(++m_changes)); }

    // The context is the receiver, so Qt drops the connection when it is destroyed. Sender and
    // receiver share a thread here, so the handler runs inside tell(); any delay a test sees after
    // that comes from the preview.
    QMetaObject::Connection onChanged(QObject* context, std::function<void()> handler) override {
        return QObject::connect(&m_notifier, &QObject::objectNameChanged, context, std::move(handler));
    }
    bool isNautilus() const override { return nautilus; }
    bool canEdit() const override { return editable; }
    bool isLive() const override { return false; }
    bool isSending() const override { return false; }
    int selectedSlot() const override { return selected; }
    bool canStepSetList() const override { return stepping; }
    // The two sentences differ so that a test can tell from the status line alone whether the
    // preview saw an editable host.
    QString idleStatus() const override { return editable ? QStringLiteral("Idle: new set.") : QStringLiteral("Idle: another set."); }
    QString commentChangedStatus() const override { return QStringLiteral("Stored."); }
    const TouchViewSetList& snapshot() const override { return list; }
    void chooseSlot(int slot) override { calls.append(QStringLiteral("chooseSlot(%1)").arg(slot)); }
    void loadSetList(int number) override { calls.append(QStringLiteral("loadSetList(%1)").arg(number)); }
    void stepSetList(int step) override { calls.append(QStringLiteral("stepSetList(%1)").arg(step)); }

    // There is no co_await in the body, so the task is already finished when the caller gets it,
    // and a test can check the result without running the event loop. The name comes by value, so
    // the coroutine's frame holds its own copy.
    QCoro::Task<QString> writeAsync(int number, QString name) override {
        calls.append(QStringLiteral("writeAsync(%1,%2)").arg(number).arg(name));
        co_return QStringLiteral("Written.");
    }
    void refuse(const QString& message) override { calls.append(QStringLiteral("refuse(%1)").arg(message)); }
    void setSlotStyle(int) override {}
    void setCommentFont(int, int, int) override {}
    void setVolume(int, int) override {}
    void setHoldTime(int, int) override {}
    void setTranspose(int, int) override {}
    void setKeyboardTrack(int, int) override {}
    void setDynamics(int, bool, int) override {}
    void setEq(int, int) override {}
    void setEqTrim(int) override {}
    void setEqBypass(bool) override {}
    void setControlFromSlot(bool) override {}
    void setComment(int slot, const QString& text) override { calls.append(QStringLiteral("setComment(%1,%2)").arg(slot).arg(text)); }
    void setSlotName(int, const QString&) override {}
    void setColor(int, int, int) override {}
    void setListName(const QString&) override {}
    void setSound(int, SlotKind, int, int) override {}
    void setSlots(int, const std::vector<TouchViewSlot>&) override {}

private:
    QObject m_notifier;
    // QObject emits objectNameChanged only when the name really differs. Counting up gives "change
    // 1", "change 2" and so on, so that no call to tell() is swallowed.
    int m_changes = 0;
};

// A shown window with a page inside it, as the Set Lists page sits in the main window.
struct PreviewWindowRig {
    // This must stay declared before page: members are initialised in declaration order, and page
    // takes its parent from window.get(). The page is a child widget, so the window deletes it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* page = new QWidget(window.get());
    // Members are destroyed in reverse order, so the host, declared last, would go first. The
    // destructor resets the window in its body to turn that order round, since the view inside the
    // window still refers to the host.
    PreviewFakeHost host;
    PreviewWindowRig() {
        // The opening test expects the overlay to have exactly this size. The window also has to
        // be shown, because a child widget's isVisible() is false while its window is hidden.
        window->resize(1200, 860);
        window->show();
    }
    ~PreviewWindowRig() { window.reset(); }  // the view goes with the window, before the host
};

// Finds a child at any depth by object name and type, so the strings in these tests must match the
// names the preview gives its widgets. It uses EXPECT because gtest's ASSERT macros return without
// a value and cannot be used in a function that returns a pointer.
template <typename T>
T* previewPart(QWidget* view, const char* name) {
    T* part = view->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(part, nullptr) << name;
    return part;
}

// Delivers the key straight to the view and at once, whatever has the focus. The event can live on
// the stack because sendEvent() does not take ownership of it.
void previewEscape(QWidget* view) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
}

TEST(KeyboardPreview, OpensOverTheWindowAtItsSizeAndFollowsIt) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    // open() is given the page but attaches the view to the window around it, so the overlay
    // covers the whole window and not just the page.
    EXPECT_EQ(view->parentWidget(), rig.window.get());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1200, 860));
    EXPECT_TRUE(view->isVisible());
    // The sizes shrink, grow and shrink again, so a view that only ever grew, or only ever shrank,
    // would fail.
    const QSize sizes[] = {{900, 700}, {1400, 1000}, {640, 480}};
    for (const QSize& size : sizes) {
        rig.window->resize(size);
        EXPECT_EQ(view->size(), size);
    }
    // The list number is padded to three digits: 5 is shown as 005.
    EXPECT_EQ(view->titleText(), QStringLiteral("Set List 005: Live"));
    EXPECT_EQ(previewPart<QLabel>(view, "PreviewModelLabel")->text(), QStringLiteral("KEYBOARD PREVIEW · DUDERU"));
    EXPECT_EQ(view->statusText(), QStringLiteral("Idle: new set."));
    EXPECT_GE(previewPart<QPushButton>(view, "ClosePreviewButton")->height(), 34);
    // The test may run where no window becomes active, and then there is no focus widget at all.
    // If there is one, it has to be the keyboard screen, so that keys reach it without a click
    // first.
    EXPECT_EQ(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == view->screenControl(), true);
}

TEST(KeyboardPreview, NoWindowGivesNone) {
    PreviewFakeHost host;
    QWidget loose;  // never shown, in no window
    // A parentless widget is its own window() in Qt, so the null result cannot come from that call
    // finding nothing; a loose page that is not shown has to be turned down as well.
    EXPECT_EQ(KeyboardPreview::open(&loose, host), nullptr);
    EXPECT_EQ(KeyboardPreview::open(nullptr, host), nullptr);
    EXPECT_TRUE(loose.findChildren<KeyboardPreviewView*>().isEmpty());
}

TEST(KeyboardPreview, SingleSetListDisablesSteppingAndChoosing) {
    PreviewWindowRig rig;
    // Set before open(), so that the view is built from a host that cannot step.
    rig.host.stepping = false;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(previewPart<QPushButton>(view, "PreviousSetListButton")->isEnabled());
    EXPECT_FALSE(previewPart<QPushButton>(view, "NextSetListButton")->isEnabled());
    SetListScreen* state = view->pageState();
    // The select dialog still opens and takes a choice on such a host. The refusal comes at
    // confirmDialog(), as a sentence in the status line, and list 9 is not asked for.
    state->openSetListSelect();
    state->setListChoice(9);
    state->confirmDialog();
    EXPECT_EQ(view->statusText(), QStringLiteral("Another Set List: choose it on the Set List page."));
    EXPECT_FALSE(rig.host.calls.contains(QStringLiteral("loadSetList(9)")));
}

TEST(KeyboardPreview, SeveralSetListsStepAndLoad) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    auto* previous = previewPart<QPushButton>(view, "PreviousSetListButton");
    auto* next = previewPart<QPushButton>(view, "NextSetListButton");
    EXPECT_EQ(previous->text(), QStringLiteral("◀"));
    EXPECT_EQ(previous->toolTip(), QStringLiteral("The previous Set List"));
    EXPECT_EQ(next->toolTip(), QStringLiteral("The next Set List"));
    previous->click();
    next->click();
    SetListScreen* state = view->pageState();
    state->openSetListSelect();
    state->setListChoice(9);
    state->confirmDialog();
    // Comparing the whole list checks the order too, and shows that opening the preview made no
    // recorded call of its own. Previous steps by -1 and next by +1, while a choice in the dialog
    // asks for the number itself.
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("stepSetList(-1)"), QStringLiteral("stepSetList(1)"), QStringLiteral("loadSetList(9)")}));
}

TEST(KeyboardPreview, ReadOnlyHostDisablesEditAndWrite) {
    PreviewWindowRig rig;
    rig.host.editable = false;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(previewPart<QPushButton>(view, "EditCommentButton")->isEnabled());
    EXPECT_FALSE(previewPart<QPushButton>(view, "WriteSetListButton")->isEnabled());
    EXPECT_EQ(view->statusText(), QStringLiteral("Idle: another set."));
    // Called directly, past the disabled button: the method has its own check and answers with a
    // reason instead of opening the editor.
    view->openCommentEditor();
    EXPECT_FALSE(view->isCommentEditorOpen());
    EXPECT_EQ(view->statusText(), QStringLiteral("Edit comment: this is another set's file. Add the list to your new set first."));
}

// The Play page marks a transposed slot on its tile only: choosing one there says what the mark
// is, in the Edit page's name for the setting, and choosing one not transposed takes that back.
TEST(KeyboardPreview, ATransposedSlotChosenOnThePlayPageIsExplained) {
    // The sign picks "higher" or "lower" and the count is shown without it, with "semitone" in the
    // singular for 1. The last argument picks the wording for the tile's mark: ▲5 and "Trans: +5"
    // when false, +12 beside the small keys and "Transpose +12" when true.
    EXPECT_EQ(KeyboardPreviewView::transposeNote(3, 5, false),
              QString::fromUtf8("Slot 3 plays 5 semitones higher: ▲5 on its tile is its Transpose, Trans: +5 on the "
                                "Edit page."));
    EXPECT_EQ(KeyboardPreviewView::transposeNote(9, -1, false),
              QString::fromUtf8("Slot 9 plays 1 semitone lower: ▼1 on its tile is its Transpose, Trans: -1 on the Edit "
                                "page."));
    EXPECT_EQ(KeyboardPreviewView::transposeNote(3, 12, true),
              QStringLiteral("Slot 3 plays 12 semitones higher: +12 beside the three small keys on its tile is its "
                             "Transpose, Transpose +12 on the Edit page."));
    // No transpose gives an empty text, which means there is nothing to explain.
    EXPECT_EQ(KeyboardPreviewView::transposeNote(3, 0, false), QString());

    PreviewWindowRig rig;
    // Both fields are set before open(), so the selected slot is already a transposed one when the
    // view first fills its status line.
    rig.host.list.slotList[2].transpose = 5;
    rig.host.selected = 2;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    // Opened on it, the preview says it at once.
    const QString transposed = QString::fromUtf8("Slot 2 plays 5 semitones higher: \u25B25 on its tile is its Transpose, "
                                                 "Trans: +5 on the Edit page.");
    EXPECT_EQ(view->statusText(), transposed);
    view->pageState()->selectSlot(4);
    EXPECT_EQ(view->statusText(), QStringLiteral("Idle: new set."));
    view->pageState()->selectSlot(2);
    EXPECT_EQ(view->statusText(), transposed);
    // Another sentence stays until the next choice.
    view->say(QStringLiteral("Written."));
    // The view takes back only its own note. Slot 2's note was replaced by "Written.", so moving
    // on to the untransposed slot 4 leaves that sentence alone instead of restoring the idle one.
    view->pageState()->selectSlot(4);
    EXPECT_EQ(view->statusText(), QStringLiteral("Written."));
}

TEST(KeyboardPreview, UnknownDensityHidesActualSizeAndFits) {
    // Everything below holds only when the density is unknown, so the test stops here otherwise.
    // The value is tested with isnan because NaN does not compare equal even to itself.
    ASSERT_TRUE(std::isnan(KeyboardPreview::pointsPerInch()));
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(previewPart<QPushButton>(view, "ActualSizeButton")->isVisible());
    EXPECT_EQ(view->screenControl()->scaling(), ScreenScaling::Fit);
    auto* fit = previewPart<QPushButton>(view, "FitButton");
    auto* oneToOne = previewPart<QPushButton>(view, "OneToOneButton");
    EXPECT_TRUE(fit->isChecked());
    EXPECT_FALSE(oneToOne->isChecked());
    EXPECT_EQ(oneToOne->toolTip(), QStringLiteral("The keyboard's 800 × 600, one screen pixel to one point"));
    EXPECT_EQ(previewPart<QPushButton>(view, "ActualSizeButton")->toolTip(),
              QStringLiteral("As large as the DUDERU's own 8-inch screen"));
    // The two buttons act as one choice: pressing 1:1 changes the scaling, checks itself and
    // unchecks Fit. The screen control then takes the keyboard's own 800 × 600 instead of filling
    // the window.
    oneToOne->click();
    EXPECT_EQ(view->screenControl()->scaling(), ScreenScaling::Native);
    EXPECT_TRUE(oneToOne->isChecked());
    EXPECT_FALSE(fit->isChecked());
    EXPECT_EQ(view->screenControl()->size(), QSize(800, 600));
}

TEST(KeyboardPreview, EscapeClosesTheEditorThenTheOverlay) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    // The spy has to exist before the first Escape, since it counts only signals emitted after it
    // was made. The count shows which Escape closed what: 0 after the editor closes, 1 after the
    // overlay does.
    QSignalSpy closed(view, &KeyboardPreviewView::closed);
    previewPart<QPushButton>(view, "EditCommentButton")->click();
    ASSERT_TRUE(view->isCommentEditorOpen());
    // The keys go to the focused text box and the screen; neither takes Escape.
    QTest::keyClick(previewPart<QPlainTextEdit>(view, "CommentText"), Qt::Key_Escape);
    EXPECT_FALSE(view->isCommentEditorOpen());
    EXPECT_EQ(closed.count(), 0);
    QTest::keyClick(view->screenControl(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(view->parentWidget(), nullptr);  // gone from the window
    // Closing happens once. A second Escape and a direct close() on the closed view must not emit
    // the signal again.
    previewEscape(view);
    view->close();
    EXPECT_EQ(closed.count(), 1);
    // The closed view must also have stopped following the window, so it does not take on the new
    // size.
    rig.window->resize(500, 400);
    EXPECT_NE(view->size(), QSize(500, 400));
    // With no parent left, the window no longer deletes the view, so the test has to.
    delete view;
}

TEST(KeyboardPreview, CommentEditorStopsAt511Characters) {
    PreviewWindowRig rig;
    rig.host.list.slotList[0].comment = QStringLiteral("Intro");
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    view->openCommentEditor();
    auto* text = previewPart<QPlainTextEdit>(view, "CommentText");
    auto* counter = previewPart<QLabel>(view, "CommentCounter");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Intro"));
    EXPECT_EQ(counter->text(), QStringLiteral("5 / 511"));
    EXPECT_EQ(previewPart<QLabel>(view, "CommentEditorLabel")->text(),
              QStringLiteral("Slot 0 comment · line breaks are kept · 511 characters at most"));
    // The limit also holds for text set in one go, not just for typed keys: 600 characters are cut
    // to 511 and the counter follows.
    text->setPlainText(QString(600, QLatin1Char('x')));
    EXPECT_EQ(text->toPlainText().size(), 511);
    EXPECT_EQ(counter->text(), QStringLiteral("511 / 511"));
    // The cursor goes to the end so that the typed letters would be appended. At the limit they
    // are dropped, and the existing text stays as it was.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("yz"));
    EXPECT_EQ(text->toPlainText(), QString(511, QLatin1Char('x')));
    text->setPlainText(QStringLiteral("Line one\nLine two"));
    previewPart<QPushButton>(view, "SaveCommentButton")->click();
    EXPECT_FALSE(view->isCommentEditorOpen());
    // The line break reaches the host unchanged inside the comment, and the 0 is the selected
    // slot.
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("setComment(0,Line one\nLine two)")));
    // The view supplies the first sentence and the host's commentChangedStatus() the second,
    // "Stored.".
    EXPECT_EQ(view->statusText(), QStringLiteral("Slot 0's comment changed. Stored."));
}

TEST(KeyboardPreview, WriteAwaitsTheHostsSentence) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    auto* write = previewPart<QPushButton>(view, "WriteSetListButton");
    EXPECT_EQ(write->toolTip(), QStringLiteral("Save this Set List: KORG's Write Set List (also in the screen's page menu)"));
    write->click();
    // The button only opens the dialog; nothing has been written at this point.
    EXPECT_EQ(view->pageState()->activeDialog(), ScreenDialog::WriteSetList);
    // Emits the page state's signal directly, without confirming the dialog, to check just the
    // path from that signal through writeAsync() to the status line.
    Q_EMIT view->pageState()->writeRequested(7, QStringLiteral("Gig"));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("writeAsync(7,Gig)")));
    EXPECT_EQ(view->statusText(), QStringLiteral("Written."));
}

TEST(KeyboardPreview, HostChangesArriveLaterOnTheWindowsThread) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    rig.host.list.name = QStringLiteral("Gig");
    rig.host.selected = 20;
    rig.host.tell();
    EXPECT_EQ(view->titleText(), QStringLiteral("Set List 005: Live"));  // posted, not yet run
    // Runs the posted update, which reads the snapshot and the selected slot again: the title
    // takes the new name and the selection moves to 20.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->titleText(), QStringLiteral("Set List 005: Gig"));
    EXPECT_EQ(view->pageState()->selected(), 20);
    // The other direction: a slot chosen on the screen is passed on to the host.
    view->pageState()->selectSlot(3);
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("chooseSlot(3)")));
    view->close();
    rig.host.list.name = QStringLiteral("Later");
    rig.host.tell();
    QCoreApplication::processEvents();
    // After close() a host change is ignored even once the event loop has run, so the title still
    // has the name from before closing.
    EXPECT_EQ(view->titleText(), QStringLiteral("Set List 005: Gig"));
    delete view;
}

TEST(KeyboardPreview, GraphicEqShowsTheControlSurfaceOnADuderu) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    // Calling by name works only if showGraphicEq is known to the meta-object system as a slot or
    // invokable method. invokeMethod() returns false otherwise, so this checks the declaration as
    // well as the effect.
    EXPECT_TRUE(QMetaObject::invokeMethod(view, "showGraphicEq"));
    EXPECT_EQ(view->pageState()->page(), ScreenPage::ControlSurface);
    // The Comment Pad button is disabled while this page is showing.
    EXPECT_FALSE(previewPart<QPushButton>(view, "CommentPadButton")->isEnabled());
}

TEST(KeyboardPreview, NautilusWordsAndGraphicEqDialog) {
    PreviewWindowRig rig;
    rig.host.nautilus = true;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->modelWord(), QStringLiteral("NAUTILUS"));
    // The cast checks the real type of the control, so it shows that the host's isNautilus()
    // decides which screen class is made. The 800 × 480 in the tooltip below goes with it.
    EXPECT_NE(qobject_cast<NautilusSetListScreen*>(view->screenControl()), nullptr);
    // Slots that Initialize Set List makes on this screen refer to the NAUTILUS's bank A.
    EXPECT_EQ(view->pageState()->initialBank(), QStringLiteral("A"));
    EXPECT_EQ(previewPart<QPushButton>(view, "OneToOneButton")->toolTip(),
              QStringLiteral("The keyboard's 800 × 480, one screen pixel to one point"));
    // Here the EQ is a dialog over the page, where the other model switches to its Control Surface
    // page.
    view->showGraphicEq();
    EXPECT_EQ(view->pageState()->activeDialog(), ScreenDialog::GraphicEq);
}

TEST(KeyboardPreview, CommentPadButtonOpensAndClosesThePad) {
    PreviewWindowRig rig;
    KeyboardPreviewView* view = KeyboardPreview::open(rig.page, rig.host);
    ASSERT_NE(view, nullptr);
    auto* pad = previewPart<QPushButton>(view, "CommentPadButton");
    EXPECT_EQ(pad->text(), QStringLiteral("Comment Pad"));
    // One button both opens and closes the pad, and its text names what the next click will do, so
    // text and pad state have to change together.
    pad->click();
    EXPECT_TRUE(view->pageState()->commentPadOpen());
    EXPECT_EQ(pad->text(), QStringLiteral("Close Comment Pad"));
    pad->click();
    EXPECT_FALSE(view->pageState()->commentPadOpen());
}

}  // namespace
}  // namespace plexa::touchview
