// The sample import window with its real widgets over a scripted engine and a recording player:
// opening and the like list, the layout, the layout and tuning choices, the edits, the waveform's
// markers, the keyboard map, playback, adding files and creating the Multisample.
#include "app/SampleIntake/sample_intake_test_support.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Formats/sample_audio.hpp"
#include "Audio/Import/tuning_correction.hpp"
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/destination_choices.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Views/SampleIntake/sample_intake_folders.hpp"
#include "Views/SampleIntake/sample_intake_hand_off.hpp"
#include "engine/fake_engine.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"

#include <QDirIterator>
#include <QDropEvent>
#include <QLabel>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexa::views {
namespace sample_intake_window_test {

using namespace sample_intake_test;
using audio::SamplePtr;

// Looks a widget up by its object name and its class together, so a part that was renamed or
// became another class is reported by name. The tests reach the window's controls through this,
// which makes the object names part of what the window must keep.
template <typename T>
T* part(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString statusOf(QWidget& window) { return part<QLabel>(window, "StatusText")->text(); }

void clickLamp(QWidget& window, const char* name) { part<ui::LampSwitch>(window, name)->click(); }

// Sends the event straight to the widget and handles it before returning, so the result can be
// checked on the next line. A release is sent with no button held, while a press and a move carry
// the left button; a press, some moves and a release therefore make up a drag.
void mouse(QWidget* target, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The message the decoders give for these bytes.
QString decoderMessage(const QByteArray& bytes) {
    // The expected wording is taken from the decoder itself, so a test that quotes it follows a
    // change of the message. Bytes that decode without an error give an empty string, and a
    // failure of another type passes through to the test.
    try {
        audio::AudioDecoder::decode(audio::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())), "x");
    } catch (const audio::InvalidDataError& failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

// The member order matters. The window is declared last and so is destroyed first, while the
// engine its calls point into, the recordings and the recording player are still there. The scope
// is declared first and goes last, so the former player factory and trace sink return only after
// the window is gone.
struct IntakeRig {
    IntakeScope scope;
    IntakeRecordings files;
    ScriptedIntakeEngine engine;
    // The source is handed over when the window is made, so a test that wants none has to clear it
    // before open().
    std::optional<engine::BrowseSource> source = engine::BrowseSource::donor("Gig", "pkg-1");
    std::unique_ptr<SampleIntakeWindow> window;

    // Makes the window, shows it at a fixed size and waits for the first load to end, so on return
    // the engine's list already holds the calls that opening made. Answers queued for the first
    // load must be in the engine before this is called.
    SampleIntakeWindow& open() {
        window = std::make_unique<SampleIntakeWindow>(engine.call(), source);
        window->resize(1280, 880);
        window->show();
        plexa::testing::await(window->loadAsync());
        intakeIdle(*window);
        return *window;
    }
    // Needs a window made first, by open() or by the test itself. After the add has ended it also
    // waits for the work the add left behind, so rows, status and buttons can be read at once.
    void add(QStringList paths) {
        plexa::testing::await(window->addFilesAsync(std::move(paths)));
        intakeIdle(*window);
    }
    // The paths run C4, C3, C5, which is neither key order nor file-name order, so a result sorted
    // by key can be told from one kept in the order of adding. Each file holds 24,000 frames at
    // 48,000 Hz, which is 0.50 s.
    QStringList threeTones() const {
        return {files.tone("Piano C4.wav", 261.63), files.tone("Piano C3.wav", 130.81), files.tone("Piano C5.wav", 523.25)};
    }
};

// ---- opening and the like list ----

TEST(SampleIntakeWindow, WithoutASetAsksForOneAndCallsNothing) {
    IntakeRig rig;
    // Clearing the source leaves the window nothing to list Programs from. It must say so in the
    // note and leave the engine alone, while files can still be added.
    rig.source.reset();
    SampleIntakeWindow& window = rig.open();
    EXPECT_TRUE(rig.engine.calls.empty());
    EXPECT_EQ(part<ui::PrintText>(window, "LikeNote")->text(),
              "Choose a set under Show first: its Programs that play their own samples are offered here.");
    EXPECT_FALSE(part<ui::PrintText>(window, "LikeNote")->isHidden());
    EXPECT_TRUE(statusOf(window).startsWith("Add audio files (WAV, FLAC, M4A, AAC and CAF), or drop them on this window."));
}

TEST(SampleIntakeWindow, OffersTheProgramsThatShipTheirSamples) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    // Opening makes one request, and its text is compared whole, so an extra field or another
    // field order shows up here.
    ASSERT_EQ(rig.engine.calls.size(), 1u);
    EXPECT_EQ(rig.engine.calls[0].first, "donor.programs");
    EXPECT_EQ(rig.engine.calls[0].second.dump(), R"({"source":"donor","packageId":"pkg-1"})");
    auto* like = part<ui::ChoicePicker>(window, "LikeCombo");
    // Two of the scripted reply's four entries remain: the builtin one and the one without a slot
    // are left out. A label takes bankName when there is one and bank otherwise, hence "USER-A"
    // for the first although its bank is "A", and "B" for the second. Slots are padded to three
    // digits, so 4 becomes 004.
    EXPECT_EQ(like->items().value_or(QStringList()), (QStringList{"USER-A 004 · Velvet Grand", "B 012 · Choir"}));
    EXPECT_TRUE(like->isEnabled());
    EXPECT_TRUE(part<ui::PrintText>(window, "LikeNote")->isHidden());
    EXPECT_EQ(part<ui::LampSwitch>(window, "LikeProgramRadio")->toolTip(), "Programs of Gig that play their own samples");
}

TEST(SampleIntakeWindow, ListFaultsAndOtherKeyboards) {
    struct Case {
        const char* reply;
        const char* note;    // LikeNote, or "" for hidden
        const char* status;  // a status prefix, or ""
    };
    // The first reply has a Program that ships its samples, but the set's platform differs from
    // the one being built for, so none is offered. In the second the platforms differ too, yet no
    // Program ships samples, and that is the reason given. In the third the slot is the text "2"
    // instead of a number, so reading the list fails: the fault goes to the status line and the
    // note stays empty.
    const Case cases[] = {
        {R"({"platform":"nautilus","buildPlatform":"duderu","items":[{"sampleTransfer":"ships","deviceBankId":1,"slot":2}]})",
         "Gig is a NAUTILUS set and you are building for the DUDERU, so none of its Programs can be copied. Choose a DUDERU set "
         "under Show to copy one of its Programs.",
         ""},
        {R"({"platform":"oasys","buildPlatform":"duderu","items":[{"sampleTransfer":"rom","deviceBankId":1,"slot":2}]})",
         "No Program of Gig plays samples of its own, so none can be copied.", ""},
        {R"({"items":[{"sampleTransfer":"ships","deviceBankId":1,"slot":"2"}]})", "", "Could not list the Programs of Gig: "},
    };
    for (const Case& c : cases) {
        IntakeRig rig;
        // The queued answer is used up by the load inside open(), in place of the engine's
        // standard reply. It refers to the case in the table, which outlives the rig of this
        // round.
        rig.engine.once["donor.programs"].push_back([&c](const Json&) { return Json::parse(c.reply); });
        SampleIntakeWindow& window = rig.open();
        EXPECT_EQ(part<ui::PrintText>(window, "LikeNote")->text(), QString::fromUtf8(c.note)) << c.reply;
        // Whatever the reason for having nothing to offer, the picker takes no input.
        EXPECT_FALSE(part<ui::ChoicePicker>(window, "LikeCombo")->isEnabled());
        if (*c.status) {
            EXPECT_TRUE(statusOf(window).startsWith(QString::fromUtf8(c.status))) << statusOf(window).toStdString();
            EXPECT_TRUE(rig.scope.traces.join("\n").contains("SampleIntake.Load: "));
        }
    }
}

TEST(SampleIntakeWindow, BusyCountNeverGoesBelowZeroAndClosingWhileLoadingWritesNothing) {
    IntakeRig rig;
    QPushButton gate;
    bool answered = false;
    // The window is made by hand here because its engine call must stay unanswered until the gate
    // button is clicked. That leaves time to look at the busy state and to close the window while
    // the load is under way.
    rig.window = std::make_unique<SampleIntakeWindow>(
        [&gate, &answered](QString, Json) -> QCoro::Task<Json> {
            co_await qCoro(&gate, &QPushButton::clicked);
            answered = true;
            co_return Json::parse(R"({"items":[{"sampleTransfer":"ships","deviceBankId":1,"slot":2,"name":"Late"}]})");
        },
        rig.source);
    SampleIntakeWindow& window = *rig.window;
    window.show();
    // Two ends without a beginning leave the count at 0. If they took it to -2, the load that
    // starts next would bring it to -1 and the ring would not show that work is going on.
    window.endBusy();
    window.endBusy();
    EXPECT_EQ(window.busyCount(), 0);
    // The task is kept and not awaited yet: it runs up to the gate and stops there, so the count
    // of 1 and the visible ring belong to a request still open.
    auto task = window.loadAsync();
    EXPECT_EQ(window.busyCount(), 1);
    EXPECT_FALSE(part<shell::ProgressRing>(window, "Busy")->isHidden());
    window.close();
    // The click lets the held request go on after the window has closed. The reply does arrive, as
    // `answered` shows, but its Program "Late" must not reach the picker; the count still has to
    // return to 0.
    gate.click();
    plexa::testing::await(std::move(task));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(window.isClosed());
    // A picker that was given no list and one with an empty list both count as unwritten.
    EXPECT_FALSE(part<ui::ChoicePicker>(window, "LikeCombo")->items().has_value() &&
                 !part<ui::ChoicePicker>(window, "LikeCombo")->items()->isEmpty());
    EXPECT_EQ(window.busyCount(), 0);
}

// Escape closes the window as it closes a dialog, from the window or from a box being typed in.
TEST(SampleIntakeWindow, EscapeClosesIt) {
    for (const bool fromABox : {false, true}) {
        SCOPED_TRACE(fromABox ? "from a box" : "from the window");
        IntakeRig rig;
        SampleIntakeWindow& window = rig.open();
        QSignalSpy closed(&window, &SampleIntakeWindow::closed);
        QWidget* target = &window;
        if (fromABox) {
            // Any line edit will do, so the first one found is taken. The key is then sent to the
            // box itself, and Escape has to take effect although the box has the focus.
            auto* box = window.findChild<QLineEdit*>();
            ASSERT_NE(box, nullptr);
            box->setFocus();
            target = box;
        }
        QTest::keyClick(target, Qt::Key_Escape);
        // One key press gives one closed signal, even where both the box and the window get to see
        // the key.
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(SampleIntakeWindow, TheMainWindowsHandOffOpensIt) {
    IntakeScope scope;
    // setFactory returns the factory that was there before. The slot is emptied, the window
    // registers its own, and the next call takes that one out while putting the former back, so
    // other tests find the hand-off as it was.
    SampleIntakeHandOff::Factory before = SampleIntakeHandOff::setFactory(nullptr);
    SampleIntakeWindow::registerWithHandOff();
    SampleIntakeHandOff::Factory factory = SampleIntakeHandOff::setFactory(std::move(before));
    ASSERT_TRUE(factory);
    // The fake engine reads one request and answers it with the id it came with. Unlike the
    // scripted engine, it is reached through a real client, so the request's method and parameters
    // can be checked as they were sent.
    engine::testing::FakeEngine fake(
        "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"items\":[{\"sampleTransfer\":\"ships\",\"deviceBankId\":6,\"slot\":1,"
        "\"bankName\":\"USER-A\",\"name\":\"Keys\"}]}}\n");
    std::unique_ptr<SampleIntakeWindowBase> window(factory(nullptr, *fake.client, engine::BrowseSource::donor("Gig", "pkg-9")));
    // The factory promises only the base class, so the cast checks that the real import window was
    // made.
    ASSERT_NE(dynamic_cast<SampleIntakeWindow*>(window.get()), nullptr);
    plexa::testing::await(window->loadAsync());
    EXPECT_EQ(part<ui::ChoicePicker>(*window, "LikeCombo")->items().value_or(QStringList()), QStringList{"USER-A 001 · Keys"});
    const std::vector<Json> requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "donor.programs");
    EXPECT_EQ(requests[0]["params"].dump(), R"({"source":"donor","packageId":"pkg-9"})");
}

// ---- layout ----

TEST(SampleIntakeLayout, OpensAsLaidOut) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    EXPECT_EQ(window.windowTitle(), "New Multisample from WAV files");
    EXPECT_EQ(window.size(), QSize(1280, 880));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 760));
    auto* name = part<QLineEdit>(window, "NameBox");
    // The name takes 24 characters; the 25th is dropped. The box is cleared afterwards so the rest
    // of the checks see it empty again.
    name->setText(QString(25, 'x'));
    EXPECT_EQ(name->text().size(), 24);
    name->clear();
    auto* channel = part<ui::SegmentedControl>(window, "ChannelCombo");
    EXPECT_EQ(channel->items(), (QStringList{"BOTH", "LEFT", "RIGHT"}));
    // The channel choice exists from the start but stays hidden until a sample with two channels
    // is selected.
    EXPECT_TRUE(part<QWidget>(window, "ChannelPanel")->isHidden());
    EXPECT_EQ(part<ui::PrintText>(window, "NoWaveText")->text(), "No sample selected");
    EXPECT_FALSE(part<ui::PrintText>(window, "NoWaveText")->isHidden());
    EXPECT_EQ(part<ui::PrintText>(window, "TitleText")->text(), "Add WAV files to begin");
    // True of a new set and of the user's own set alike.
    EXPECT_TRUE(part<QLabel>(window, "LibraryText")->text().endsWith("Place the Program in a Set List like any other sound."));
    // The keyboard is drawn plainly from the start, its height following its width.
    EXPECT_EQ(window.keyboardHost()->height(), SampleIntakeWindow::keyboardHeightFor(window.keyboardHost()->width()));
    EXPECT_FALSE(window.keyboardHost()->shape("WhiteKeys").path.isEmpty());
    EXPECT_FALSE(window.keyboardHost()->shape("BlackKeys").path.isEmpty());
    // With no samples there is nothing to tell covered keys from uncovered ones, so no key is
    // drawn dimmed yet.
    EXPECT_TRUE(window.keyboardHost()->shape("UncoveredWhiteKeys").path.isEmpty());
    for (const char* shape : {"StartLine", "EndLine", "LoopStartLine", "LoopEndLine", "StartTag", "EndTag", "LoopStartTag",
                              "LoopEndTag", "LoopShade", "CutShadeLeft", "CutShadeRight"})
        EXPECT_FALSE(window.waveHost()->shape(shape).visible) << shape;
    // The expected look of one switch in an empty window: its height, whether it is lit and
    // whether it takes a press.
    struct Lamp {
        const char* name;
        int height;
        bool on;
        bool enabled;
    };
    // Only adding files and the choice between a plain and a like Program are open before there is
    // a sample. SilenceBox and SnapBox are lit although they take no press: their settings are on
    // by default and come into force once they can be used.
    for (const Lamp& lamp : {Lamp{"AddButton", 30, false, true}, Lamp{"RemoveButton", 30, false, false},
                             Lamp{"AutoMapButton", 30, false, false}, Lamp{"SilenceBox", 30, true, false},
                             Lamp{"LoopSwitch", 40, false, false}, Lamp{"SnapBox", 34, true, false},
                             Lamp{"ResetTrimButton", 34, false, false}, Lamp{"PlainProgramRadio", 38, true, true},
                             Lamp{"LikeProgramRadio", 38, false, true}, Lamp{"LoopPlayButton", 38, false, false},
                             Lamp{"CreateButton", 38, false, false}}) {
        auto* lamp_ = part<ui::LampSwitch>(window, lamp.name);
        EXPECT_EQ(lamp_->height(), lamp.height) << lamp.name;
        EXPECT_EQ(lamp_->isChecked(), lamp.on) << lamp.name;
        EXPECT_EQ(lamp_->isEnabled(), lamp.enabled) << lamp.name;
        // A switch that takes no press is drawn faded, not only with a dimmer caption.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(lamp_->graphicsEffect());
        EXPECT_EQ(fade != nullptr, !lamp.enabled) << lamp.name;
        if (fade) EXPECT_LT(fade->opacity(), 0.5) << lamp.name;
    }
    EXPECT_GE(part<ui::LampSwitch>(window, "DetectButton")->width(), 62);
    // The knobs hold key numbers, where 60 is C4: the first key starts at 36, which is C2, the
    // original key at 60, and the top at 127, the highest key, G9.
    EXPECT_EQ(part<ui::RotaryKnob>(window, "FirstKeyKnob")->value(), 36);
    EXPECT_EQ(part<ui::RotaryKnob>(window, "RootKnob")->value(), 60);
    EXPECT_EQ(part<ui::RotaryKnob>(window, "TopKnob")->value(), 127);
    EXPECT_EQ(part<ui::ChoicePicker>(window, "PeakCombo")->selectedIndex(), 1);
}

