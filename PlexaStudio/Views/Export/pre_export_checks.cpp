// pre_export_checks: the six checks before an export, their texts and questions (see the header).
#include "Views/Export/pre_export_checks.hpp"

#include "Shell/window_text.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/count_words.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"
#include "Shell/shell_messages.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace plexa::views {

namespace {

// These texts are narrow UTF-8 literals, and some hold characters outside ASCII such as the
// ellipsis, so each use goes through QString::fromUtf8. The bank-only hint below is added to a
// text only when one of the listed sounds is bank-only.
const char* const kPreExportBusyTitle = "Preparing the export…";
const char* const kPreExportBusyDetail = "Checking the sounds in your set";
const char* const kPreExportBankOnly =
    "A sound \"In banks only\" is in no Set List: on the Set Lists page, \"In banks only\" lists these sounds and "
    "takes them out.";

QLabel* preExportText(const QString& text, const QString& name, double sizePixels = 0, int weight = 400,
                      double opacity = 1) {
    return shell::wrappingText(text, name, sizePixels, weight, opacity);
}

QLabel* preExportHeading(const QString& text) {
    QLabel* heading = preExportText(text, QStringLiteral("plexa.heading"), 0, 600);
    // The 6 pixels come on top of the stack's spacing, so a heading stands nearer to its own text
    // than to the section before it: in the layers dialog, with spacing 8, that is 14 pixels above
    // and 8 below.
    heading->setContentsMargins(0, 6, 0, 0);
    return heading;
}

// Wraps content in a frameless area that grows to at most maximumHeight and scrolls vertically
// beyond that. The scroll area becomes the parent of content, so the caller must not delete
// content or put it into another layout afterwards.
QScrollArea* preExportScroll(QWidget* content, int maximumHeight, const QString& name) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the area, so its labels wrap again when the dialog is
    // resized. With the horizontal bar switched off, text wider than the area could not be reached
    // without this.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(maximumHeight);
    scroll->setWidget(content);
    return scroll;
}

// All lines share one label, joined by newlines, in a box at most 150 pixels high. The label takes
// the given name and the box the same name with "Box" added: "plexa.layerLines" sits inside
// "plexa.layerLinesBox".
QScrollArea* preExportListBox(const QStringList& lines, const QString& name) {
    return preExportScroll(preExportText(lines.join(QLatin1Char('\n')), name, 12.5), 150, name + QStringLiteral("Box"));
}

// A plain column without margins of its own. The layout is created with the widget as its parent,
// which installs it, and preExportAdd relies on finding it there.
QWidget* preExportStack(int spacing, int maximumWidth) {
    auto* stack = new QWidget;
    stack->setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return stack;
}

void preExportAdd(QWidget* stack, QWidget* child) {
    // The stack must come from preExportStack or have a layout already, as the layout is used
    // unchecked. Adding the child hands it to the stack, which deletes it along with itself.
    stack->layout()->addWidget(child);
}

// The same width limit and look as paragraph(), but under an object name of its own, so that this
// one label can be found among the others in a dialog.
QLabel* preExportParagraph(const QString& text, const QString& name) {
    QLabel* label = PreExportChecks::paragraph(text);
    label->setObjectName(name);
    return label;
}

int preExportCount(const engine::Json& reply) {
    // Counts through ShellMessages::sounds, the reading the dialog texts use too, rather than
    // taking the raw array size. The number in the status line therefore agrees with the sounds
    // the dialog was built from.
    return static_cast<int>(shell::ShellMessages::sounds(engine::reply::optionalArray(reply, "sounds")).size());
}

// The string values of an array member, empty ones left out.
QStringList preExportStrings(const engine::Json& node, const char* key) {
    QStringList texts;
    for (const engine::Json& item : engine::reply::optionalArray(node, key)) {
        // Mistyped items are skipped before the string is read, so one odd entry costs only itself
        // and not the whole list. A result without entries makes the caller leave out that part of
        // its line.
        if (!item.is_string()) continue;
        const QString text = QString::fromStdString(item.get<std::string>());
        if (!text.isEmpty()) texts.append(text);
    }
    return texts;
}

