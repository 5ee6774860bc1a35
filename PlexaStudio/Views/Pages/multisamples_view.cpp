// multisamples_view: the page's layout, its two lists and the keyboard of a chosen multisample.
#include "Views/Pages/multisamples_view.hpp"
#include "Engine/count_words.hpp"
#include "Views/Common/row_painting.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Engine/building_words.hpp"

#include "Duderu.UI/Controls/Panel/inset_display.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Panel/lamp.hpp"
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/multisample_delete.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/sample_browsing_math.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/list_window.hpp"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

using engine::Json;
using ui::PrintText;

// Holds the one opener shared by all pages: setEditorOpener swaps it and onOpenSampleEditor reads
// it. As a function-local static it is built on first use, so it can be set from other static
// initialisers, and it stays empty until someone sets it.
MultisamplesView::EditorOpener& editorOpener() {
    static MultisamplesView::EditorOpener opener;
    return opener;
}

// A JSON string's characters, "" for null, any other value's JSON text.
QString msNodeText(const Json& node) {
    if (node.is_string()) return QString::fromStdString(node.get<std::string>());
    if (node.is_null()) return {};
    return QString::fromStdString(quorvex::dump_json(node));
}

// Lenient lookup: an absent member and a null one both read as the empty string, and a number
// comes back as its JSON text. Nothing here throws for a missing member, unlike msInt32 with
// required set. The object must really be a JSON object, which msArray has checked for list
// entries.
QString msMemberText(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? QString() : msNodeText(*found);
}

// A 32-bit integer member: absent or null give none; anything else that is not one fails.
std::optional<int> msInt32(const Json& object, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        // required covers only absent and null. A member of the wrong type throws further down
        // whether it is required or not.
        if (required) throw engine::ReplyFormatError(std::string("a multisample has no \"") + key + "\"");
        return std::nullopt;
    }
    // Unsigned values are tested on their own because reading a huge one as int64 could wrap to a
    // negative number and slip through the range test. So 2147483647 passes and 2147483648 fails,
    // and a floating value such as 3.0 fails too, since neither branch accepts floats.
    const bool fits = (found->is_number_unsigned() && found->get<std::uint64_t>() <= 2147483647u) ||
                      (found->is_number_integer() && !found->is_number_unsigned() &&
                       found->get<std::int64_t>() >= -2147483648LL && found->get<std::int64_t>() <= 2147483647LL);
    if (!fits) throw engine::ReplyFormatError(std::string("a multisample's \"") + key + "\" is not a whole number");
    return int(found->get<std::int64_t>());
}

// Returns a reference into result, so the caller must keep result alive while it walks the list.
// Throws ReplyFormatError when result is not an object, or when the key is absent or holds
// something other than an array.
const Json& msArray(const Json& result, const char* key) {
    const auto found = result.is_object() ? result.find(key) : result.end();
    if (!result.is_object() || found == result.end() || !found->is_array())
        throw engine::ReplyFormatError(std::string("the reply has no list \"") + key + "\"");
    // Checking the entries once here lets the loops in readLists look up members straight away.
    // One bad entry rejects the whole list.
    for (const Json& element : *found)
        if (!element.is_object()) throw engine::ReplyFormatError(std::string("an entry of \"") + key + "\" is not an object");
    return *found;
}

// Makes a panel label whose text style follows from the "class" property. Without a parent the
// label belongs to nobody until a layout or frame takes it in, as happens with the trailers.
PrintText* printText(const QString& text, const char* styleClass, QWidget* parent = nullptr) {
    auto* label = new PrintText(text, parent);
    label->setProperty("class", QString::fromLatin1(styleClass));
    return label;
}

// A printText in the ink used on the displays. Dimming goes through a graphics effect, which costs
// an extra off-screen pass, so it is attached only below full opacity; the label owns the effect.
// The list rows get the same dimming from MsRowDelegate through the pen's alpha instead.
PrintText* displayText(const QString& text, const char* styleClass, double opacity, QWidget* parent = nullptr) {
    auto* label = printText(text, styleClass, parent);
    label->setInk(QStringLiteral("DisplayText"));
    if (opacity < 1.0) {
        auto* fade = new QGraphicsOpacityEffect(label);
        fade->setOpacity(opacity);
        label->setGraphicsEffect(fade);
    }
    return label;
}

// A plain QLabel for the page header, which stands outside the panel and so takes no display ink.
QLabel* headerLabel(const QString& text, const char* styleClass, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("class", QString::fromLatin1(styleClass));
    return label;
}

// A list and a text shown over it, on top of each other.
QWidget* listWithEmptyText(QListView* list, PrintText* empty) {
    auto* stack = new QWidget;
    auto* grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    // Both widgets go into the same grid cell. The text is added second and therefore lies on top,
    // centred at its own size while the list fills the cell.
    grid->addWidget(list, 0, 0);
    grid->addWidget(empty, 0, 0, Qt::AlignCenter);
    // The text covers part of the list, so without this, clicks and wheel turns over it would not
    // reach the list.
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    return stack;
}

// Column headings over a list, in the widths of its rows.
QWidget* headings(const std::vector<std::pair<QString, int>>& columns) {
    // The widths given here must match the MsColumn widths of the list's delegate, and the side
    // margins of 8 match the inset in cellsOf; change one without the other and the headings drift
    // away from their columns.
    auto* row = new QWidget;
    row->setFixedHeight(20);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(0);
    for (const auto& [text, width] : columns) {
        auto* heading = displayText(text, "print-label", 0.6, row);
        // A width of 0 means the column stretches over what the fixed ones leave, the same meaning
        // it has in MsColumn.
        if (width > 0) heading->setFixedWidth(width);
        line->addWidget(heading, width > 0 ? 0 : 1);
    }
    return row;
}

// How one column of a list row is drawn. At most one column should have width 0: cellsOf gives the
// first such column all the free space, so a second one would get nothing. The opacity multiplies
// the alpha of the display ink.
struct MsColumn {
    int width;  // 0: the rest of the row
    const char* styleClass;
    double opacity;
};

