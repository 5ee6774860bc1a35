// builder_header: the top of the Set Lists page: its title, the keyboard it builds for ("Building
// for"), Undo, Redo, Save and Export, and the guide line under them; choosing the keyboard.
#include "Views/SetLists/builder_view.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/shell_messages.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace r = engine::reply;
using engine::JsonArgs;

namespace {

// The page's guide line: into the new set, or into the user's own set when adding to it.
QString builderHint(const QString& addingTo) {
    // Used twice in the sentence, so the drop target and the Remove hint name the same set.
    const QString where = SetListOutcomes::yourSet(addingTo);
    return QStringLiteral("Drag a slot from a Set List of your sets (left) onto ") + where +
           QStringLiteral(" (right), or select left and click an empty slot. Programs and Combinations need no Set "
                          "List: add them from their own pages. Right-click a placed slot for Copy, Rename, Remove "
                          "from ") +
           where + QStringLiteral(" and more. Undo takes back any change.");
}

}  // namespace

QString BuilderView::copySelectedTip(const QString& addingTo) {
    return QStringLiteral("Copy the selected slots into the next free slots of ") + SetListOutcomes::yourSet(addingTo);
}

// Lays out a grid with the titles on the left, the tools on the right and the guide line across
// both columns below. It starts with the wording for a new set; setAddingTo replaces that later.
// The members set here are used unchecked by other methods, so the header must be built before
// those run.
QWidget* BuilderView::buildHeader() {
    auto* header = new QWidget(this);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_crumb = builderLabel(m_crumbText, "crumb", header, "CrumbBuilderView");
    titles->addWidget(m_crumb);
    titles->addWidget(builderLabel(QStringLiteral("Set Lists"), "page", header, nullptr, true));
    grid->addLayout(titles, 0, 0, Qt::AlignVCenter);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    tools->addWidget(builderLabel(QStringLiteral("Building for"), "caption", header));
    m_deviceCombo = new QComboBox(header);
    m_deviceCombo->setObjectName(QStringLiteral("DeviceCombo"));
    m_deviceCombo->setMinimumWidth(176);
    m_deviceCombo->setToolTip(
        QStringLiteral("The keyboard your set is built for. Sets the sample-RAM limit shown below."));
    tools->addWidget(m_deviceCombo);
    auto* divider = new QFrame(header);
    divider->setFixedSize(1, 20);
    // The colour is looked up inside the callback, so running it again picks up the colour valid
    // at that time.
    builderThemed(divider, [](QWidget* line) {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(builderColour("BrushStrokeHairline")));
    });
    tools->addSpacing(4);
    tools->addWidget(divider);
    tools->addSpacing(4);
    m_undoButton = builderButton(QStringLiteral("↩ Undo"), "UndoButton", {}, header);
    m_redoButton = builderButton(QStringLiteral("↪ Redo"), "RedoButton", {}, header);
    m_saveButton = builderButton(QStringLiteral("Save"), "SaveButton", {}, header);
    m_exportButton = builderButton(QStringLiteral("Export…"), "ExportButton", {}, header, 0, 0, "accent");
    for (QPushButton* button : {m_undoButton, m_redoButton, m_saveButton, m_exportButton}) tools->addWidget(button);
    grid->addLayout(tools, 0, 1, Qt::AlignVCenter);

    // No member keeps this label: setAddingTo finds it by its object name, so the name must match
    // there.
    QLabel* hint = builderLabel(builderHint(QString()), "caption", header, "BuilderHint");
    hint->setWordWrap(true);
    grid->addWidget(hint, 1, 0, 1, 2);
    // The title column takes the spare width, which pushes the tools to the right edge.
    grid->setColumnStretch(0, 1);

    // Signals are passed on to signals: the page only announces these four requests, and whoever
    // is connected carries them out.
    connect(m_undoButton, &QPushButton::clicked, this, &BuilderPage::undoRequested);
    connect(m_redoButton, &QPushButton::clicked, this, &BuilderPage::redoRequested);
    connect(m_saveButton, &QPushButton::clicked, this, &BuilderPage::saveRequested);
    connect(m_exportButton, &QPushButton::clicked, this, &BuilderPage::exportRequested);
    // This signal also fires when code changes the box, not only on a user's choice. The coroutine
    // therefore looks at m_updating first, and it does so at once, while the flag of the changing
    // code is still set.
    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DeviceChanged"), deviceChangedAsync()); });
    return header;
}