// Runs a dialog built by `shell::Dialog::create` and frees it afterwards.
QCoro::Task<int> preExportRun(QDialog* built) {
    // Ownership is taken before the first suspension, so the dialog is freed whether the run
    // returns, throws or the coroutine is destroyed while waiting. Callers must not keep a pointer
    // to the dialog or to its body.
    std::unique_ptr<QDialog> dialog(built);
    const int result = co_await shell::DialogService::instance().run(*dialog);
    co_return result;
}

}  // namespace

// Both callables may be empty. Without silentParts the silent parts check lets the export go on,
// and without roomReader the room check does the same.
PreExportChecks::PreExportChecks(FlowHost& host, SilentPartsDialog silentParts, RoomReader roomReader, QObject* parent)
    : QObject(parent), m_host(host), m_silentParts(std::move(silentParts)), m_roomReader(std::move(roomReader)) {}

QLabel* PreExportChecks::paragraph(const QString& text) {
    QLabel* label = preExportText(text, QStringLiteral("plexa.paragraph"));
    label->setMaximumWidth(500);
    return label;
}

// The one way the checks reach the engine. It shows the busy notice during the call and throws on
// failure; whether a failure stops the export is left to each caller. The method name is taken by
// value because the coroutine outlives the caller's expression.
QCoro::Task<engine::Json> PreExportChecks::checkRequestAsync(QString method) {
    engine::EngineSession* session = m_host.session();
    // Without an engine the request fails as a stopped engine's would, so each check's rule holds.
    if (!session) throw engine::EngineException({QStringLiteral("EngineStopped"), QStringLiteral("The engine stopped.")});
    // This object can be deleted while the coroutine waits. The guard turns null then, and no
    // member may be touched after a co_await before it has been tested. The checks below follow
    // the same rule.
    QPointer<PreExportChecks> alive(this);
    m_host.showBusy(QString::fromUtf8(kPreExportBusyTitle), QString::fromUtf8(kPreExportBusyDetail));
    // The failure is held back so that success and error both pass the single hideBusy below. An
    // exception leaving straight from the call would skip it and the busy notice would stay up.
    std::exception_ptr failure;
    engine::Json reply;
    try {
        reply = co_await session->client().callAsync(method);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) m_host.hideBusy();
    // Rethrowing the stored pointer keeps the original exception type, which the callers depend
    // on: several of them catch EngineException alone.
    if (failure) std::rethrow_exception(failure);
    co_return reply;
}

// --- Nautilus sounds for a Duderu -------------------------------------------------------------

QString PreExportChecks::nautilusForDuderuText(const engine::Json& reply) {
    const std::vector<engine::Json> sounds = shell::ShellMessages::sounds(engine::reply::optionalArray(reply, "sounds"));
    const int count = static_cast<int>(sounds.size());
    // A reply without a label still gives a full sentence. With two sounds it opens "You are
    // building this set for a Korg Duderu, and 2 of its sounds come from a Nautilus set:"; with
    // one, the verb is "comes".
    QString label = engine::reply::text(reply, "targetLabel");
    if (label.isEmpty()) label = QStringLiteral("Korg Duderu");
    QString text = QStringLiteral("You are building this set for a ") + label + QStringLiteral(", and ") +
                   QString::number(count) + QStringLiteral(" of its sounds ") +
                   engine::CountWords::agree(count, QStringLiteral("comes"), QStringLiteral("come")) +
                   QStringLiteral(" from a Nautilus set:");
    text += QStringLiteral("\n\n") + shell::ShellMessages::soundLines(sounds, 10);
    text += QStringLiteral("\n\n") + engine::reply::text(reply, "korgNote");
    text += QStringLiteral("\n\nTo export, remove these sounds and take them from a Duderu set instead, or set "
                           "\"Building for\" to Korg Nautilus.");
    if (shell::ShellMessages::anyBankOnly(sounds)) text += QStringLiteral("\n\n") + QString::fromUtf8(kPreExportBankOnly);
    return text;
}