// Paints one row of texts in the display ink over the glass list's item ground.
class MsRowDelegate : public QStyledItemDelegate {
public:
    // The columns must stand in the same order as the texts the model returns for UserRole, since
    // they are paired by position. The vector is taken by value and moved in.
    MsRowDelegate(std::vector<MsColumn> columns, QObject* parent)
        : QStyledItemDelegate(parent), m_columns(std::move(columns)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override {
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        const QWidget* view = option.widget;
        // The row's joined DisplayRole text is dropped, since the texts are drawn column by column
        // below. The style paints only the item ground, with its selected and hover states.
        option.text.clear();
        QStyle* style = view ? view->style() : nullptr;
        painter->save();
        if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);
        // The cell texts come from UserRole, not from the display text, so this delegate works
        // only with models that fill that role, such as MsRowModel.
        const QStringList texts = index.data(Qt::UserRole).toStringList();
        const QColor ink = ui::Instrument::colourOf(ui::Instrument::brush(view, QStringLiteral("DisplayText")));
        const std::vector<QRect> cells = cellsOf(option.rect);
        // Stops at the shorter of the two lists, so a row with too few texts leaves its last
        // columns blank and surplus texts are ignored.
        for (std::size_t c = 0; c < m_columns.size() && c < std::size_t(texts.size()); ++c) {
            const QFont font = fontOf(c, view, option);
            QColor shade = ink;
            // Scales the ink's own alpha rather than replacing it: a fully opaque ink in a 0.75
            // column is drawn at 0.75, a half-transparent one at 0.375.
            shade.setAlphaF(float(ink.alphaF() * m_columns[c].opacity));
            painter->setFont(font);
            painter->setPen(shade);
            painter->drawText(cells[c], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(texts[int(c)], Qt::ElideRight, cells[c].width()));
        }
        painter->restore();
    }

    // A cell cut short shows its whole text as the tip; elsewhere the row's own tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Only tooltip requests over a real row are handled here; the base class answers
        // everything else.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString tip = tipAt(event->pos(), view, option, index);
        if (tip.isEmpty()) {
            // With nothing to show, a tip still open from a neighbouring cell is taken down.
            // Returning true marks the request as handled, so no default tip appears in its place.
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

    // Chooses the tip for a point in the row. It uses the same boxes and fonts as paint, so a cell
    // counts as cut here just when its text is too wide for the box it was drawn in. A point in
    // the gap between two columns lies in no cell and gets the row's tip.
    QString tipAt(const QPoint& at, const QWidget* view, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const QStringList texts = index.data(Qt::UserRole).toStringList();
        const std::vector<QRect> cells = cellsOf(option.rect);
        for (std::size_t c = 0; c < m_columns.size() && c < std::size_t(texts.size()); ++c)
            if (cells[c].contains(at) &&
                QFontMetrics(fontOf(c, view, option)).horizontalAdvance(texts[int(c)]) > cells[c].width())
                return texts[int(c)];
        return index.data(Qt::ToolTipRole).toString();
    }

    // The height is that of the tallest column font plus 10 pixels, and the width of 0 leaves the
    // row's width to the list. The result does not depend on the row, which the uniform item sizes
    // set in buildLists rely on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFont base = option.widget ? option.widget->font() : option.font;
        int height = 0;
        for (const MsColumn& column : m_columns)
            height = std::max(height, QFontMetrics(ui::TextStyles::fontFor({QString::fromLatin1(column.styleClass)}, base)).height());
        return {0, height + 10};
    }

private:
    // The text box of each column in a row's rectangle.
    std::vector<QRect> cellsOf(const QRect& rect) const {
        // Worked through for the user list's widths 52, 0, 150 and 80 in a row 600 wide starting
        // at 0: the area runs from 8 up to 592, the second column gets 592 - 60 - 230 = 302, and
        // the columns start at 8, 60, 362 and 512.
        const QRect area = rect.adjusted(8, 0, -8, 0);
        std::vector<QRect> cells;
        int x = area.left();
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            // The + 1 is there because QRect::right() is the last pixel inside the rectangle, not
            // the one after it. In a row too narrow for the fixed columns the stretching one
            // shrinks to 0 instead of going negative.
            const int width = m_columns[c].width > 0 ? m_columns[c].width : std::max(0, area.right() + 1 - x - restAfter(c));
            // Each text box ends 4 pixels before the next column, so an elided text never touches
            // its neighbour. The step to the next column still uses the full width.
            cells.emplace_back(x, area.top(), std::max(0, width - 4), area.height());
            x += width;
        }
        return cells;
    }
    // The single source of a column's font for drawing and for the tip's measuring. It derives
    // from the view's font, so a changed theme font is picked up at the next paint. sizeHint
    // builds its fonts the same way and has to stay in step.
    QFont fontOf(std::size_t column, const QWidget* view, const QStyleOptionViewItem& option) const {
        return ui::TextStyles::fontFor({QString::fromLatin1(m_columns[column].styleClass)}, view ? view->font() : option.font);
    }
    // The sum of the widths to the right of a column, which the stretching column must leave free.
    // A column of width 0 adds nothing to it.
    int restAfter(std::size_t column) const {
        int rest = 0;
        for (std::size_t c = column + 1; c < m_columns.size(); ++c) rest += m_columns[c].width;
        return rest;
    }

    // Fixed for the delegate's lifetime, in the order of the row's texts.
    std::vector<MsColumn> m_columns;
};

}  // namespace

// The rows of one list; UserRole holds the row's column texts.
template <typename Row>
class MsRowModel : public RowListModel<Row> {
public:
    using RowListModel<Row>::RowListModel;
    // Answers each role from the row's column texts. The overloads of columns and tip are picked
    // by the row type, so a further kind of row needs one of each. A row index beyond the current
    // rows yields an empty value.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= this->rowCount()) return {};
        const Row& row = this->row(index.row());
        const QStringList texts = columns(row);
        if (role == Qt::UserRole) return texts;
        // The delegate does not draw this joined text; it serves those who read a row as one
        // string, such as screen readers and the list's search by typing.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return texts.join(QLatin1Char(' '));
        if (role == Qt::ToolTipRole) return tip(row);
        return {};
    }

private:
    // The order here must match both the headings and the delegate's columns in buildLists: four
    // texts for the user list, three for the ROM list. Adding a column means changing all three
    // places.
    static QStringList columns(const engine::MsUserRow& row) { return {row.index, row.name, row.kmp, row.size}; }
    static QStringList columns(const engine::MsFactoryRow& row) { return {row.index, row.usedBy, row.programs}; }
    // A user row has no tip of its own, so its tips come only from cells that are cut short.
    static QVariant tip(const engine::MsUserRow&) { return {}; }
    // The full programs list is the tip anywhere on a ROM row. An empty list gives no value rather
    // than an empty string, and the delegate then hides the tip.
    static QVariant tip(const engine::MsFactoryRow& row) { return row.programs.isEmpty() ? QVariant() : QVariant(row.programs); }
};

class MsUserRowModel : public MsRowModel<engine::MsUserRow> {
    using MsRowModel::MsRowModel;
};
class MsFactoryRowModel : public MsRowModel<engine::MsFactoryRow> {
    using MsRowModel::MsRowModel;
};

// Replaces the opener for the whole process and hands back the one before, so a caller can put it
// back afterwards. Passing an empty opener leaves the page without an editor, which
// onOpenSampleEditor reports.
MultisamplesView::EditorOpener MultisamplesView::setEditorOpener(EditorOpener opener) {
    EditorOpener previous = std::move(editorOpener());
    editorOpener() = std::move(opener);
    return previous;
}

