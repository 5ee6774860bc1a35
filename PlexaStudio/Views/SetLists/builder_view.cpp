// builder_view: the Set Lists page's frame, loading, keyboard, header, previews, placing and
// menus (see the header for the split of the page over its source files).
#include "Views/SetLists/builder_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/count_words.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/keep_drums.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/SetLists/slot_menus.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QTextCursor>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <functional>

namespace plexa::views {

namespace r = engine::reply;
using engine::JsonArgs;

namespace {

// The page's guide line: into the new set, or into the user's own set when adding to it.
QString builderHint(const QString& addingTo) {
    const QString where = addingTo.isEmpty() ? QStringLiteral("your new set") : QStringLiteral("your set ") + addingTo;
    return QStringLiteral("Drag a slot from a Set List of your sets (left) onto ") + where +
           QStringLiteral(" (right), or select left and click an empty slot. Programs and Combinations need no Set "
                          "List: add them from their own pages. Right-click a placed slot for Copy, Rename, Remove "
                          "from ") +
           where + QStringLiteral(" and more. Undo takes back any change.");
}

KeyboardPreviewOpener::Open& builderPreviewOpener() {
    static KeyboardPreviewOpener::Open open;
    return open;
}

QString builderFailure(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

QString builderColour(const char* brush) { return ui::Theme::instance().color(brush).name(QColor::HexArgb); }

// Styles a widget from the theme now and again whenever the theme changes.
void builderThemed(QWidget* widget, const std::function<void(QWidget*)>& apply) {
    apply(widget);
    QObject::connect(&ui::Theme::instance(), &ui::Theme::variantChanged, widget, [widget, apply] { apply(widget); });
}

QLabel* builderLabel(const QString& text, const char* styleClass, QWidget* parent, const char* name = nullptr,
                     bool elided = false) {
    QLabel* label = elided ? new shell::ElidedLabel(text, parent) : new QLabel(text, parent);
    if (styleClass) label->setProperty("class", QString::fromLatin1(styleClass));
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* builderButton(const QString& text, const char* name, const QString& tip, QWidget* parent,
                           int padX = 0, int padY = 0, const char* styleClass = nullptr) {
    auto* button = new QPushButton(text, parent);
    if (name) button->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) button->setToolTip(tip);
    if (styleClass) button->setProperty("class", QString::fromLatin1(styleClass));
    if (padX > 0 || padY > 0) {
        button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px %2px; }").arg(padY).arg(padX));
    }
    return button;
}

QFont builderFont(const QWidget* widget, int pixelSize, int weight = -1) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    if (weight > 0) font.setWeight(QFont::Weight(weight));
    return font;
}

QFrame* builderOverlayBox(const char* name, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setProperty("class", QStringLiteral("insetPanel"));
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border-radius: 6px; }").arg(QString::fromLatin1(name)));
    return box;
}

// A page's "Set List NNN · name" combo text and the three-digit form of a JSON index.
QString builderIndexText(const Json& record) {
    const Json* index = r::member(record, "index");
    if (!index) return QStringLiteral("000");
    bool ok = false;
    const int number = r::text(record, "index").trimmed().toInt(&ok);
    return ok ? BuilderView::three(number) : QStringLiteral("000");
}

int builderInt(const Json& record, const char* key, int fallback) {
    bool ok = false;
    const int number = r::text(record, key).trimmed().toInt(&ok);
    return ok && r::member(record, key) ? number : fallback;
}

// The host the keep-drums dialog runs on: the page's session, window, status line and overlay.
class BuilderFlowHost : public FlowHost {
public:
    BuilderFlowHost(BuilderView& page, engine::EngineSession* session, QWidget* owner)
        : m_page(&page), m_session(session), m_owner(owner) {}
    engine::EngineSession* session() const override { return m_session; }
    QWidget* dialogOwner() override { return m_owner; }
    QString statusText() const override { return m_status; }
    void setStatusText(const QString& text) override {
        m_status = text;
        if (m_page) emit m_page->status(text);
    }
    void showBusy(const QString& title, const QString& detail) override {
        m_busy = true;
        if (m_page) emit m_page->busy(title, detail);
    }
    void hideBusy() override {
        if (!m_busy) return;
        m_busy = false;
        if (m_page) emit m_page->idle();
    }
    bool isBusy() const override { return m_busy; }

private:
    QPointer<BuilderView> m_page;
    engine::EngineSession* m_session;
    QPointer<QWidget> m_owner;
    QString m_status;
    bool m_busy = false;
};

}  // namespace

// ---- Keyboard preview opener ----------------------------------------------------------------------

void KeyboardPreviewOpener::setOpener(Open open) { builderPreviewOpener() = std::move(open); }

QWidget* KeyboardPreviewOpener::open(QWidget* anchor, std::unique_ptr<engine::SetListRenderSource> model) {
    if (!builderPreviewOpener() || !anchor) return nullptr;
    return builderPreviewOpener()(anchor, std::move(model));
}

// ---- Construction ---------------------------------------------------------------------------------

BuilderView::BuilderView(QWidget* parent) : BuilderPage(parent) {
    setObjectName(QStringLiteral("BuilderView"));
    m_selection = new SlotSelection(this);
    SlotTile::setLight(ui::Theme::instance().variant() == ui::ThemeVariant::Light);
    connect(&ui::Theme::instance(), &ui::Theme::variantChanged, this, [this](ui::ThemeVariant variant) {
        // The tiles work out their colours from the theme when they are shown.
        SlotTile::setLight(variant == ui::ThemeVariant::Light);
        renderSource();
        renderTarget();
    });
    buildLayout();
    wireSelection();
    buildColorPicker();
    m_selection->updateTargetSelectionUi();
    applySourceReadout();
    m_targetEditor->installEventFilter(this);
    m_sourceGridSlot->installEventFilter(this);
    m_targetGridSlot->installEventFilter(this);
    m_sourceMemTrack->installEventFilter(this);
    m_targetMemTrack->installEventFilter(this);
    m_targetNameBox->installEventFilter(this);
    m_targetSlotNameBox->installEventFilter(this);
}

BuilderView::~BuilderView() = default;

void BuilderView::buildLayout() {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(buildHeader());
    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    // Equal halves whatever their contents ask for.
    for (QWidget* card : {buildSourceCard(), buildTargetCard()}) {
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        body->addWidget(card, 1);
    }
    rows->addLayout(body, 1);
    rows->addWidget(buildFooter());
}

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

    QLabel* hint = builderLabel(builderHint(QString()), "caption", header, "BuilderHint");
    hint->setWordWrap(true);
    grid->addWidget(hint, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    connect(m_undoButton, &QPushButton::clicked, this, &BuilderPage::undoRequested);
    connect(m_redoButton, &QPushButton::clicked, this, &BuilderPage::redoRequested);
    connect(m_saveButton, &QPushButton::clicked, this, &BuilderPage::saveRequested);
    connect(m_exportButton, &QPushButton::clicked, this, &BuilderPage::exportRequested);
    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DeviceChanged"), deviceChangedAsync()); });
    return header;
}

namespace {

// A card's title: a small square dot and the text in the card's colour.
QWidget* builderCardTitle(const char* brush, QLabel* text, QWidget* parent) {
    auto* title = new QWidget(parent);
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* dot = new QFrame(title);
    dot->setFixedSize(9, 9);
    builderThemed(dot, [brush](QWidget* square) {
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(builderColour(brush)));
    });
    row->addWidget(dot, 0, Qt::AlignVCenter);
    text->setParent(title);
    builderThemed(text, [brush](QWidget* label) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(builderColour(brush)));
    });
    row->addWidget(text, 1, Qt::AlignVCenter);
    return title;
}

QFrame* builderCard(QWidget* parent, QGridLayout*& rows) {
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("tableCard"));
    rows = new QGridLayout(card);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setVerticalSpacing(8);
    rows->setRowStretch(3, 1);
    return card;
}

// The panel a grid's view box sits in: it takes whatever room it is given and clips the box.
QWidget* builderGridPanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    panel->setMinimumSize(0, 0);
    return panel;
}

QWidget* builderPager(QPushButton*& previous, QLabel*& range, QPushButton*& next, const char* prevName,
                      const char* rangeName, const char* nextName, QWidget* parent) {
    auto* pager = new QWidget(parent);
    auto* row = new QHBoxLayout(pager);
    row->setContentsMargins(0, 0, 0, 0);
    previous = builderButton(QStringLiteral("◀"), prevName, {}, pager, 10, 4);
    range = builderLabel(QStringLiteral("000 – 015"), "mono", pager, rangeName);
    range->setAlignment(Qt::AlignCenter);
    next = builderButton(QStringLiteral("▶"), nextName, {}, pager, 10, 4);
    row->addWidget(previous, 0, Qt::AlignLeft);
    row->addWidget(range, 1);
    row->addWidget(next, 0, Qt::AlignRight);
    return pager;
}

}  // namespace