// ---- adding ----

TEST(SampleIntakeAdd, ThreeNamedTonesAndADamagedFile) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    // The length is given because the bytes contain zeros, where a QByteArray made from the text
    // alone would end. The 20 bytes are the 12 of the RIFF and WAVE header and two of the three
    // "junk" words, so the file looks like a WAV but holds no usable audio.
    const QByteArray damaged("RIFF\x10\x00\x00\x00WAVEjunkjunkjunk", 20);
    QStringList paths = rig.threeTones();
    // The damaged file goes in second, with good files on both sides, so the outcome shows that
    // one failure does not stop the files after it.
    paths.insert(1, rig.files.write("Broken.wav", damaged));
    rig.add(paths);
    EXPECT_EQ(statusOf(window), "Added 3 files. Not added: Broken.wav: " + decoderMessage(damaged) + ".");
    ASSERT_EQ(window.samples().size(), 3u);
    ASSERT_EQ(window.rows().size(), 3u);
    EXPECT_EQ(window.rows()[0].fileLabel, "Piano C3.wav");
    // Rows are in key order, and the keys between two samples are shared out at their midpoint.
    // Between C3 at 48 and C4 at 60 that is 54, so C3 plays up to F#3. Between C4 and C5 at 72 it
    // is 66, so C5 begins at 67, which is G4. The outer samples reach to the ends, C-1 and G9.
    EXPECT_EQ(window.rows()[0].detail(), "C3 · C-1–F#3 · 0.50 s");
    EXPECT_EQ(window.rows()[2].detail(), "C5 · G4–G9 · 0.50 s");
    // The selection goes to the first file of the list that was added, not to the lowest key.
    EXPECT_EQ(window.selected()->fileName(), "Piano C4.wav");
    EXPECT_EQ(part<QLineEdit>(window, "NameBox")->text(), QString::fromStdString(audio::ImportPlan::suggestName(window.samples())));
    EXPECT_TRUE(part<ui::LampSwitch>(window, "CreateButton")->isEnabled());
    EXPECT_EQ(part<ui::PrintText>(window, "TitleText")->text(), "Piano C4.wav");
    EXPECT_TRUE(part<ui::PrintText>(window, "InfoText")->text().startsWith("Original key C4 (from the name) · 48,000 Hz · 16-bit mono"));
    EXPECT_FALSE(part<shell::ProgressRing>(window, "Busy")->isVisible());

    // The same file again, in another letter case, and a file over the limit are refused before reading.
    QString again = paths[0];
    again.replace("Piano C4", "piano c4");
    const QString big = rig.files.write("Huge.wav", "RIFF");
    // The limit is 256 × 1,048,576 = 268,435,456 bytes, so this file is one byte over. It begins
    // with "RIFF" alone, and the message about its size shows that the size is judged before the
    // content.
    QFile(big).resize(268'435'457);
    rig.add({again, big});
    EXPECT_EQ(statusOf(window), "No file was added. Not added: piano c4.wav is already in the list; Huge.wav is larger than 256 MB.");
    EXPECT_EQ(window.samples().size(), 3u);

    // Removing the last in key order selects the one before it.
    window.select(window.samples()[2]);
    clickLamp(window, "RemoveButton");
    EXPECT_EQ(statusOf(window), "Removed Piano C5.wav.");
    EXPECT_EQ(window.selected()->fileName(), "Piano C4.wav");
    EXPECT_EQ(window.samples().size(), 2u);
}

