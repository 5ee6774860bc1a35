// SoundBrowsePage: one class for both browse pages: the header with its set chooser, the bank
// tabs, the table whose rows sound_rows paints and the detail card; the sources it lists, the bank
// filter, the selection and the pop-out. Neither a listing nor a tab change builds a widget per row.
#include "Views/Pages/sound_browse_page.hpp"

#include "Duderu.UI/Controls/Panel/instrument_pictures.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/count_words.hpp"
#include "Engine/slot_conditions.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/list_window.hpp"
#include "Views/Common/flow_host.hpp"

#include "Views/Common/row_painting.hpp"
#include "Views/Common/titled_card.hpp"
#include "Views/Pages/bank_tab_strip.hpp"
#include "Views/Pages/sound_rows.hpp"
#include "Views/Pages/table_card.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringListModel>
#include <QVBoxLayout>

namespace plexa::views {

using engine::CombiRow;
using engine::ProgramRow;
using ui::Theme;

namespace {

// Has two spaces on either side of the dot. The engine texts that `showProgramDetail` cuts carry
// single spaces, so one separator cannot stand in for the other.
const QString kMiddleDot = QStringLiteral("  \u00B7  ");
// Both sizes are unscaled: the cards pass them through `rowScaled`, and `showProgramDetail` has to
// do the same when it fits a render to the panel.
constexpr int kDetailCardWidth = 300;
constexpr int kPictureHeight = 190;

// Both kinds have six titles in the order of the column widths, with Size at index 5, which
// `buildTable` relies on when it aligns that title.
QStringList browseColumnTitles(SoundBrowsePage::Kind kind) {
    if (kind == SoundBrowsePage::Kind::Programs)
        return {QStringLiteral("Bank"), QStringLiteral("Number"), QStringLiteral("Program"), QStringLiteral("Engine"),
                QStringLiteral("Samples"), QStringLiteral("Size")};
    return {QStringLiteral("Bank"), QStringLiteral("Number"), QStringLiteral("Combination"), QStringLiteral("Timbres"),
            QStringLiteral("Samples"), QStringLiteral("Size")};
}

QLabel* browseLabel(const QString& text, const QString& styleClass, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    return label;
}

}  // namespace

SoundBrowsePage::SoundBrowsePage(Kind kind, FlowHost& host, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_host(host), m_model(new SoundRowModel(kind, this)) {
    // Only one of the two detail cards is built, depending on the kind. The widgets of the other
    // card are not created, which is why `showProgramDetail` and `showCombiDetail` each return at
    // once for the wrong kind.
    setObjectName(kind == Kind::Programs ? QStringLiteral("ProgramsView") : QStringLiteral("CombisView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildHeader());

    m_tabModel = new QStringListModel(this);
    auto* tabStrip = new BankTabStrip(this);
    m_bankTabs = tabStrip;
    m_bankTabs->setObjectName(kind == Kind::Programs ? QStringLiteral("ProgramsBankTabs")
                                                     : QStringLiteral("CombisBankTabs"));
    m_bankTabs->setProperty("class", QStringLiteral("bankTabs"));
    // Setting a model gives the view a new selection model, so the connections to
    // `selectionModel()` have to be made after this line.
    m_bankTabs->setModel(m_tabModel);
    m_bankTabs->setFlow(QListView::LeftToRight);
    m_bankTabs->setWrapping(true);
    m_bankTabs->setResizeMode(QListView::Adjust);
    m_bankTabs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_bankTabs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_bankTabs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bankTabs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Another set may have more or fewer banks and so need another number of wrapped rows. With
    // both scroll bars off, a strip that kept its old height could hide tabs, so the layout is
    // told to ask for its size again.
    connect(m_tabModel, &QAbstractItemModel::modelReset, this, [tabStrip] { tabStrip->updateGeometry(); });
    connect(m_bankTabs->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { shell::guard(QStringLiteral("SoundBrowsePage.OnBankChanged"), [this] { onBankChanged(); }); });
    // One tab is always chosen: a Ctrl-click on the chosen tab does not leave the list filtered by none.
    connect(m_bankTabs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selecting the tab again raises `selectionChanged` once more, but by then there is a
        // selection, so it ends there. While the tabs are being replaced no current tab is valid,
        // and nothing is selected.
        QItemSelectionModel* tabs = m_bankTabs->selectionModel();
        if (!tabs->hasSelection() && tabs->currentIndex().isValid())
            tabs->select(tabs->currentIndex(), QItemSelectionModel::Select);
    });
    auto* tabsBox = new QWidget(this);
    auto* tabsMargins = new QVBoxLayout(tabsBox);
    tabsMargins->setContentsMargins(0, 0, 0, 8);
    tabsMargins->addWidget(m_bankTabs);
    page->addWidget(tabsBox);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    body->addWidget(buildTable(), 1);
    body->addWidget(kind == Kind::Programs ? buildDetailCard() : buildCombiDetailCard(), 0, Qt::AlignTop);
    page->addLayout(body, 1);
    // Puts the prompt for "nothing chosen" into the card. It must come after the card is built,
    // since it writes to the card's labels.
    if (kind == Kind::Programs) showProgramDetail(nullptr);
    else showCombiDetail(nullptr);
}

SoundBrowsePage::~SoundBrowsePage() = default;

// The header is a grid of two columns: crumb, title, subtitle and refusal go down the left, and
// the chooser and buttons sit beside the title. The subtitle and the refusal span both columns, so
// long sentences can run under the buttons.
QWidget* SoundBrowsePage::buildHeader() {
    const bool programs = m_kind == Kind::Programs;
    auto* header = new QWidget(this);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 10);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);
    grid->addWidget(browseLabel(QStringLiteral("FIND SOUNDS"), QStringLiteral("crumb"), header), 0, 0);
    grid->addWidget(browseLabel(programs ? QStringLiteral("Programs") : QStringLiteral("Combinations"),
                                QStringLiteral("page"), header),
                    1, 0);
    m_subtitle = browseLabel(
        programs ? QStringLiteral("Every Program in the set you choose, by bank and number as the keyboard shows them "
                                  "(Init Programs hidden).")
                 : QStringLiteral("Every Combination in the set you choose, by bank and number, with how many Timbres "
                                  "play; choose one to see the Programs they play."),
        QStringLiteral("caption"), header);
    m_subtitle->setObjectName(programs ? QStringLiteral("ProgramsSubtitle") : QStringLiteral("CombisSubtitle"));
    m_subtitle->setWordWrap(true);
    grid->addWidget(m_subtitle, 2, 0, 1, 2);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(browseLabel(QStringLiteral("Set"), QStringLiteral("caption"), header));
    m_sourceCombo = new QComboBox(header);
    m_sourceCombo->setObjectName(programs ? QStringLiteral("ProgramsSourceCombo") : QStringLiteral("CombisSourceCombo"));
    m_sourceCombo->setMinimumWidth(220);
    m_sourceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // This signal comes for changes made by code too. `chooseSource` depends on that to load a
    // listing, while `rebuildSources` and `followSource` raise `m_rebuilding` to keep the handler
    // quiet.
    connect(m_sourceCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::guard(QStringLiteral("SoundBrowsePage.OnSourceChanged"), [this] { onSourceChanged(); }); });
    actions->addWidget(m_sourceCombo);
    m_addButton = new QPushButton(QStringLiteral("Add to your set \u2192"), header);
    m_addButton->setObjectName(programs ? QStringLiteral("AddProgramsButton") : QStringLiteral("AddCombisButton"));
    m_addButton->setProperty("class", QStringLiteral("accent"));
    // Greyed until `showAddButton` finds a selected row that can be placed; there is no listing
    // yet.
    m_addButton->setEnabled(false);
    QFont small = m_addButton->font();
    small.setPointSizeF(Theme::pointsFromPixels(12 * Theme::instance().uiScale()));
    m_addButton->setFont(small);
    connect(m_addButton, &QPushButton::clicked, this, [this] { Q_EMIT addRequested(); });
    actions->addWidget(m_addButton);
    auto* popOutButton = new QPushButton(QStringLiteral("\u29C9 Pop out"), header);
    popOutButton->setObjectName(programs ? QStringLiteral("PopOutProgramsButton") : QStringLiteral("PopOutCombisButton"));
    popOutButton->setToolTip(QStringLiteral("Open this list in its own window"));
    popOutButton->setFont(small);
    connect(popOutButton, &QPushButton::clicked, this,
            [this] { shell::guard(QStringLiteral("SoundBrowsePage.OnPopOut"), [this] { popOut(); }); });
    actions->addWidget(popOutButton);
    grid->addLayout(actions, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    // Why the button is greyed, said on the page: a tooltip of a greyed button is seldom found.
    m_addRefusal = browseLabel(QString(), QStringLiteral("caption"), header);
    m_addRefusal->setObjectName(programs ? QStringLiteral("AddProgramsRefusal") : QStringLiteral("AddCombisRefusal"));
    m_addRefusal->setWordWrap(true);
    m_addRefusal->setVisible(false);
    grid->addWidget(m_addRefusal, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    return header;
}

QWidget* SoundBrowsePage::buildTable() {
    const bool programs = m_kind == Kind::Programs;
    const auto widths = browseColumnWidths(m_kind);
    TableCard table = makeTableCard(this, browseColumnTitles(m_kind), {widths.begin(), widths.end()});
    // The Size title of the Combinations table is set to the right; the Programs table keeps the
    // alignment its titles were made with.
    if (!programs) table.titles[5]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(table.card);
    m_list->setObjectName(programs ? QStringLiteral("ProgramsList") : QStringLiteral("CombisList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SoundRowDelegate(m_list));
    // Lets the view measure one row and use that height for all of them, which keeps long lists
    // quick. The delegate must therefore not give rows different heights.
    m_list->setUniformItemSizes(true);
    // Several rows can be selected. "Add to your set" takes all of them, while the detail card
    // follows the current row only.
    setUpPaintedList(m_list, QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        shell::guard(QStringLiteral("SoundBrowsePage.OnSelectionChanged"), [this] { onSelectionChanged(); });
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        shell::guard(QStringLiteral("SoundBrowsePage.OnContextRequested"), [this, position] { onContextRequested(position); });
    });
    // With uniform sizes the view keeps the row height it measured, so a new scale needs a fresh
    // layout. The list is the context object, which ends the connection when the list is deleted.
    connect(&Theme::instance(), &Theme::uiScaleChanged, m_list, [list = m_list] { list->doItemsLayout(); });
    m_empty = makeEmptyText(programs ? QStringLiteral("Choose a set above to list its Programs.")
                                     : QStringLiteral("Choose a set above to list its Combinations."),
                            table.card);
    m_empty->setObjectName(programs ? QStringLiteral("ProgramsEmpty") : QStringLiteral("CombisEmpty"));
    // The list and the empty text share one grid cell, so the text lies over the list. `showRows`
    // only has to show or hide the text.
    body->addWidget(m_list, 0, 0);
    body->addWidget(m_empty, 0, 0);
    table.layout->addLayout(body, 1);
    return table.card;
}

// The photo, the piano and the render share one cell and start hidden. `showProgramDetail` shows
// at most one of them for a chosen row.
QWidget* SoundBrowsePage::buildDetailCard() {
    const TitledCard titled = titledCard(QStringLiteral("PROGRAM"), this);
    QFrame* card = titled.card;
    card->setObjectName(QStringLiteral("ProgramDetailCard"));
    card->setFixedWidth(rowScaled(kDetailCardWidth));
    QVBoxLayout* column = titled.column;

    auto* pictures = new QWidget(card);
    // The height is fixed even when no picture shows, so the name and the texts below do not jump
    // as the selection moves from row to row.
    pictures->setFixedHeight(rowScaled(kPictureHeight));
    auto* stack = new QGridLayout(pictures);
    stack->setContentsMargins(0, 0, 0, 0);
    m_photo = new ui::InstrumentPhoto(pictures);
    m_photo->setObjectName(QStringLiteral("ProgramPhoto"));
    m_photo->setCover(true);
    m_piano = new ui::PianoLid(pictures);
    m_piano->setObjectName(QStringLiteral("ProgramPiano"));
    m_piano->setPosition(70);
    m_render = new QLabel(pictures);
    m_render->setObjectName(QStringLiteral("ProgramRender"));
    m_render->setAlignment(Qt::AlignCenter);
    // The size of the pixmap then plays no part in the layout, so a large render cannot push the
    // panel wider.
    m_render->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The casts give the three pointers one common type, without which the braced list could not
    // be deduced.
    for (QWidget* picture : {static_cast<QWidget*>(m_photo), static_cast<QWidget*>(m_piano), static_cast<QWidget*>(m_render)}) {
        stack->addWidget(picture, 0, 0);
        picture->hide();
    }
    column->addWidget(pictures);

    m_photoCredit = new shell::ElidedLabel(card);
    m_photoCredit->setProperty("class", QStringLiteral("meta-2"));
    m_photoCredit->setObjectName(QStringLiteral("ProgramPhotoCredit"));
    m_photoCredit->setContentsMargins(16, 6, 16, 0);
    // A long credit then asks for no width of its own and takes what the card leaves it. The name
    // labels of both cards are set the same way.
    m_photoCredit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_photoCredit->hide();
    column->addWidget(m_photoCredit);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(16, 12, 16, 16);
    texts->setSpacing(4);
    m_detailName = new shell::ElidedLabel(QStringLiteral("Choose a Program"), card);
    m_detailName->setProperty("class", QStringLiteral("choice-title"));
    m_detailName->setObjectName(QStringLiteral("ProgramDetailName"));
    m_detailName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_detailName);
    m_detailWhere = browseLabel({}, QStringLiteral("meta"), card);
    m_detailWhere->setObjectName(QStringLiteral("ProgramDetailWhere"));
    texts->addWidget(m_detailWhere);
    auto* engineRow = new QHBoxLayout;
    engineRow->setContentsMargins(0, 4, 0, 0);
    engineRow->setSpacing(6);
    m_enginePill = new QFrame(card);
    m_enginePill->setObjectName(QStringLiteral("ProgramDetailEnginePill"));
    m_enginePill->setProperty("class", QStringLiteral("pill"));
    auto* pillRow = new QHBoxLayout(m_enginePill);
    pillRow->setContentsMargins(0, 0, 0, 0);
    m_detailEngine = browseLabel({}, QStringLiteral("pill-text"), m_enginePill);
    m_detailEngine->setObjectName(QStringLiteral("ProgramDetailEngine"));
    pillRow->addWidget(m_detailEngine);
    m_enginePill->hide();
    engineRow->addWidget(m_enginePill);
    m_detailSamples = browseLabel({}, QStringLiteral("meta"), card);
    m_detailSamples->setObjectName(QStringLiteral("ProgramDetailSamples"));
    engineRow->addWidget(m_detailSamples, 1);
    texts->addLayout(engineRow);
    column->addLayout(texts);
    return card;
}

// A musician reads here which sounds the chosen Combination layers, and from which banks.
QWidget* SoundBrowsePage::buildCombiDetailCard() {
    const TitledCard titled = titledCard(QStringLiteral("COMBINATION"), this);
    QFrame* card = titled.card;
    card->setObjectName(QStringLiteral("CombiDetailCard"));
    card->setFixedWidth(rowScaled(kDetailCardWidth));
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(16, 12, 16, 16);
    texts->setSpacing(4);
    m_combiName = new shell::ElidedLabel(card);
    m_combiName->setProperty("class", QStringLiteral("choice-title"));
    m_combiName->setObjectName(QStringLiteral("CombiDetailName"));
    m_combiName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_combiName);
    m_combiWhere = browseLabel({}, QStringLiteral("meta"), card);
    m_combiWhere->setObjectName(QStringLiteral("CombiDetailWhere"));
    texts->addWidget(m_combiWhere);
    m_combiParts = browseLabel({}, QStringLiteral("caption"), card);
    m_combiParts->setObjectName(QStringLiteral("CombiDetailTimbres"));
    // Program names come from the imported set. With the default automatic format, a name that
    // looks like markup could be shown as rich text instead of as it is written.
    m_combiParts->setTextFormat(Qt::PlainText);
    m_combiParts->setWordWrap(true);
    m_combiParts->setContentsMargins(0, 6, 0, 0);
    texts->addWidget(m_combiParts);
    titled.column->addLayout(texts);
    return card;
}

QString SoundBrowsePage::timbresText(const engine::CombiRow& row) {
    // A row with no count is one the engine could not read: nothing is said of its timbres.
    if (row.parts.empty()) return row.timbres.isEmpty() ? QString() : QStringLiteral("No timbre plays.");
    // The heading line counts the parts and is followed by one line for each: two parts give "Its
    // 2 timbres that play:" and two lines below it. A count of "0" without parts has already
    // returned "No timbre plays."
    QStringList lines{row.parts.size() == 1 ? QStringLiteral("Its one timbre that plays:")
                                            : QStringLiteral("Its %1 timbres that play:").arg(row.parts.size())};
    for (const engine::TimbrePart& part : row.parts) lines.append(part.line());
    return lines.join(QLatin1Char('\n'));
}

// `row` points into the rows of the model and is read only during this call; it must not be kept,
// as the next listing or bank change replaces those rows. Null shows the prompt texts.
void SoundBrowsePage::showCombiDetail(const engine::CombiRow* row) {
    if (m_kind != Kind::Combinations) return;
    m_combiName->setText(row ? row->name : QStringLiteral("Choose a Combination"));
    m_combiWhere->setText(row ? row->bank + QLatin1Char(' ') + row->slot : QString());
    m_combiParts->setText(row ? timbresText(*row) : QStringLiteral("Its timbres and the Programs they play show here."));
}

// ---- sources and loading ----

void SoundBrowsePage::rebuildSources(const std::vector<engine::PackageRow>& packages) {
    // `m_sources`, `m_sourceKeyboards` and the chooser's entries run in parallel and must change
    // together. Index 0 is the set being built, with an empty keyboard; two imported sets follow
    // at 1 and 2.
    engine::EngineSession* session = m_host.session();
    std::vector<engine::BrowseSource> sources{engine::BrowseSource::ownSet(session ? session->addingTo : QString())};
    QStringList keyboards{QString()};
    for (const engine::PackageRow& package : packages) {
        sources.push_back(engine::BrowseSource::donor(package.name, package.id));
        keyboards.append(package.keyboard);
    }
    // The chosen source stays chosen while it is still listed, so the chooser keeps naming the
    // rows shown and a reload of the set being built still finds it; nothing is loaded here.
    const auto chosen = selectedSource();
    // Sources are matched by kind and package id, not by label, because the label of the set being
    // built can change. If the chosen set is gone, `keep` stays -1, nothing is chosen, and the
    // next `showEvent` picks a source.
    int keep = -1;
    for (size_t i = 0; chosen && i < sources.size(); ++i)
        if (sources[i].kind == chosen->kind && sources[i].packageId == chosen->packageId) keep = static_cast<int>(i);
    // `clear`, the first `addItem` and `setCurrentIndex` can each raise `currentIndexChanged`.
    // Without this flag, `onSourceChanged` would start listings for sources nobody chose.
    m_rebuilding = true;
    m_sources = std::move(sources);
    m_sourceKeyboards = std::move(keyboards);
    m_sourceCombo->clear();
    for (const engine::BrowseSource& source : m_sources) m_sourceCombo->addItem(source.label);
    // An empty chooser selects its first entry as soon as one is added, so -1 has to be set as
    // well to leave nothing chosen.
    m_sourceCombo->setCurrentIndex(keep);
    m_rebuilding = false;
    // The keyboard being built for may have changed with the listing.
    showAddButton();
}

// Returns nothing when no entry is chosen, and also when the chooser and `m_sources` differ in
// length, as they do for a moment inside `rebuildSources`.
std::optional<engine::BrowseSource> SoundBrowsePage::selectedSource() const {
    const int index = m_sourceCombo->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_sources.size())) return std::nullopt;
    return m_sources[static_cast<size_t>(index)];
}