// Only builds the widgets; no set is read until initializeAsync supplies a session, and the slots
// that need one return at once before that. Being told that a set changed empties what is
// remembered about it.
MultisamplesView::MultisamplesView(QWidget* parent) : MultisamplesPage(parent) {
    setObjectName(QStringLiteral("MultisamplesView"));
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    grid->addWidget(buildHeader());
    grid->addWidget(buildPanel(), 1);
    connect(&engine::SampleSetChanges::instance(), &engine::SampleSetChanges::changed, this,
            &MultisamplesView::forgetSet);
}

MultisamplesView::~MultisamplesView() {
    // The zones have no parent, so this class must delete them. The keyboard is a child widget
    // that outlives this destructor's body, so its pointers to them are taken away first.
    m_keys->setZones({});
    qDeleteAll(m_zones);
}

// Builds the title block at the left, the row of actions at the right, and a subtitle beneath that
// spans both. The signals are connected last, once all the controls exist.
QWidget* MultisamplesView::buildHeader() {
    auto* header = new QWidget(this);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);
    // The titles take all spare width, which pushes the actions to the right edge.
    grid->setColumnStretch(0, 1);

    auto* titles = new QWidget(header);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* crumb = headerLabel(QStringLiteral("FIND SOUNDS"), "crumb", titles);
    crumb->setObjectName(QStringLiteral("CrumbMultisamplesView"));
    column->addWidget(crumb);
    column->addWidget(headerLabel(QStringLiteral("Multisamples"), "page", titles));
    grid->addWidget(titles, 0, 0, Qt::AlignVCenter);

    // A general line for the time before a source is read; onSourceChanged replaces it with the
    // counts of the set shown.
    m_subtitle = headerLabel(QStringLiteral("The set's own Multisamples, and the ROM samples its Programs play."),
                             "caption", header);
    m_subtitle->setObjectName(QStringLiteral("MsSubtitle"));
    grid->addWidget(m_subtitle, 1, 0, 1, 2);

    auto* actions = new QWidget(header);
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(headerLabel(QStringLiteral("Show"), "caption", actions), 0, Qt::AlignVCenter);
    m_sourceCombo = new QComboBox(actions);
    m_sourceCombo->setObjectName(QStringLiteral("MsSourceCombo"));
    m_sourceCombo->setMinimumWidth(220);
    m_sourceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    line->addWidget(m_sourceCombo);
    // Makes an action button and appends it to the row, so the order of the calls is the order on
    // screen. An empty name leaves the button without an object name, as for the pop-out one.
    const auto button = [actions, line](const QString& name, const QString& text, const QString& tip) {
        auto* made = new QPushButton(text, actions);
        if (!name.isEmpty()) made->setObjectName(name);
        made->setToolTip(tip);
        QFont font = made->font();
        font.setPixelSize(12);
        made->setFont(font);
        line->addWidget(made);
        return made;
    };
    m_editorButton = button(QStringLiteral("SampleEditorButton"), QStringLiteral("Sample Editor"),
                            QStringLiteral("See and hear every sample of this set, with the Multisamples and Programs that use it"));
    m_intakeButton = button(QStringLiteral("SampleIntakeButton"), QStringLiteral("New from WAV files…"),
                            QStringLiteral("Make a Multisample and a Program from WAV files on this computer, without "
                                           "sampling on the keyboard"));
    m_intakeButton->setAccessibleName(QStringLiteral("New multisample from WAV files"));
    QPushButton* popOut = button({}, QStringLiteral("⧉ Pop out"), QStringLiteral("Open these lists in their own window"));
    grid->addWidget(actions, 0, 1, Qt::AlignVCenter);

    // This signal also fires when code changes the box, not just on a user's choice, which is why
    // onSourceChanged checks m_filling. Handlers that are coroutines are started through
    // shell::detach, plain ones run inside shell::guard; both are given a name for the action.
    connect(m_sourceCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("MultisamplesView.SourceChanged"), onSourceChanged()); });
    connect(m_editorButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("MultisamplesView.OpenSampleEditor"), onOpenSampleEditor()); });
    connect(m_intakeButton, &QPushButton::clicked, this,
            [this] { shell::guard(QStringLiteral("MultisamplesView.OpenSampleIntake"), [this] { onOpenSampleIntake(); }); });
    connect(popOut, &QPushButton::clicked, this,
            [this] { shell::guard(QStringLiteral("MultisamplesView.PopOut"), [this] { onPopOutMs(); }); });
    return header;
}

// Lays the decorated surface and the real content in one grid cell, the content on top because it
// is added later. Inside it stand the nameplate, the lists, which take all spare height, and the
// keyboard.
QWidget* MultisamplesView::buildPanel() {
    auto* panel = new QWidget(this);
    ui::Instrument::setPalette(panel, QStringLiteral("Smp"));
    auto* stack = new QGridLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ui::PanelSurface(panel);
    surface->setHasRackEars(true);
    surface->setIsBrushed(true);
    surface->setCorner(4);
    stack->addWidget(surface, 0, 0);

    auto* content = new QWidget(panel);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(44, 6, 44, 14);
    rows->setSpacing(0);
    stack->addWidget(content, 0, 0);

    rows->addWidget(buildNameplate(content));
    rows->addWidget(buildLists(content), 1);
    rows->addWidget(buildKeysFrame(content));

    // Has to come after buildLists: the selection model exists only once the list has its model.
    // Setting another model on the list would create a new selection model and leave this
    // connection on the old one.
    connect(m_userList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { shell::detach(QStringLiteral("MultisamplesView.UserSelected"), onUserSelected()); });
    return panel;
}