// A picked file is opened once and read from what was opened, never waiting on a pipe: a pipe put
// at a picked name (between the pick and the read) is refused at once, and a link to a file past the
// limit is refused by the size of the file it leads to, not of the link.
TEST(SampleIntakeAdd, WhatStandsAtAPickedNameIsReadOnceAndNeverWaitedOn) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    const QString pipe = QDir(rig.files.folder.path()).filePath("Pipe.wav");
    // A pipe with no writer would hold up an ordinary open for reading, so waiting on it would
    // freeze the add.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Were the pipe opened to be read, a writer comes and goes after a while: the read ends, and
    // the file is said to hold no audio.
    QTimer::singleShot(3000, [pipe] {
        // Opening a pipe for writing without blocking fails when nobody has it open for reading.
        // If the window has already refused the pipe, this therefore does nothing, and the check
        // below keeps close from being called on a failed open.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    });
    const QString big = rig.files.write("Huge.wav", "RIFF");
    QFile(big).resize(268'435'457);
    const QString linked = QDir(rig.files.folder.path()).filePath("Linked.wav");
    // The link itself is only a few bytes long, so checking the link's own size would let the
    // large file through.
    ASSERT_TRUE(QFile::link(big, linked));
    rig.add({pipe, linked});
    EXPECT_EQ(statusOf(window), "No file was added. Not added: Pipe.wav: it is not an ordinary file (it is a folder, a "
                                "device, a pipe or a socket); Linked.wav is larger than 256 MB.");
    EXPECT_TRUE(window.samples().empty());
}

// The switches sit on the instrument panel's face: a press of the pointer where ADD… is drawn must
// reach it, open the file picker and add what was picked.
TEST(SampleIntakeAdd, APointerPressOnAddOpensThePickerAndAddsThePickedFiles) {
    IntakeRig rig;
    {
        // Made and not yet shown or resized: REMOVE and AUTO-MAP KEYS already wait for files.
        SampleIntakeWindow fresh(rig.engine.call(), rig.source);
        EXPECT_TRUE(part<ui::LampSwitch>(fresh, "AddButton")->isEnabled());
        EXPECT_FALSE(part<ui::LampSwitch>(fresh, "RemoveButton")->isEnabled());
        EXPECT_FALSE(part<ui::LampSwitch>(fresh, "AutoMapButton")->isEnabled());
    }
    SampleIntakeWindow& window = rig.open();
    const QStringList tones = rig.threeTones();
    struct Asked {
        QString title, filter;
    };
    std::vector<Asked> asked;
    // The picker is shared by the whole process, so the one in place is kept here and put back
    // once the add is done.
    auto previous = SampleIntakeWindow::filePicker();
    // Stands in for the file dialog: it notes what the window asked for and returns the three
    // tones as the user's pick. The caption and filter are kept so they can be compared
    // afterwards.
    SampleIntakeWindow::filePicker() = [&asked, tones](QWidget*, QString title, QString filter, QString) -> QCoro::Task<QStringList> {
        asked.push_back({title, filter});
        co_return tones;
    };
    for (const char* name : {"AddButton", "RemoveButton", "AutoMapButton", "CreateButton"}) {
        auto* lamp = part<ui::LampSwitch>(window, name);
        const QPoint at = lamp->mapTo(&window, lamp->rect().center());
        // childAt gives the topmost widget at the point. It must be the switch or something inside
        // it; a panel lying over the switch would take the press instead, and the message names
        // its class.
        QWidget* hit = window.childAt(at);
        EXPECT_TRUE(hit == lamp || lamp->isAncestorOf(hit)) << name << " is under " << (hit ? hit->metaObject()->className() : "nothing");
    }
    auto* add = part<ui::LampSwitch>(window, "AddButton");
    // The click goes to the window's native handle, so Qt itself has to find the widget under the
    // point. clickLamp would call the switch directly and work even if something covered it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, add->mapTo(&window, add->rect().center()));
    // The press returns before the files are read, so the event loop has to run until all three
    // are listed. The idle wait that follows takes in whatever work is left after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.samples().size() == 3u; }, 20000));
    intakeIdle(window);
    SampleIntakeWindow::filePicker() = previous;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Add WAV files");
    // Readable patterns, and a file named in capitals still matches one.
    EXPECT_EQ(asked[0].filter,
              "Audio files: WAV, FLAC, M4A, AAC, CAF (*.wav *.flac *.m4a *.aac *.caf *.WAV *.FLAC *.M4A *.AAC *.CAF)");
    EXPECT_FALSE(asked[0].filter.contains(QLatin1Char('['))) << asked[0].filter.toStdString();
    EXPECT_TRUE(part<ui::LampSwitch>(window, "RemoveButton")->isEnabled());
    EXPECT_TRUE(part<ui::LampSwitch>(window, "AutoMapButton")->isEnabled());
    // A switch that takes no press carries a fading effect; once it can be used the effect has to
    // be gone, not merely weaker.
    EXPECT_FALSE(part<ui::LampSwitch>(window, "RemoveButton")->graphicsEffect());
}

TEST(SampleIntakeAdd, SharedKeysAskForAutoMapAndDropsTakeAudioFilesOnly) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    // "C4" and "60" in the names give the same original key, so both samples want the same place
    // on the keyboard. Both are still added, and the window points to the remedies without
    // changing the layout by itself.
    rig.add({rig.files.tone("Flute C4.wav", 261.63), rig.files.tone("Oboe 60.wav", 261.63)});
    EXPECT_TRUE(statusOf(window).endsWith(" Use Auto-map to spread the keys between the samples again. For drums, loops and phrases, "
                                          "choose One per key."))
        << statusOf(window).toStdString();
    EXPECT_EQ(part<ui::ChoicePicker>(window, "LayoutCombo")->selectedIndex(), 0);

    // Plays a drag from entering the window to the drop. The drop events do not own the mime data,
    // so it has to live until both are handled and the window is idle, and is deleted here.
    const auto drop = [&](const QStringList& names) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& name : names) urls.append(QUrl::fromLocalFile(name));
        // Each drop also carries a web address. Only local files can be read, so it must neither
        // be added nor change the message.
        urls.append(QUrl("https://example.com/tone.wav"));
        data->setUrls(urls);
        QWidget* root = part<QWidget>(window, "Root");
        // Dragged over the window first, as a real drag is.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root, &event);
        intakeIdle(window);
        delete data;
    };
    drop({rig.files.write("notes.txt", "hello")});
    EXPECT_EQ(statusOf(window), "Only WAV, FLAC, M4A, AAC and CAF files can be added.") << statusOf(window).toStdString();
    drop({rig.files.write("readme.txt", "hello"), rig.files.tone("Horn C5.WAV", 523.25)});
    // Only the first 19 characters are compared: the name, the full stop and the space, after
    // which the status goes on. The text file dropped with it is passed over, and the extension in
    // capitals is accepted.
    EXPECT_EQ(statusOf(window).left(19), "Added Horn C5.WAV. ");
    EXPECT_EQ(window.samples().size(), 3u);
}