// Work put off while the page was hidden is done here: the label of the own set is renewed, a
// first source is chosen if there is none, or a listing marked stale by `followSource` is loaded.
void SoundBrowsePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_rebuilding) return;
    showAddButton();
    // The way of building may have changed since the list was made: the set being built is named as it is now.
    if (engine::EngineSession* session = m_host.session(); session && !m_sources.empty() && m_sources.front().isOwnSet()) {
        const QString label = engine::BrowseSource::ownSet(session->addingTo).label;
        if (m_sources.front().label != label) {
            // The stored label is changed along with the chooser's text, since the subtitle and
            // the pop-out title take theirs from `m_sources`. The index does not move, so no
            // listing is started.
            m_sources.front().label = label;
            m_sourceCombo->setItemText(0, label);
        }
    }
    if (!selectedSource()) {
        engine::EngineSession* session = m_host.session();
        const int first = firstSourceFor(m_sourceKeyboards, session ? session->targetKeyboard : QString());
        // The load follows from the chooser's own signal. With no imported set the result is -1
        // and the page keeps asking for a choice; the set being built, at 0, is not chosen by
        // itself.
        if (first > 0) chooseSource(first);
    } else if (m_listStale) {
        // Cleared before the load starts, so showing the page again while the engine is still
        // answering does not ask for the same listing twice.
        m_listStale = false;
        shell::detach(m_kind == Kind::Programs ? QStringLiteral("ProgramsView.FollowSource")
                                               : QStringLiteral("CombisView.FollowSource"),
                      loadAsync());
    }
}