QString PreExportChecks::nautilusForDuderuStatus(int sounds) {
    return QStringLiteral("Export stopped: ") + engine::CountWords::of(qint64(sounds), QStringLiteral("sound")) + engine::CountWords::agree(sounds, QStringLiteral(" comes"), QStringLiteral(" come")) + QStringLiteral(" from a Nautilus set, and a Duderu cannot load them.");
}

// Returns true when the export may go on. Once such sounds are found there is no way past: both
// dialog buttons end in false, and the choice only decides whether the support page opens first.
QCoro::Task<bool> PreExportChecks::confirmNoNautilusForDuderuAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        reply = co_await checkRequestAsync(QStringLiteral("plexa.nautilus_for_duderu"));
    } catch (...) {
        // Any failure is logged and counts as passed, so a check that could not run does not block
        // the export. The catch takes everything, not only engine errors, so nothing from the
        // request reaches the caller.
        shell::CrashReporter::logCrash(QStringLiteral("NautilusForDuderuCheck"), std::current_exception());
        co_return true;
    }
    // If the object is gone, the flow it belonged to is gone too. The answer is false, so the
    // caller does not continue an export on its behalf.
    if (!alive) co_return false;
    const int count = preExportCount(reply);
    if (count == 0) co_return true;
    QWidget* body = preExportScroll(preExportParagraph(nautilusForDuderuText(reply), QStringLiteral("plexa.checkText")),
                                    420, QStringLiteral("plexa.checkScroll"));
    const QString address = engine::reply::text(reply, "korgUrl");
    const bool read = co_await shell::Dialog::showAsync(m_host.dialogOwner(),
                                                      QStringLiteral("Nautilus sounds cannot go to a Duderu"), body,
                                                      QStringLiteral("Open Korg's support page"), QStringLiteral("Close"),
                                                      false);
    if (!alive) co_return false;
    // The address comes from the reply. Without one, the button merely closes the dialog, and the
    // export stops all the same.
    if (read && !address.isEmpty()) shell::DesktopShell::openUrl(address, m_host.dialogOwner());
    m_host.setStatusText(nautilusForDuderuStatus(count));
    co_return false;
}

// --- Duderu user samples for a Nautilus -------------------------------------------------------

QString PreExportChecks::usersampleSurveyText(const engine::Json& reply) {
    const std::vector<engine::Json> sounds = shell::ShellMessages::sounds(engine::reply::optionalArray(reply, "sounds"));
    QString text = shell::ShellMessages::soundLines(sounds, 10);
    // A single newline keeps the hint attached to the list of sounds it explains, while the
    // conversion steps below are set off by a blank line.
    if (shell::ShellMessages::anyBankOnly(sounds)) text += QLatin1Char('\n') + QString::fromUtf8(kPreExportBankOnly);
    return text + QStringLiteral("\n\n") + shell::ShellMessages::conversionSteps(reply);
}

QString PreExportChecks::usersampleSurveyTitle(const engine::Json& reply) {
    const QString title = engine::reply::text(reply, "title");
    return title.isEmpty() ? QStringLiteral("These sounds need one step on your Nautilus first") : title;
}

QString PreExportChecks::usersampleSurveyStatus(int sounds) {
    return QStringLiteral("Nothing was exported: ") + engine::CountWords::of(qint64(sounds), QStringLiteral("sound")) + engine::CountWords::agree(sounds, QStringLiteral(" needs"), QStringLiteral(" need")) + QStringLiteral(" one step on your Nautilus first.");
}

// Follows the same path as the Nautilus check above: a failed request is logged and passes, no
// sounds passes, and found sounds stop the export with a status line.
QCoro::Task<bool> PreExportChecks::confirmNoUsersampleSurveyForNautilusAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        reply = co_await checkRequestAsync(QStringLiteral("plexa.usersample_survey_for_nautilus"));
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("UsersampleSurveyCheck"), std::current_exception());
        co_return true;
    }
    if (!alive) co_return false;
    const int count = preExportCount(reply);
    if (count == 0) co_return true;
    QWidget* body = preExportScroll(preExportParagraph(usersampleSurveyText(reply), QStringLiteral("plexa.checkText")),
                                    420, QStringLiteral("plexa.checkScroll"));
    // Close is the only button, so the result is ignored: the dialog informs, and the export stops
    // however it is closed.
    co_await preExportRun(shell::Dialog::create(m_host.dialogOwner(), usersampleSurveyTitle(reply), body, std::nullopt,
                                              std::nullopt, QStringLiteral("Close"), 0));
    if (!alive) co_return false;
    m_host.setStatusText(usersampleSurveyStatus(count));
    co_return false;
}