TEST(SampleIntakeAdd, PicksAndDropsWaitForEachOther) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    const QString tone = rig.files.tone("Piano C4.wav", 261.63);
    // Two adds of one file at once: the second waits, then finds it listed.
    auto first = window.addFilesAsync({tone});
    auto second = window.addFilesAsync({tone});
    plexa::testing::await(std::move(first));
    plexa::testing::await(std::move(second));
    intakeIdle(window);
    EXPECT_EQ(window.samples().size(), 1u);
    // The status is that of the second add, which ended last. Had both looked at the list before
    // either wrote to it, the file would be there twice.
    EXPECT_EQ(statusOf(window), "No file was added. Not added: Piano C4.wav is already in the list.");
}

// ---- layout and tuning choices ----

TEST(SampleIntakeChoices, OnePerKeyWithSilenceThenBackToOriginalKeys) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    auto* layout = part<ui::ChoicePicker>(window, "LayoutCombo");
    // The layout can be chosen before there are files. The setting is kept and applied to the
    // files added next, so the knob for the first key and the silence switch are open already.
    layout->setSelectedIndex(1);
    EXPECT_EQ(statusOf(window), "Add the files: they will be laid out one per key, in file-name order.");
    EXPECT_TRUE(part<ui::RotaryKnob>(window, "FirstKeyKnob")->isEnabled());
    EXPECT_TRUE(part<ui::LampSwitch>(window, "SilenceBox")->isEnabled());
    rig.add(rig.threeTones());
    ASSERT_TRUE(window.keyLayout().active);
    const std::vector<SamplePtr> zones = window.zones();
    // Three files and two silent pads, as the silence switch is on by default. The pads are zones
    // but not rows: zones() is what gets sent to the engine, rows() what the user sees listed.
    ASSERT_EQ(zones.size(), 5u);  // a silent pad on either side
    EXPECT_TRUE(zones.front()->isPad);
    EXPECT_TRUE(zones.back()->isPad);
    EXPECT_EQ(window.rows().size(), 3u);
    EXPECT_EQ(window.rows()[0].rangeLabel, "C2");
    // Index 1 is the first real file, since index 0 is the pad below it. It sits on the first key,
    // 36, and its row shows the single key C2 instead of a range.
    EXPECT_EQ(zones[1]->rootKey, 36);
    // The keys outside the files show dimmed, and pointing there names the silence.
    EXPECT_FALSE(window.keyboardHost()->shape("UncoveredWhiteKeys").path.isEmpty());

    auto* first = part<ui::RotaryKnob>(window, "FirstKeyKnob");
    // Turning the knob moves the whole row of files at once: the first goes from 36 to 48, and the
    // knob shows that key by name as C3.
    first->setValue(48);
    EXPECT_EQ(window.zones()[1]->rootKey, 48);
    EXPECT_EQ(first->valueText(), "C3");

    layout->setSelectedIndex(0);
    EXPECT_EQ(statusOf(window), "By original key: each file plays around the key it was recorded at again.");
    EXPECT_FALSE(window.keyLayout().active);
    std::vector<int> roots;
    // The keys from the file names have to come back. Had the one-per-key places remained, the
    // three would stand next to each other from 48 on instead of at 48, 60 and 72.
    for (const SamplePtr& sample : audio::ImportPlan::inKeyOrder(window.samples())) roots.push_back(sample->rootKey);
    EXPECT_EQ(roots, (std::vector<int>{48, 60, 72}));
}

TEST(SampleIntakeChoices, CorrectTuningHearsOffTheWindowThreadAndTunesEachSample) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    auto* tuning = part<ui::LampSwitch>(window, "CorrectTuningBox");
    tuning->click();
    intakeIdle(window);
    EXPECT_EQ(statusOf(window), "Correct tuning is on: each file you add is tuned to its key.");
    // Switched off again so that the files below are added untuned. Switching it on afterwards
    // then has to correct samples that are already in the list, which is a different path from
    // tuning them on arrival.
    tuning->click();
    intakeIdle(window);
    // C4 recorded 30 cents sharp and C5 in tune.
    rig.add({rig.files.tone("Cello C4.wav", 261.63 * std::pow(2.0, 30 / 1200.0)), rig.files.tone("Cello C5.wav", 523.25)});
    tuning->click();
    intakeIdle(window);
    const std::vector<SamplePtr> ordered = audio::ImportPlan::inKeyOrder(window.samples());
    // The recording is 30 cents too high, so the correction is 30 cents down. The margin of 3
    // cents allows for the pitch being measured from the sound.
    EXPECT_NEAR(ordered[0]->tune, -30, 3);
    EXPECT_NEAR(ordered[1]->tune, 0, 3);
    EXPECT_EQ(window.busyCount(), 0);
    // The expected text comes from running the same correction on the same samples once more, so a
    // second pass has to give the same summary as the first.
    EXPECT_EQ(statusOf(window).toStdString(),
              audio::TuningCorrection::summary(audio::TuningCorrection::applyAll(window.samples(), true), true));
}