int SoundBrowsePage::firstSourceFor(const QStringList& keyboards, const QString& target) {
    // Index 0 is the set being built; the imported sets follow it.
    if (keyboards.size() < 2) return -1;
    for (int i = 1; !target.isEmpty() && i < keyboards.size(); ++i)
        if (keyboards[i] == target) return i;
    return 1;
}

// Acts like a choice by the user: `onSourceChanged` raises `sourceChosen` and loads the listing.
// Choosing the index already current raises no signal and so loads nothing.
void SoundBrowsePage::chooseSource(int index) {
    m_sourceCombo->setCurrentIndex(index);
}

// Takes over a choice made elsewhere. `sourceChosen` is not raised, so two pages that follow each
// other cannot send a choice back and forth. A source that is not listed here, or is already
// chosen, changes nothing.
void SoundBrowsePage::followSource(const engine::BrowseSource& source) {
    int index = -1;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].kind == source.kind && m_sources[i].packageId == source.packageId) index = static_cast<int>(i);
    if (index < 0 || index == m_sourceCombo->currentIndex()) return;
    m_rebuilding = true;
    m_sourceCombo->setCurrentIndex(index);
    m_rebuilding = false;
    // The chooser names the new source while the rows are still those of the old one, so this
    // greys the Add button until the new listing arrives.
    onSelectionChanged();
    // A hidden page does not ask the engine now; the mark makes `showEvent` load the listing when
    // the page is next shown.
    m_listStale = !isVisible();
    if (!m_listStale)
        shell::detach(m_kind == Kind::Programs ? QStringLiteral("ProgramsView.FollowSource")
                                               : QStringLiteral("CombisView.FollowSource"),
                      loadAsync());
}