QWidget* BuilderView::buildSourceCard() {
    QGridLayout* rows = nullptr;
    QFrame* card = builderCard(this, rows);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    QLabel* title = builderLabel(QStringLiteral("SET LIST — FROM YOUR SETS"), "brand", card, "SourceCardTitle", true);
    // A narrow window drops "SET LIST —" before it cuts the words that say which side this is.
    static_cast<shell::ElidedLabel*>(title)->setShortTexts({QStringLiteral("FROM YOUR SETS"), QStringLiteral("YOUR SETS")});
    head->addWidget(builderCardTitle("BrushDonor", title, card), 1);
    m_sourcePreviewButton =
        builderButton(QStringLiteral("Keyboard Preview"), "SourcePreviewButton",
                      QStringLiteral("This Set List as the keyboard's own screen shows it"), card, 10, 5);
    m_addWholeSetListButton = builderButton(
        QStringLiteral("Add whole list"), "AddWholeSetListButton",
        QStringLiteral("Add every sound of this Set List in one step, each at the same slot number"), card, 10, 5);
    head->addWidget(m_sourcePreviewButton);
    head->addWidget(m_addWholeSetListButton);
    rows->addLayout(head, 0, 0);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    m_donorCombo = new QComboBox(card);
    m_donorCombo->setObjectName(QStringLiteral("DonorCombo"));
    m_donorCombo->setPlaceholderText(QStringLiteral("No sets imported yet"));
    m_donorCombo->setMinimumWidth(0);
    m_donorCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_setListCombo = new QComboBox(card);
    m_setListCombo->setObjectName(QStringLiteral("SetListCombo"));
    m_setListCombo->setPlaceholderText(QStringLiteral("Set List"));
    m_setListCombo->setMinimumWidth(0);
    m_setListCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pickers->addWidget(m_donorCombo, 1);
    pickers->addWidget(m_setListCombo, 1);
    rows->addLayout(pickers, 1, 0);

    m_sourceInfo = builderOverlayBox("SourceInfo", card);
    auto* info = new QVBoxLayout(m_sourceInfo);
    info->setContentsMargins(10, 6, 10, 6);
    info->setSpacing(2);
    m_sourceSlotTitle = builderLabel(QStringLiteral("Select a slot"), nullptr, m_sourceInfo, "SourceSlotTitle", true);
    m_sourceSlotTitle->setFont(builderFont(this, 15, 600));
    m_sourceSlotComment = builderLabel(QString(), "caption", m_sourceInfo, "SourceSlotComment");
    m_sourceSlotComment->setWordWrap(true);
    m_sourceSlotComment->setMaximumHeight(m_sourceSlotComment->fontMetrics().lineSpacing() * 2 + 2);
    info->addWidget(m_sourceSlotTitle);
    info->addWidget(m_sourceSlotComment);
    info->addStretch(1);
    m_sourceInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows->addWidget(m_sourceInfo, 2, 0);

    m_sourceGridSlot = builderGridPanel("SourceGridSlot", card);
    m_sourceGridBox = new QWidget(m_sourceGridSlot);
    m_sourceGridBox->setObjectName(QStringLiteral("SourceGridBox"));
    m_sourceGridBox->setFixedSize(kGridWidth, kGridHeight);
    m_sourceGridHost = new QGridLayout(m_sourceGridBox);
    m_sourceGridHost->setObjectName(QStringLiteral("SourceGridHost"));
    m_sourceGridHost->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_sourceGridSlot, 3, 0);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(10);
    // One wrapping text: when the card is narrow the entries move to a second line whole.
    auto* legend = builderLabel(QString(), nullptr, card, "SourceLegend");
    legend->setTextFormat(Qt::RichText);
    legend->setWordWrap(true);
    legend->setFont(builderFont(this, 11));
    legend->setMinimumWidth(0);
    legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    legend->setToolTip(QStringLiteral("Samples: ✓ its own samples · ⚠ an EXs or a User Sample Bank its set does not "
                                      "hold · ≡ a Combination whose Timbres differ"));
    builderThemed(legend, [](QWidget* widget) {
        static_cast<QLabel*>(widget)->setText(QStringLiteral("<span style='color:%1'>Samples:</span>&nbsp;&nbsp; "
                                   "<span style='color:#2E8F5B'>✓</span>&nbsp;own&nbsp;samples&nbsp;&nbsp; "
                                   "<span style='color:#C88A14'>⚠</span>&nbsp;EXs&nbsp;/&nbsp;User&nbsp;Sample&nbsp;Bank"
                                   "&nbsp;&nbsp; <span style='color:#7882A0'>≡</span>&nbsp;Timbres&nbsp;differ")
                        .arg(builderColour("BrushTextSecondary")));
    });
    foot->addWidget(legend, 1, Qt::AlignVCenter);
    m_sourceSelCount = builderLabel(QString(), "caption", card, "SourceSelCount");
    m_sourceSelCount->setFont(builderFont(this, 11));
    m_sourceSelectToggle = builderButton(
        QStringLiteral("☑ Select"), "SourceSelectToggle",
        QStringLiteral("Selection mode: every sound gets a checkbox — click to tick several, then Copy"), card, 10, 6);
    m_sourceSelectToggle->setCheckable(true);
    m_copySelectedButton =
        builderButton(QStringLiteral("Copy →"), "CopySelectedButton",
                      QStringLiteral("Copy the selected slots into the next free slots of your new set"), card, 14, 6,
                      "accent");
    m_copySelectedButton->setFont(builderFont(this, 13, 600));
    m_copySelectedButton->setMinimumWidth(104);
    m_copySelectedButton->setEnabled(false);
    foot->addWidget(m_sourceSelCount, 0, Qt::AlignVCenter);
    foot->addWidget(m_sourceSelectToggle, 0, Qt::AlignVCenter);
    foot->addWidget(m_copySelectedButton, 0, Qt::AlignVCenter);
    rows->addLayout(foot, 4, 0);

    rows->addWidget(builderPager(m_sourcePrevButton, m_sourceRangeText, m_sourceNextButton, "SourcePrevButton",
                                 "SourceRangeText", "SourceNextButton", card),
                    5, 0);

    connect(m_sourcePreviewButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SourcePreview"), sourcePreviewAsync()); });
    connect(m_addWholeSetListButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.AddWholeSetList"), addWholeSetListAsync()); });
    connect(m_donorCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DonorChanged"), donorChangedAsync()); });
    connect(m_setListCombo, &QComboBox::currentIndexChanged, this, [this] { onSourceSetListChanged(); });
    connect(m_sourceSelectToggle, &QPushButton::toggled, this, [this](bool on) { m_selection->onSourceSelectToggle(on); });
    connect(m_copySelectedButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.CopySelected"), copySelectedAsync()); });
    connect(m_sourcePrevButton, &QPushButton::clicked, this, [this] {
        if (m_sourcePage > 0) --m_sourcePage;
        renderSource();
    });
    connect(m_sourceNextButton, &QPushButton::clicked, this, [this] {
        if (m_sourcePage < kPages - 1) ++m_sourcePage;
        renderSource();
    });
    return card;
}

QWidget* BuilderView::buildTargetCard() {
    QGridLayout* rows = nullptr;
    QFrame* card = builderCard(this, rows);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_targetHeader = builderLabel(QStringLiteral("SET LIST — YOUR NEW SET"), "brand", card, "TargetHeader", true);
    static_cast<shell::ElidedLabel*>(m_targetHeader)->setShortTexts({QStringLiteral("YOUR NEW SET"), QStringLiteral("NEW SET")});
    head->addWidget(builderCardTitle("BrushAccent", m_targetHeader, card), 1);
    m_targetPreviewButton =
        builderButton(QStringLiteral("Keyboard Preview"), "TargetPreviewButton",
                      QStringLiteral("This Set List as the keyboard's own screen will show it after export"), card);
    m_newSetListButton = builderButton(QStringLiteral("＋ New"), "NewSetListButton", {}, card);
    m_setListMenuButton = builderButton(QStringLiteral("Set List ⌄"), "SetListMenuButton",
                                        QStringLiteral("Duplicate or delete this whole Set List"), card);
    m_setListMenu = new QMenu(m_setListMenuButton);
    m_setListMenu->setObjectName(QStringLiteral("SetListMenu"));
    m_duplicateSetListItem = m_setListMenu->addAction(QStringLiteral("Duplicate this Set List"));
    m_duplicateSetListItem->setObjectName(QStringLiteral("DuplicateSetListItem"));
    m_sortSetListItem = m_setListMenu->addAction(QStringLiteral("Sort slots by name"));
    m_sortSetListItem->setObjectName(QStringLiteral("SortSetListItem"));
    m_setListMenu->addSeparator();
    m_deleteSetListItem = m_setListMenu->addAction(QStringLiteral("Delete this Set List…"));
    m_deleteSetListItem->setObjectName(QStringLiteral("DeleteSetListItem"));
    m_setListMenuButton->setMenu(m_setListMenu);
    // The caption carries its own "⌄"; the style's arrow would draw over it.
    m_setListMenuButton->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0px; }"));
    head->addWidget(m_targetPreviewButton, 0, Qt::AlignVCenter);
    head->addWidget(m_newSetListButton, 0, Qt::AlignVCenter);
    head->addWidget(m_setListMenuButton, 0, Qt::AlignVCenter);
    rows->addLayout(head, 0, 0);

    auto* naming = new QHBoxLayout;
    naming->setSpacing(8);
    m_targetListCombo = new QComboBox(card);
    m_targetListCombo->setObjectName(QStringLiteral("TargetListCombo"));
    m_targetListCombo->setMinimumWidth(76);
    m_targetNameBox = new QLineEdit(card);
    m_targetNameBox->setObjectName(QStringLiteral("TargetNameBox"));
    m_targetNameBox->setMaxLength(24);
    m_targetNameBox->setMinimumWidth(0);
    m_targetNameBox->setPlaceholderText(QStringLiteral("Set List name"));
    m_eqTagButton = builderButton(SetListOutcomes::eqTag(QStringLiteral("flat")), "EqTagButton",
                                  QStringLiteral("This Set List's Graphic EQ. Click to see it in Keyboard Preview."),
                                  card, 8, 3);
    m_eqTagButton->setFont(builderFont(this, 11));
    naming->addWidget(m_targetListCombo);
    naming->addWidget(m_targetNameBox, 1);
    naming->addWidget(m_eqTagButton);
    auto* namingColumn = new QVBoxLayout;
    namingColumn->setSpacing(4);
    namingColumn->addLayout(naming);
    m_movedListsNote = builderLabel(QString(), "caption", card, "MovedListsNote");
    m_movedListsNote->setWordWrap(true);
    m_movedListsNote->hide();
    namingColumn->addWidget(m_movedListsNote);
    rows->addLayout(namingColumn, 1, 0);

    m_targetEditor = builderOverlayBox("TargetEditor", card);
    auto* editor = new QVBoxLayout(m_targetEditor);
    editor->setContentsMargins(10, 6, 10, 6);
    editor->setSpacing(5);
    auto* editorTop = new QHBoxLayout;
    editorTop->setSpacing(8);
    m_targetSlotTitle = builderLabel(QStringLiteral("Select a slot"), nullptr, m_targetEditor, "TargetSlotTitle", true);
    m_targetSlotTitle->setFont(builderFont(this, 15, 600));
    m_targetSlotDetail = builderLabel(QString(), "caption", m_targetEditor, "TargetSlotDetail", true);
    m_slotInfoButton = builderButton(QStringLiteral("ℹ More info"), "SlotInfoButton",
                                     QStringLiteral("Where this sound comes from and how much sample memory it uses"),
                                     m_targetEditor);
    m_slotInfoButton->setMinimumWidth(104);
    m_slotInfoButton->setEnabled(false);
    m_colorButton = builderButton(QStringLiteral("Color…"), "ColorButton", {}, m_targetEditor);
    m_colorButton->setEnabled(false);
    m_colorFlyout = new QMenu(m_colorButton);
    m_colorFlyout->setObjectName(QStringLiteral("ColorFlyout"));
    m_colorPanel = new QWidget(m_colorFlyout);
    m_colorPanel->setFixedWidth(250);
    auto* colorColumn = new QVBoxLayout(m_colorPanel);
    colorColumn->setContentsMargins(10, 10, 10, 10);
    colorColumn->setSpacing(8);
    colorColumn->addWidget(builderLabel(QStringLiteral("SLOT COLOR"), "eyebrow", m_colorPanel));
    auto* colorGridHost = new QWidget(m_colorPanel);
    colorGridHost->setObjectName(QStringLiteral("ColorGrid"));
    m_colorGrid = new QGridLayout(colorGridHost);
    m_colorGrid->setContentsMargins(0, 0, 0, 0);
    m_colorGrid->setSpacing(6);
    colorColumn->addWidget(colorGridHost);
    m_colorNote = builderLabel(QString(), "caption", m_colorPanel, "ColorNote");
    m_colorNote->setFont(builderFont(this, 11));
    m_colorNote->setWordWrap(true);
    colorColumn->addWidget(m_colorNote);
    auto* colorAction = new QWidgetAction(m_colorFlyout);
    colorAction->setDefaultWidget(m_colorPanel);
    m_colorFlyout->addAction(colorAction);
    // The slot's name and where it comes from, one above the other: each has the row's whole room.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    heading->addWidget(m_targetSlotTitle);
    heading->addWidget(m_targetSlotDetail);
    editorTop->addLayout(heading, 1);
    editorTop->addWidget(m_slotInfoButton);
    editorTop->addWidget(m_colorButton);
    editor->addLayout(editorTop);
    auto* editorBottom = new QHBoxLayout;
    editorBottom->setSpacing(6);
    m_targetSlotNameBox = new QLineEdit(m_targetEditor);
    m_targetSlotNameBox->setObjectName(QStringLiteral("TargetSlotNameBox"));
    m_targetSlotNameBox->setMaxLength(24);
    m_targetSlotNameBox->setMinimumWidth(0);
    m_targetSlotNameBox->setMinimumHeight(30);
    m_targetSlotNameBox->setEnabled(false);
    m_targetSlotNameBox->setPlaceholderText(QStringLiteral("Name in the exported set"));
    m_targetSlotNameBox->setToolTip(QStringLiteral("Name (this Program or Combination's name in your new set)"));
    m_renameSlotButton = builderButton(
        QStringLiteral("Rename"), "RenameSlotButton",
        QStringLiteral("Rename this Set List slot. The Program or Combination keeps its own name, which PROG and "
                       "COMBI mode show."),
        m_targetEditor);
    m_renameSlotButton->setEnabled(false);
    m_targetCommentBox = new QPlainTextEdit(m_targetEditor);
    m_targetCommentBox->setObjectName(QStringLiteral("TargetCommentBox"));
    m_targetCommentBox->setFixedHeight(30);
    m_targetCommentBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_targetCommentBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_targetCommentBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_targetCommentBox->setMinimumWidth(0);
    m_targetCommentBox->setEnabled(false);
    m_targetCommentBox->setPlaceholderText(QStringLiteral("Set List comment"));
    m_targetCommentBox->setToolTip(QStringLiteral("Comment (shown on the keyboard's Set List page)"));
    m_saveCommentButton = builderButton(QStringLiteral("Save note"), "SaveCommentButton", {}, m_targetEditor);
    m_saveCommentButton->setEnabled(false);
    editorBottom->addWidget(m_targetSlotNameBox, 1);
    editorBottom->addWidget(m_renameSlotButton);
    editorBottom->addWidget(m_targetCommentBox, 1);
    editorBottom->addWidget(m_saveCommentButton);
    editor->addLayout(editorBottom);
    m_targetEditor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rows->addWidget(m_targetEditor, 2, 0);

    m_targetGridSlot = builderGridPanel("TargetGridSlot", card);
    m_targetGridBox = new QWidget(m_targetGridSlot);
    m_targetGridBox->setObjectName(QStringLiteral("TargetGridBox"));
    m_targetGridBox->setFixedSize(kGridWidth, kGridHeight);
    m_targetGridHost = new QGridLayout(m_targetGridBox);
    m_targetGridHost->setObjectName(QStringLiteral("TargetGridHost"));
    m_targetGridHost->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_targetGridSlot, 3, 0);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(10);
    m_targetSelCount = builderLabel(QString(), "caption", card, "TargetSelCount", true);
    m_targetSelCount->setFont(builderFont(this, 11));
    foot->addWidget(m_targetSelCount, 1, Qt::AlignVCenter);
    m_bankOnlyButton =
        builderButton(QString(), "BankOnlyButton",
                      QStringLiteral("Sounds of your set that are in a Program or Combination bank but in no Set List"),
                      card, 10, 6, "accent");
    m_bankOnlyButton->hide();
    m_targetSelectToggle =
        builderButton(QStringLiteral("☑ Select"), "TargetSelectToggle",
                      QStringLiteral("Selection mode: click slots to tick several, then Cut or Delete"), card, 10, 6);
    m_targetSelectToggle->setCheckable(true);
    m_cutButton = builderButton(QStringLiteral("✂ Cut"), "CutButton",
                                QStringLiteral("Cut the selected slots, then Paste them elsewhere"), card, 10, 6);
    m_pasteButton = builderButton(QStringLiteral("Paste"), "PasteButton",
                                  QStringLiteral("Move cut slots into free slots starting at the selected slot"), card,
                                  10, 6);
    m_deleteButton =
        builderButton(QStringLiteral("🗑 Delete"), "DeleteButton", QStringLiteral("Clear all selected slots"), card, 10, 6);
    for (QPushButton* button : {m_cutButton, m_pasteButton, m_deleteButton}) button->setEnabled(false);
    for (QPushButton* button : {m_bankOnlyButton, m_targetSelectToggle, m_cutButton, m_pasteButton, m_deleteButton}) {
        foot->addWidget(button, 0, Qt::AlignVCenter);
    }
    rows->addLayout(foot, 4, 0);

    rows->addWidget(builderPager(m_targetPrevButton, m_targetRangeText, m_targetNextButton, "TargetPrevButton",
                                 "TargetRangeText", "TargetNextButton", card),
                    5, 0);

    connect(m_targetPreviewButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.TargetPreview"), targetPreviewAsync(false)); });
    connect(m_eqTagButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.EqTag"), targetPreviewAsync(true)); });
    connect(m_newSetListButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.NewSetList"), newSetListAsync()); });
    connect(m_duplicateSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DuplicateSetList"), duplicateSetListAsync()); });
    connect(m_sortSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SortSetList"), sortSetListAsync()); });
    connect(m_deleteSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DeleteSetList"), deleteSetListAsync()); });
    connect(m_targetListCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.TargetListChanged"), targetListChangedAsync()); });
    connect(m_targetNameBox, &QLineEdit::returnPressed, this, [this] {
        if (!m_targetNameBox->isModified()) return;
        shell::detach(QStringLiteral("BuilderView.RenameSetList"), commitTargetNameAsync());
    });
    connect(m_slotInfoButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SlotInfo"), slotInfoAsync()); });
    connect(m_colorButton, &QPushButton::clicked, this,
            [this] { m_colorFlyout->popup(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height()))); });
    connect(m_targetSlotNameBox, &QLineEdit::returnPressed, this,
            [this] { shell::detach(QStringLiteral("BuilderView.RenameSlot"), renameAsync()); });
    connect(m_renameSlotButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.RenameSlot"), renameAsync()); });
    connect(m_targetCommentBox, &QPlainTextEdit::textChanged, this, [this] {
        // The keyboard keeps 511 characters of a comment; the box stops there.
        constexpr int kCommentLimit = 511;
        const QString text = m_targetCommentBox->toPlainText();
        if (text.size() <= kCommentLimit) return;
        QSignalBlocker quiet(m_targetCommentBox);
        m_targetCommentBox->setPlainText(text.left(kCommentLimit));
        m_targetCommentBox->moveCursor(QTextCursor::End);
    });
    connect(m_saveCommentButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SaveComment"), saveCommentAsync()); });
    connect(m_bankOnlyButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.ShowBankOnly"), showBankOnlyAsync(ownerWindow())); });
    connect(m_targetSelectToggle, &QPushButton::toggled, this, [this](bool on) { m_selection->onTargetSelectToggle(on); });
    connect(m_cutButton, &QPushButton::clicked, this, [this] { onCutSelected(); });
    connect(m_pasteButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.Paste"), pasteSelectedAsync()); });
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.Delete"), deleteSelectedAsync()); });
    connect(m_targetPrevButton, &QPushButton::clicked, this, [this] {
        if (m_targetPage > 0) --m_targetPage;
        renderTarget();
    });
    connect(m_targetNextButton, &QPushButton::clicked, this, [this] {
        if (m_targetPage < kPages - 1) ++m_targetPage;
        renderTarget();
    });
    return card;
}

QWidget* BuilderView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* columns = new QHBoxLayout(footer);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(14);
    auto bar = [&](const QString& title, const char* brush, bool source, QFrame*& track, QFrame*& fill, QLabel*& text,
                   QLabel*& hint) {
        auto* card = new QFrame(footer);
        card->setProperty("class", QStringLiteral("tableCard"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* label = builderLabel(title, "brand", card, source ? "SourceMemTitle" : "TargetMemTitle");
        if (!source) m_targetMemTitle = label;
        if (source) {
            builderThemed(label, [](QWidget* widget) {
                widget->setStyleSheet(QStringLiteral("color: %1;").arg(builderColour("BrushDonor")));
            });
        }
        row->addWidget(label, 0, Qt::AlignVCenter);
        track = new QFrame(card);
        track->setObjectName(source ? QStringLiteral("SourceMemTrack") : QStringLiteral("TargetMemTrack"));
        track->setFixedHeight(12);
        builderThemed(track, [](QWidget* bar) {
            bar->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }")
                                   .arg(bar->objectName(), builderColour("BrushSurfaceOverlay")));
        });
        fill = new QFrame(track);
        fill->setObjectName(source ? QStringLiteral("SourceMemFill") : QStringLiteral("TargetMemFill"));
        fill->setGeometry(0, 0, 0, 12);
        fill->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(builderColour(brush)));
        row->addWidget(track, 1, Qt::AlignVCenter);
        text = builderLabel(SetListSizes::initialText(), "caption", card,
                            source ? "SourceMemText" : "TargetMemText");
        row->addWidget(text, 0, Qt::AlignVCenter);
        column->addLayout(row);
        hint = builderLabel(source ? SetListSizes::initialSourceHint() : SetListSizes::initialTargetHint(), "caption",
                            card, source ? "SourceMemHint" : "TargetMemHint");
        hint->setFont(builderFont(this, 11));
        column->addWidget(hint);
        columns->addWidget(card, 1);
    };
    bar(QStringLiteral("This set's samples"), "BrushDonor", true, m_sourceMemTrack, m_sourceMemFill, m_sourceMemText,
        m_sourceMemHint);
    bar(targetMemoryTitle(m_addingTo), "BrushAccent", false, m_targetMemTrack, m_targetMemFill,
        m_targetMemText, m_targetMemHint);
    return footer;
}

void BuilderView::buildTileGrid(QGridLayout* host, bool target) {
    for (int i = 0; i < 4; ++i) {
        host->setRowStretch(i, 1);
        host->setColumnStretch(i, 1);
    }
    host->setSpacing(6);
    std::vector<QPointer<SlotTileView>>& tiles = target ? m_selection->_targetTiles : m_selection->_sourceTiles;
    tiles.clear();
    for (int i = 0; i < kTilesPerPage; ++i) {
        auto* view = new SlotTileView(host->parentWidget());
        view->setObjectName((target ? QStringLiteral("TargetTile") : QStringLiteral("SourceTile")) + QString::number(i));
        view->setMinimumSize(1, 1);
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        view->setAcceptDrops(target);
        view->installEventFilter(this);
        host->addWidget(view->root(), i / 4, i % 4);
        tiles.emplace_back(view);
    }
}

void BuilderView::wireSelection() {
    connect(m_selection, &SlotSelection::sourceReadoutChanged, this, [this] { applySourceReadout(); });
    connect(m_selection, &SlotSelection::targetReadoutChanged, this, [this] { applyTargetReadout(); });
    connect(m_selection, &SlotSelection::targetEditorChanged, this, [this] { applyTargetEditor(); });
    connect(m_selection, &SlotSelection::status, this, &BuilderPage::status);
    connect(m_selection, &SlotSelection::placeRequested, this, [this](int sourceSlot, int targetSlot) {
        shell::detach(QStringLiteral("BuilderView.Place"), placeRequestedAsync(sourceSlot, targetSlot));
    });
    connect(m_selection, &SlotSelection::placeOverRequested, this,
            [this](int sourceSlot, int targetSlot, const QString& occupant) {
                shell::detach(QStringLiteral("BuilderView.PlaceOver"),
                            placeOverRequestedAsync(sourceSlot, targetSlot, occupant));
            });
    connect(m_selection, &SlotSelection::moveRequested, this, [this](int fromSlot, int toSlot) {
        shell::detach(QStringLiteral("BuilderView.Move"), moveRequestedAsync(fromSlot, toSlot));
    });
    connect(m_selection, &SlotSelection::refuseLockedRequested, this, [this](int slot) {
        shell::detach(QStringLiteral("BuilderView.RefuseLocked"), refuseLockedRequestedAsync(slot));
    });
    connect(m_selection, &SlotSelection::sourceMenuRequested, this,
            [this](const SlotTilePtr& tile) { showSourceSlotMenu(tile, m_pressPos); });
    connect(m_selection, &SlotSelection::targetMenuRequested, this,
            [this](const SlotTilePtr& tile) { showTargetSlotMenu(tile, m_pressPos); });
}

void BuilderView::applySourceReadout() {
    const SlotSelection::SourceReadout& readout = m_selection->sourceReadout();
    if (m_selection->_source) {
        m_sourceSlotTitle->setText(readout.slotTitle);
        m_sourceSlotComment->setText(readout.slotComment);
    }
    m_sourceSelCount->setText(readout.selCount);
    m_copySelectedButton->setEnabled(readout.copySelectedEnabled);
}

void BuilderView::applyTargetReadout() {
    const SlotSelection::TargetReadout& readout = m_selection->targetReadout();
    m_targetSelCount->setText(readout.selCount);
    m_cutButton->setEnabled(readout.cutEnabled);
    m_deleteButton->setEnabled(readout.deleteEnabled);
    m_pasteButton->setEnabled(readout.pasteEnabled);
    const SlotTilePtr chosen = m_selection->_targetSlots.value(m_selection->_targetSlot);
    const bool editable = chosen && !chosen->name.isEmpty() && !chosen->isOwn;
    m_colorButton->setEnabled(editable || readout.colorEnabled);
}

void BuilderView::applyTargetEditor() {
    const SlotSelection::TargetReadout& readout = m_selection->targetReadout();
    const bool wasUpdating = m_updating;
    m_updating = true;
    m_targetSlotTitle->setText(readout.slotTitle.isEmpty() ? QStringLiteral("Select a slot") : readout.slotTitle);
    static_cast<shell::ElidedLabel*>(m_targetSlotTitle)
        ->setShortTexts(readout.slotTitleShort.isEmpty() ? QStringList() : QStringList{readout.slotTitleShort});
    m_targetSlotDetail->setText(readout.slotDetail);
    m_targetSlotNameBox->setText(readout.nameBox);
    {
        QSignalBlocker quiet(m_targetCommentBox);
        m_targetCommentBox->setPlainText(readout.commentBox);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_targetSlotNameBox, m_targetCommentBox, m_renameSlotButton,
                                                            m_saveCommentButton, m_slotInfoButton}) {
        control->setEnabled(readout.editable);
    }
    m_updating = wasUpdating;
}

void BuilderView::renderSource() {
    render(m_selection->_sourceTiles, m_selection->_sourceSlots, m_sourcePage, m_sourceRangeText, m_sourcePrevButton,
           m_sourceNextButton);
}

void BuilderView::renderTarget() {
    render(m_selection->_targetTiles, m_selection->_targetSlots, m_targetPage, m_targetRangeText, m_targetPrevButton,
           m_targetNextButton);
}

QWidget* BuilderView::ownerWindow() const {
    QWidget* top = QWidget::window();
    return top == this ? nullptr : top;
}

std::optional<engine::BrowseSource> BuilderView::shownDonor() const {
    const int index = m_donorCombo->currentIndex();
    if (index < 0 || index >= int(m_donors.size())) return std::nullopt;
    return m_donors[std::size_t(index)];
}

void BuilderView::switchTargetList(const QString& number) {
    m_targetList = number;
    m_targetPage = 0;
    // The slot editor showed a slot of the list left: nothing of it may stay to be renamed.
    m_selection->forgetTarget();
}

bool BuilderView::beginChange() {
    if (m_changing) return false;
    m_changing = true;
    return true;
}

void BuilderView::endChange() { m_changing = false; }

// ---- Static helpers -------------------------------------------------------------------------------

QString BuilderView::three(int number) { return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')); }

void BuilderView::render(const std::vector<QPointer<SlotTileView>>& views, const SlotTileMap& slotMap, int page,
                         QLabel* rangeText, QAbstractButton* previous, QAbstractButton* next) {
    if (views.empty()) return;
    for (int j = 0; j < int(views.size()); ++j) {
        const int slot = page * kTilesPerPage + j;
        SlotTilePtr tile = slotMap.value(slot);
        if (!tile) {
            tile = std::make_shared<SlotTile>();
            tile->slot = slot;
        }
        if (views[std::size_t(j)]) views[std::size_t(j)]->apply(tile);
    }
    const int first = page * kTilesPerPage;
    if (rangeText) rangeText->setText(three(first) + QStringLiteral(" – ") + three(first + kTilesPerPage - 1));
    if (previous) previous->setEnabled(page > 0);
    if (next) next->setEnabled(page < kPages - 1);
}

void BuilderView::showPlacedAt(const QString& targetSetList, int kind, const QMap<int, QString>& places) {
    m_placedList = targetSetList;
    m_placedKind = kind;
    m_placedAt = places;
}

SlotTilePtr BuilderView::readSlot(const Json& record) {
    auto tile = std::make_shared<SlotTile>();
    tile->slot = builderInt(record, "slot", 0);
    tile->name = r::member(record, "displayName") ? r::text(record, "displayName") : r::text(record, "name");
    tile->comment = r::text(record, "comment");
    tile->color = builderInt(record, "color", 0);
    tile->refType = builderInt(record, "refType", -1);
    tile->refBank = builderInt(record, "refBank", -1);
    tile->refBankName = r::text(record, "refBankName");
    tile->refPatch = builderInt(record, "refPatch", -1);
    tile->sampleTransfer = r::text(record, "sampleTransfer");
    return tile;
}

SlotTilePtr BuilderView::readPlacement(const Json& record) {
    auto tile = std::make_shared<SlotTile>();
    tile->slot = builderInt(record, "targetSlot", 0);
    tile->name = r::text(record, "name");
    tile->comment = r::text(record, "comment");
    tile->color = builderInt(record, "color", 0);
    tile->refType = refTypeIndex(r::text(record, "refType"));
    tile->refBank = builderInt(record, "refBank", -1);
    tile->refBankName = r::text(record, "refBankName");
    tile->refPatch = builderInt(record, "refPatch", -1);
    tile->donorName = r::text(record, "donorName");
    tile->sourceBank = r::text(record, "sourceBank");
    tile->sourceSlot = r::text(record, "sourceSlot");
    tile->sourceSetListIndex = r::text(record, "sourceSetListIndex");
    tile->refName = r::text(record, "refName");
    tile->sampleSize = r::text(record, "sampleSize");
    tile->fileCount = builderInt(record, "fileCount", 0);
    tile->sampleTransfer = r::text(record, "sampleTransfer");
    return tile;
}

QList<int> BuilderView::slotNumbers(const Json* node) {
    QList<int> numbers;
    if (!node || !node->is_array()) return numbers;
    for (const Json& element : *node) {
        if (element.is_number_integer()) {
            numbers.append(element.get<int>());
        } else {
            numbers.append(engine::IntoMySetList::toInt(&element));
        }
    }
    return numbers;
}

int BuilderView::refTypeIndex(const QString& type) {
    if (type == QLatin1String("Combination")) return 0;
    if (type == QLatin1String("Program")) return 1;
    if (type == QLatin1String("Song")) return 2;
    return -1;
}

QString BuilderView::refTypeName(int type) { return SetListSizes::refTypeName(type); }

std::vector<engine::BrowseSource> BuilderView::donorSources(const std::vector<engine::PackageRow>& rows) {
    QMap<QString, int> counts;
    for (const engine::PackageRow& row : rows) ++counts[row.name];
    std::vector<engine::BrowseSource> sources;
    sources.reserve(rows.size());
    for (const engine::PackageRow& row : rows) {
        QString label = row.name;
        if (counts.value(row.name) > 1) {
            QStringList parts = row.rootPath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
            const QStringList last = parts.mid(std::max<qsizetype>(0, parts.size() - 2));
            label += QStringLiteral("  (") + last.join(QLatin1Char('/')) + QLatin1Char(')');
        }
        sources.push_back(engine::BrowseSource::donor(label, row.id));
    }
    return sources;
}

double BuilderView::scaleFor(QSize panel) {
    if (panel.width() <= 0 || panel.height() <= 0) return 0;
    return std::min(double(panel.width()) / kGridWidth, double(panel.height()) / kGridHeight);
}

void BuilderView::fitSlotGrids() {
    const double scale = std::min({scaleFor(m_sourceGridSlot->size()), scaleFor(m_targetGridSlot->size()), kMaxGridScale});
    if (scale <= 0) return;
    const QSize box(int(std::floor(scale * kGridWidth)), int(std::floor(scale * kGridHeight)));
    const int spacing = std::max(1, int(std::lround(6 * scale)));
    for (auto [panel, grid, host] : {std::tuple{m_sourceGridSlot, m_sourceGridBox, m_sourceGridHost},
                                     std::tuple{m_targetGridSlot, m_targetGridBox, m_targetGridHost}}) {
        grid->setFixedSize(box);
        host->setSpacing(spacing);
        grid->move(std::max(0, (panel->width() - box.width()) / 2), 0);
    }
}

// ---- Loading and refresh ---------------------------------------------------------------------------

QCoro::Task<> BuilderView::initializeAsync(engine::EngineSession* session) {
    m_session = session;
    if (session) SlotTile::loadPalette(session->dataDirectory);
    if (m_selection->_sourceTiles.empty()) buildTileGrid(m_sourceGridHost, false);
    if (m_selection->_targetTiles.empty()) buildTileGrid(m_targetGridHost, true);
    renderSource();
    renderTarget();
    fitSlotGrids();
    QPointer<BuilderView> alive(this);
    co_await loadTargetSetListsAsync();
    if (!alive) co_return;
    co_await loadDonorsAsync();
    if (!alive) co_return;
    co_await refreshTargetAsync();
}

QCoro::Task<> BuilderView::reloadAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    co_await loadTargetSetListsAsync();
    if (!alive) co_return;
    co_await refreshTargetAsync();
}

QCoro::Task<> BuilderView::setListChangedElsewhereAsync(QString setList) {
    if (m_session && setList == m_targetList) co_await tryRefreshTargetAsync();
}

QCoro::Task<> BuilderView::loadTargetSetListsAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    try {
        const Json reply = co_await m_session->client().callAsync(QStringLiteral("plexa.setlists"));
        if (!alive) co_return;
        QStringList numbers;
        m_eqTags.clear();
        m_movedLists.clear();
        for (const Json& element : r::optionalArray(reply, "setLists")) {
            const QString number = builderIndexText(element);
            numbers.append(number);
            bool moved = false;
            const int home = r::text(element, "homeIndex").trimmed().toInt(&moved);
            if (moved && r::member(element, "homeIndex"))
                m_movedLists.append({home, number.toInt(), r::text(element, "name")});
            bool ok = false;
            r::text(element, "index").trimmed().toInt(&ok);
            if (ok) {
                const QString eq = r::text(element, "eq");
                m_eqTags.insert(number, r::member(element, "eq") ? eq : QStringLiteral("flat"));
            }
        }
        m_updating = true;
        m_targetListCombo->clear();
        m_targetListCombo->addItems(numbers);
        const int keep = int(numbers.indexOf(m_targetList));
        m_targetListCombo->setCurrentIndex(keep >= 0 ? keep : (numbers.isEmpty() ? -1 : 0));
        m_targetList = m_targetListCombo->currentIndex() >= 0 ? m_targetListCombo->currentText() : QStringLiteral("000");
        m_updating = false;
        showEqTag();
        showMovedLists();
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        m_updating = false;
        emit status(QStringLiteral("Set lists: ") + builderFailure(failure));
    }
}

QCoro::Task<> BuilderView::loadDonorsAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    const std::optional<engine::BrowseSource> shown = shownDonor();
    const std::vector<engine::PackageRow> rows = co_await m_session->listDonorsAsync();
    if (!alive) co_return;
    m_donors = donorSources(rows);
    m_updating = true;
    m_donorCombo->clear();
    for (const engine::BrowseSource& source : m_donors) m_donorCombo->addItem(source.label);
    m_donorCombo->setCurrentIndex(-1);
    m_updating = false;
    if (m_donors.empty()) {
        m_updating = true;
        m_setListCombo->clear();
        m_updating = false;
        m_sourceSetLists.clear();
        m_selection->_sourceSlots.clear();
        renderSource();
        emit status(QStringLiteral("Import a set to begin."));
    } else {
        int index = 0;
        for (int i = 0; shown && i < int(m_donors.size()); ++i) {
            if (m_donors[std::size_t(i)].packageId == shown->packageId) index = i;
        }
        m_donorCombo->setCurrentIndex(index);
    }
    co_await loadDeviceCatalogAsync();
}

QCoro::Task<> BuilderView::donorChangedAsync() {
    if (m_updating || !m_session) co_return;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return;
    QPointer<BuilderView> alive(this);
    try {
        const Json reply = co_await m_session->client().callAsync(
            QStringLiteral("donor.setlists"), JsonArgs::of("packageId", donor->packageId.toStdString()),
            std::chrono::minutes(5));
        if (!alive) co_return;
        // A later choice of set wins over this reply.
        const std::optional<engine::BrowseSource> still = shownDonor();
        if (!still || still->packageId != donor->packageId) co_return;
        m_sourceSetLists.clear();
        for (const Json& element : r::optionalArray(reply, "setLists")) m_sourceSetLists.push_back(element);
        m_sourceNautilus = r::text(reply, "platform") == QLatin1String("nautilus");
        m_updating = true;
        m_setListCombo->clear();
        for (const Json& list : m_sourceSetLists) {
            m_setListCombo->addItem(builderIndexText(list) + QStringLiteral(" · ") + r::text(list, "name"));
        }
        m_setListCombo->setCurrentIndex(-1);
        m_updating = false;
        if (m_sourceSetLists.empty()) {
            emit status(QStringLiteral("This set contains no Set List. Its Programs and Combinations are still "
                                       "available in the Programs and Combinations views."));
            m_selection->_sourceSlots.clear();
            m_selection->_selectedSources.clear();
            m_selection->_source = nullptr;
            m_sourcePage = 0;
            renderSource();
            m_selection->updateSourceSelectionUi();
            m_sourceSlotTitle->setText(QStringLiteral("This set contains no Set List"));
            m_sourceSlotComment->setText(QStringLiteral(
                "Its Programs and Combinations are still available in the Programs and Combinations views."));
            m_saidNoSetList = true;
        } else {
            m_setListCombo->setCurrentIndex(0);
            // The line spoke of the set chosen before (it had none, or a sound of it was not
            // placed): it speaks of this one now.
            if (m_saidNoSetList || m_saidPlacementFailed)
                emit status(donor->label + QStringLiteral(": ") +
                            engine::CountWords::of(qint64(m_sourceSetLists.size()), QStringLiteral("Set List")) +
                            QStringLiteral(" to choose from."));
            m_saidNoSetList = false;
        }
        m_saidPlacementFailed = false;
        co_await updateSourceMemoryAsync(donor->packageId);
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        m_updating = false;
        emit status(QStringLiteral("Set lists: ") + builderFailure(failure));
    }
}

void BuilderView::onSourceSetListChanged() {
    const int index = m_setListCombo->currentIndex();
    if (m_updating || index < 0 || index >= int(m_sourceSetLists.size())) return;
    const Json& record = m_sourceSetLists[std::size_t(index)];
    m_sourceSetListIndex = builderInt(record, "index", 0);
    m_selection->_sourceSlots.clear();
    m_selection->_selectedSources.clear();
    m_selection->_source = nullptr;
    m_sourceSlotTitle->setText(QStringLiteral("Select a slot"));
    m_sourceSlotComment->setText(QString());
    const bool selectMode = m_sourceSelectToggle->isChecked();
    for (const Json& element : r::optionalArray(record, "slots")) {
        SlotTilePtr tile = readSlot(element);
        tile->nautilus = m_sourceNautilus;
        tile->selectMode = selectMode;
        m_selection->_sourceSlots.insert(tile->slot, tile);
    }
    m_sourcePage = 0;
    renderSource();
    m_selection->updateSourceSelectionUi();
}

QCoro::Task<> BuilderView::refreshTargetAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    const QString asked = m_targetList;
    const Json state = co_await m_session->client().callAsync(QStringLiteral("plexa.state"),
                                                              JsonArgs::of("targetSetList", asked.toStdString()));
    if (!alive) co_return;
    // The user moved on to another list meanwhile: that list's own refresh shows it.
    if (asked != m_targetList) co_return;
    // The tiles name where each sound plays in the new set, which the export's plan decides (the
    // keyboard preview's places); without it they keep the place the sound came from.
    Json preview;
    if (!r::optionalArray(state, "placements").empty()) {
        try {
            preview = co_await m_session->client().callAsync(QStringLiteral("plexa.keyboard_preview"),
                                                              JsonArgs::of("targetSetList", asked.toStdString()),
                                                              std::chrono::minutes(5));
        } catch (const engine::EngineException&) {
            preview = Json();
        }
        if (!alive) co_return;
        if (asked != m_targetList) co_return;
    }
    applyTargetState(state, preview);
}

void BuilderView::applyTargetState(const Json& state, const Json& preview) {
    const Json* device = r::member(state, "device");
    const bool nautilus = device && r::text(*device, "platform") == QLatin1String("nautilus");
    if (device) {
        const QString label = r::text(*device, "label");
        const int index = m_deviceCombo->findText(label);
        if (!label.isEmpty() && label != m_deviceCombo->currentText() && index >= 0) {
            m_updating = true;
            m_deviceCombo->setCurrentIndex(index);
            m_updating = false;
        }
    }
    if (nautilus != m_targetNautilus) {
        m_targetNautilus = nautilus;
        buildColorPicker();
    }
    const bool selectMode = m_targetSelectToggle->isChecked();
    SlotTileMap& targets = m_selection->_targetSlots;
    targets.clear();
    for (int slot = 0; slot < kPages * kTilesPerPage; ++slot) {
        auto tile = std::make_shared<SlotTile>();
        tile->slot = slot;
        tile->selectMode = selectMode;
        tile->nautilus = nautilus;
        targets.insert(slot, tile);
    }
    for (const Json& record : r::optionalArray(state, "placements")) {
        SlotTilePtr tile = readPlacement(record);
        if (tile->slot < 0 || tile->slot >= kPages * kTilesPerPage) continue;
        tile->nautilus = nautilus;
        tile->selectMode = selectMode;
        tile->isSelected = m_selection->_selectedTargets.contains(tile->slot);
        targets.insert(tile->slot, tile);
    }
    // The place in the words the status line and More info use ("INT-A 126"): bank, then number.
    const auto showPlace = [&targets](int slot, int kind, const QString& text) {
        const SlotTilePtr tile = targets.value(slot);
        const QString placedAt = text.trimmed();
        const qsizetype gap = placedAt.lastIndexOf(QLatin1Char(' '));
        bool numbered = false;
        const int number = gap > 0 ? placedAt.mid(gap + 1).toInt(&numbered) : -1;
        if (!tile || tile->name.isEmpty() || !numbered) return;
        tile->playsType = kind == 0 || kind == 1 ? kind : -1;
        tile->playsBankName = placedAt.left(gap);
        tile->playsPatch = number;
    };
    for (const Json& entry : r::optionalArray(preview, "slots"))
        showPlace(builderInt(entry, "index", -1), builderInt(entry, "kind", -1), r::stringOnly(entry, "placedAt"));
    // Right after a placing, its new sounds name the places its answer gave, as the status line did.
    if (m_placedList == m_targetList)
        for (auto placed = m_placedAt.cbegin(); placed != m_placedAt.cend(); ++placed)
            showPlace(placed.key(), m_placedKind, placed.value());
    m_placedList.clear();
    m_placedAt.clear();
    m_lockedSlots.clear();
    m_selection->_lockedSlots.clear();
    // The user's own sound holds its slot on the keyboard, whatever new sound a change left there
    // (the checks name that one); it comes from the set being added to.
    for (const engine::LockedSlot& locked : engine::IntoMySetList::parseLocked(state)) {
        m_lockedSlots.insert(locked.slot, locked);
        m_selection->_lockedSlots.insert(locked.slot);
        m_selection->_selectedTargets.remove(locked.slot);
        auto own = std::make_shared<SlotTile>();
        own->slot = locked.slot;
        own->name = locked.name.trimmed().isEmpty() ? QStringLiteral("Your own sound") : locked.name.trimmed();
        own->donorName = m_addingTo;
        own->isOwn = true;
        own->nautilus = nautilus;
        targets.insert(locked.slot, own);
    }
    // Selected slots that no longer hold a sound are not selected any more.
    for (auto it = m_selection->_selectedTargets.begin(); it != m_selection->_selectedTargets.end();) {
        const SlotTilePtr tile = targets.value(*it);
        if (!tile || tile->name.isEmpty()) {
            it = m_selection->_selectedTargets.erase(it);
        } else {
            ++it;
        }
    }
    m_intoMySet = r::text(state, "intoMySetList") == QLatin1String("true");
    m_bankOnly = engine::BankOnlySound::allIn(state);
    m_bankOnlyButton->setText(QStringLiteral("In banks only (") + QString::number(m_bankOnly.size()) +
                              QLatin1Char(')'));
    m_bankOnlyButton->setVisible(!m_bankOnly.empty());
    m_targetListName = r::text(state, "targetName");
    m_updating = true;
    m_targetNameBox->setText(m_targetListName);
    m_updating = false;
    updateTargetHeader();
    updateTargetMemory(r::member(state, "budget"));
    renderTarget();
    // The chosen slot shows what it holds now (a refresh may have changed it).
    if (const SlotTilePtr chosen = targets.value(m_selection->_targetSlot); chosen && m_selection->_targetSlot >= 0) {
        m_selection->selectTarget(chosen);
    } else if (m_selection->_selectedTargets.isEmpty()) {
        // No slot chosen: the editor shows none, not the slot chosen before.
        m_selection->forgetTarget();
    } else {
        m_selection->updateTargetSelectionUi();
    }
}

QCoro::Task<> BuilderView::tryRefreshTargetAsync() {
    try {
        co_await refreshTargetAsync();
    } catch (const std::exception&) {
        // The grid keeps what it showed; the caller has already told the user what went wrong.
    }
}

QCoro::Task<> BuilderView::targetListChangedAsync() {
    if (m_updating || m_targetListCombo->currentIndex() < 0) co_return;
    QPointer<BuilderView> alive(this);
    const QString chosen = m_targetListCombo->currentText();
    // A name typed for the list shown so far goes to that list, before it changes.
    if (m_targetNameBox->isModified()) {
        co_await commitTargetNameAsync();
        if (!alive) co_return;
    }
    switchTargetList(chosen);
    showEqTag();
    if (!m_cutSlots.isEmpty() && m_cutFromList != m_targetList) {
        emit status(SetListOutcomes::cutKept(int(m_cutSlots.size()), m_cutFromList));
    }
    try {
        co_await refreshTargetAsync();
    } catch (const std::exception& failure) {
        if (alive) emit status(builderFailure(failure));
    }
}

// ---- Keyboard, banks only, header ------------------------------------------------------------------

QCoro::Task<> BuilderView::loadDeviceCatalogAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    const Json state = co_await m_session->client().callAsync(QStringLiteral("plexa.state"),
                                                              JsonArgs::of("targetSetList", m_targetList.toStdString()));
    if (!alive) co_return;
    const Json* device = r::member(state, "device");
    if (!device) co_return;
    m_deviceKeys.clear();
    QStringList labels;
    for (const Json& entry : r::optionalArray(*device, "catalog")) {
        const QString label = r::text(entry, "label");
        const QString key = r::text(entry, "key");
        if (label.isEmpty() || key.isEmpty()) continue;
        if (!m_deviceKeys.contains(label)) labels.append(label);
        m_deviceKeys.insert(label, key);
    }
    m_updating = true;
    m_deviceCombo->clear();
    m_deviceCombo->addItems(labels);
    m_deviceCombo->setCurrentIndex(int(labels.indexOf(r::text(*device, "label"))));
    m_updating = false;
}

QCoro::Task<> BuilderView::deviceChangedAsync() {
    if (m_updating || !m_session || m_deviceCombo->currentIndex() < 0) co_return;
    const QString label = m_deviceCombo->currentText();
    if (!m_deviceKeys.contains(label)) co_return;
    QPointer<BuilderView> alive(this);
    try {
        co_await chooseKeyboardAsync(m_session, m_deviceKeys.value(label), label, false);
    } catch (const std::exception& failure) {
        if (alive) emit status(QStringLiteral("Target device: ") + builderFailure(failure));
    }
}

QCoro::Task<bool> BuilderView::chooseKeyboardAsync(engine::EngineSession* session, QString deviceKey, QString label,
                                                   bool asked) {
    if (!session) co_return false;
    QPointer<BuilderView> alive(this);
    try {
        const Json reply = co_await session->client().callAsync(
            QStringLiteral("plexa.set_device"),
            JsonArgs::of("device", deviceKey.toStdString(), "targetSetList", m_targetList.toStdString(), "asked", asked));
        if (!alive) co_return false;
        QString shown = label;
        if (const Json* device = r::member(reply, "device")) {
            session->noteTargetKeyboard(*device);
            const QString reported = r::text(*device, "label");
            if (!reported.isEmpty()) shown = reported;
        }
        QStringList notes;
        for (const Json& note : r::optionalArray(reply, "notes")) {
            if (note.is_null()) continue;
            const QString text = note.is_string() ? QString::fromStdString(note.get<std::string>())
                                                  : QString::fromStdString(quorvex::dump_json_compact(note));
            if (!text.isEmpty()) notes.append(text);
        }
        if (m_session) {
            const int index = m_deviceCombo->findText(shown);
            if (m_deviceCombo->currentText() != shown && index >= 0) {
                m_updating = true;
                m_deviceCombo->setCurrentIndex(index);
                m_updating = false;
            }
            co_await refreshTargetAsync();
            if (!alive) co_return false;
        }
        emit targetDeviceChanged();
        if (m_session) {
            if (const std::optional<engine::BrowseSource> donor = shownDonor()) {
                co_await updateSourceMemoryAsync(donor->packageId);
                if (!alive) co_return false;
            }
        }
        emit status(SetListOutcomes::buildingFor(shown));
        if (!notes.isEmpty()) {
            co_await showOutcomeAsync(QStringLiteral("Building for ") + shown, notes.join(QLatin1Char('\n')));
        }
        co_return true;
    } catch (const std::exception& failure) {
        if (alive) emit status(QStringLiteral("Target device: ") + builderFailure(failure));
        co_return false;
    }
}

QCoro::Task<> BuilderView::showBankOnlyAsync(QWidget* owner) {
    if (!m_session || m_takingOut || m_bankOnly.empty() || !owner) co_return;
    QPointer<BuilderView> alive(this);
    const std::vector<engine::BankOnlySound> sounds = m_bankOnly;
    auto* body = new QWidget;
    body->setMaximumWidth(620);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* intro = new QLabel(QStringLiteral(
        "These sounds are in your set, each in a Program or Combination bank, but in no Set List, so the Set List "
        "does not show them. After the export, find them in the keyboard's Program or Combination banks; the export "
        "lists where each one went. Tick a sound to take it out of your set."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* scroll = new shell::FittingScrollArea(shell::FittingScrollArea::Shape{360, 0, Qt::ScrollBarAlwaysOff});
    auto* list = new QWidget;
    auto* boxes = new QVBoxLayout(list);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(2);
    std::vector<QPointer<QCheckBox>> ticks;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        // Where it goes on a line of its own: one line is cut at the window's width.
        auto* tick = new QCheckBox(sounds[i].line().replace(QStringLiteral("  \u2192  "), QStringLiteral("\n\u2192  ")), list);
        tick->setObjectName(QStringLiteral("BankOnlyTick") + QString::number(i));
        boxes->addWidget(tick);
        ticks.emplace_back(tick);
    }
    scroll->hold(list);
    column->addWidget(scroll);
    const QString title = sounds.size() == 1 ? QStringLiteral("1 sound in a bank only")
                                             : QString::number(sounds.size()) + QStringLiteral(" sounds in banks only");
    QDialog* dialog = shell::Dialog::create(owner, title, body, QStringLiteral("Take the ticked sounds out"), std::nullopt,
                                          QStringLiteral("Close"), 1);
    dialog->setObjectName(QStringLiteral("BankOnlyDialog"));
    const int answer = co_await shell::DialogService::instance().run(*dialog);
    std::vector<engine::BankOnlySound> chosen;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i] && ticks[i]->isChecked()) chosen.push_back(sounds[i]);
    }
    dialog->deleteLater();
    if (!alive || answer != shell::Dialog::Primary || chosen.empty()) co_return;
    co_await takeOutAsync(owner, std::move(chosen));
}

QCoro::Task<> BuilderView::takeOutAsync(QWidget* owner, std::vector<engine::BankOnlySound> chosen) {
    if (m_takingOut || !m_session) co_return;
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);
    QPointer<QWidget> ownerAlive(owner);
    engine::EngineSession* session = m_session;
    m_takingOut = true;
    int takenOut = 0;
    QString lastFailure;
    for (const engine::BankOnlySound& sound : chosen) {
        try {
            co_await session->clearBankPlacementAsync(sound.targetSetList, sound.targetSlot);
            ++takenOut;
        } catch (const std::exception& failure) {
            lastFailure = builderFailure(failure);
        }
        if (!alive) co_return;
    }
    m_takingOut = false;
    co_await reloadAsync();
    if (!alive) co_return;
    emit soundsTakenOut();
    const QString text =
        lastFailure.isEmpty()
            ? QStringLiteral("Took ") + QString::number(takenOut) + QStringLiteral(" sound(s) out of your set.")
            : QStringLiteral("Took ") + QString::number(takenOut) + QStringLiteral(" of ") +
                  QString::number(chosen.size()) + QStringLiteral(" sound(s) out of your set — ") + lastFailure;
    emit status(text);
    if (!lastFailure.isEmpty() && ownerAlive) {
        co_await shell::Dialog::informAsync(ownerAlive, QStringLiteral("Not every sound was taken out"), text,
                                          QStringLiteral("OK"));
    }
}

void BuilderView::setSectionTitle(const QString& text) {
    m_crumbText = text;
    m_crumb->setText(text);
    updateTargetHeader();
}

QString BuilderView::targetMemoryTitle(const QString& ownSet) {
    return ownSet.isEmpty() ? QStringLiteral("Your new set: sample memory")
                            : QStringLiteral("Your set ") + ownSet + QStringLiteral(": sample memory");
}

void BuilderView::setAddingTo(const QString& ownSet) {
    m_addingTo = ownSet;
    if (auto* hint = findChild<QLabel*>(QStringLiteral("BuilderHint"))) hint->setText(builderHint(ownSet));
    m_targetMemTitle->setText(targetMemoryTitle(ownSet));
    showMovedLists();
}

void BuilderView::showMovedLists() {
    QStringList lines;
    // Only adding keeps lists off their numbers; outside it a list still waiting is said nowhere.
    if (!m_addingTo.isEmpty())
        for (const MovedList& moved : m_movedLists)
            lines.append(SetListOutcomes::movedWhileAdding(moved.home, moved.name, moved.index, m_addingTo));
    m_movedListsNote->setText(lines.join(QLatin1Char('\n')));
    m_movedListsNote->setVisible(!lines.isEmpty());
}

void BuilderView::forgetChosenSlots() {
    m_selection->forgetTarget();
}

void BuilderView::updateTargetHeader() {
    auto* header = static_cast<shell::ElidedLabel*>(m_targetHeader);
    if (m_intoMySet) {
        m_targetHeader->setText(engine::IntoMySetList::header(m_targetList, myListName()));
        header->setShortTexts({});
    } else if (m_crumbText == QLatin1String("ADDING TO YOUR SET")) {
        m_targetHeader->setText(QStringLiteral("SET LIST — ADDED TO YOUR SET"));
        header->setShortTexts({QStringLiteral("ADDED TO YOUR SET"), QStringLiteral("YOUR SET")});
    } else {
        m_targetHeader->setText(QStringLiteral("SET LIST — YOUR NEW SET"));
        header->setShortTexts({QStringLiteral("YOUR NEW SET"), QStringLiteral("NEW SET")});
    }
    m_targetNameBox->setReadOnly(m_intoMySet);
    m_targetNameBox->setToolTip(m_intoMySet
                                    ? QStringLiteral("The name of your own Set List stays as it is on your keyboard.")
                                    : QString());
    m_deleteSetListItem->setEnabled(!m_intoMySet);
}

// ---- Previews ----------------------------------------------------------------------------------------

QCoro::Task<> BuilderView::sourcePreviewAsync() {
    if (!m_session) co_return;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return;
    const int index = m_setListCombo->currentIndex();
    if (index < 0 || index >= int(m_sourceSetLists.size())) {
        emit status(QStringLiteral("This set contains no Set List to show."));
        co_return;
    }
    QPointer<BuilderView> alive(this);
    BusyScope busy(*this, QStringLiteral("Opening Keyboard Preview…"), QStringLiteral("Reading the Set List"));
    try {
        const int setListIndex = builderInt(m_sourceSetLists[std::size_t(index)], "index", 0);
        const int slot = m_selection->_source && m_selection->_source->slot > 0 ? m_selection->_source->slot : 0;
        std::unique_ptr<engine::SetListRenderSource> model = co_await engine::SetListRenderSource::openDonorAsync(
            m_session->client(), donor->packageId, setListIndex, slot);
        if (!alive) co_return;
        busy.end();
        showPreview(std::move(model), false, false);
    } catch (const std::exception& failure) {
        if (alive) emit status(QStringLiteral("Keyboard Preview: ") + builderFailure(failure));
    }
}

QCoro::Task<> BuilderView::targetPreviewAsync(bool graphicEq) {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    BusyScope busy(*this, QStringLiteral("Opening Keyboard Preview…"),
                   QStringLiteral("Working out where each sound goes"));
    try {
        bool ok = false;
        const int number = m_targetList.toInt(&ok);
        if (!ok) throw std::runtime_error("Set List " + m_targetList.toStdString() + " is not a Set List number.");
        const int slot = m_selection->_targetSlot >= 1 ? m_selection->_targetSlot : 0;
        std::unique_ptr<engine::SetListRenderSource> model =
            co_await engine::SetListRenderSource::openTargetAsync(m_session->client(), number, slot);
        if (!alive) co_return;
        busy.end();
        showPreview(std::move(model), true, graphicEq);
    } catch (const std::exception& failure) {
        if (alive) emit status(QStringLiteral("Keyboard Preview: ") + builderFailure(failure));
    }
}

void BuilderView::showPreview(std::unique_ptr<engine::SetListRenderSource> model, bool reloadOnClose, bool graphicEq) {
    QWidget* preview = KeyboardPreviewOpener::open(this, std::move(model));
    if (!preview) {
        emit status(QStringLiteral("Keyboard Preview could not open in this window."));
        return;
    }
    if (reloadOnClose) {
        QPointer<BuilderView> alive(this);
        connect(preview, &QObject::destroyed, this, [alive] {
            if (!alive) return;
            shell::detach(QStringLiteral("BuilderView.PreviewClosed"), [](QPointer<BuilderView> page) -> QCoro::Task<> {
                if (!page) co_return;
                try {
                    co_await page->reloadAsync();
                } catch (const std::exception& failure) {
                    if (page) emit page->status(QStringLiteral("Set List: ") + builderFailure(failure));
                }
            }(alive));
        });
    }
    if (graphicEq) QMetaObject::invokeMethod(preview, "showGraphicEq");
}

void BuilderView::showEqTag() {
    m_eqTagButton->setText(SetListOutcomes::eqTag(m_eqTags.value(m_targetList, QStringLiteral("flat"))));
}

QCoro::Task<> BuilderView::noticeAsync(QString title, QString text) {
    emit status(text);
    if (QWidget* owner = ownerWindow()) co_await shell::Dialog::informAsync(owner, title, text, QStringLiteral("OK"));
}

// ---- The user's own Set List ------------------------------------------------------------------------

QString BuilderView::myListName() const {
    if (m_myListId == m_targetList && !m_myListName.isEmpty()) return m_myListName;
    return m_targetListName;
}

QCoro::Task<> BuilderView::followIntoSetListAsync(QString setList, QString name) {
    const bool same = setList == m_myListId;
    m_myListId = setList;
    m_myListName = name;
    if (!same && !setList.isEmpty()) {
        switchTargetList(setList);
    }
    updateTargetHeader();
    // Any new way of building can renumber the target Set Lists: adding keeps them off the user's own.
    if (m_session && !m_selection->_targetTiles.empty()) co_await reloadAsync();
}

bool BuilderView::isLocked(int slot) const { return m_selection->isLocked(slot); }

QCoro::Task<bool> BuilderView::refuseLockedAsync(int slot) {
    if (!isLocked(slot)) co_return false;
    const QString text = engine::IntoMySetList::lockedSlotRefused(slot, m_targetList, myListName(),
                                                                  m_lockedSlots.value(slot).name);
    emit status(text);
    co_await showOutcomeAsync(QStringLiteral("This slot holds your own sound"), text);
    co_return true;
}

QCoro::Task<> BuilderView::refuseLockedRequestedAsync(int slot) { co_await refuseLockedAsync(slot); }

// ---- Placing, moving, clearing ----------------------------------------------------------------------

QString BuilderView::sourceNameOf(int sourceSlot) const {
    if (const auto found = m_selection->_sourceSlots.constFind(sourceSlot); found != m_selection->_sourceSlots.cend()) {
        return found.value() ? found.value()->name : QString();
    }
    return QStringLiteral("slot ") + three(sourceSlot);
}

bool BuilderView::isFree(int targetSlot) const {
    const SlotTilePtr tile = m_selection->_targetSlots.value(targetSlot);
    return !tile || tile->name.isEmpty();
}

QCoro::Task<> BuilderView::placeRequestedAsync(int sourceSlot, int targetSlot) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await placeAsync(sourceSlot, targetSlot);
}