// ---- edits ----

TEST(SampleIntakeEdits, GainNormaliseFadesAndLoop) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    // The only recording here with two channels, which is what brings the channel choice into
    // view.
    rig.add({rig.files.tone("Pad C4.wav", 261.63, 48000, 2)});
    EXPECT_FALSE(part<QWidget>(window, "ChannelPanel")->isHidden());
    EXPECT_EQ(part<ui::SegmentedControl>(window, "ChannelCombo")->selectedIndex(), 0);
    auto* gain = part<ui::RotaryKnob>(window, "GainKnob");
    gain->setValue(3.5);
    EXPECT_EQ(gain->valueText(), "+3.5 dB");
    EXPECT_EQ(window.selected()->edits.gainDb, 3.5);
    clickLamp(window, "NormalizeBox");
    // While the level is normalised the knob is out of use and shows a word in place of a value.
    // The gain set by hand stays stored underneath, so switching back shows +3.5 dB again.
    EXPECT_FALSE(gain->isEnabled());
    EXPECT_EQ(gain->valueText(), "NORM.");
    clickLamp(window, "NormalizeBox");
    EXPECT_EQ(gain->valueText(), "+3.5 dB");

    // A fade longer than the sound is cut to it.
    part<ui::RotaryKnob>(window, "FadeInBox")->setValue(5000);
    // 5,000 ms at 48,000 Hz would be 240,000 frames, but the sound has 48,000, so the fade stops
    // there.
    EXPECT_EQ(window.selected()->edits.fadeInFrames, 48000);

    // The loop runs from the middle to the end, its end just before a rising zero crossing.
    clickLamp(window, "LoopSwitch");
    const auto loop = window.selected()->edits.loop;
    ASSERT_TRUE(loop);
    EXPECT_EQ(part<ui::LampSwitch>(window, "LoopSwitch")->stateText(), "LOOPS WHILE HELD");
    // A looping sample has no end to fade towards while its key is held, so the fade-out is closed
    // until the loop is switched off.
    EXPECT_FALSE(part<ui::RotaryKnob>(window, "FadeOutBox")->isEnabled());
    EXPECT_TRUE(part<ui::LampSwitch>(window, "LoopPlayButton")->isEnabled());
    EXPECT_TRUE(window.rows()[0].loopLabel == "Loop");
    // The sound lasts 1 s, so the middle is near 0.5 s and the end near 1 s. The pattern leaves
    // room because the ends move to a zero crossing, and one period of this tone is about 183
    // frames, or 0.004 s.
    EXPECT_TRUE(part<ui::PrintText>(window, "InfoText")->text().contains(QRegularExpression(" · Loop 0\\.(49|50)\\d s – (0\\.99\\d|1\\.000) s$")))
        << part<ui::PrintText>(window, "InfoText")->text().toStdString();
    clickLamp(window, "LoopSwitch");
    EXPECT_FALSE(window.selected()->edits.loop);
    EXPECT_TRUE(part<ui::RotaryKnob>(window, "FadeOutBox")->isEnabled());
}

TEST(SampleIntakeEdits, EvenOutLevelsTheSamplesOnceAfterABurstOfEdits) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add({rig.files.write("Loud C4.wav", intakeWav(intakeTone(261.63, 48000, 24000, 1, 0.9), 48000)),
             rig.files.write("Soft C5.wav", intakeWav(intakeTone(523.25, 48000, 24000, 1, 0.1), 48000))});
    auto* gain = part<ui::RotaryKnob>(window, "GainKnob");
    clickLamp(window, "EvenOutBox");
    // Read before the event loop has run: the levels are not worked out yet, so the knob shows a
    // placeholder. After the idle wait it shows the result instead and stays closed, since the
    // level is no longer set by hand.
    EXPECT_EQ(gain->valueText(), "EVEN");
    EXPECT_TRUE(part<ui::ChoicePicker>(window, "PeakCombo")->isEnabled());
    intakeIdle(window);
    ASSERT_TRUE(window.levelPreview());
    EXPECT_FALSE(gain->isEnabled());
    EXPECT_NE(gain->valueText(), "EVEN");
    const int before = window.loudnessComputations();
    auto* fade = part<ui::RotaryKnob>(window, "FadeInBox");
    // Five edits follow each other without the event loop running in between. They have to be
    // gathered into one measurement, so the counter goes up by 1 and not by 5.
    for (int ms = 1; ms <= 5; ++ms) fade->setValue(ms);
    intakeIdle(window);
    EXPECT_EQ(window.loudnessComputations(), before + 1);
}

// ---- waveform ----

TEST(SampleIntakeWave, MarkerLimits) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add({rig.files.tone("Pad C4.wav", 261.63, 1000)});
    // With snapping on, a marker would land on a nearby zero crossing and the exact frames below
    // would not hold.
    part<ui::LampSwitch>(window, "SnapBox")->setChecked(false);
    using M = SampleIntakeWindow::WaveMarker;
    struct Case {
        std::optional<audio::FrameLoop> loop;
        M marker;
        std::int64_t to;
        std::int64_t trimStart;
        std::optional<std::int64_t> trimEnd;
        std::optional<audio::FrameLoop> after;
    };
    // The sample has frames 0 to 999. A marker for the end stands after the last frame kept, so
    // 600 stores 599, and 1000 stores nothing because the whole sound is kept. At least two frames
    // remain: a start dragged to 5000 stops at 998, and an end dragged to 0 stops at 1.
    const Case cases[] = {
        {std::nullopt, M::Start, 400, 400, std::nullopt, std::nullopt},
        {std::nullopt, M::Start, 5000, 998, std::nullopt, std::nullopt},
        {std::nullopt, M::End, 1000, 0, std::nullopt, std::nullopt},
        {std::nullopt, M::End, 0, 0, 1, std::nullopt},
        {std::nullopt, M::End, 600, 0, 599, std::nullopt},
        {audio::FrameLoop(300, 700), M::Start, 500, 300, std::nullopt, audio::FrameLoop(300, 700)},
        {audio::FrameLoop(300, 700), M::End, 100, 0, 700, audio::FrameLoop(300, 700)},
        {audio::FrameLoop(300, 700), M::LoopStart, 900, 0, std::nullopt, audio::FrameLoop(699, 700)},
        {audio::FrameLoop(300, 700), M::LoopEnd, 0, 0, std::nullopt, audio::FrameLoop(300, 301)},
        {audio::FrameLoop(300, 700), M::LoopEnd, 1000, 0, std::nullopt, audio::FrameLoop(300, 999)},
        {std::nullopt, M::LoopEnd, 500, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        audio::ImportEdits edits;
        // With a loop from 300 to 700 the trims cannot cut into it: a start sent to 500 stops at
        // 300, an end sent to 100 at 700. The loop's own ends stay at least one frame apart,
        // giving 699 to 700 or 300 to 301, and its end goes no further than the last frame, 999.
        // Without a loop, moving a loop marker changes nothing.
        edits.loop = c.loop;
        // The edits are replaced for each case, so no trim or loop carries over from the one
        // before.
        window.selected()->edits = edits;
        window.moveMarker(c.marker, c.to);
        const audio::ImportEdits& now = window.selected()->edits;
        EXPECT_EQ(now.trimStart, c.trimStart) << int(c.marker) << " " << c.to;
        EXPECT_EQ(now.trimEnd, c.trimEnd) << int(c.marker) << " " << c.to;
        EXPECT_EQ(now.loop, c.after) << int(c.marker) << " " << c.to;
    }
}