bool SoundBrowsePage::showsOwnSet() const {
    const auto source = selectedSource();
    return source && source->isOwnSet();
}

void SoundBrowsePage::onSourceChanged() {
    if (m_rebuilding) return;
    // The rows of the previous source are still in the list. `showsChosenListing` is false from
    // here until the reply, which keeps them from being added under the new source's name.
    onSelectionChanged();
    // The load below covers whatever `followSource` had put off; a mark left standing would load
    // the same source again at the next showing.
    m_listStale = false;
    if (const auto source = selectedSource()) Q_EMIT sourceChosen(*source);
    shell::detach(m_kind == Kind::Programs ? QStringLiteral("ProgramsView.OnProgramsSourceChanged")
                                         : QStringLiteral("CombisView.OnCombisSourceChanged"),
                loadAsync());
}

// Each call takes a number from `m_loadRun`, and only the newest may show its result. If set A is
// run 1 and set B is chosen before A has answered, B is run 2 and A's reply is dropped, in
// whichever order the two arrive.
QCoro::Task<> SoundBrowsePage::loadAsync() {
    engine::EngineSession* session = m_host.session();
    if (m_rebuilding || !session) co_return;
    const auto source = selectedSource();
    if (!source) co_return;
    // `alive` has to be tested first after each await, because `m_loadRun` itself belongs to the
    // page. `source` is a local copy, so it outlives a rebuild of `m_sources` during the wait.
    QPointer<SoundBrowsePage> alive(this);
    // A newer choice of source overtakes this listing: only the newest one is shown.
    const quint64 run = ++m_loadRun;
    const bool programs = m_kind == Kind::Programs;
    try {
        if (programs) {
            auto browse = co_await session->listProgramsAsync(*source);
            if (!alive || run != m_loadRun) co_return;
            showListing(*source, std::move(browse));
        } else {
            auto browse = co_await session->listCombisAsync(*source);
            if (!alive || run != m_loadRun) co_return;
            showListing(*source, std::move(browse));
        }
    } catch (const std::exception& failure) {
        // The failure of an overtaken listing is dropped like its rows would be, so the status
        // text does not speak of a set that is no longer chosen.
        if (!alive || run != m_loadRun) co_return;
        // The rows shown before stay in place, and `m_listedSource` still names the source they
        // came from.
        m_host.setStatusText((programs ? QStringLiteral("Programs: ") : QStringLiteral("Combinations: ")) +
                             engine::failureText(failure));
    }
}