// --- Known limitations ----------------------------------------------------------------------

QCoro::Task<bool> PreExportChecks::confirmKnownLimitationsAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        // Only engine errors count as passed here, and they are not logged. Any other exception
        // goes on to the caller, unlike in the two checks above, which catch everything.
        reply = co_await checkRequestAsync(QStringLiteral("plexa.known_limitations"));
    } catch (const engine::EngineException&) {
        co_return true;
    }
    if (!alive) co_return false;
    const QStringList lines = shell::ShellMessages::knownLimitationLines(reply);
    if (lines.isEmpty()) co_return true;
    QWidget* stack = preExportStack(10, 480);
    preExportAdd(stack, preExportParagraph(shell::ShellMessages::knownLimitationsIntro(static_cast<int>(lines.size())),
                                           QStringLiteral("plexa.limitationsIntro")));
    preExportAdd(stack, preExportScroll(preExportText(lines.join(QStringLiteral("\n\n")),
                                                      QStringLiteral("plexa.limitationLines"), 12, 400, 0.85),
                                        190, QStringLiteral("plexa.limitationScroll")));
    preExportAdd(stack, preExportParagraph(QStringLiteral("Everything else exports normally. Continue?"),
                                           QStringLiteral("plexa.limitationsContinue")));
    // These limitations are a warning, not a barrier, so the user's choice becomes the result.
    // Cancelling leaves the status text as it was.
    const bool anyway = co_await shell::Dialog::showAsync(m_host.dialogOwner(),
                                                        QStringLiteral("Some sounds may not transfer fully"), stack,
                                                        QStringLiteral("Export anyway"), QStringLiteral("Cancel"), true);
    if (!alive) co_return false;
    co_return anyway;
}

// --- Layers without their samples -----------------------------------------------------------

QString PreExportChecks::muteLayersLine(const engine::Json& sound, bool* namesOtherSets) {
    // For slot "A012", name "Warm Pad", 2 layers, programs "warm pad" and "Strings" and other set
    // "LIVE", the line reads "A012  Warm Pad — 2 layers (in Strings) — its samples are in LIVE".
    const QString name = engine::reply::text(sound, "name");
    const qint64 layers = engine::reply::optionalInt(sound, "layers", 0);
    QString line = engine::reply::text(sound, "targetSlot") + QStringLiteral("  ") + name + QString::fromUtf8(" — ") +
                   QString::number(layers) + QStringLiteral(" layer") + (layers == 1 ? QString() : QStringLiteral("s"));
    QStringList programs;
    // A program named like the sound itself, whatever its case, would only repeat the name, and a
    // program listed twice is shown once. If nothing remains, the bracket is left out.
    for (const QString& program : preExportStrings(sound, "programs"))
        if (program.compare(name, Qt::CaseInsensitive) != 0 && !programs.contains(program)) programs.append(program);
    if (!programs.isEmpty()) line += QStringLiteral(" (in ") + programs.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QStringList sets = preExportStrings(sound, "otherSets");
    if (!sets.isEmpty()) {
        line += QString::fromUtf8(" — its samples are in ") + sets.join(QStringLiteral(", "));
        // The flag is only ever raised, never cleared, so one variable can be passed for a whole
        // list and ends up true if at least one sound names another set. Callers that don't need
        // it may pass null.
        if (namesOtherSets) *namesOtherSets = true;
    }
    return line;
}

// One sound has its own singular sentence. From two on the number leads, and from nine on the text
// adds that the list scrolls, because the list box has a fixed maximum height: 8 sounds end in a
// plain colon, 9 get the hint.
QString PreExportChecks::muteLayersIntro(int sounds) {
    if (sounds == 1) return QStringLiteral("One sound you placed has a layer that asks for a sample its own set does not have:");
    return QString::number(sounds) +
           QStringLiteral(" sounds you placed have a layer that asks for a sample their own set does not have") +
           (sounds > 8 ? QStringLiteral(" (scroll the list to see all of them):") : QStringLiteral(":"));
}