void BuilderView::setSectionTitle(const QString& text) {
    m_crumbText = text;
    m_crumb->setText(text);
    updateTargetHeader();
}

// Switches the page's wording between a new set (empty ownSet) and the user's own set. Besides
// storing the values it updates the tiles that already exist, which would otherwise keep the old
// wording.
void BuilderView::setAddingTo(const QString& ownSet, const QString& samples) {
    m_addingTo = ownSet;
    // Without an own set there are no samples to speak of, so the two fields cannot contradict
    // each other.
    m_addingSamples = ownSet.isEmpty() ? QString() : samples;
    m_selection->setWayOfBuilding(m_addingTo, m_addingSamples);
    for (const auto* tiles : {&m_selection->_sourceTiles, &m_selection->_targetTiles})
        for (const QPointer<SlotTileView>& tile : *tiles)
            if (tile) tile->setWayOfBuilding(m_addingTo, m_addingSamples);
    if (auto* hint = findChild<QLabel*>(QStringLiteral("BuilderHint"))) hint->setText(builderHint(ownSet));
    m_targetMemTitle->setText(targetMemoryTitle(ownSet));
    m_copySelectedButton->setToolTip(copySelectedTip(ownSet));
    m_targetSlotNameBox->setToolTip(QStringLiteral("Name (this Program or Combination's name in ") +
                                    SetListOutcomes::yourSet(ownSet) + QStringLiteral(")"));
    showMovedLists();
}

// Fills the keyboard box from the engine's state. Errors are not caught here and reach the caller
// that awaits it.
QCoro::Task<> BuilderView::loadDeviceCatalogAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    const Json state = co_await m_session->client().callAsync(QStringLiteral("plexa.state"),
                                                              JsonArgs::of("targetSetList", m_targetList.toStdString()));
    if (!alive) co_return;
    const Json* device = r::member(state, "device");
    // A reply without a device leaves the box and its keys as they were, since both are cleared
    // only after this point.
    if (!device) co_return;
    m_deviceKeys.clear();
    QStringList labels;
    for (const Json& entry : r::optionalArray(*device, "catalog")) {
        const QString label = r::text(entry, "label");
        const QString key = r::text(entry, "key");
        // An entry needs both parts: the label is what the user picks and the key is what the
        // engine is sent.
        if (label.isEmpty() || key.isEmpty()) continue;
        // A repeated label is listed once, while the insert below replaces its key, so the last
        // entry with that label decides.
        if (!m_deviceKeys.contains(label)) labels.append(label);
        m_deviceKeys.insert(label, key);
    }
    // Clearing, filling and selecting each can signal an index change. Without the flag, merely
    // loading the list would send the engine a keyboard choice.
    m_updating = true;
    m_deviceCombo->clear();
    m_deviceCombo->addItems(labels);
    // A current label missing from the catalogue gives -1 and so an empty selection, which
    // deviceChangedAsync ignores.
    m_deviceCombo->setCurrentIndex(int(labels.indexOf(r::text(*device, "label"))));
    m_updating = false;
}

QCoro::Task<> BuilderView::deviceChangedAsync() {
    // Stops changes made by code, a page without a session and a box with no selection, so that
    // only a real choice goes on to the engine.
    if (m_updating || !m_session || m_deviceCombo->currentIndex() < 0) co_return;
    const QString label = m_deviceCombo->currentText();
    if (!m_deviceKeys.contains(label)) co_return;
    QPointer<BuilderView> alive(this);
    try {
        co_await chooseKeyboardAsync(m_session, m_deviceKeys.value(label), label, false);
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(QStringLiteral("Target device: ") + builderFailure(failure));
    }
}