void SoundBrowsePage::showListing(const engine::BrowseSource& source, engine::EngineSession::Browse<ProgramRow> browse) {
    if (m_kind != Kind::Programs) return;
    // The page keeps the full listing here; `applyBankFilter` gives the model a filtered part of
    // it, so changing the bank needs no new call to the engine.
    m_programRows = std::move(browse.rows);
    // Holds one entry for each row, repeats and empty names included, because `showRows` takes the
    // number of rows from its length. `bankTabsFor` removes the repeats.
    QStringList banks;
    for (const ProgramRow& row : m_programRows) banks.append(row.bank);
    showRows(source, banks, browse.hiddenPlaceholders, browse.editedInits, browse.keptCount);
}

void SoundBrowsePage::showListing(const engine::BrowseSource& source, engine::EngineSession::Browse<CombiRow> browse) {
    if (m_kind != Kind::Combinations) return;
    m_combiRows = std::move(browse.rows);
    QStringList banks;
    for (const CombiRow& row : m_combiRows) banks.append(row.bank);
    showRows(source, banks, browse.hiddenPlaceholders, browse.editedInits, browse.keptCount);
}

// The listing's rows are kept: the tabs, the filtered list, the empty text and the subtitle follow.
void SoundBrowsePage::showRows(const engine::BrowseSource& source, const QStringList& banks, int hiddenPlaceholders,
                               int editedInits, int keptRows) {
    const bool programs = m_kind == Kind::Programs;
    // Set before anything below reads the selection: `showsChosenListing` compares it with the
    // chooser, and the Add button stays greyed while the two differ.
    m_listedSource = source;
    // The tabs come before the filter, as `applyBankFilter` reads which tab is chosen.
    showBankTabs(banks);
    applyBankFilter();
    m_empty->setText(programs ? QStringLiteral("No Programs in this set.") : QStringLiteral("No Combinations in this set."));
    // Tests the whole listing, not the filtered one: a tab, except the one for all banks, exists
    // only because a row named its bank.
    m_empty->setVisible(banks.isEmpty());
    m_subtitle->setText(
        subtitleFor(m_kind, static_cast<int>(banks.size()), source, hiddenPlaceholders, editedInits, keptRows));
    // Rows of the chosen source again: the Add button follows their selection.
    onSelectionChanged();
    // A new listing starts from the prompt rather than from details of a row of the old one.
    if (programs) showProgramDetail(nullptr);
    else showCombiDetail(nullptr);
    Q_EMIT listingShown();
}