QCoro::Task<> BuilderView::placeOverRequestedAsync(int sourceSlot, int targetSlot, QString occupant) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await placeOverAsync(sourceSlot, targetSlot, occupant);
}

QCoro::Task<> BuilderView::moveRequestedAsync(int fromSlot, int toSlot) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await moveAsync(fromSlot, toSlot);
}

QCoro::Task<bool> BuilderView::placeAsync(int sourceSlot, int targetSlot) {
    QPointer<BuilderView> alive(this);
    // Awaited into locals, never inside a condition (g++ 12 mishandles such a suspension).
    const bool refused = co_await refuseLockedAsync(targetSlot);
    if (refused) co_return false;
    if (!alive) co_return false;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return false;
    const QString sourceName = sourceNameOf(sourceSlot);
    bool placed = false;
    {
        BusyScope busy(*this, QStringLiteral("Copying sound…"), QStringLiteral("Resolving dependencies and copying samples"));
        placed = co_await placeFromAsync(donor->packageId, m_sourceSetListIndex, sourceSlot, sourceName, targetSlot);
    }
    if (!alive) co_return placed;
    if (!placed) {
        co_await showOutcomeAsync(QStringLiteral("This sound was not placed"),
                                  SetListOutcomes::notPlaced(sourceName, targetSlot, m_lastRefusal));
    }
    co_return placed;
}