// The nameplate row: the source shown and its counts, and that nothing here changes the set.
QWidget* MultisamplesView::buildNameplate(QWidget* content) {
    // Equal stretches on both sides centre the display in the room between the names and the
    // read-only mark, which is not always the exact middle of the plate.
    auto* plate = new QWidget(content);
    plate->setFixedHeight(44);
    auto* plateLine = new QHBoxLayout(plate);
    plateLine->setContentsMargins(0, 0, 0, 0);
    plateLine->setSpacing(0);
    auto* names = new QWidget(plate);
    auto* namesLine = new QHBoxLayout(names);
    namesLine->setContentsMargins(0, 0, 0, 0);
    namesLine->setSpacing(14);
    auto* sampling = printText(QStringLiteral("SAMPLING"), "nameplate", names);
    sampling->setIsAccent(true);
    QFont plateFont = sampling->font();
    plateFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    sampling->setFont(plateFont);
    namesLine->addWidget(sampling, 0, Qt::AlignVCenter);
    auto* multisamples = printText(QStringLiteral("MULTISAMPLES"), "nameplate-sub", names);
    multisamples->setIsDim(true);
    multisamples->setContentsMargins(0, 4, 0, 0);
    namesLine->addWidget(multisamples, 0, Qt::AlignVCenter);
    plateLine->addWidget(names, 0, Qt::AlignVCenter);

    auto* display = new ui::InsetDisplay(plate);
    display->setPadding(QMargins(14, 5, 14, 5));
    display->setMinimumWidth(320);
    auto* readout = new QWidget(display);
    auto* readoutLine = new QHBoxLayout(readout);
    readoutLine->setContentsMargins(0, 0, 0, 0);
    readoutLine->setSpacing(14);
    m_sourceText = displayText({}, "print-value", 1.0, readout);
    m_sourceText->setObjectName(QStringLiteral("SourceText"));
    // The same 280 is used as the eliding width in onSourceChanged, so the two have to change
    // together or a long name is clipped without its ellipsis.
    m_sourceText->setMaximumWidth(280);
    m_countsText = displayText({}, "print-label", 0.7, readout);
    m_countsText->setObjectName(QStringLiteral("CountsText"));
    readoutLine->addStretch(1);
    readoutLine->addWidget(m_sourceText);
    readoutLine->addWidget(m_countsText, 0, Qt::AlignVCenter);
    readoutLine->addStretch(1);
    display->setChild(readout);
    plateLine->addStretch(1);
    plateLine->addSpacing(16);
    plateLine->addWidget(display, 0, Qt::AlignCenter);
    plateLine->addSpacing(16);
    plateLine->addStretch(1);

    // The lamp and its text share a holder, so one tip covers both and the gap between them.
    auto* readOnly = new QWidget(plate);
    readOnly->setToolTip(QStringLiteral("Read-only: nothing here changes the set."));
    auto* readOnlyLine = new QHBoxLayout(readOnly);
    readOnlyLine->setContentsMargins(0, 0, 0, 0);
    readOnlyLine->setSpacing(8);
    auto* lamp = new ui::Lamp(readOnly);
    lamp->setFixedSize(7, 7);
    readOnlyLine->addWidget(lamp, 0, Qt::AlignVCenter);
    auto* plateText = printText(QStringLiteral("READ-ONLY"), "page-plate", readOnly);
    plateText->setIsDim(true);
    readOnlyLine->addWidget(plateText, 0, Qt::AlignVCenter);
    plateLine->addWidget(readOnly, 0, Qt::AlignVCenter);
    return plate;

}

// The two lists: the set's own Multisamples and the ROM samples its Programs play.
QWidget* MultisamplesView::buildLists(QWidget* content) {
    // Builds the two framed lists side by side, sharing the width 3 to 2. The frames' trailers and
    // the texts over the lists stay as members because onSourceChanged fills them in.
    auto* lists = new QWidget(content);
    auto* listsLine = new QHBoxLayout(lists);
    listsLine->setContentsMargins(0, 0, 0, 0);
    listsLine->setSpacing(0);
    // A list in the display style. There is no horizontal scrolling since the delegate elides what
    // does not fit, and mouse tracking lets rows react to the pointer without a pressed button.
    // The list has no parent until a layout adopts it.
    const auto glassList = [](const QString& name, const QString& accessible) {
        auto* list = new QListView;
        list->setObjectName(name);
        list->setAccessibleName(accessible);
        list->setProperty("class", QStringLiteral("glass"));
        list->setUniformItemSizes(true);
        list->setMouseTracking(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return list;
    };
    // Wraps inside in a display within a titled frame. The trailer is an out parameter: it is
    // pointed at a fresh empty label at the frame's edge, which the caller keeps for the count.
    const auto framed = [content](const QString& name, const QString& title, const QString& tip, QWidget* inside,
                                  PrintText*& trailer) {
        auto* frame = new ui::SectionFrame(content);
        frame->setObjectName(name);
        frame->setTitle(title);
        frame->setToolTip(tip);
        trailer = printText({}, "print-label");
        frame->setTrailer(trailer);
        auto* display = new ui::InsetDisplay;
        display->setPadding(QMargins(6, 6, 6, 6));
        display->setChild(inside);
        frame->setContent(display);
        return frame;
    };

    auto* userInside = new QWidget;
    auto* userColumn = new QVBoxLayout(userInside);
    userColumn->setContentsMargins(0, 0, 0, 0);
    userColumn->setSpacing(0);
    userColumn->addWidget(headings({{QStringLiteral("IDX"), 52}, {QStringLiteral("MULTISAMPLE"), 0},
                                    {QStringLiteral("KMP FILE"), 150}, {QStringLiteral("SIZE"), 80}}));
    m_userList = glassList(QStringLiteral("MsUserList"), QStringLiteral("Its own Multisamples"));
    m_userList->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its model or its delegate, so the page is made parent of
    // the model and the list parent of the delegate.
    m_userModel = new MsUserRowModel(this);
    m_userList->setModel(m_userModel);
    m_userList->setItemDelegate(new MsRowDelegate({{52, "print-value", 1.0}, {0, "print-value", 1.0},
                                                   {150, "print-label", 0.75}, {80, "print-label", 0.75}},
                                                  m_userList));
    // The first words invite a choice. Once a source has been read, onSourceChanged replaces them
    // and shows the text only when the list is empty.
    m_userEmpty = displayText(QStringLiteral("Choose a source above."), "print-label", 0.6);
    m_userEmpty->setObjectName(QStringLiteral("MsUserEmpty"));
    userColumn->addWidget(listWithEmptyText(m_userList, m_userEmpty), 1);
    // The set's name is not known yet, so the tip is built from an empty name; initializeAsync
    // sets it again with the real one.
    m_userFrame = framed(QStringLiteral("UserFrame"), QStringLiteral("ITS OWN MULTISAMPLES"),
                         userFrameTip({}), userInside,
                         m_userTrailer);
    m_userFrame->setContentsMargins(0, 0, 14, 0);
    listsLine->addWidget(m_userFrame, 3);

    auto* factoryInside = new QWidget;
    auto* factoryColumn = new QVBoxLayout(factoryInside);
    factoryColumn->setContentsMargins(0, 0, 0, 0);
    factoryColumn->setSpacing(0);
    factoryColumn->addWidget(headings({{QStringLiteral("ROM #"), 56}, {QStringLiteral("USED BY"), 62},
                                       {QStringLiteral("ROM SAMPLE ITS PROGRAMS PLAY"), 0}}));
    m_factoryList = glassList(QStringLiteral("MsFactoryList"), QStringLiteral("ROM samples"));
    m_factoryModel = new MsFactoryRowModel(this);
    m_factoryList->setModel(m_factoryModel);
    m_factoryList->setItemDelegate(
        new MsRowDelegate({{56, "print-value", 1.0}, {62, "print-value", 1.0}, {0, "print-label", 0.75}}, m_factoryList));
    // These words stay fixed; onSourceChanged only shows or hides them.
    m_factoryEmpty = displayText(QStringLiteral("No ROM samples played."), "print-label", 0.6);
    m_factoryEmpty->setObjectName(QStringLiteral("MsFactoryEmpty"));
    factoryColumn->addWidget(listWithEmptyText(m_factoryList, m_factoryEmpty), 1);
    m_factoryFrame = framed(QStringLiteral("FactoryFrame"), QStringLiteral("ROM SAMPLES"),
                            QStringLiteral("ROM samples its Programs play: they are on every keyboard and do not travel"),
                            factoryInside, m_factoryTrailer);
    listsLine->addWidget(m_factoryFrame, 2);
    return lists;

}

// The keyboard: the keys each Index of the chosen Multisample plays.
QWidget* MultisamplesView::buildKeysFrame(QWidget* content) {
    // Builds the keyboard and the line of text under it. showKeys fills both, and the pointer
    // handlers rewrite the line while the mouse is over the keys.
    m_keysFrame = new ui::SectionFrame(content);
    m_keysFrame->setObjectName(QStringLiteral("KeysFrame"));
    m_keysFrame->setTitle(QStringLiteral("KEYBOARD"));
    m_keysTrailer = printText({}, "print-label");
    m_keysFrame->setTrailer(m_keysTrailer);
    auto* keysInside = new QWidget;
    auto* keysColumn = new QVBoxLayout(keysInside);
    keysColumn->setContentsMargins(0, 0, 0, 0);
    keysColumn->setSpacing(0);
    m_keys = new ui::PianoKeyboard(keysInside);
    m_keys->setObjectName(QStringLiteral("MsKeys"));
    // Notes 0 to 127 are the whole MIDI range, so a zone at any valid key has a place on the
    // keyboard.
    m_keys->setLowestNote(0);
    m_keys->setHighestNote(127);
    m_keys->setZoneRowHeight(18);
    m_keys->setShowNoteLabels(false);
    m_keys->setMaxKeysHeight(110);
    m_keys->setToolTip(QStringLiteral(
        "Each band is an Index: the keys that play one sample. The marker is the first Index's original key."));
    // Without tracking, Qt sends mouse moves only while a button is held, and pointing at a key
    // would show nothing. The moves then arrive through the event filter installed next.
    m_keys->setMouseTracking(true);
    m_keys->installEventFilter(this);
    keysColumn->addWidget(m_keys);
    m_keyInfo = printText(QString::fromLatin1(kChooseKeys), "print-label", keysInside);
    m_keyInfo->setObjectName(QStringLiteral("KeyInfoText"));
    m_keyInfo->setIsDim(true);
    m_keyInfo->setContentsMargins(0, 3, 0, 0);
    keysColumn->addWidget(m_keyInfo);
    m_keysFrame->setContent(keysInside);
    m_keysFrame->setContentsMargins(0, 10, 0, 0);
    return m_keysFrame;

}

// Watches the keyboard without using its events up: the result comes from the base class, so the
// keyboard still handles them itself. The position passed on is relative to the keyboard, which is
// what keyAt is asked with.
bool MultisamplesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_keys) {
        if (event->type() == QEvent::MouseMove)
            onKeysPointerMoved(static_cast<QMouseEvent*>(event)->position());
        else if (event->type() == QEvent::Leave)
            onKeysPointerExited();
    }
    return MultisamplesPage::eventFilter(watched, event);
}