// `rows` counts the set as saved and `keptRows` counts it with the kept changes; a negative
// `keptRows` means there is no such count. For 128 rows, a `keptRows` of 125 adds " as saved" and
// the second count, while 128 or -1 adds neither.
QString SoundBrowsePage::subtitleFor(Kind kind, int rows, const engine::BrowseSource& source, int hiddenPlaceholders,
                                     int editedInits, int keptRows) {
    const bool programs = kind == Kind::Programs;
    const QString noun = programs ? QStringLiteral("Program") : QStringLiteral("Combination");
    // The rows are the set as saved, whose slots placements name; where the changes kept for it
    // (Duplicates, Edit my set) leave another count, both are said.
    const bool kept = keptRows >= 0 && keptRows != rows;
    QString text = engine::CountWords::of(rows, noun) + QStringLiteral(" in ") + source.label;
    if (kept) text += QStringLiteral(" as saved");
    if (hiddenPlaceholders > 0)
        text += kMiddleDot + engine::CountWords::of(hiddenPlaceholders, QStringLiteral("Init ") + noun) +
                QStringLiteral(" hidden");
    if (kept) text += kMiddleDot + engine::CountWords::of(keptRows, noun) + QStringLiteral(" with the changes kept for it");
    text += engine::SlotConditions::editedInitsNote(editedInits);
    if (programs && source.isOwnSet()) text += kMiddleDot + QStringLiteral("the Programs your Combinations play are added when you export");
    return text;
}

// ---- bank tabs ----

QStringList SoundBrowsePage::bankTabsFor(const QStringList& banks) {
    // The tab for all banks comes first, even for an empty listing; the others follow in the order
    // the rows first name them. Banks {"A", "A", "", "B"} give three tabs: all banks, "A" and "B".
    QStringList tabs{QString::fromLatin1(kAllBanks)};
    QSet<QString> seen;
    for (const QString& bank : banks) {
        if (bank.isEmpty() || seen.contains(bank)) continue;
        seen.insert(bank);
        tabs.append(bank);
    }
    return tabs;
}

void SoundBrowsePage::showBankTabs(const QStringList& banks) {
    // Read before the new list is set, since replacing the strings drops the current index. A bank
    // the new set lacks falls back to the tab for all banks.
    const QString remembered = selectedBankTab();
    const QStringList tabs = bankTabsFor(banks);
    // Keeps `onBankChanged` from filtering while the tabs are replaced; `showRows` filters once
    // when they are in place.
    m_showingTabs = true;
    m_tabModel->setStringList(tabs);
    selectBankTab(tabs.contains(remembered) ? remembered : QString::fromLatin1(kAllBanks));
    m_showingTabs = false;
}

QStringList SoundBrowsePage::bankTabs() const {
    return m_tabModel->stringList();
}

// Empty when no tab is current, as before the first listing; `applyBankFilter` passes that on as
// no choice of bank.
QString SoundBrowsePage::selectedBankTab() const {
    const QModelIndex current = m_bankTabs->selectionModel()->currentIndex();
    return current.isValid() ? current.data().toString() : QString();
}

void SoundBrowsePage::selectBankTab(const QString& tab) {
    const int row = static_cast<int>(m_tabModel->stringList().indexOf(tab));
    if (row < 0) return;
    // The filter reads the current index and the view highlights the selection, so both are moved
    // together. A tab that is not listed has already left the choice as it was.
    m_bankTabs->selectionModel()->setCurrentIndex(m_tabModel->index(row), QItemSelectionModel::ClearAndSelect);
}

void SoundBrowsePage::onBankChanged() {
    if (m_showingTabs) return;
    applyBankFilter();
}

// The model receives only the rows of the chosen tab. Row numbers of the list therefore belong to
// `m_model->programs()` or `m_model->combis()`, and must not be used with `m_programRows` or
// `m_combiRows`.
void SoundBrowsePage::applyBankFilter() {
    const QString tab = selectedBankTab();
    const std::optional<QString> selected = tab.isEmpty() ? std::nullopt : std::optional<QString>(tab);
    if (m_kind == Kind::Programs)
        m_model->setPrograms(filterByBank(m_programRows, selected));
    else
        m_model->setCombis(filterByBank(m_combiRows, selected));
    // A selection model that is reset along with its rows raises no `selectionChanged`, so the
    // button and the detail card are brought up to date by this call.
    onSelectionChanged();
}

// ---- selection, detail, context menu ----

std::vector<ProgramRow> SoundBrowsePage::shownProgramRows() const {
    return m_model->programs();
}