QCoro::Task<bool> BuilderView::placeFromAsync(QString packageId, int setListIndex, int sourceSlot, QString sourceName,
                                              int targetSlot) {
    if (!m_session) {
        m_lastRefusal = QStringLiteral("the engine is not running");
        co_return false;
    }
    if (isLocked(targetSlot)) {
        m_lastRefusal = engine::IntoMySetList::lockedSlotRefused(targetSlot, m_targetList, myListName(),
                                                                 m_lockedSlots.value(targetSlot).name);
        co_return false;
    }
    QPointer<BuilderView> alive(this);
    m_lastPlace.clear();
    try {
        const Json reply = co_await m_session->client().callAsync(
            QStringLiteral("plexa.place"),
            JsonArgs::of("packageId", packageId.toStdString(), "setListIndex", setListIndex, "slotIndex", sourceSlot,
                         "targetSlot", targetSlot, "targetSetList", m_targetList.toStdString()),
            std::chrono::minutes(10));
        if (!alive) co_return false;
        if (const Json* places = engine::reply::member(reply, "placedAt"); places && places->is_array() && !places->empty())
            m_lastPlace = engine::reply::text((*places)[0], "place");
        m_selection->_targetSlot = targetSlot;
        co_await refreshTargetAsync();
        if (!alive) co_return false;
        if (const SlotTilePtr tile = m_selection->_targetSlots.value(targetSlot)) m_selection->selectTarget(tile);
        emit status(SetListOutcomes::placed(sourceName, targetSlot) + SetListOutcomes::exportPlace(m_lastPlace, m_addingTo));
        m_saidPlacementFailed = false;
        co_return true;
    } catch (const std::exception& failure) {
        if (!alive) co_return false;
        m_lastRefusal = builderFailure(failure);
        emit status(SetListOutcomes::placementFailed(m_lastRefusal));
        m_saidPlacementFailed = true;
        co_return false;
    }
}

