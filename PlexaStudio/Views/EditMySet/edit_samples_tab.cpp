// edit_samples_tab: the Multisamples & samples tab of the Edit my set window.
#include "Views/EditMySet/edit_samples_tab.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Shell/dialog.hpp"
#include "Views/EditMySet/edit_set_window.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

QLabel* samplesText(const QString& text) {
    auto* label = new QLabel(text);
    // Notes and user lists can be long, so they wrap, and the mouse can select them for copying.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* samplesHeading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QPushButton* samplesButton(const QString& label, const QString& name, const QString& tooltip) {
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    button->setProperty("class", "small");
    button->setToolTip(tooltip);
    return button;
}

// Replaces the whole content of a panel. `emptyText` appears only when there are no lines, so the
// panel is never left blank.
void showLines(QVBoxLayout* panel, const QStringList& texts, const QString& emptyText) {
    while (QLayoutItem* item = panel->takeAt(0)) {
        // takeAt only detaches the layout item. The widget and the item are separate objects, and
        // both have to be deleted here or the old lines would stay on screen.
        delete item->widget();
        delete item;
    }
    for (const QString& text : texts) panel->addWidget(samplesText(text));
    if (texts.isEmpty()) panel->addWidget(samplesText(emptyText));
}

// Constructing the item with its list also appends it, so callers must not add it again. The id
// under UserRole is the key by which chosenSample finds the row; the visible text is never parsed.
// Screen readers get the file name without the detail.
QListWidgetItem* sampleItem(QListWidget* list, const EditWords::SampleRow& row) {
    auto* item = new QListWidgetItem(row.file + QStringLiteral("    ") + row.detail(), list);
    item->setData(Qt::UserRole, row.id);
    item->setData(Qt::AccessibleTextRole, row.file);
    return item;
}

// Stacks the parts from top to bottom in the order given. The layout hands them to the holder as
// their parent, so they are destroyed with it.
QWidget* column(std::initializer_list<QWidget*> parts) {
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 14, 0);
    stack->setSpacing(6);
    for (QWidget* part : parts) stack->addWidget(part);
    return holder;
}

// Returns the pane to place in the grid and hands its layout back through `lines`, which showLines
// later empties and fills again.
QWidget* wherePane(const QString& name, QVBoxLayout*& lines) {
    auto* pane = new QWidget;
    pane->setObjectName(name);
    lines = new QVBoxLayout(pane);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    return pane;
}

}  // namespace