// Tells the engine the new keyboard, brings this page in line with it and then reports what the
// switch means. The session is a parameter because the page may have none yet; the steps that
// refresh the page are then skipped. True comes only after the last message. False also covers an
// error in a later step, so it does not prove that the keyboard stayed the same.
QCoro::Task<bool> BuilderView::chooseKeyboardAsync(engine::EngineSession* session, QString deviceKey, QString label,
                                                   bool asked) {
    if (!session) co_return false;
    QPointer<BuilderView> alive(this);
    try {
        const Json reply = co_await session->client().callAsync(
            QStringLiteral("plexa.set_device"),
            JsonArgs::of("device", deviceKey.toStdString(), "targetSetList", m_targetList.toStdString(), "asked", asked));
        if (!alive) co_return false;
        // The caller's label is only a fallback: a non-empty label in the reply replaces it in the
        // box and the messages.
        QString shown = label;
        if (const Json* device = r::member(reply, "device")) {
            session->noteTargetKeyboard(*device);
            const QString reported = r::text(*device, "label");
            if (!reported.isEmpty()) shown = reported;
        }
        QStringList notes;
        for (const Json& note : r::optionalArray(reply, "notes")) {
            if (note.is_null()) continue;
            // Strings are shown as they are; any other kind of note appears as compact JSON
            // instead of being lost.
            const QString text = note.is_string() ? QString::fromStdString(note.get<std::string>())
                                                  : QString::fromStdString(quorvex::dump_json_compact(note));
            if (!text.isEmpty()) notes.append(text);
        }
        if (m_session) {
            const int index = m_deviceCombo->findText(shown);
            // Does nothing when the box already shows the label, as after a pick by the user, or
            // when the label is not listed. Otherwise the selection moves under m_updating, so
            // that it does not start a second switch.
            if (m_deviceCombo->currentText() != shown && index >= 0) {
                m_updating = true;
                m_deviceCombo->setCurrentIndex(index);
                m_updating = false;
            }
            co_await refreshTargetAsync();
            if (!alive) co_return false;
        }
        // Sent after the target was refreshed, so a receiver that reads this page finds it already
        // built for the new keyboard.
        Q_EMIT targetDeviceChanged();
        if (m_session) {
            if (const std::optional<engine::BrowseSource> donor = shownDonor()) {
                co_await updateSourceMemoryAsync(donor->packageId);
                if (!alive) co_return false;
            }
        }
        // What the switch means for the sounds placed: those a Duderu cannot load are named now,
        // not first when the export stops.
        std::vector<Json> nautilus;
        // This and the list stay empty for other keyboards or after a failed check; the count is
        // then 0 and no second message appears.
        QString korgNote;
        const Json* device = r::member(reply, "device");
        if (device && r::text(*device, "platform") == QLatin1String("duderu")) {
            // A try of its own: the keyboard is already switched here, and a failing check must
            // not turn that into a reported failure.
            try {
                const Json check = co_await session->client().callAsync(QStringLiteral("plexa.nautilus_for_duderu"));
                if (!alive) co_return false;
                // A sound placed in several slots is one sound to take out: named once, with its places.
                nautilus = shell::ShellMessages::soundsOnce(shell::ShellMessages::sounds(r::optionalArray(check, "sounds")));
                korgNote = r::text(check, "korgNote");
            } catch (const std::exception&) {
                // The export's own check still says it.
            }
            if (!alive) co_return false;
        }
        // Counted after repeats were merged, so one sound placed in three slots counts as 1.
        const int count = static_cast<int>(nautilus.size());
        // Set before the messages, which wait for the user, so the status line is current while
        // they are open.
        Q_EMIT status(SetListOutcomes::buildingForStatus(shown, count));
        if (!notes.isEmpty()) {
            // Awaited before the next message starts, so the engine's notes and the list of sounds
            // appear one after the other.
            co_await showOutcomeAsync(QStringLiteral("Building for ") + shown, notes.join(QLatin1Char('\n')));
            if (!alive) co_return false;
        }
        if (count > 0)
            co_await showOutcomeAsync(SetListOutcomes::nautilusSoundsTitle(count),
                                      SetListOutcomes::nautilusSoundsText(shown, count,
                                                                          shell::ShellMessages::soundLines(nautilus, 10),
                                                                          korgNote));
        co_return true;
    } catch (const std::exception& failure) {
        // The signal belongs to this view, so a failure that arrives after the view is gone is
        // dropped silently.
        if (alive) Q_EMIT status(QStringLiteral("Target device: ") + builderFailure(failure));
        co_return false;
    }
}

}  // namespace plexa::views