QCoro::Task<> BuilderView::placeOverAsync(int sourceSlot, int targetSlot, QString occupant) {
    QPointer<BuilderView> alive(this);
    const bool refused = co_await refuseLockedAsync(targetSlot);
    if (refused) co_return;
    if (!alive) co_return;
    QWidget* owner = ownerWindow();
    if (!owner) co_return;
    const QString sourceName = sourceNameOf(sourceSlot);
    const bool replace = co_await shell::Dialog::confirmAsync(
        owner, QStringLiteral("Replace this sound?"),
        SetListOutcomes::replaceWithSourceQuestion(occupant, targetSlot, sourceName), QStringLiteral("Replace"),
        QStringLiteral("Cancel"), true);
    if (!alive) co_return;
    if (!replace) {
        emit status(QStringLiteral("Nothing was placed."));
        co_return;
    }
    const bool placed = co_await placeAsync(sourceSlot, targetSlot);
    if (placed) {
        if (alive)
            emit status(SetListOutcomes::placedReplacing(sourceName, targetSlot, occupant) +
                        SetListOutcomes::exportPlace(m_lastPlace, m_addingTo));
    }
}

QCoro::Task<> BuilderView::moveAsync(int fromSlot, int toSlot) {
    if (!m_session || isLocked(fromSlot)) co_return;
    QPointer<BuilderView> alive(this);
    const bool refused = co_await refuseLockedAsync(toSlot);
    if (refused) co_return;
    if (!alive) co_return;
    const SlotTilePtr from = m_selection->_targetSlots.value(fromSlot);
    const QString moving = from && !from->name.isEmpty() ? from->name : QStringLiteral("slot ") + three(fromSlot);
    const SlotTilePtr to = m_selection->_targetSlots.value(toSlot);
    const QString occupant = to && !to->name.isEmpty() ? to->name : QString();
    if (!occupant.isEmpty()) {
        QWidget* owner = ownerWindow();
        if (!owner) co_return;
        const bool replace = co_await shell::Dialog::confirmAsync(
            owner, QStringLiteral("Replace this sound?"),
            SetListOutcomes::replaceQuestion(occupant, toSlot, moving, fromSlot), QStringLiteral("Replace"),
            QStringLiteral("Cancel"), true);
        if (!alive) co_return;
        if (!replace) {
            emit status(QStringLiteral("Nothing was moved."));
            co_return;
        }
    }
    QString error;
    {
        BusyScope busy(*this,
                       QStringLiteral("Moving slot ") + QString::number(fromSlot) + QStringLiteral(" → ") +
                           QString::number(toSlot) + QStringLiteral("…"),
                       QStringLiteral("Please wait"));
        try {
            co_await m_session->client().callAsync(
                QStringLiteral("plexa.move"),
                JsonArgs::of("fromSlot", fromSlot, "toSlot", toSlot, "targetSetList", m_targetList.toStdString()),
                std::chrono::minutes(5));
            if (!alive) co_return;
            co_await refreshTargetAsync();
            if (!alive) co_return;
            emit status(occupant.isEmpty() ? SetListOutcomes::moved(fromSlot, toSlot)
                                           : SetListOutcomes::movedReplacing(fromSlot, toSlot, occupant));
        } catch (const std::exception& failure) {
            if (!alive) co_return;
            error = builderFailure(failure);
            emit status(error);
        }
    }
    if (!alive || error.isEmpty()) co_return;
    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    co_await showOutcomeAsync(QStringLiteral("The sound was not moved"),
                              SetListOutcomes::notMoved(fromSlot, toSlot, error));
}