// In the answer the first value says whether the export goes on, the second whether the layers are
// switched off. A failed request and a reply without sounds both give the default answer, without
// a dialog.
QCoro::Task<PreExportChecks::MuteLayersAnswer> PreExportChecks::askAboutMuteLayersAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        reply = co_await checkRequestAsync(QStringLiteral("plexa.mute_layers"));
    } catch (const engine::EngineException&) {
        co_return MuteLayersAnswer{};
    }
    if (!alive) co_return MuteLayersAnswer{false, false};
    const std::vector<engine::Json> sounds = shell::ShellMessages::sounds(engine::reply::optionalArray(reply, "sounds"));
    if (sounds.empty()) co_return MuteLayersAnswer{};
    QStringList lines;
    bool namesOtherSets = false;
    // The lines are built before the dialog because namesOtherSets, collected along the way,
    // decides whether the paragraph about named sets is added below.
    for (const engine::Json& sound : sounds) lines.append(muteLayersLine(sound, &namesOtherSets));

    QWidget* stack = preExportStack(8, 500);
    preExportAdd(stack, preExportParagraph(muteLayersIntro(static_cast<int>(sounds.size())),
                                           QStringLiteral("plexa.layersIntro")));
    preExportAdd(stack, preExportListBox(lines, QStringLiteral("plexa.layerLines")));
    preExportAdd(stack, preExportHeading(QStringLiteral("What this is")));
    preExportAdd(stack, paragraph(QStringLiteral(
                            "The layer is switched on, but the sample it asks for is not in the sound's own set. Either "
                            "it was lost when the set was converted on the keyboard, or the sound was made to play "
                            "samples that another set loads first.")));
    if (namesOtherSets)
        preExportAdd(stack, preExportParagraph(QStringLiteral("Where a set is named in the list, that set has the same "
                                                              "sound with these samples, so they most likely come from it."),
                                               QStringLiteral("plexa.layersOtherSets")));
    preExportAdd(stack, preExportHeading(QStringLiteral("In your new set")));
    preExportAdd(stack, paragraph(QString::fromUtf8(
                            "The sound's own set does not bring these samples. On the keyboard such a layer is silent "
                            "and the sound shows “Samples Not Loaded”, unless another sound in your new set brings a "
                            "sample under the same number, which the layer then plays. If the sound plays fuller on "
                            "your keyboard today, its samples come from another set you load there.")));
    preExportAdd(stack, preExportHeading(QStringLiteral("If you switch these layers off")));
    preExportAdd(stack, paragraph(QStringLiteral(
                            "They stay silent for certain. Only the exported copy changes; your original set is never "
                            "touched.")));
    preExportAdd(stack, preExportHeading(QStringLiteral("If you keep them")));
    preExportAdd(stack, paragraph(QStringLiteral("The export is made exactly like the original.")));

    // The inner list scrolls by itself, and the whole stack is put into a second scroll area of at
    // most 560 pixels, so the explanations stay reachable on a small screen.
    const int answer = co_await preExportRun(shell::Dialog::create(
        m_host.dialogOwner(), QStringLiteral("Some sounds have a layer without its sample"),
        preExportScroll(stack, 560, QStringLiteral("plexa.layersScroll")), QStringLiteral("Switch them off"),
        QStringLiteral("Keep them as they are"), QStringLiteral("Cancel"), 2));
    if (!alive) co_return MuteLayersAnswer{false, false};
    if (answer == shell::Dialog::Primary) co_return MuteLayersAnswer{true, true};
    // Third stands for the middle choice, keeping the layers: the export goes on and changes
    // nothing. Whatever is neither Primary nor Third, such as Cancel, stops the export.
    if (answer == shell::Dialog::Third) co_return MuteLayersAnswer{true, false};
    co_return MuteLayersAnswer{false, false};
}

// --- Silent parts ---------------------------------------------------------------------------