// Gives the model's own rows, not a copy, so the reference should not be kept across a change of
// source, when the rows are replaced.
const std::vector<engine::MsUserRow>& MultisamplesView::userRows() const { return m_userModel->rows(); }
const std::vector<engine::MsFactoryRow>& MultisamplesView::factoryRows() const { return m_factoryModel->rows(); }

// The zero character between the parts keeps different pairs apart: without it "a" with "bc" and
// "ab" with "c" would share a key. It also lets forgetSet find all the entries of one set by their
// beginning.
QString MultisamplesView::detailKey(const QString& packageId, const QString& id) { return packageId + QChar(0) + id; }

// Drops what is remembered about one set and leaves the lists and keys on screen as they are. With
// the separator in the prefix, forgetting "set1" does not touch "set10". The epoch is shared by
// all sets, so a read under way for another set is not remembered either, which costs only a
// second read.
void MultisamplesView::forgetSet(const QString& packageId) {
    m_listCache.erase(packageId);
    const QString prefix = packageId + QChar(0);
    for (auto it = m_detailCache.begin(); it != m_detailCache.end();)
        it = it->first.startsWith(prefix) ? m_detailCache.erase(it) : std::next(it);
    // A list or key map being read for the set must not come back into the memory just emptied.
    ++m_cacheEpoch;
}

// The box and m_sources have the same order, so the box's index picks the source directly; -1,
// nothing chosen, gives none. The copy stays valid when m_sources is replaced while a coroutine
// waits.
std::optional<engine::BrowseSource> MultisamplesView::chosenSource() const {
    const int index = m_sourceCombo->currentIndex();
    if (index < 0 || index >= int(m_sources.size())) return std::nullopt;
    return m_sources[std::size_t(index)];
}

// Returns a copy of the selected row, or none without a selection, so onUserSelected can go on
// using it across its waits even if the list is filled anew.
std::optional<engine::MsUserRow> MultisamplesView::chosenUserRow() const {
    const QModelIndexList chosen = m_userList->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) return std::nullopt;
    const int row = chosen.front().row();
    if (row < 0 || row >= int(m_userModel->rows().size())) return std::nullopt;
    return m_userModel->rows()[std::size_t(row)];
}