QCoro::Task<> BuilderView::deleteSelectedAsync() {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await clearAsync(m_selection->activeTargetSlots());
}

QCoro::Task<> BuilderView::clearAsync(QList<int> targetSlots) {
    if (!m_session || targetSlots.isEmpty()) co_return;
    QPointer<BuilderView> alive(this);
    const qsizetype count = targetSlots.size();
    int removed = 0;
    QString error;
    {
        BusyScope busy(*this,
                       count == 1 ? QStringLiteral("Clearing slot…")
                                  : QStringLiteral("Deleting ") + QString::number(count) + QStringLiteral(" slot(s)…"),
                       QStringLiteral("Please wait"));
        try {
            Json params = Json::object();
            if (count == 1) {
                params = JsonArgs::of("targetSlot", targetSlots.first(), "targetSetList", m_targetList.toStdString());
            } else {
                Json numbers = Json::array();
                for (int slot : targetSlots) numbers.push_back(slot);
                params = JsonArgs::of("targetSlots", numbers, "targetSetList", m_targetList.toStdString());
            }
            co_await m_session->client().callAsync(QStringLiteral("plexa.clear"), params);
            removed = int(count);
        } catch (const std::exception& failure) {
            error = builderFailure(failure);
        }
    }
    if (!alive) co_return;
    m_selection->_selectedTargets.clear();
    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    if (!error.isEmpty()) {
        emit status(QStringLiteral("Clear: ") + error);
        co_await showOutcomeAsync(QStringLiteral("Not every slot was removed"),
                                  SetListOutcomes::notRemoved(removed, int(count), error));
    } else if (count == 1) {
        emit status(QStringLiteral("Cleared slot ") + three(targetSlots.first()) + QLatin1Char('.'));
    } else {
        emit status(QStringLiteral("Cleared ") + QString::number(count) + QStringLiteral(" slots."));
    }
}