QCoro::Task<bool> PreExportChecks::askAboutMuteTimbresAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        reply = co_await checkRequestAsync(QStringLiteral("plexa.mute_timbres"));
    } catch (const engine::EngineException&) {
        co_return true;
    }
    if (!alive) co_return false;
    std::vector<SilentSound> sounds = SilentPartsWords::read(reply);
    // The user is asked only when the sounds call for it and a dialog was supplied. This test must
    // stay ahead of the call below, which moves the sounds away.
    if (!SilentPartsWords::shouldAskBeforeExport(sounds) || !m_silentParts) co_return true;
    const bool goOn = co_await m_silentParts(std::move(sounds), engine::reply::text(reply, "model"));
    if (!alive) co_return false;
    co_return goOn;
}

// --- Room in the user's own set -------------------------------------------------------------

QCoro::Task<bool> PreExportChecks::askAboutRoomAsync() {
    QPointer<PreExportChecks> alive(this);
    engine::Json reply;
    try {
        reply = co_await checkRequestAsync(QStringLiteral("plexa.room_check"));
    } catch (const engine::EngineException&) {
        co_return true;
    }
    if (!alive) co_return false;
    // The reader turns the reply into a question. Having no reader, or a reader that returns no
    // question, means there is nothing to ask and the export goes on.
    const std::optional<RoomQuestion> question = m_roomReader ? m_roomReader(reply) : std::nullopt;
    if (!question) co_return true;
    // Decides the shape of the dialog: with items there is a list of offered slots and a third
    // button, without them only the choice to export without the sounds or to cancel.
    const bool offersSlots = question->items.is_array() && !question->items.empty();

    QWidget* stack = preExportStack(8, 500);
    // value(0) gives an empty string when there are no paragraphs, where indexing would be out of
    // range. The loop below starts at 1 because this one is already placed.
    preExportAdd(stack, preExportParagraph(question->paragraphs.value(0), QStringLiteral("plexa.roomParagraph")));
    preExportAdd(stack, preExportListBox(question->names, QStringLiteral("plexa.roomNames")));
    for (qsizetype i = 1; i < question->paragraphs.size(); ++i) {
        preExportAdd(stack, preExportParagraph(question->paragraphs[i], QStringLiteral("plexa.roomParagraph")));
        // The offered slots go right after the second paragraph. With three paragraphs the order
        // is: first paragraph, names, second paragraph, slots, third paragraph.
        if (i == 1 && offersSlots) preExportAdd(stack, preExportListBox(question->offeredSlots, QStringLiteral("plexa.roomSlots")));
    }
    QWidget* body = preExportScroll(stack, 560, QStringLiteral("plexa.roomScroll"));
    const QString title = QStringLiteral("Some sounds do not fit in your set");

    if (!offersSlots) {
        const bool without = co_await shell::Dialog::showAsync(m_host.dialogOwner(), title, body,
                                                             QStringLiteral("Export without them"),
                                                             QStringLiteral("Cancel"), true);
        if (!alive) co_return false;
        co_return without;
    }
    const int answer = co_await preExportRun(shell::Dialog::create(m_host.dialogOwner(), title, body,
                                                                 QStringLiteral("Use these slots"),
                                                                 QStringLiteral("Export without them"),
                                                                 QStringLiteral("Cancel"), 1));
    if (!alive) co_return false;
    // Third is "Export without them": the export goes on and no slot is marked. Only Primary
    // reaches the request below; every other answer has returned by then.
    if (answer == shell::Dialog::Third) co_return true;
    if (answer != shell::Dialog::Primary) co_return false;
    // The session is fetched again rather than kept from before, since the engine may have stopped
    // while the dialog was open. Without one the slots stay unmarked and the export still goes on.
    engine::EngineSession* session = m_host.session();
    if (!session) co_return true;
    try {
        co_await session->client().callAsync(QStringLiteral("plexa.allow_replace_unused"), question->allowArgs());
    } catch (const engine::EngineException&) {
        // Marking the slots is a help, not a condition: the export goes on without it.
    }
    // The request was another suspension, so the guard is tested once more, after success and
    // after a caught failure alike.
    if (!alive) co_return false;
    co_return true;
}

}  // namespace plexa::views