TEST(SampleIntakeWave, DraggingTheLoopEndSnapsItToAZeroCrossing) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add({rig.files.tone("Pad C4.wav", 261.63, 48000)});
    clickLamp(window, "LoopSwitch");
    IntakeShapeHost* wave = window.waveHost();
    ASSERT_GT(wave->width(), 100);
    const double h = wave->height();
    const audio::FrameLoop loop = *window.selected()->edits.loop;
    const double loopEndX = wave->shape("LoopEndLine").line->x1();
    EXPECT_TRUE(wave->shape("LoopShade").visible);
    // The end of the loop and the end of the sound lie at almost the same place across the width,
    // so the height decides which is taken: the lower part of the waveform takes the loop marker,
    // the upper part the trim marker.
    EXPECT_EQ(window.markerAt(loopEndX, h * 0.75), SampleIntakeWindow::WaveMarker::LoopEnd);
    EXPECT_EQ(window.markerAt(loopEndX, h * 0.25), SampleIntakeWindow::WaveMarker::End);
    // A quarter of the way in there is no marker: the start lies at the left edge and the loop
    // begins near the middle.
    EXPECT_EQ(window.markerAt(wave->width() / 4, h * 0.75), SampleIntakeWindow::WaveMarker::None);
    const int stopsBefore = rig.scope.player.stops;
    mouse(wave, QEvent::MouseButtonPress, QPointF(wave->width() / 4, h * 0.75));
    EXPECT_EQ(rig.scope.player.stops, stopsBefore);  // no marker: playback goes on
    mouse(wave, QEvent::MouseButtonRelease, QPointF(wave->width() / 4, h * 0.75));

    // The drag ends at 0.8 of the width, about frame 38,400 of 48,000. The loop's end has to move
    // back from near the end of the sound while its beginning stays where it was.
    mouse(wave, QEvent::MouseButtonPress, QPointF(loopEndX, h * 0.75));
    mouse(wave, QEvent::MouseMove, QPointF(wave->width() * 0.8, h * 0.75));
    mouse(wave, QEvent::MouseButtonRelease, QPointF(wave->width() * 0.8, h * 0.75));
    const audio::FrameLoop moved = *window.selected()->edits.loop;
    EXPECT_EQ(moved.first, loop.first);
    EXPECT_LT(moved.second, loop.second);
    // Made with the same values as the file that was added, so the array can be looked up at the
    // marker's frame: the sample there is at or below zero and the next one above it.
    const std::vector<std::int16_t> tone = intakeTone(261.63, 48000, 48000);
    EXPECT_LE(tone[std::size_t(moved.second)], 0);
    EXPECT_GT(tone[std::size_t(moved.second + 1)], 0);
    // The right edge stands for the place after the last frame, 48,000, not for the last frame,
    // 47,999.
    EXPECT_EQ(window.frameAt(wave->width()), 48000);
    EXPECT_FALSE(wave->shape("WavePath").path.isEmpty());
    EXPECT_TRUE(part<ui::PrintText>(window, "NoWaveText")->isHidden());
}

TEST(SampleIntakeWave, SilenceDrawsOneLineAndTagsStayInside) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add({rig.files.write("Quiet C4.wav", intakeWav(std::vector<std::int16_t>(4800, 0), 48000))});
    IntakeShapeHost* wave = window.waveHost();
    const QRectF box = wave->shape("WavePath").path.boundingRect();
    // A line between two equal values would have no height, so silence is given one pixel and
    // remains visible in the middle of the box.
    EXPECT_NEAR(box.height(), 1.0, 0.01);
    EXPECT_NEAR(box.center().y(), wave->height() / 2.0 + 0.5, 0.6);
    // End near the left edge: its tag goes right of the line.
    window.moveMarker(SampleIntakeWindow::WaveMarker::End, 2);
    window.select(window.selected());
    const auto& endLine = wave->shape("EndLine");
    const auto& endTag = wave->shape("EndTag");
    ASSERT_TRUE(endLine.visible);
    EXPECT_GT(endTag.textAt.x(), endLine.line->x1());
}

// ---- keyboard ----

TEST(SampleIntakeKeyboard, HeightFollowsWidthAndClicksChooseSamples) {
    // The height grows with the width between two limits: 750 gives 96, while 300 and 0 both give
    // 76, so the keys keep a usable height even before the window has a width.
    for (const auto& [width, height] : std::vector<std::pair<double, int>>{{750, 96}, {300, 76}, {1200, 116}, {0, 76}})
        EXPECT_EQ(SampleIntakeWindow::keyboardHeightFor(width), height) << width;
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    EXPECT_TRUE(window.keyboardHost()->shape("UncoveredWhiteKeys").path.isEmpty());
    rig.add(rig.threeTones());
    IntakeShapeHost* keys = window.keyboardHost();
    EXPECT_EQ(keys->height(), SampleIntakeWindow::keyboardHeightFor(keys->width()));
    const SampleIntakeWindow::KeyArea area = window.keyArea();
    // Finds a key by asking the window itself, in steps of half a pixel along a line just above
    // the lower edge of the keys, where the white ones are at their full width. The quarter pixel
    // added puts the point inside the step. A note that is not found gives a point outside the
    // keyboard.
    const auto pointAt = [&](int note) {
        for (double x = area.x0; x < area.x0 + area.width; x += 0.5)
            if (window.noteAt(x, 20 + area.length - 2) == note) return QPointF(x + 0.25, 20 + area.length - 2);
        return QPointF(-1, -1);
    };
    mouse(keys, QEvent::MouseMove, pointAt(62));
    // D4 is 62 and lies in the range of C4, 55 to 66, so it plays that file 62 - 60 = 2 semitones
    // up.
    EXPECT_EQ(part<ui::PrintText>(window, "KeyInfoText")->text(), "D4 plays Piano C4.wav, 2 semitones higher than recorded.");
    // Key 84 lies above 67, where the range of C5 begins, so pressing it selects that sample and
    // draws its keys as the chosen ones.
    mouse(keys, QEvent::MouseButtonPress, pointAt(84));
    EXPECT_EQ(window.selected()->fileName(), "Piano C5.wav");
    EXPECT_FALSE(keys->shape("ZoneBandsMine").path.isEmpty());
    EXPECT_FALSE(keys->shape("MineWhiteKeys").path.isEmpty());
    // Once the pointer has left, the text returns from the key it was on to the range of the
    // selected sample.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(keys, &leave);
    EXPECT_TRUE(part<ui::PrintText>(window, "KeyInfoText")->text().startsWith("Piano C5.wav plays G4–G9. Point at a key")) << part<ui::PrintText>(window, "KeyInfoText")->text().toStdString();
}

// ---- playback ----

TEST(SampleIntakePlayback, PlaysAsSavedAndGoesDarkWhenTheSoundEnds) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add({rig.files.tone("Pad C4.wav", 261.63, 48000)});
    clickLamp(window, "PlayButton");
    intakeIdle(window);
    ASSERT_EQ(rig.scope.player.played.size(), 1u);
    // The recorded bytes are parsed as a WAV file, so the check is on what a player would really
    // get: one channel, the file's own rate and its full length.
    const auto wav = audio::SampleAudio::parse(rig.scope.player.played[0]);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.frames(), 48000);
    EXPECT_TRUE(part<ui::LampSwitch>(window, "PlayButton")->isChecked());
    EXPECT_EQ(statusOf(window), "Playing Pad C4.wav.");
    ASSERT_TRUE(rig.scope.player.ended);
    // Stands for the player reporting that the sound is over. The window may take this up later
    // through the event loop, so the switch is waited for before it is checked.
    rig.scope.player.ended();
    intakeSettle([&] { return !part<ui::LampSwitch>(window, "PlayButton")->isChecked(); });
    EXPECT_FALSE(part<ui::LampSwitch>(window, "PlayButton")->isChecked());

    // Loop play lasts at least 30 seconds; plain play of a looping sample stops at the loop end.
    clickLamp(window, "LoopSwitch");
    clickLamp(window, "LoopPlayButton");
    intakeIdle(window);
    ASSERT_EQ(rig.scope.player.played.size(), 2u);
    // 30 seconds at 48,000 Hz are 1,440,000 frames, far more than the recording's 48,000, so the
    // loop has to be repeated in what is handed to the player.
    EXPECT_GE(audio::SampleAudio::parse(rig.scope.player.played[1]).frames(), 30 * 48000);
    EXPECT_TRUE(part<ui::LampSwitch>(window, "LoopPlayButton")->isChecked());
    EXPECT_EQ(statusOf(window), "Playing Pad C4.wav with its loop. Stop ends it.");
    clickLamp(window, "StopButton");
    EXPECT_FALSE(part<ui::LampSwitch>(window, "LoopPlayButton")->isChecked());
    clickLamp(window, "PlayButton");
    intakeIdle(window);
    ASSERT_EQ(rig.scope.player.played.size(), 3u);
    // The loop's second value is its last frame and belongs to the loop, so the length is that
    // value plus 1.
    EXPECT_EQ(audio::SampleAudio::parse(rig.scope.player.played[2]).frames(), window.selected()->edits.loop->second + 1);

    // A render overtaken by a stop plays nothing.
    auto late = window.playAsync(false);
    clickLamp(window, "StopButton");
    plexa::testing::await(std::move(late));
    intakeIdle(window);
    EXPECT_EQ(rig.scope.player.played.size(), 3u);
}