EditSamplesTab::EditSamplesTab(EditSetWindow& window, QWidget* parent) : QWidget(parent), m_window(window) {
    setObjectName(QStringLiteral("EditSamples"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 12, 0, 0);
    auto* intro = samplesText(QStringLiteral(
        "Every multisample and sample of your set, who plays it, and how much sample memory the set takes. Delete what "
        "nothing plays to free memory (its number stays taken, so no other sound ever takes it), rename a multisample, "
        "or replace one of its samples with a WAV file."));
    m_memory = samplesText({});
    m_memory->setObjectName(QStringLiteral("EditSampleMemory"));
    auto* memoryPanel = new QWidget;
    auto* memoryStack = new QVBoxLayout(memoryPanel);
    memoryStack->setContentsMargins(0, 0, 0, 0);
    memoryStack->setSpacing(4);
    memoryStack->addWidget(m_memory);
    // The bars have a holder of their own because loadAsync empties this layout completely; the
    // memory text above must not be caught up in that.
    auto* bars = new QWidget;
    m_memoryBars = new QVBoxLayout(bars);
    m_memoryBars->setContentsMargins(0, 0, 0, 0);
    m_memoryBars->setSpacing(4);
    memoryStack->addWidget(bars);
    m_note = samplesText({});
    m_note->setObjectName(QStringLiteral("EditSamplesNote"));
    // Hidden until loadAsync has a note to show, so an empty line takes no room.
    m_note->hide();
    grid->addWidget(column({intro, samplesHeading(QStringLiteral("Sample memory")), memoryPanel, m_note}), 0, 0, 1, 3);

    m_unusedOnly = new QCheckBox(QStringLiteral("Show only what nothing plays"));
    m_unusedOnly->setObjectName(QStringLiteral("EditSamplesUnusedOnly"));
    m_multisamples = new QListWidget;
    m_multisamples->setObjectName(QStringLiteral("EditMultisamplesList"));
    m_rename = samplesButton(QStringLiteral("Rename\u2026"), QStringLiteral("EditMsRename"),
                             QStringLiteral("Give the multisample another name (both sides of a stereo one)"));
    m_deleteMs = samplesButton(QStringLiteral("Delete\u2026"), QStringLiteral("EditMsDelete"),
                               QStringLiteral("Free its memory. Its number stays taken, so no other sound takes it; refused "
                                              "while anything plays it"));
    auto* msButtons = new QWidget;
    auto* msRow = new QHBoxLayout(msButtons);
    msRow->setContentsMargins(0, 0, 0, 0);
    msRow->addWidget(m_rename);
    msRow->addWidget(m_deleteMs);
    msRow->addStretch(1);
    grid->addWidget(column({samplesHeading(QStringLiteral("Multisamples")), m_unusedOnly, m_multisamples, msButtons}), 1, 0);

    m_msSamples = new QListWidget;
    m_msSamples->setObjectName(QStringLiteral("EditMsSamplesList"));
    m_replace = samplesButton(QStringLiteral("Replace sample\u2026"), QStringLiteral("EditSampleReplace"),
                              QStringLiteral("Put a WAV file in place of this sample: every sound that played it plays "
                                             "the new one"));
    grid->addWidget(column({samplesHeading(QStringLiteral("Who plays it")),
                            wherePane(QStringLiteral("EditWhereMultisample"), m_whereMultisample),
                            samplesHeading(QStringLiteral("Its samples")), m_msSamples, m_replace}),
                    1, 1);

    m_loose = new QListWidget;
    m_loose->setObjectName(QStringLiteral("EditLooseSamplesList"));
    m_deleteSample = samplesButton(QStringLiteral("Delete\u2026"), QStringLiteral("EditSampleDelete"),
                                   QStringLiteral("Free its memory. Its number stays taken; refused while anything plays it"));
    grid->addWidget(column({samplesHeading(QStringLiteral("Samples the set loads on their own")), m_loose,
                            samplesHeading(QStringLiteral("Who plays the chosen sample")),
                            wherePane(QStringLiteral("EditWhereSample"), m_whereSample), m_deleteSample}),
                    1, 2);
    grid->setColumnStretch(0, 5);
    grid->setColumnStretch(1, 4);
    grid->setColumnStretch(2, 4);
    grid->setRowStretch(1, 1);

    connect(m_unusedOnly, &QCheckBox::toggled, this, [this] {
        // The choice is read before the list is rebuilt, because clearing the list loses it. If
        // the new filter leaves that row out, nothing is chosen afterwards.
        const auto chosen = chosenMultisample();
        fillMultisamples(chosen ? chosen->id : QString(), {});
    });
    // Also fires while the list is cleared and refilled; showMultisample ignores those calls by
    // way of m_filling.
    connect(m_multisamples, &QListWidget::currentRowChanged, this, [this] { showMultisample({}); });
    connect(m_msSamples, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(m_loose, &QListWidget::currentRowChanged, this, [this] { showLoose(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { m_window.start([this] { return renameAsync(); }); });
    connect(m_deleteMs, &QPushButton::clicked, this, [this] {
        m_window.start([this]() -> QCoro::Task<> {
            // With nothing chosen the task ends without a question. Otherwise the delete goes
            // through confirmDeleteAsync, shared with loose samples, which differ only in the
            // change and the title.
            if (const auto row = chosenMultisample())
                co_await confirmDeleteAsync(EditWords::deleteMultisample(row->id), QStringLiteral("Delete a multisample"));
        });
    });
    connect(m_deleteSample, &QPushButton::clicked, this, [this] {
        m_window.start([this]() -> QCoro::Task<> {
            if (const auto row = chosenSample(m_loose))
                co_await confirmDeleteAsync(EditWords::deleteSample(row->id), QStringLiteral("Delete a sample"));
        });
    });
    connect(m_replace, &QPushButton::clicked, this, [this] { m_window.start([this] { return replaceAsync(); }); });
    // Called once by hand, as no selection signal has come yet. With no data read, both show their
    // "Choose a…" hints and leave the buttons that need a row disabled.
    showMultisample({});
    showLoose();
}

// Looks the current item up by id in the last view read and returns a copy of its row, which stays
// usable across a wait even if the view is replaced. No view, no current item or an unknown id all
// give nothing.
std::optional<EditWords::MultisampleRow> EditSamplesTab::chosenMultisample() const {
    const QListWidgetItem* item = m_multisamples->currentItem();
    if (!m_view || !item) return std::nullopt;
    const QString id = item->data(Qt::UserRole).toString();
    for (const auto& row : m_view->multisamples)
        if (row.id == id) return row;
    return std::nullopt;
}

// One lookup for both sample lists: the caller passes the one whose selection it wants. The
// placeholder text in the loose list carries no id, so it is not taken for a sample.
std::optional<EditWords::SampleRow> EditSamplesTab::chosenSample(QListWidget* list) const {
    const QListWidgetItem* item = list->currentItem();
    if (!m_view || !item) return std::nullopt;
    const QString id = item->data(Qt::UserRole).toString();
    for (const auto& row : m_view->samples)
        if (row.id == id) return row;
    return std::nullopt;
}

QCoro::Task<> EditSamplesTab::loadAsync(bool force) {
    // An earlier view is reused unless it is marked stale or the caller forces a read, so repeated
    // calls cost no engine request.
    if (!force && !m_stale && m_view) co_return;
    // The three choices are copied before anything is cleared, so they can be restored by id after
    // the lists are rebuilt.
    const auto ms = chosenMultisample();
    const auto sample = chosenSample(m_msSamples);
    const auto loose = chosenSample(m_loose);
    Json params = Json::object();
    params["packageId"] = m_window.state().packageId;
    // Nothing on the tab has been changed up to here. If the call throws, the earlier view and
    // lists remain, and the stale mark is not yet cleared.
    m_view = EditWords::readSamples(co_await m_window.callAsync(QStringLiteral("donor.edit_samples"), params));
    m_stale = false;
    m_memory->setText(m_view->memoryLines.join(QLatin1Char('\n')));
    while (QLayoutItem* item = m_memoryBars->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& model : m_view->memoryBars) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("EditSampleMemoryBar"));
        bar->setRange(0, 100);
        // Kept within the bar's range and cut to a whole number: 42.9 gives 42, and 137.5 gives
        // 100. The overflow itself is told by `fits`, not by the length of the bar.
        bar->setValue(int(std::clamp(model.percent, 0.0, 100.0)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setMaximumWidth(520);
        bar->setAccessibleName(model.line);
        bar->setToolTip(model.line);
        // More than the model holds: the bar is full, in the danger colour.
        if (!model.fits)
            bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }")
                                   .arg(ui::DesignTokens::color(bar, "BrushDanger").name()));
        m_memoryBars->addWidget(bar);
    }
    QStringList notes = m_view->notes;
    const QString none = QStringLiteral("This set has no multisamples or samples of its own.");
    // Added in front only when the engine's notes do not already hold the same sentence, so it is
    // not shown twice.
    if (m_view->multisamples.empty() && m_view->samples.empty() && !notes.contains(none))
        notes.prepend(none);
    m_note->setText(notes.join(QLatin1Char(' ')));
    m_note->setVisible(!notes.isEmpty());
    fillMultisamples(ms ? ms->id : QString(), sample ? sample->id : QString());
    // Clearing and filling would call showLoose for each passing selection; the flag holds that
    // back until the single call at the end.
    m_filling = true;
    m_loose->clear();
    for (const auto& row : m_view->loose()) {
        QListWidgetItem* item = sampleItem(m_loose, row);
        // Restored by id and not by position, since rows may have come or gone. A sample that left
        // the loose list leaves nothing chosen.
        if (loose && loose->id == row.id) m_loose->setCurrentItem(item);
    }
    // A set without samples of its own has none that belongs to a multisample either.
    if (m_loose->count() == 0)
        new QListWidgetItem(m_view->samples.empty() ? QStringLiteral("None.")
                                                    : QStringLiteral("None: every sample of this set belongs to a multisample."),
                            m_loose);
    m_filling = false;
    showLoose();
}

// Rebuilds the list from the view already read, so changing the filter needs no engine call. The
// two ids name what should be chosen again, and an empty id asks for nothing in particular.
void EditSamplesTab::fillMultisamples(const QString& keepMultisample, const QString& keepSample) {
    if (!m_view) return;
    m_filling = true;
    m_multisamples->clear();
    for (const auto& row : m_view->multisamples) {
        // The filter hides deleted rows as well as used ones: nothing plays a deleted one either,
        // but there is nothing left to delete.
        if (m_unusedOnly->isChecked() && (row.used || row.deleted)) continue;
        auto* item = new QListWidgetItem(row.line() + QStringLiteral("    ") + row.detail(), m_multisamples);
        item->setData(Qt::UserRole, row.id);
        item->setData(Qt::AccessibleTextRole, row.line());
        if (row.id == keepMultisample) m_multisamples->setCurrentItem(item);
    }
    m_filling = false;
    // Runs after the flag is lowered, so the details are filled once, for the final selection.
    showMultisample(keepSample);
}

void EditSamplesTab::showMultisample(const QString& keepSample) {
    // During a refill the selection signal arrives with no sample to keep and is dropped here;
    // fillMultisamples makes the call that counts.
    if (m_filling && keepSample.isEmpty()) return;
    const auto row = chosenMultisample();
    m_msSamples->clear();
    if (!row) {
        showLines(m_whereMultisample, {}, QStringLiteral("Choose a multisample to see who plays it and its samples."));
    } else {
        // The third argument shows only when the row has no users: a deleted multisample then
        // gives its reason, any other says that nothing plays it.
        showLines(m_whereMultisample, row->users, row->deleted ? row->why : QStringLiteral("Nothing in this set plays it."));
        for (const auto& sample : m_view->samplesOf(*row)) {
            QListWidgetItem* item = sampleItem(m_msSamples, sample);
            if (sample.id == keepSample) m_msSamples->setCurrentItem(item);
        }
    }
    // Needed even when no row is chosen, because the sample list was just cleared and its button
    // must follow.
    updateButtons();
}

void EditSamplesTab::showLoose() {
    // The same guard as in showMultisample. loadAsync lowers the flag before its own call, or the
    // panel would keep the old lines.
    if (m_filling) return;
    const auto row = chosenSample(m_loose);
    if (row)
        showLines(m_whereSample, row->users, row->deleted ? row->why : QStringLiteral("Nothing in this set plays it."));
    else
        showLines(m_whereSample, {}, QStringLiteral("Choose a sample to see who plays it."));
    updateButtons();
}

// Works out all four buttons from the three current selections, so it can be called after any
// change in any order. Deleted rows stay visible in the lists, but nothing can be done to them.
void EditSamplesTab::updateButtons() {
    const auto ms = chosenMultisample();
    const auto sample = chosenSample(m_msSamples);
    const auto loose = chosenSample(m_loose);
    m_rename->setEnabled(ms && !ms->deleted);
    m_deleteMs->setEnabled(ms && !ms->deleted);
    // Besides being present, the sample must be marked as replaceable in the view.
    m_replace->setEnabled(sample && !sample->deleted && sample->canReplace);
    m_deleteSample->setEnabled(loose && !loose->deleted);
}

QCoro::Task<> EditSamplesTab::renameAsync() {
    // A copy of the row is held across the question, so the id sent is the one the user was asked
    // about, whatever is selected by then.
    const auto row = chosenMultisample();
    if (!row) co_return;
    const auto name = co_await m_window.askTextAsync(QStringLiteral("Rename a multisample"), EditWords::renameLabel(row->words()),
                                                     row->name, 24);
    if (!name) co_return;
    co_await m_window.applyAsync(EditWords::renameMultisample(row->id, *name));
}

// Takes both arguments by value because the buttons pass temporaries and the coroutine still needs
// them after its waits.
QCoro::Task<> EditSamplesTab::confirmDeleteAsync(Json op, QString title) {
    // A dry run first: it keeps nothing.
    const Json preview = co_await m_window.previewAsync(op);
    // When the dry run shows no effect, the user gets its explanation in place of a question, and
    // nothing is sent.
    if (!EditWords::boolOf(preview, "doesSomething")) {
        co_await m_window.showNotKeptAsync(preview);
        co_return;
    }
    // The question is made of the dry run's own lines, so the user agrees to the effects the
    // engine reported for this very change.
    auto* text = samplesText(EditWords::previewLines(preview).join(QLatin1Char('\n')));
    text->setObjectName(QStringLiteral("EditDeleteText"));
    text->setMaximumWidth(640);
    const bool asked = co_await m_window.askAsync(title, text, QStringLiteral("Delete"), nullptr, 460);
    if (!asked) co_return;
    // Sends the same `op` that was previewed, so what is applied matches what was confirmed.
    co_await m_window.applyAsync(op);
}

QCoro::Task<> EditSamplesTab::replaceAsync() {
    const auto row = chosenSample(m_msSamples);
    if (!row) co_return;
    const auto path = co_await shell::DialogService::pickOpenFileOf(shell::FolderKind::Samples, &m_window,
                                                                  QStringLiteral("Choose a WAV file\u2026"),
                                                                  QStringLiteral("WAV (*.wav *.WAV)"));
    // A cancelled file dialog and a blank path are treated alike: no question, no change.
    if (!path || path->trimmed().isEmpty()) co_return;
    auto* body = new QWidget;
    body->setMinimumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(samplesHeading(row->words() + QStringLiteral(" \u2192 ") + EditWords::fileName(*path)));
    // Reuses the button's tooltip, so the wording of that hint also appears in this dialog.
    stack->addWidget(samplesText(m_replace->toolTip()));
    auto* loop = new QCheckBox(QStringLiteral("Loop the whole sample (off: it plays once)"));
    loop->setObjectName(QStringLiteral("EditReplaceLoop"));
    stack->addWidget(loop);
    bool looped = false;
    const bool asked = co_await m_window.askAsync(QStringLiteral("Replace a sample"), body, QStringLiteral("Replace"),
                                                  nullptr, 560, [&looped, loop] { looped = loop->isChecked(); });
    if (!asked)
        co_return;
    co_await m_window.applyAsync(EditWords::replaceSample(row->id, *path, looped));
}

}  // namespace plexa::views