// Takes the session, lists the imported sets and fills the source box, with the set being built at
// index 0 and the imported ones after it. The session is kept as a pointer and used by later
// slots, so it must outlive its use here. A failure to list the sets is not caught and reaches the
// caller.
QCoro::Task<> MultisamplesView::initializeAsync(engine::EngineSession* session) {
    m_session = session;
    QPointer<MultisamplesView> self(this);
    const std::vector<engine::PackageRow> packages = co_await session->listDonorsAsync();
    // The page may have been destroyed during the wait, so no member may be touched before this
    // test. The same check follows the other waits on the engine.
    if (!self) co_return;
    std::vector<engine::BrowseSource> sources;
    sources.push_back(engine::BrowseSource::ownSet(session->addingTo));
    m_userFrame->setToolTip(userFrameTip(session->addingTo));
    // Starts with an empty entry for the set at index 0 so that both lists share their indexes:
    // with two imported sets, their keyboards stand at 1 and 2, like their sources.
    QStringList keyboards{QString()};
    for (const engine::PackageRow& package : packages) {
        sources.push_back(engine::BrowseSource::donor(package.name, package.id));
        keyboards.append(package.keyboard);
    }
    // The sets may have changed: nothing kept about them is trusted any more.
    m_listCache.clear();
    m_detailCache.clear();
    ++m_cacheEpoch;
    // Clearing and filling the box moves its index, since a box selects its first item by itself.
    // The flag makes onSourceChanged ignore those signals; afterwards the index is put to -1, so
    // nothing is chosen yet.
    m_filling = true;
    m_sources = std::move(sources);
    m_sourceCombo->clear();
    for (const engine::BrowseSource& source : m_sources) m_sourceCombo->addItem(source.label);
    m_sourceCombo->setCurrentIndex(-1);
    m_filling = false;
    // The set the Programs and Combinations pages start on: the first of the keyboard the new set
    // is built for.
    if (const int first = SoundBrowsePage::firstSourceFor(keyboards, session->targetKeyboard); first > 0) {
        const QSignalBlocker quiet(m_sourceCombo);
        m_sourceCombo->setCurrentIndex(first);
        co_await onSourceChanged();
    }
}

// Turns the reply into rows of text for both lists. A malformed reply throws before anything is
// returned, so the page never shows half of one.
std::pair<std::vector<engine::MsUserRow>, std::vector<engine::MsFactoryRow>> MultisamplesView::readLists(const Json& result) {
    std::pair<std::vector<engine::MsUserRow>, std::vector<engine::MsFactoryRow>> lists;
    const Json& user = msArray(result, "user");
    const Json& factory = msArray(result, "factory");
    for (const Json& element : user) {
        // With required set, msInt32 either returns a value or throws, so its result can be
        // dereferenced. The other members may be missing and then show as empty cells.
        lists.first.push_back({QString::number(*msInt32(element, "index", true)), msMemberText(element, "name"),
                               msMemberText(element, "kmp"), msMemberText(element, "sizeLabel")});
    }
    for (const Json& element : factory) {
        const int index = *msInt32(element, "index", true);
        // A missing usedBy counts as 0, but one that is present and not a whole number still fails
        // the reply.
        const int usedBy = msInt32(element, "usedBy", false).value_or(0);
        QStringList programs;
        const auto found = element.find("programs");
        // Missing or null programs leave the cell empty; any other value that is not a list is an
        // error. The names are joined into one text, so "A" and "B" become "A, B".
        if (found != element.end() && !found->is_null()) {
            if (!found->is_array()) throw engine::ReplyFormatError("a ROM sample's \"programs\" is not a list");
            for (const Json& program : *found) programs << msNodeText(program);
        }
        lists.second.push_back({QString::number(index), QString::number(usedBy), programs.join(QStringLiteral(", "))});
    }
    return lists;
}

// Reads the chosen set's lists and shows them. Everything on the page changes together after a
// good reply; until then, and after a failure, the old lists stay.
QCoro::Task<> MultisamplesView::onSourceChanged() {
    if (m_filling || !m_session) co_return;
    const std::optional<engine::BrowseSource> chosen = chosenSource();
    if (!chosen) co_return;
    const engine::BrowseSource source = *chosen;
    // Numbers this request so that the latest choice wins. If one set is asked for as 5 and
    // another as 6 before the first answer comes, the answer to 5 no longer matches and is
    // dropped.
    const int generation = ++m_sourceGeneration;
    ++m_keyMapGeneration;  // a key map still on its way belongs to the set left behind
    QPointer<MultisamplesView> self(this);
    std::pair<std::vector<engine::MsUserRow>, std::vector<engine::MsFactoryRow>> lists;
    try {
        // The set being built has no package id here, so it is asked for by source; an imported
        // set is named by its id.
        const Json params = source.kind == QLatin1String("plexa") ? engine::JsonArgs::of("source", "plexa")
                                                                  : engine::JsonArgs::of("packageId", source.packageId);
        const Json result =
            co_await m_session->client().callAsync(QStringLiteral("donor.multisamples"), params, kListsTimeout);
        // The order of the two tests matters: the generation is a member and may be read only
        // while the page exists.
        if (!self || generation != m_sourceGeneration) co_return;
        lists = readLists(result);
    } catch (const std::exception& failure) {
        // A failure of an outdated request is not reported, as the user has already moved on.
        if (self && generation == m_sourceGeneration)
            Q_EMIT status(QStringLiteral("Multisamples: ") + QString::fromUtf8(failure.what()));
        co_return;
    }
    // Set only now, not when the box changed, so that onUserSelected reads key maps for the set
    // whose rows are on screen. There is no further wait from here on, so no other choice can come
    // in between.
    m_shownSource = source;
    m_shownMultisample.reset();
    // The counts are taken before the vectors are moved into the models, after which their
    // contents can no longer be relied on.
    const int users = int(lists.first.size());
    const int factories = int(lists.second.size());
    m_userModel->setRows(std::move(lists.first));
    m_factoryModel->setRows(std::move(lists.second));
    m_userEmpty->setText(QStringLiteral("This set has no Multisamples of its own."));
    m_userEmpty->setVisible(users == 0);
    m_factoryEmpty->setVisible(factories == 0);
    // The label shows at most 280 pixels of the name; the tip carries all of it.
    m_sourceText->setText(QFontMetrics(m_sourceText->font()).elidedText(source.label, Qt::ElideRight, 280));
    m_sourceText->setToolTip(source.label);
    m_countsText->setText(QString::number(users) + QStringLiteral(" OWN · ") + QString::number(factories) +
                          QStringLiteral(" ROM"));
    m_userTrailer->setText(QString::number(users) + QStringLiteral(" carried"));
    m_factoryTrailer->setText(QString::number(factories) + QStringLiteral(" referenced"));
    // Clears the keys of the set left behind. Only an imported set has key maps to show, so the
    // line either invites a choice or explains where the maps can be seen.
    showKeys(nullptr, source.kind == QLatin1String("donor") ? QString::fromLatin1(kChooseKeys)
                                                            : ownSetKeysText(m_session->addingTo));
    m_subtitle->setText(engine::CountWords::of(qint64(users), QStringLiteral("Multisample")) + QStringLiteral(" of its own · ") +
                        engine::CountWords::of(qint64(factories), QStringLiteral("ROM sample")) + QStringLiteral(" referenced, in ") + source.label +
                        QStringLiteral("."));
}