// ---- creating ----

std::vector<QString> intakeFoldersBelow(const QString& root) {
    // Lists only the folders directly below the root. A root that does not exist gives an empty
    // list as well, so "empty" means that no working folder is left, whether or not the root was
    // made.
    std::vector<QString> out;
    for (const QFileInfo& entry : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) out.push_back(entry.filePath());
    return out;
}

TEST(SampleIntakeCreate, RendersZonesSendsThemOnceAndRemovesTheFolder) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add(rig.threeTones());
    // The lowest sample gets the loop, so the first zone is sent with loop points and the others
    // without.
    window.select(audio::ImportPlan::inKeyOrder(window.samples())[0]);
    clickLamp(window, "LoopSwitch");
    part<QLineEdit>(window, "NameBox")->setText("  Grand  ");
    std::vector<audio::CreatedMultisample> created;
    QObject::connect(&window, &SampleIntakeWindow::createdMultisample, [&](const audio::CreatedMultisample& c) { created.push_back(c); });
    QStringList zoneFiles;
    // The zone files have to be looked at here, inside the engine's answer: the folder is removed
    // once the creation is over, and afterwards only the request's text is left.
    rig.engine.onCreate = [&](const Json& params) {
        for (const Json& zone : params["zones"]) {
            const QString path = QString::fromStdString(zone["wav"].get<std::string>());
            const QFileInfo info(path);
            zoneFiles.append(info.fileName());
            EXPECT_TRUE(info.exists()) << path.toStdString();
            EXPECT_EQ(info.absolutePath(), QFileInfo(QFileInfo(path).absolutePath()).absoluteFilePath());
            // The folder's parent must be the imports root itself, since the deletion accepts only
            // folders directly below it.
            EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), QFileInfo(SampleIntakeFolders::importsRoot()).absoluteFilePath());
            // Nothing else in the folder: no half-written temporaries.
            EXPECT_EQ(QDir(info.absolutePath()).entryList(QDir::Files).size(), 3);
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const auto wav = audio::SampleAudio::parse(audio::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
            EXPECT_EQ(wav.channels, 1);
            EXPECT_EQ(wav.frames(), 24000);
        }
    };
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    ASSERT_EQ(rig.engine.sent("samples.create").size(), 1u);
    const Json params = rig.engine.sent("samples.create")[0];
    std::vector<std::string> keys;
    for (const auto& item : params.items()) keys.push_back(item.key());
    // The list of keys is compared whole and in order. There is no "like" among them, because the
    // plain Program is chosen.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "programName", "zones"}));
    EXPECT_EQ(params["name"], "Grand");
    EXPECT_EQ(params["programName"], "Grand");
    EXPECT_EQ(zoneFiles, (QStringList{"zone000.wav", "zone001.wav", "zone002.wav"}));
    const Json& zones = params["zones"];
    std::vector<std::string> zoneKeys;
    for (const auto& item : zones[1].items()) zoneKeys.push_back(item.key());
    // A zone carries both loop fields even when it has no loop; they are then null and not left
    // out.
    EXPECT_EQ(zoneKeys, (std::vector<std::string>{"wav", "root", "top", "tune", "loopStart", "loopEnd"}));
    EXPECT_EQ(zones[0]["root"], 48);
    EXPECT_EQ(zones[1]["root"], 60);
    EXPECT_EQ(zones[2]["root"], 72);
    EXPECT_EQ(zones[2]["top"], 127);
    EXPECT_TRUE(zones[0]["loopStart"].is_number_integer());
    EXPECT_TRUE(zones[1]["loopStart"].is_null());
    EXPECT_TRUE(zones[1]["loopEnd"].is_null());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].multisample.name, "Grand");
    EXPECT_EQ(statusOf(window), "Created “Grand”: 3 samples and a Program that plays them.");
    EXPECT_TRUE(part<QLabel>(window, "NoteText")->text().startsWith("Choose My Samples under Show: its Program “Grand” is in "));
    EXPECT_TRUE(intakeFoldersBelow(SampleIntakeFolders::importsRoot()).empty());
    EXPECT_FALSE(window.isCreating());
    EXPECT_EQ(window.busyCount(), 0);
    EXPECT_TRUE(part<ui::LampSwitch>(window, "CreateButton")->isEnabled());
    // The like Program goes with the next creation.
    part<ui::ChoicePicker>(window, "LikeCombo")->setSelectedIndex(1);
    // Picking a Program from the list is enough to switch from the plain to the like choice.
    EXPECT_TRUE(part<ui::LampSwitch>(window, "LikeProgramRadio")->isChecked());
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    ASSERT_EQ(rig.engine.sent("samples.create").size(), 2u);
    // Index 1 counts the Programs offered, not the entries in the reply, so it stands for "Choir",
    // which came fourth, with bank 7 and slot 12.
    EXPECT_EQ(rig.engine.sent("samples.create")[1]["like"].dump(), R"({"packageId":"pkg-1","deviceBankId":7,"slot":12})");
}

TEST(SampleIntakeCreate, OnePerKeySendsSilentPadsAndAPlanProblemSendsNothing) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    clickLamp(window, "CreateButton");  // disabled: nothing happens
    // Calls the creation directly, past the closed button, so the plan's own check has to stop it,
    // leaving the busy count at 0.
    plexa::testing::await(window.createAsync());
    EXPECT_EQ(statusOf(window), "Add one or more WAV files.");
    EXPECT_EQ(window.busyCount(), 0);
    part<ui::ChoicePicker>(window, "LayoutCombo")->setSelectedIndex(1);
    rig.add(rig.threeTones());
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    ASSERT_EQ(rig.engine.sent("samples.create").size(), 1u);
    const Json zones = rig.engine.sent("samples.create")[0]["zones"];
    ASSERT_EQ(zones.size(), 5u);
    // A name is sent only for the pads, which come first and last; the three files between them go
    // without.
    EXPECT_EQ(zones[0]["name"], "(silent)");
    EXPECT_FALSE(zones[1].contains("name"));
    EXPECT_EQ(zones[4]["name"], "(silent)");
}

TEST(SampleIntakeCreate, ARefusalThatAsksForASetOffersTheImport) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add(rig.threeTones());
    const QString message = "To make My Samples for the NAUTILUS, add one set your NAUTILUS saved first.";
    // The same words without the engine's reason are only said.
    rig.engine.once["samples.create"].push_back(
        [&](const Json&) -> Json { throw engine::EngineException({QStringLiteral("ValueError"), message}); });
    rig.engine.once["samples.create"].push_back([&](const Json&) -> Json {
        throw engine::EngineException({QStringLiteral("ValueError"), message, engine::kNeedsASetReason});
    });
    QStringList offered;
    // Takes the place of the window's offer to import a set and notes the message, so no dialog
    // opens during the test.
    window.setRefusalHook([&](QWidget* owner, QString text, bool needsASet) -> QCoro::Task<> {
        EXPECT_EQ(owner, &window);
        EXPECT_TRUE(needsASet);
        offered.append(text);
        co_return;
    });
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    EXPECT_EQ(statusOf(window), "Could not create the Multisample: " + message);
    EXPECT_TRUE(offered.isEmpty());
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    EXPECT_EQ(statusOf(window), "Could not create the Multisample: " + message);
    EXPECT_EQ(offered, QStringList{message});
    EXPECT_TRUE(rig.scope.traces.join("\n").contains("SampleIntake.Create: "));
    // A refusal is a definite answer, so the folder is removed at once, unlike after a time-out.
    EXPECT_TRUE(intakeFoldersBelow(SampleIntakeFolders::importsRoot()).empty());
    EXPECT_TRUE(part<ui::LampSwitch>(window, "CreateButton")->isEnabled());
}