QCoro::Task<> BuilderView::showOutcomeAsync(QString title, QString text) {
    QWidget* owner = ownerWindow();
    if (!owner) co_return;
    // As wide as the dialog's content (its 460 less the margins): the text's height is reckoned at
    // the width it is shown at, so no blank band stays under it.
    auto* body = new shell::FittingScrollArea(shell::FittingScrollArea::Shape{360, 420, Qt::ScrollBarAlwaysOff});
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("OutcomeText"));
    label->setWordWrap(true);
    label->setMaximumWidth(520);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->hold(label);
    QDialog* dialog = shell::Dialog::create(owner, title, body, std::nullopt, std::nullopt, QStringLiteral("OK"), 0);
    dialog->setObjectName(QStringLiteral("BuilderOutcomeDialog"));
    co_await shell::DialogService::instance().run(*dialog);
    dialog->deleteLater();
}

void BuilderView::disarmSource() { m_selection->disarmSource(); }

// ---- Menus and keep drums ---------------------------------------------------------------------------

QMap<int, SlotTile> BuilderView::tilesByValue(const SlotTileMap& slotMap) const {
    QMap<int, SlotTile> tiles;
    for (auto it = slotMap.cbegin(); it != slotMap.cend(); ++it) {
        if (it.value()) tiles.insert(it.key(), *it.value());
    }
    return tiles;
}