std::vector<CombiRow> SoundBrowsePage::shownCombiRows() const {
    return m_model->combis();
}

// False before the first listing and between a choice of source and its reply. Like the chooser,
// it compares kind and package id, so a renamed own set still counts as the same source.
bool SoundBrowsePage::showsChosenListing() const {
    const std::optional<engine::BrowseSource> chosen = selectedSource();
    return chosen && m_listedSource && chosen->kind == m_listedSource->kind && chosen->packageId == m_listedSource->packageId;
}

// Returns copies, so the caller may hold them across an await while the list changes. They come in
// the order the selection keeps them, which need not be the order of the list.
std::vector<ProgramRow> SoundBrowsePage::selectedPlaceablePrograms() const {
    std::vector<ProgramRow> rows;
    if (m_kind != Kind::Programs || !showsChosenListing()) return rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        const ProgramRow& row = m_model->programs()[static_cast<size_t>(index.row())];
        // Selected rows that cannot be placed are left out without a word: of three selected rows
        // with one not placeable, two are returned and the Add button stays enabled.
        if (row.isPlaceable()) rows.push_back(row);
    }
    return rows;
}

std::vector<CombiRow> SoundBrowsePage::selectedPlaceableCombis() const {
    std::vector<CombiRow> rows;
    if (m_kind != Kind::Combinations || !showsChosenListing()) return rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        const CombiRow& row = m_model->combis()[static_cast<size_t>(index.row())];
        if (row.isPlaceable()) rows.push_back(row);
    }
    return rows;
}

// While rows are being placed the Add button is greyed whatever is selected. The refresh also
// brings it back at the end, if the selection still allows it, so each `true` needs a later
// `false`.
void SoundBrowsePage::setPlacing(bool placing) {
    m_placing = placing;
    onSelectionChanged();
}

QString SoundBrowsePage::addRefusal() const {
    const engine::EngineSession* session = m_host.session();
    // The chooser's index is used directly in `m_sourceKeyboards`, which `rebuildSources` keeps in
    // step. The set being built has an empty keyboard there and so is not refused.
    const int index = m_sourceCombo->currentIndex();
    if (!session || index < 0 || index >= m_sourceKeyboards.size()) return {};
    // A DUDERU cannot load a NAUTILUS sound; the other way the sounds are converted.
    if (m_sourceKeyboards[index] != QLatin1String("Nautilus") || session->targetKeyboard != QLatin1String("Duderu"))
        return {};
    // Reached only for a "Nautilus" source with a "Duderu" target. A "Duderu" source with a
    // "Nautilus" target has already returned an empty text, and empty means that adding is
    // allowed.
    return QStringLiteral("This is a NAUTILUS set, so its sounds cannot go into a set built for a DUDERU. To add them, "
                          "set \"Building for\" to NAUTILUS on the Set Lists page.");
}

// Three things must hold for the button: no placing under way, at least one placeable row selected
// from the chosen source, and no refusal. Each of them can change alone, so whatever changes one
// has to end up here.
void SoundBrowsePage::showAddButton() {
    const bool programs = m_kind == Kind::Programs;
    const bool anyPlaceable = programs ? !selectedPlaceablePrograms().empty() : !selectedPlaceableCombis().empty();
    const QString refusal = addRefusal();
    m_addButton->setEnabled(!m_placing && anyPlaceable && refusal.isEmpty());
    m_addButton->setToolTip(!refusal.isEmpty() ? refusal
                            : programs         ? QStringLiteral("Add the selected Programs: no Set List needed")
                                               : QStringLiteral("Add the selected Combinations, with the Programs their "
                                                                "Timbres play: no Set List needed"));
    // Gives a screen reader the same reason that the caption shows; it is empty when nothing is
    // refused.
    m_addButton->setAccessibleDescription(refusal);
    m_addRefusal->setText(refusal);
    m_addRefusal->setVisible(!refusal.isEmpty());
}

void SoundBrowsePage::onSelectionChanged() {
    showAddButton();
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    // The current row may be unselected: a Ctrl-click that takes a row out of the selection leaves
    // it current. The card then shows the prompt rather than a row that is no longer chosen.
    const bool chosen = current.isValid() && m_list->selectionModel()->isSelected(current);
    // With no current row this is -1 turned into a huge number; it is used as an index only when
    // `chosen` is true.
    const auto at = static_cast<size_t>(current.row());
    if (m_kind == Kind::Programs)
        showProgramDetail(chosen ? &m_model->programs()[at] : nullptr);
    else
        showCombiDetail(chosen ? &m_model->combis()[at] : nullptr);
}