TEST(SampleIntakeCreate, ATimeOutKeepsTheFolderUntilTheNextStartSweepsIt) {
    IntakeRig rig;
    SampleIntakeWindow& window = rig.open();
    rig.add(rig.threeTones());
    rig.engine.once["samples.create"].push_back([](const Json&) -> Json {
        throw engine::EngineException({QStringLiteral("EngineTimeout"), QStringLiteral("The engine did not answer 'samples.create' in time.")});
    });
    clickLamp(window, "CreateButton");
    intakeIdle(window);
    EXPECT_EQ(rig.engine.sent("samples.create").size(), 1u);
    EXPECT_TRUE(statusOf(window).startsWith("Could not create the Multisample: The engine did not answer"));
    // After a time-out it is not known whether the engine is still reading the zone files, so the
    // folder stays with all three in it.
    const std::vector<QString> kept = intakeFoldersBelow(SampleIntakeFolders::importsRoot());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(QDir(kept[0]).entryList(QDir::Files).size(), 3);
    // Never sent again by itself.
    intakeIdle(window);
    EXPECT_EQ(rig.engine.sent("samples.create").size(), 1u);

    // While this process runs its folder stays; once the process that made it is gone, it goes.
    EXPECT_EQ(SampleIntakeFolders::sweepLeftovers(), 0);
    // A short-lived process supplies a process number that no longer runs. The number has to be
    // read before the wait, because QProcess gives 0 once the process has ended.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    gone.waitForFinished();
    // The number at the front of a folder's name says which process made it, and the sweep goes by
    // that. This one has no running owner and is removed, while the kept folder belongs to this
    // process and stays.
    const QString dead = QDir(SampleIntakeFolders::importsRoot()).filePath(QString::number(deadPid) + "-2");
    QDir().mkpath(dead);
    EXPECT_EQ(SampleIntakeFolders::sweepLeftovers(), 1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(kept[0]));
    // The sweep leaves this folder alone as long as the test process runs, so the test removes it
    // itself.
    QDir(kept[0]).removeRecursively();
}

TEST(SampleIntakeCreate, DeletesOnlyFoldersOneLevelBelowImports) {
    const QString root = SampleIntakeFolders::importsRoot();
    const QString made = SampleIntakeFolders::newTempFolder();
    EXPECT_EQ(QFileInfo(made).absolutePath(), root);
    QTemporaryDir outside;
    // Two levels below the root: `a/b` lies inside imports but not directly in it, so it must be
    // refused.
    QDir().mkpath(QDir(root).filePath("a/b"));
    // A link below imports is no working folder, wherever it leads: it stays, and so does what it leads to.
    QFile::link(outside.path(), QDir(root).filePath("link"));
    struct Case {
        QString path;
        bool deleted;
    };
    // Only the folder made by newTempFolder may go. Empty and blank paths, the root itself, a
    // folder elsewhere, one too deep and the link are refused, and so is the path through "..",
    // which leads back to the root although it is written as something below it.
    const Case cases[] = {{"", false},
                          {"   ", false},
                          {root, false},
                          {outside.path(), false},
                          {QDir(root).filePath("a/b"), false},
                          {QDir(root).filePath("link"), false},
                          {QDir(root).filePath("../imports"), false},
                          {made, true}};
    for (const Case& c : cases) EXPECT_EQ(SampleIntakeFolders::deleteTempFolder(c.path), c.deleted) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(root).filePath("link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path()));
    // This removes the link and not the folder it leads to.
    QFile::remove(QDir(root).filePath("link"));
    QDir(QDir(root).filePath("a")).removeRecursively();
}

// The app's first start under umask 000, in a temporary folder of its own: the private folder,
// the sample import's folders and the files written in them are the user's alone.
TEST(SampleIntakeCreate, TheWorkingFoldersAndFilesAreTheUsersAloneUnderUmask000) {
    QTemporaryDir temp;
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // The private folder has to be chosen anew after each change of TMPDIR, here and again after
    // the old value is back; otherwise the folders would still be made at the place chosen
    // earlier.
    quorvex::choose_private_temp_again();
    // With a mask of 0 the system takes no permissions away, so the modes found below are the ones
    // the code asked for. The former mask is kept and put back before anything is checked.
    const mode_t mask = ::umask(0);
    // What the app does as it starts, then a sample import's working folder and a file in it.
    SampleIntakeFolders::sweepLeftovers();
    const QString made = SampleIntakeFolders::newTempFolder();
    const QString file = QDir(made).filePath(QStringLiteral("take.wav"));
    SampleIntakeFolders::writeFile(file, QByteArray("RIFF"));
    const QString own = QString::fromStdString(quorvex::own_folder(quorvex::OwnFolder::Temporary).folder().shown().string());
    ::umask(mask);
    qputenv("TMPDIR", before);
    quorvex::choose_private_temp_again();
    // Uses lstat, so an entry is judged by itself and not by what a link leads to. The mask drops
    // the file type and keeps the permission and special bits.
    auto mode = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    EXPECT_EQ(QFileInfo(own).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    // 0700 lets only the owner into a folder, and 0600 lets only the owner read and write a file.
    // Each level is checked by itself: the private folder, imports, the working folder and the
    // file.
    EXPECT_EQ(mode(own), 0700u);
    EXPECT_EQ(mode(QDir(own).filePath(QStringLiteral("imports"))), 0700u);
    EXPECT_EQ(QFileInfo(made).absolutePath(), QDir(own).filePath(QStringLiteral("imports")));
    EXPECT_EQ(mode(made), 0700u);
    EXPECT_EQ(mode(file), 0600u);
}

TEST(SampleIntakeCreate, ClosingDuringACreationLetsItFinish) {
    IntakeRig rig;
    QPushButton gate;
    ScriptedIntakeEngine& engine = rig.engine;
    rig.window = std::make_unique<SampleIntakeWindow>(
        [&gate, &engine](QString method, Json params) -> QCoro::Task<Json> {
            // The call is noted before the wait, so the test can see that the request has gone out
            // while its answer is still held back. Calls other than the creation are answered at
            // once.
            engine.calls.emplace_back(method, params);
            if (method == "samples.create") co_await qCoro(&gate, &QPushButton::clicked);
            co_return engine.answer(method, params);
        },
        std::nullopt);
    SampleIntakeWindow& window = *rig.window;
    window.show();
    rig.add(rig.threeTones());
    std::vector<audio::CreatedMultisample> created;
    QObject::connect(&window, &SampleIntakeWindow::createdMultisample, [&](const audio::CreatedMultisample& c) { created.push_back(c); });
    auto creation = window.createAsync();
    // The engine has the request; the user closes the window, then the engine answers.
    ASSERT_TRUE(intakeSettle([&] { return !rig.engine.sent("samples.create").empty(); }));
    window.close();
    // Closing does not end the creation: the engine already has the request, so the window has to
    // stay busy until the answer has been dealt with.
    EXPECT_FALSE(window.isIdle());
    gate.click();
    plexa::testing::await(std::move(creation));
    intakeIdle(window);
    ASSERT_EQ(created.size(), 1u);
    // After closing, the result is still announced by the signal and the folder is still removed,
    // but the status line is left at the text it had when the window closed.
    EXPECT_EQ(statusOf(window), "Writing the Multisample and its Program…");
    EXPECT_TRUE(intakeFoldersBelow(SampleIntakeFolders::importsRoot()).empty());
}

}  // namespace sample_intake_window_test
}  // namespace plexa::views