// Shows the key map of the selected row in two steps: the set's list of multisamples gives the id
// that belongs to the row, then the id gives the detail. Both answers are remembered. Clearing the
// selection returns early and leaves the keys as they are.
QCoro::Task<> MultisamplesView::onUserSelected() {
    if (!m_session) co_return;
    const std::optional<engine::MsUserRow> row = chosenUserRow();
    // Key maps are read by package id, which only an imported set has.
    if (!row || !m_shownSource || m_shownSource->kind != QLatin1String("donor")) co_return;
    const QString packageId = m_shownSource->packageId;
    // Two counters with different jobs: the generation tells whether this is still the latest
    // choice and may be shown, the epoch whether the answer may still be remembered.
    const int generation = ++m_keyMapGeneration;
    const int epoch = m_cacheEpoch;
    m_keyInfo->setText(QStringLiteral("Reading the Multisample…"));
    QPointer<MultisamplesView> self(this);
    try {
        std::optional<engine::MultisampleList> list;
        // Works on a copy, because the remembered list may be erased by forgetSet while this
        // coroutine waits for the detail.
        if (const auto kept = m_listCache.find(packageId); kept != m_listCache.end()) list = kept->second;
        if (!list) {
            const Json params = engine::JsonArgs::of("packageId", packageId);
            const Json result =
                co_await m_session->client().callAsync(QStringLiteral("sample.multisamples"), params, kMultisamplesTimeout);
            if (!self) co_return;
            list = engine::SampleEditorJson::parseMultisamples(result);
            // Kept even for an older choice, unless the set was forgotten meanwhile.
            if (epoch == m_cacheEpoch) m_listCache[packageId] = *list;
        }
        // Tested after the list has been stored, not before: the list serves every row of the set,
        // but an overtaken choice has no need of the second request.
        if (generation != m_keyMapGeneration) co_return;
        const engine::MultisampleItem* item = nullptr;
        // The KMP file name is tried first, ignoring case. Only if no name matches does the next
        // loop compare the index, as text because the row holds it so. In both loops the first
        // match wins.
        for (const engine::MultisampleItem& candidate : list->multisamples) {
            if (candidate.kmp.compare(row->kmp, Qt::CaseInsensitive) == 0) {
                item = &candidate;
                break;
            }
        }
        if (!item) {
            for (const engine::MultisampleItem& candidate : list->multisamples) {
                if (candidate.index && QString::number(*candidate.index) == row->index) {
                    item = &candidate;
                    break;
                }
            }
        }
        if (!item) {
            // Neither the file name nor the index matched, so there is no id to ask with; the keys
            // are cleared and the line names the file.
            showKeys(nullptr, row->kmp + QStringLiteral(": its key map could not be read."));
            co_return;
        }
        const QString id = item->id;
        if (const auto kept = m_detailCache.find(detailKey(packageId, id)); kept != m_detailCache.end()) {
            // Copied out of the memory before it is shown, so the pointer given to showKeys does
            // not point into the map.
            const engine::MultisampleDetail detail = kept->second;
            showKeys(&detail, std::nullopt);
            co_return;
        }
        const Json params = engine::JsonArgs::of("packageId", packageId, "multisample", id);
        const Json result =
            co_await m_session->client().callAsync(QStringLiteral("sample.multisample"), params, kMultisampleTimeout);
        if (!self) co_return;
        const engine::MultisampleDetail detail = engine::SampleEditorJson::parseMultisample(result);
        // An older choice's key map is still worth keeping, unless the set was forgotten meanwhile.
        if (epoch == m_cacheEpoch) m_detailCache[detailKey(packageId, id)] = detail;
        if (generation == m_keyMapGeneration) showKeys(&detail, std::nullopt);
    } catch (const std::exception& failure) {
        // Nothing is stored for the request that failed, so selecting the row again asks the
        // engine anew. A failure of an overtaken choice stays silent.
        if (self && generation == m_keyMapGeneration)
            showKeys(nullptr, QStringLiteral("The key map could not be read: ") + QString::fromUtf8(failure.what()));
    }
}

// The order is needed: the keyboard lets go of the zones before they are deleted, or it would hold
// dangling pointers at its next paint.
void MultisamplesView::clearZones() {
    m_keys->setZones({});
    qDeleteAll(m_zones);
    m_zones.clear();
}

// Requires a shown multisample, as it dereferences the optional unchecked; both callers make sure
// of it first.
QString MultisamplesView::titleLine() const {
    return engine::SampleBrowsingMath::multisampleTitle(*m_shownMultisample) +
           QStringLiteral(". Point at a key to see which sample it plays.");
}

// The one place that changes the keys, marker, trailer and text line together. Without a detail it
// clears them. A message takes precedence over the usual title line, even when it is empty. The
// detail is copied, so the caller's object may go away afterwards.
void MultisamplesView::showKeys(const engine::MultisampleDetail* detail, const std::optional<QString>& message) {
    if (detail) m_shownMultisample = *detail;
    else m_shownMultisample.reset();
    clearZones();
    for (const engine::KeyBand& band : engine::SamplePanel::zones(detail, std::nullopt, false)) {
        // Made without a parent; m_zones owns the zones until clearZones or the destructor deletes
        // them.
        auto* zone = new ui::KeyZone;
        zone->setLabel(band.label);
        zone->setLow(band.low);
        zone->setHigh(band.high);
        zone->setColorIndex(band.colorIndex);
        zone->setRow(band.row);
        zone->setSelected(band.isSelected);
        m_zones.append(zone);
    }
    m_keys->setZones(m_zones);
    // -1 stands for no marker. Otherwise the marker is the root of the first zone whose low is
    // set: if the first zone has none and the second has root 60, note 60 is marked.
    int marker = -1;
    if (detail) {
        for (const engine::MultisampleZone& zone : detail->zones) {
            if (zone.low) {
                marker = zone.root;
                break;
            }
        }
    }
    m_keys->setSelectedNote(marker);
    // Reads like "#12 Name · 4 indexes". A multisample without an index keeps the bare "#", and
    // without a detail the trailer is emptied.
    m_keysTrailer->setText(detail ? QStringLiteral("#") + (detail->index ? QString::number(*detail->index) : QString()) +
                                        QLatin1Char(' ') + detail->name + QStringLiteral(" · ") +
                                        QString::number(detail->zones.size()) + QStringLiteral(" indexes")
                                  : QString());
    if (message) m_keyInfo->setText(*message);
    else m_keyInfo->setText(detail ? titleLine() : QString());
}

// Names the sample under the pointer. While no multisample is shown the line keeps its message,
// and moves within the same key are ignored so the text is not rebuilt for each pixel.
void MultisamplesView::onKeysPointerMoved(QPointF position) {
    if (!m_shownMultisample) return;
    const int key = m_keys->keyAt(position);
    if (key == m_pointerKey) return;
    m_pointerKey = key;
    m_keyInfo->setText(engine::SampleBrowsingMath::keyInfoText(key, m_shownMultisample->zones));
}

void MultisamplesView::onKeysPointerExited() {
    // Forgetting the key makes coming back to the same one count as a change; otherwise the title
    // line would stay while the pointer rests on a key.
    m_pointerKey = -1;
    if (m_shownMultisample) m_keyInfo->setText(titleLine());
}