void BuilderView::showSourceSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos) {
    const bool chosen = shownDonor().has_value();
    SlotMenus::Tiles tiles;
    for (auto it = m_selection->_sourceSlots.cbegin(); it != m_selection->_sourceSlots.cend(); ++it) {
        if (it.value()) tiles.emplace(it.key(), *it.value());
    }
    const SlotMenus::Selection selected(m_selection->_selectedSources.cbegin(), m_selection->_selectedSources.cend());
    const SlotMenus::Entries entries = SlotMenus::sourceMenu(tile.get(), chosen, tiles, selected);
    if (entries.empty()) return;
    std::vector<SlotTilePtr> acting;
    for (const SlotTile& value : SlotMenus::sourceMenuTiles(*tile, tiles, selected)) {
        acting.push_back(m_selection->_sourceSlots.value(value.slot));
    }
    QPointer<BuilderView> alive(this);
    std::unique_ptr<QMenu> menu = SlotMenus::buildMenu(
        entries,
        [this, alive, tile, acting](SlotMenuAction action) {
            if (!alive) return;
            switch (action) {
            case SlotMenuAction::CopySources:
                copySourceTiles(acting);
                break;
            case SlotMenuAction::CopyToNewSetNow:
                m_menuCopySlots = acting;
                shell::detach(QStringLiteral("BuilderView.CopyNow"), copySelectedAsync());
                break;
            case SlotMenuAction::SourceSampleSize:
                shell::detach(QStringLiteral("BuilderView.SampleSize"), showSourceSlotSizeAsync(tile));
                break;
            case SlotMenuAction::CombinedSourceSize:
                shell::detach(QStringLiteral("BuilderView.CombinedSize"), showCombinedSourceSizeAsync(acting));
                break;
            default:
                break;
            }
        },
        this);
    menu->setObjectName(QStringLiteral("SourceSlotMenu"));
    if (m_lastMenu) m_lastMenu->deleteLater();
    m_lastMenu = menu.release();
    m_lastMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    m_lastMenu->popup(globalPos);
}

void BuilderView::showTargetSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos) {
    if (!tile || tile->isOwn) return;
    if (!m_selection->_selectedTargets.contains(tile->slot)) {
        for (int slot : std::as_const(m_selection->_selectedTargets)) {
            if (const SlotTilePtr was = m_selection->_targetSlots.value(slot)) was->isSelected = false;
        }
        m_selection->_selectedTargets.clear();
        if (!tile->name.isEmpty()) {
            m_selection->_selectedTargets.insert(tile->slot);
            tile->isSelected = true;
            m_selection->markMenuTicks();
        }
        m_selection->selectTarget(tile);
        renderTarget();
    }
    SlotMenus::Tiles tiles;
    for (auto it = m_selection->_targetSlots.cbegin(); it != m_selection->_targetSlots.cend(); ++it) {
        if (it.value()) tiles.emplace(it.key(), *it.value());
    }
    const SlotMenus::Selection selected(m_selection->_selectedTargets.cbegin(), m_selection->_selectedTargets.cend());
    const bool clipboard = !m_cutSlots.isEmpty() || !m_copiedTargets.isEmpty() || !m_copiedSources.isEmpty();
    SlotMenus::Entries entries = SlotMenus::targetMenu(tile.get(), tiles, selected, clipboard);
    if (entries.empty()) return;
    // Adding to the user's own set, there is no new set to remove a sound from.
    if (!m_addingTo.isEmpty())
        for (SlotMenuEntry& entry : entries)
            if (entry.action == SlotMenuAction::Remove && entry.text == QLatin1String("Remove from your new set"))
                entry.text = QStringLiteral("Remove from your set ") + m_addingTo;
    QPointer<BuilderView> alive(this);
    const int slot = tile->slot;
    const QString name = tile->name;
    std::unique_ptr<QMenu> menu = SlotMenus::buildMenu(
        entries,
        [this, alive, slot, name](SlotMenuAction action) {
            if (!alive) return;
            switch (action) {
            case SlotMenuAction::CopyTargets:
                onCopyTargetsSelected();
                break;
            case SlotMenuAction::Cut:
                onCutSelected();
                break;
            case SlotMenuAction::PasteHere:
                shell::detach(QStringLiteral("BuilderView.PasteHere"), pasteIntoAsync(slot));
                break;
            case SlotMenuAction::Rename:
                m_targetSlotNameBox->setFocus(Qt::PopupFocusReason);
                m_targetSlotNameBox->selectAll();
                break;
            case SlotMenuAction::Colour:
                if (m_colorButton->isEnabled()) {
                    m_colorFlyout->popup(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height())));
                }
                break;
            case SlotMenuAction::KeepDrums:
                shell::detach(QStringLiteral("BuilderView.KeepDrums"), keepDrumsForSlotAsync(slot));
                break;
            case SlotMenuAction::SoundInfo:
                shell::detach(QStringLiteral("BuilderView.SlotInfo"), slotInfoAsync());
                break;
            case SlotMenuAction::SilentParts:
                emit silentPartsRequested(m_targetList, slot);
                break;
            case SlotMenuAction::CombinationParts:
                emit combinationPartsRequested(m_targetList, slot, name);
                break;
            case SlotMenuAction::CombinedTargetSize:
                shell::detach(QStringLiteral("BuilderView.CombinedTargetSize"), showCombinedTargetSizeAsync());
                break;
            case SlotMenuAction::Remove:
                shell::detach(QStringLiteral("BuilderView.Remove"), deleteSelectedAsync());
                break;
            default:
                break;
            }
        },
        this);
    menu->setObjectName(QStringLiteral("TargetSlotMenu"));
    if (m_lastMenu) m_lastMenu->deleteLater();
    m_lastMenu = menu.release();
    m_lastMenu->popup(globalPos);
}

QCoro::Task<> BuilderView::keepDrumsForSlotAsync(int slot) {
    QWidget* owner = ownerWindow();
    if (!m_session || !owner) co_return;
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);
    BuilderFlowHost host(*this, m_session, owner);
    KeepDrumsDialog dialog(host);
    const std::optional<QString> result = co_await dialog.runAsync(m_targetList, slot);
    if (!alive || !result) co_return;
    co_await tryRefreshTargetAsync();
    if (alive) emit status(*result);
}

// ---- Pointer, drag and size events ------------------------------------------------------------------

void BuilderView::startDrag(SlotTileView* view, bool target) {
    const SlotTilePtr tile = view->tile();
    QMimeData* data = target ? m_selection->targetDragData(tile, Qt::LeftButton)
                             : m_selection->sourceDragData(tile, Qt::LeftButton);
    if (!data) return;
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    drag->setPixmap(view->grab().scaledToWidth(std::max(1, view->width() * 3 / 4), Qt::SmoothTransformation));
    drag->exec(target ? Qt::MoveAction : Qt::CopyAction);
}

bool BuilderView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        if (watched == m_targetEditor) {
            m_sourceInfo->setMinimumHeight(m_targetEditor->height());
        } else if (watched == m_sourceGridSlot || watched == m_targetGridSlot) {
            fitSlotGrids();
        } else if (watched == m_sourceMemTrack) {
            setFill(m_sourceMemFill, m_sourceFillPercent);
        } else if (watched == m_targetMemTrack) {
            setFill(m_targetMemFill, m_targetFillPercent);
        }
        return false;
    }
    if (watched == m_targetNameBox && type == QEvent::FocusOut) {
        if (m_targetNameBox->isModified()) {
            shell::detach(QStringLiteral("BuilderView.RenameSetList"), commitTargetNameAsync());
        }
        return false;
    }
    auto* view = qobject_cast<SlotTileView*>(watched);
    if (!view) return BuilderPage::eventFilter(watched, event);
    const auto& targets = m_selection->_targetTiles;
    const bool target = std::find(targets.cbegin(), targets.cend(), QPointer<SlotTileView>(view)) != targets.cend();
    const auto ours = [this](QObject* source) {
        auto* tileView = qobject_cast<SlotTileView*>(source);
        if (!tileView) return false;
        for (const auto* list : {&m_selection->_sourceTiles, &m_selection->_targetTiles}) {
            if (std::find(list->cbegin(), list->cend(), QPointer<SlotTileView>(tileView)) != list->cend()) return true;
        }
        return false;
    };
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        m_pressedTile = view;
        m_pressedTarget = target;
        m_pressPos = press->globalPosition().toPoint();
        m_dragOrigin = press->position().toPoint();
        const bool handled = target ? m_selection->targetPressed(view->tile(), press->button(), press->modifiers())
                                    : m_selection->sourcePressed(view->tile(), press->button(), press->modifiers());
        return handled;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (m_pressedTile != view || !move->buttons().testFlag(Qt::LeftButton)) return false;
        // A click stays a click until the pointer has gone the platform's drag distance.
        if ((move->position().toPoint() - m_dragOrigin).manhattanLength() < QApplication::startDragDistance()) {
            return false;
        }
        m_pressedTile = nullptr;
        startDrag(view, target);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressedTile = nullptr;
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const SlotSelection::DropEffect effect = SlotSelection::dragOverEffect(drag->mimeData());
        if (!target || effect == SlotSelection::DropEffect::None || !ours(drag->source())) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(effect == SlotSelection::DropEffect::Copy ? Qt::CopyAction : Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!target || !ours(drop->source())) {
            drop->ignore();
            return true;
        }
        if (m_selection->targetDropped(view->tile(), drop->mimeData())) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace plexa::views