// Tries a known picture for the engine first, drawn as the piano or shown as a photo, then a
// render for the same key, and otherwise leaves the panel empty. `row` is read only during the
// call and may be null, which clears the card.
void SoundBrowsePage::showProgramDetail(const ProgramRow* row) {
    if (m_kind != Kind::Programs) return;
    const QString engineText = row ? row->engine : QString();
    // Only the part before the dot is the key for the pictures: "SGX-2 · Grand" is cut at 5 and
    // gives "SGX-2". A text without the dot is used whole; the pill still shows the full text.
    const qsizetype cut = engineText.indexOf(QStringLiteral(" \u00B7 "));
    const QString engineKey = cut < 0 ? engineText : engineText.left(cut);
    const auto picture = row ? engine::InstrumentPictures::forKey(engineKey) : std::nullopt;
    const bool piano = picture && picture->shows == QLatin1String("SGX-2");
    m_piano->setVisible(piano);
    m_photo->setVisible(picture && !piano);
    // An empty name goes to the photo when the piano or nothing is shown, so the last photo is not
    // kept on for a row it does not belong to.
    m_photo->setPicture(picture && !piano ? picture->file : QString());
    m_photo->setCover(picture && picture->file.endsWith(QLatin1String(".jpg")));
    // A render is looked for only when there is no picture, so the two cannot show on top of each
    // other in their shared cell.
    const QPixmap render = row && !picture ? engine::InstrumentPictures::ownRender(engineKey) : QPixmap();
    if (render.isNull()) {
        m_render->clear();
        m_render->hide();
    } else {
        // Filled like the photos: scaled to cover the panel and cut to it.
        const QSize box(rowScaled(kDetailCardWidth) - 2, rowScaled(kPictureHeight));
        // The scaled render covers the box and overhangs it in one direction at most; the cut
        // takes the middle. For a box of 298 by 190, a square render becomes 298 by 298 and loses
        // 54 pixels at the top and 54 at the bottom.
        const QPixmap scaled = render.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_render->setPixmap(scaled.copy((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2,
                                        box.width(), box.height()));
        m_render->show();
    }
    // The credit follows the picture found, so it shows with the piano as well as with a photo; a
    // render shows none.
    m_photoCredit->setVisible(picture.has_value());
    m_photoCredit->setText(picture ? picture->credit() : QString());
    m_photoCredit->setToolTip(picture ? picture->title + QLatin1Char('\n') + picture->source + QLatin1Char('\n') +
                                            picture->licenseUrl
                                      : QString());
    m_detailName->setText(row ? row->name : QStringLiteral("Choose a Program"));
    m_detailWhere->setText(row ? row->bank + QLatin1Char(' ') + row->slot : QString());
    // Hidden for a row without an engine, as an empty pill would still draw its frame.
    m_enginePill->setVisible(row && !row->engine.isEmpty());
    m_detailEngine->setText(engineText);
    m_detailSamples->setText(row ? row->transfer : QString());
}

QString SoundBrowsePage::noun() const {
    return m_kind == Kind::Programs ? QStringLiteral("Program") : QStringLiteral("Combination");
}

// The position is in the coordinates of the list's viewport, as `indexAt` expects. The menu is for
// the row under the pointer, which need not be the selected one; empty space gives none.
void SoundBrowsePage::onContextRequested(const QPoint& position) {
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid()) return;
    const auto at = static_cast<size_t>(index.row());
    if (m_kind == Kind::Programs) {
        const ProgramRow& row = m_model->programs()[at];
        // Only rows placed in a bank alone have something to offer here; for the others no signal
        // is raised and so no menu opens.
        if (!row.bankOnly) return;
        Q_EMIT bankPlacementMenuRequested(row.targetSetList, row.targetSlot, row.name, row.destination, noun());
        return;
    }
    const CombiRow& row = m_model->combis()[at];
    if (!row.bankOnly) return;
    Q_EMIT bankPlacementMenuRequested(row.targetSetList, row.targetSlot, row.name, row.destination, noun());
}

// ---- pop-out ----

QString SoundBrowsePage::fitted(const QString& text, int width) {
    // The result has exactly `width` characters, the ellipsis included: at a width of 5, "Pianos"
    // becomes "Pian…" and "Pad" gets two spaces.
    if (text.size() > width) return text.left(width - 1) + QStringLiteral("\u2026");
    return text.leftJustified(width, QLatin1Char(' '));
}

// In a fixed-width font the columns line up: 22 for the bank, 3 for the number and 30 for the
// name, so with the gaps the last text starts after 59 characters. The number is padded but not
// cut, so a longer one would push the rest to the right.
QString SoundBrowsePage::popOutLine(const ProgramRow& row) {
    return fitted(row.bank, 22) + QLatin1Char(' ') + row.slot.rightJustified(3, QLatin1Char(' ')) + QStringLiteral("  ") +
           fitted(row.name, 30) + QLatin1Char(' ') + row.transfer;
}

// As for Programs, with the timbre count added before the last text: "8" gives " T8 " and "16"
// gives " T16", so that text starts after 63 characters either way.
QString SoundBrowsePage::popOutLine(const CombiRow& row) {
    return fitted(row.bank, 22) + QLatin1Char(' ') + row.slot.rightJustified(3, QLatin1Char(' ')) + QStringLiteral("  ") +
           fitted(row.name, 30) + QStringLiteral(" T") + row.timbres.leftJustified(2, QLatin1Char(' ')) +
           QLatin1Char(' ') + row.transfer;
}

// The window gets finished lines of text, so a later listing or bank change does not alter them.
// They are the rows the model holds now: with a bank tab chosen, both the lines and the count
// cover that bank only.
QWidget* SoundBrowsePage::popOut() {
    const auto source = selectedSource();
    const QString label = source ? source->label : QString();
    QStringList lines;
    if (m_kind == Kind::Programs)
        for (const ProgramRow& row : m_model->programs()) lines.append(popOutLine(row));
    else
        for (const CombiRow& row : m_model->combis()) lines.append(popOutLine(row));
    const bool programs = m_kind == Kind::Programs;
    const QString title = (programs ? QStringLiteral("Programs \u2014 ") : QStringLiteral("Combinations \u2014 ")) + label;
    const QString count = engine::CountWords::of(lines.size(), programs ? QStringLiteral("Program") : QStringLiteral("Combination"));
    return shell::ListWindow::open(m_host.dialogOwner(), title, count, lines);
}

}  // namespace plexa::views