// For the set being built, which has no key maps here. If it extends an imported set, the text
// names that set, since choosing it under Show does give them; otherwise the fixed text is used.
QString MultisamplesView::ownSetKeysText(const QString& addingTo) {
    if (addingTo.isEmpty()) return QString::fromLatin1(kOwnSetKeys);
    return QStringLiteral("The key map shows for the sets you imported: choose ") + addingTo +
           QStringLiteral(" under Show to see the key maps of your set's own Multisamples.");
}

// Used twice: with an empty name while the page is built, and with the real one in
// initializeAsync.
QString MultisamplesView::userFrameTip(const QString& addingTo) {
    return QStringLiteral("Multisamples the set carries: they travel with ") + engine::BuildingWords::yourSet(addingTo);
}

// The words for when no imported set is chosen: first the short line for the status, then the
// longer text for the dialog. The wording depends on whether sounds are being added to an existing
// set, which is then named as the one to pick.
std::pair<QString, QString> MultisamplesView::noEditorWords(const QString& addingTo) {
    if (!addingTo.isEmpty())
        return {QStringLiteral("The Sample Editor opens the sets you imported: choose ") + addingTo +
                    QStringLiteral(" itself under Show."),
                QStringLiteral("The Sample Editor opens the sets you imported, not ★ Your set ") + addingTo +
                    QStringLiteral(" with the sounds you add.\n\nThose sounds are not in a set on your computer until "
                                   "you export it, so the editor could not honestly tell you which Programs and "
                                   "Combinations use each sample.\n\nTo see the samples of your own set, pick ") +
                    addingTo + QStringLiteral(" under Show.")};
    return {QStringLiteral("The Sample Editor opens the sets you imported, not your new set."),
            QStringLiteral("The Sample Editor opens the sets you imported, not ★ Your new set.\n\nYour new set is not a "
                           "set on your computer until you export it, so the editor could not honestly tell you which "
                           "Programs and Combinations use each sample.\n\nPick one of your imported sets under Show. To "
                           "look inside a set you have already built, export it, import that folder as a set, and open it.")};
}

// Makes a text exactly width characters long: at width 5, "Strings" becomes "Stri…" and "Pad" gets
// two spaces. A text of just that length is unchanged. The width must be at least 1 to leave room
// for the ellipsis.
QString MultisamplesView::fit(const QString& text, int width) {
    if (text.size() > width) return text.left(width - 1) + QStringLiteral("…");
    return text.leftJustified(width, QLatin1Char(' '));
}

// One line of the popped-out list, lined up by character counts and so only in a fixed-pitch font:
// the name starts at column 6, the file at 37 and the size at 56. An index longer than 4 digits is
// not cut and pushes the rest to the right.
QString MultisamplesView::userLine(const engine::MsUserRow& row) {
    return row.index.rightJustified(4, QLatin1Char(' ')) + QStringLiteral("  ") + fit(row.name, 30) + QLatin1Char(' ') +
           fit(row.kmp, 18) + QLatin1Char(' ') + row.size;
}

// The programs come last because their length varies; they are neither padded nor cut. An index of
// 12 used by 3 starts the line as "    12  used by 3".
QString MultisamplesView::romLine(const engine::MsFactoryRow& row) {
    return row.index.rightJustified(6, QLatin1Char(' ')) + QStringLiteral("  used by ") +
           row.usedBy.leftJustified(3, QLatin1Char(' ')) + QStringLiteral("  ") + row.programs;
}

// Both headings are written even when a list is empty, so the text has the same outline for each
// set.
QStringList MultisamplesView::popOutLines(const std::vector<engine::MsUserRow>& user,
                                          const std::vector<engine::MsFactoryRow>& factory) {
    QStringList lines{QStringLiteral("USER MULTISAMPLES"), QString()};
    for (const auto& row : user) lines << userLine(row);
    lines << QString() << QStringLiteral("ROM SAMPLES") << QString();
    for (const auto& row : factory) lines << romLine(row);
    return lines;
}

void MultisamplesView::onPopOutMs() {
    // window() returns the page itself when it has no parent window; then there is no owner for
    // the new window and nothing happens.
    QWidget* owner = window() != this ? window() : nullptr;
    if (!owner) return;
    const std::optional<engine::BrowseSource> chosen = chosenSource();
    shell::ListWindow::open(owner, QStringLiteral("Multisamples — ") + (chosen ? chosen->label : QString()),
                          QString::number(userRows().size()) + QStringLiteral(" own · ") +
                              QString::number(factoryRows().size()) + QStringLiteral(" ROM"),
                          popOutLines(userRows(), factoryRows()));
}

// Opens the editor on a chosen imported set, or else explains why it cannot. The engine is checked
// before the owner window, so engineNeeded is sent even from a page that has no window around it.
QCoro::Task<> MultisamplesView::onOpenSampleEditor() {
    QWidget* owner = window() != this ? window() : nullptr;
    // A stopped engine lists nothing: the choice of a set would be asked for in vain.
    if (!m_session || !m_session->isRunning()) {
        Q_EMIT engineNeeded();
        co_return;
    }
    if (!owner) co_return;
    QPointer<QWidget> holder(owner);
    QPointer<MultisamplesView> self(this);
    const std::optional<engine::BrowseSource> chosen = chosenSource();
    try {
        if (chosen && chosen->kind == QLatin1String("donor")) {
            // A copy, so that the opener stays alive in this coroutine during the wait even if
            // setEditorOpener replaces it meanwhile.
            const EditorOpener opener = editorOpener();
            // Caught at the end of this method, so a missing editor is reported in the status the
            // same way as one that fails to open.
            if (!opener) throw std::runtime_error("this build has no Sample Editor.");
            co_await opener(owner, m_session->client(), chosen->packageId, chosen->label);
            co_return;
        }
        // Reached for the set being built and also when nothing is chosen. The short words go to
        // the status at once, the long ones into the dialog.
        const auto [said, message] = noEditorWords(m_session->addingTo);
        Q_EMIT status(said);
        co_await shell::Dialog::informAsync(holder.data(), QStringLiteral("Choose one of your imported sets"), message,
                                          QStringLiteral("Close"));
    } catch (const std::exception& failure) {
        // The failure can arrive after a long wait, when the page may be gone and has no one left
        // to tell.
        if (self) Q_EMIT status(QStringLiteral("The Sample Editor could not open: ") + QString::fromUtf8(failure.what()));
    }
}

// Passes on the chosen source, which may be none; whoever handles the signal has to allow for
// that.
void MultisamplesView::onOpenSampleIntake() { Q_EMIT sampleIntakeRequested(chosenSource()); }

}  // namespace plexa::views
