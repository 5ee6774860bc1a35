// The Sample Editor's control tree: header, instrument panel with its three pages, status bar,
// and the painted rows of its four lists.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Panel/inset_display.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/lamp.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Views/Common/row_painting.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// Builds the editor's widgets and draws the rows of its lists. buildLayout runs once, from the
// constructor: it calls the header, page and status bar builders, which store their controls in
// the window's members, and then creates the four row models and gives them to the lists. The
// three pages and the two left-hand lists share their places by visibility, starting with the
// sample page and the sample list. For painting, a model hands out a row's kind and its texts
// through the two roles defined here, and the delegate picks the arrangement from the kind. The
// order of the texts is therefore an agreement between SampleEditorRows::data and paint, and both
// must change together.
constexpr int kRowKindRole = Qt::UserRole + 1;
// Text n of a row is read at kFirstRole + n, so a zone's six texts take the roles from kFirstRole
// to kFirstRole + 5. A new role of another sort must stay clear of that range.
constexpr int kFirstRole = Qt::UserRole + 2;  // the row's texts in order, one role each

// Paints the rows of the editor's lists in the panel's display ink: two lines (name over a dim
// detail) for samples and multisamples, name and kind with a place for users, six columns for
// zones.
class SampleEditorRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Zone rows have one line of text, the other kinds two. With a line height of 16 and no
    // scaling that gives 24 and 40 pixels. The 8 added covers the inset of 3 above and 3 below
    // that paint applies, with 2 to spare, so a larger inset there needs a larger figure here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int kind = index.data(kRowKindRole).toInt();
        const QFont font = option.font;
        const int line = QFontMetrics(font).height();
        return {100, kind == 3 ? line + rowScaled(8) : 2 * line + rowScaled(8)};
    }

    // Draws the whole row itself and never calls the base class, so the style adds no selection,
    // focus frame or text of its own. The painter is saved and restored because the view goes on
    // to use it for other rows.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QWidget* view = option.widget;
        // The display's own accent marks the chosen row; the app's light selection would hide the ink.
        QColor accent = ui::DesignTokens::color(view, "SmpAccent");
        // Without an SmpAccent token the row gets no highlight at all. A row that is both selected
        // and under the mouse takes the stronger selected tint, 0.28, not 0.10. The hover state
        // depends on the mouse tracking that sampleEditorList switches on.
        if (accent.isValid() && (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))) {
            accent.setAlphaF(option.state & QStyle::State_Selected ? 0.28 : 0.10);
            painter->fillRect(option.rect, accent);
        }
        QColor ink = ui::DesignTokens::color(view, "SmpDisplayText");
        // Falls back to the view's own text colour when the token is missing; the dim ink below is
        // taken from whichever was chosen, at 60 percent.
        if (!ink.isValid()) ink = option.palette.color(QPalette::Text);
        QColor dim = ink;
        dim.setAlphaF(0.6);
        const QFont font = option.font;
        QFont small = font;
        small.setPointSizeF(font.pointSizeF() * 0.85);
        const QRect area = option.rect.adjusted(rowScaled(8), rowScaled(3), -rowScaled(8), -rowScaled(3));
        const int kind = index.data(kRowKindRole).toInt();
        // A text the row does not have comes back as an empty string, because data answers an
        // unknown role with an empty QVariant.
        auto text = [&](int n) { return index.data(kFirstRole + n).toString(); };
        // A zone is drawn as one line in six columns. The widths are the same figures as the
        // headings in buildMsPage, with 0 for SAMPLE, the column that stretches; if one side
        // changes alone, the headings no longer stand over their columns.
        if (kind == 3) {
            // Zone: INDEX, KEYS, ORIG., SAMPLE, TUNE, LEVEL.
            const auto boxes = rowColumnBoxes<6>({48, 96, 48, 0, 44, 46}, area, 0);
            for (int c = 0; c < 6; ++c) paintRowText(painter, boxes[std::size_t(c)], font, text(c), ink);
        } else {
            // Integer division, with the odd pixel going to the lower line: an area 35 high is
            // split into 17 and 18.
            const int half = area.height() / 2;
            QRect top(area.left(), area.top(), area.width(), half);
            QRect bottom(area.left(), area.top() + half, area.width(), area.height() - half);
            // The place column takes a third of the row up to a scaled limit. Without scaling, an
            // area 240 wide gives it 80, while one 360 wide gives 110 and not 120. Both text lines
            // are then shortened to end 8 before it, so a long name or kind cannot run under the
            // place, which is drawn beside the upper line.
            if (kind == 2) {
                // Used-by line: name over kind, place on the right.
                const int whereWidth = std::min(rowScaled(110), area.width() / 3);
                QRect where(area.right() - whereWidth, area.top(), whereWidth, half);
                top.setRight(where.left() - rowScaled(8));
                bottom.setRight(where.left() - rowScaled(8));
                paintRowText(painter, where, small, text(2), dim, Qt::AlignRight);
            }
            paintRowText(painter, top, font, text(0), ink);
            paintRowText(painter, bottom, small, text(1), dim);
        }
        painter->restore();
    }
};

// Gives a list the shared look and delegate but no model; buildLayout sets the models once all the
// lists exist.
QListView* sampleEditorList(const QString& name, const QString& accessible, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessible);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row and use that size for all, which holds while a list shows rows
    // of a single kind.
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking and the hover attribute make the view follow the pointer with no button down, so
    // that paint receives the MouseOver state.
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    // A view does not take ownership of its delegate; having the list as its parent is what gets
    // it deleted.
    list->setItemDelegate(new SampleEditorRowDelegate(list));
    ui::StyleClasses::add(list, QStringLiteral("glass"));
    return list;
}

// An empty style class or object name is skipped, so a caller can leave either out without setting
// an empty one on the widget.
ui::PrintText* sampleEditorPrint(const QString& text, const QString& styleClass, QWidget* parent,
                                 const QString& name = {}) {
    auto* print = new ui::PrintText(text, parent);
    if (!name.isEmpty()) print->setObjectName(name);
    if (!styleClass.isEmpty()) ui::StyleClasses::add(print, styleClass);
    return print;
}

// The same text in the ink of the inset displays, for labels that sit on one and not on the bare
// panel.
ui::PrintText* sampleEditorDisplayText(const QString& text, const QString& styleClass, QWidget* parent,
                                       const QString& name = {}) {
    ui::PrintText* print = sampleEditorPrint(text, styleClass, parent, name);
    print->setInk(QStringLiteral("DisplayText"));
    return print;
}

// Callers must put the returned inset in their layout, not the child, while the window's members
// keep pointing at the child that is updated later.
ui::InsetDisplay* sampleEditorInset(QWidget* child, const QMargins& padding, QWidget* parent) {
    auto* inset = new ui::InsetDisplay(parent);
    inset->setPadding(padding);
    inset->setChild(child);
    return inset;
}

// The empty text is what the caller wants to read when there is nothing to draw. An empty tip is
// left unset, as for Overview and IndexWave. The minimum height of 40 keeps a strip visible when
// the space is tight.
ui::SampleWaveform* sampleEditorWave(const QString& name, const QString& empty, bool ruler, const QString& tip,
                                     QWidget* parent) {
    auto* wave = new ui::SampleWaveform(parent);
    wave->setObjectName(name);
    wave->setEmptyText(empty);
    wave->setShowRuler(ruler);
    if (!tip.isEmpty()) wave->setToolTip(tip);
    wave->setMinimumHeight(40);
    return wave;
}

// Sets the range but no value. A caller with a starting value sets it afterwards, as buildLoopPage
// does with 20 inside 2 to 200. Bipolar is passed for the ranges that run either side of zero, -99
// to 99.
ui::RotaryKnob* sampleEditorKnob(const QString& name, const QString& label, double minimum, double maximum,
                                 bool bipolar, const QString& accessible, double size, int width, QWidget* parent) {
    auto* knob = new ui::RotaryKnob(parent);
    knob->setObjectName(name);
    knob->setLook(ui::RotaryKnob::Look::Physical);
    knob->setLabel(label);
    knob->setMinimum(minimum);
    knob->setMaximum(maximum);
    knob->setIsBipolar(bipolar);
    knob->setKnobSize(size);
    knob->setFixedWidth(width);
    knob->setAccessibleName(accessible);
    return knob;
}

// A frame's short text at its right end.
ui::PrintText* sampleEditorTrailer(ui::SectionFrame* frame) {
    // Created without text. The caller keeps the pointer in a member, through which the text can
    // be filled in later.
    auto* trailer = new ui::PrintText(frame);
    ui::StyleClasses::add(trailer, QStringLiteral("print-label"));
    trailer->setIsDim(true);
    frame->setTrailer(trailer);
    return trailer;
}

}  // namespace

template <typename Row>
QVariant SampleEditorRows<Row>::data(const QModelIndex& index, int role) const {
    const Row* row = at(index.row());
    if (!row) return {};
    QStringList texts;
    int kind = 0;
    // Resolved at compile time because the row types have different fields; an ordinary if would
    // make every instantiation compile the branches of the other types. The last branch takes
    // whatever type is left, which is the zone row.
    if constexpr (std::is_same_v<Row, engine::SampleRow>) {
        texts = {row->name, row->detail()};
        // Samples and used-by lines answer the tip role themselves. Multisamples and zones fall
        // through to the empty result at the end, so their rows show no tip.
        if (role == Qt::ToolTipRole) return row->usedBy;
    } else if constexpr (std::is_same_v<Row, engine::MsRow>) {
        kind = 1;
        texts = {row->name, row->detail()};
    } else if constexpr (std::is_same_v<Row, engine::UsedByLine>) {
        kind = 2;
        texts = {row->name, row->kind, row->where};
        if (role == Qt::ToolTipRole) return row->keys;
    } else {
        kind = 3;
        texts = {row->zone, row->keys, row->original, row->sample, row->tune, row->level};
    }
    // The first text also serves as the plain display and accessible text, so assistive tools and
    // the view's keyboard search have something to read although the delegate draws the row
    // itself. For a zone that is its INDEX column.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return texts.value(0);
    if (role == kRowKindRole) return kind;
    // The upper limit depends on the row type: kFirstRole + 3 is the sample column of a zone, but
    // lies outside the two texts of a sample row and gives nothing.
    if (role >= kFirstRole && role < kFirstRole + texts.size()) return texts.value(role - kFirstRole);
    return {};
}

// The header only declares data, so other source files link against these instantiations. A
// further row type needs a line here and a branch of its own in data; without the branch it is
// treated as a zone.
template class SampleEditorRows<engine::SampleRow>;
template class SampleEditorRows<engine::MsRow>;
template class SampleEditorRows<engine::ZoneRow>;
template class SampleEditorRows<engine::UsedByLine>;

// The switch starts as a child of the window and moves to the page's widget when it is added to
// that page's layout. The name may be empty, as for the STOP switches of the loop and multisample
// pages.
ui::LampSwitch* SampleEditorWindow::transportSwitch(const QString& name, const QString& text, const QString& tip,
                                                    bool enabled) {
    auto* button = new ui::LampSwitch(this);
    if (!name.isEmpty()) button->setObjectName(name);
    button->setCaption(text);
    button->setToolTip(tip);
    // Switches that need a sample are created disabled, while the STOP switches are enabled from
    // the start.
    button->setEnabled(enabled);
    // A checkable button flips its checked state on a click before clicked is emitted, so a
    // handler sees the state already changed.
    button->setCheckable(true);
    ui::StyleClasses::add(button, QStringLiteral("transport"));
    button->setFixedHeight(38);
    button->setMinimumWidth(58);
    return button;
}

// Beside a transport: says, once a play switch is pressed, that no player was found.
ui::PrintText* SampleEditorWindow::playerNote(const QString& name, QWidget* parent) {
    ui::PrintText* note = sampleEditorPrint(QString(), QStringLiteral("print-label"), parent, name);
    note->setIsAccent(true);
    note->setWordWrap(true);
    // An explicit hide lasts when the page around the note is shown, so the note stays away until
    // it is shown itself.
    note->hide();
    // Kept in one list because each page has its own note; code that shows or hides them can treat
    // the three together.
    m_playerNotes.push_back(note);
    return note;
}

// Builds a caption over a value and returns the cell for the layout, while the value's label goes
// out through the pointer argument. Callers pass the address of a member such as &StartText, which
// must not be null because it is written without a check. The value starts as a dash, so a cell
// reads as empty until a sample fills it.
QWidget* SampleEditorWindow::readoutCell(const QString& label, ui::PrintText** value, const QString& name,
                                         const QString& tip) {
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ui::PrintText* caption = sampleEditorDisplayText(label, QStringLiteral("print-label"), stack);
    column->addWidget(caption);
    *value = sampleEditorDisplayText(QString(QChar(0x2014)), QStringLiteral("print-value"), stack, name);
    column->addWidget(*value);
    ui::InsetDisplay* cell = sampleEditorInset(stack, QMargins(9, 3, 9, 3), nullptr);
    if (!tip.isEmpty()) cell->setToolTip(tip);
    return cell;
}

// Builds the bar above the panel. LabelText is left empty here, and the constructor sets it to the
// set's name after the layout is done.
QWidget* SampleEditorWindow::buildHeader() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("SampleEditorHeader"));
    // A plain child widget does not paint its background unless this is on; without it the Window
    // brush set below would not show.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setBrush(QPalette::Window, ui::DesignTokens::brush(this, "SurfaceRaised"));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(0);

    auto* badge = new QLabel(QStringLiteral("S"), bar);
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    // The token colours are written into the style sheet as fixed text when the bar is built.
    // QColor::name() gives the form #rrggbb, so any transparency in a token is lost here.
    badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:4px;font-weight:700;font-size:13px;")
                             .arg(ui::DesignTokens::color(this, "SmpAccent").name(),
                                  ui::DesignTokens::color(this, "SmpDisplay").name()));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("SAMPLE EDITOR"), bar);
    title->setStyleSheet(QStringLiteral("font-weight:700;font-size:12px;letter-spacing:1.5px;color:%1;")
                             .arg(ui::DesignTokens::color(this, "TextPrimary").name()));
    auto* product = new QLabel(QStringLiteral("PLEXA STUDIO"), bar);
    product->setStyleSheet(QStringLiteral("font-size:9.5px;letter-spacing:1px;color:%1;")
                               .arg(ui::DesignTokens::color(this, "TextTertiary").name()));
    brand->addWidget(title);
    brand->addWidget(product);
    row->addLayout(brand);
    row->addSpacing(22);

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    LabelText = new QLabel(bar);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setStyleSheet(QStringLiteral("font-weight:600;font-size:13px;color:%1;")
                                 .arg(ui::DesignTokens::color(this, "TextPrimary").name()));
    // Limits the width, as for the summary below, so that a long set name cannot push the page
    // switch and the search box aside.
    LabelText->setMaximumWidth(320);
    SummaryText = new QLabel(bar);
    SummaryText->setObjectName(QStringLiteral("SummaryText"));
    SummaryText->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(ui::DesignTokens::color(this, "TextTertiary").name()));
    SummaryText->setMaximumWidth(320);
    names->addWidget(LabelText);
    names->addWidget(SummaryText);
    row->addLayout(names);
    // This stretch and the one after PageBar share the free width equally, which holds the page
    // switch midway between the names and the search box.
    row->addStretch(1);

    PageBar = new ui::SegmentedControl(bar);
    PageBar->setObjectName(QStringLiteral("PageBar"));
    PageBar->setAccessibleName(QStringLiteral("Sampling page"));
    // The position in this list is the page number that onPageChanged receives: 0 for SAMPLE, 1
    // for LOOP, 2 for MULTISAMPLE. Reordering the items changes which page a number means. The
    // start at 0 matches m_page and the one page left visible.
    PageBar->setItems({QStringLiteral("SAMPLE"), QStringLiteral("LOOP"), QStringLiteral("MULTISAMPLE")});
    PageBar->setToolTip(QStringLiteral(
        "SAMPLE: every sample file of this set: its waveform, markers and the keys that play it\n"
        "LOOP: the loop close up: where playback jumps from END back to LOOP START\n"
        "MULTISAMPLE: every Multisample, and the sample each key plays"));
    row->addWidget(PageBar, 0, Qt::AlignCenter);
    row->addStretch(1);

    FilterBox = new QLineEdit(bar);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setFixedWidth(280);
    FilterBox->setPlaceholderText(QStringLiteral("Search samples, Multisamples and Programs"));
    FilterBox->setClearButtonEnabled(true);
    row->addWidget(FilterBox, 0, Qt::AlignVCenter);
    return bar;
}

// Stacks the waveform, the readouts, the switches and the lower row. The waveform alone has a
// stretch factor, so extra window height goes to it. The page is created without a parent and gets
// one when buildLayout adds it to the page layout.
QWidget* SampleEditorWindow::buildSamplePage() {
    SamplePage = new QWidget;
    SamplePage->setObjectName(QStringLiteral("SamplePage"));
    auto* grid = new QVBoxLayout(SamplePage);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    WaveFrame = new ui::SectionFrame(SamplePage);
    WaveFrame->setObjectName(QStringLiteral("WaveFrame"));
    WaveFrame->setTitle(QStringLiteral("WAVEFORM"));
    WaveTrailer = sampleEditorTrailer(WaveFrame);
    // The one waveform with a ruler, and the one the constructor puts its event filter on.
    Wave = sampleEditorWave(
        QStringLiteral("Wave"), QStringLiteral("No waveform"), true,
        QStringLiteral("S, L and E mark START, LOOP START and END; the tinted part loops (dashed: whether it loops is a "
                       "hypothesis). Scroll to move; Ctrl + scroll zooms where you point; a double-click shows the "
                       "whole sample."),
        nullptr);
    Wave->setContentsMargins(1, 1, 1, 1);
    WaveFrame->setContent(sampleEditorInset(Wave, QMargins(0, 0, 0, 0), nullptr));
    grid->addWidget(WaveFrame, 1);

    Readouts = new ui::EvenGrid(SamplePage);
    Readouts->setObjectName(QStringLiteral("Readouts"));
    Readouts->setColumns(6);
    Readouts->setColumnSpacing(6);
    // Six cells for the six columns set above, so they form a single row; a seventh would need the
    // column count changed too.
    Readouts->addWidget(readoutCell(QStringLiteral("START"), &StartText, QStringLiteral("StartText")));
    Readouts->addWidget(readoutCell(QStringLiteral("LOOP START"), &LoopStartText, QStringLiteral("LoopStartText")));
    Readouts->addWidget(readoutCell(QStringLiteral("END"), &EndText, QStringLiteral("EndText")));
    Readouts->addWidget(readoutCell(QStringLiteral("LOOP LENGTH"), &LoopLengthText, QStringLiteral("LoopLengthText")));
    Readouts->addWidget(readoutCell(
        QStringLiteral("LOOP"), &LoopText, QStringLiteral("LoopText"),
        QStringLiteral("Whether the sample loops. A question mark: read from a field whose meaning is inferred, not "
                       "yet confirmed on an instrument.")));
    Readouts->addWidget(readoutCell(QStringLiteral("ORIGINAL KEY"), &OriginalKeyText, QStringLiteral("OriginalKeyText"),
                                    QStringLiteral("The key the sample was recorded at: it plays at its own pitch there.")));
    grid->addSpacing(8);
    grid->addWidget(Readouts);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(6);
    PlayButton = transportSwitch(QStringLiteral("PlayButton"), QStringLiteral("PLAY"),
                                 QStringLiteral("Play the whole sample once"), false);
    LoopPlayButton = transportSwitch(QStringLiteral("LoopPlayButton"), QStringLiteral("LOOP"),
                                     QStringLiteral("Play from the start, then repeat the loop, as a held key would"),
                                     false);
    StopButton = transportSwitch(QStringLiteral("StopButton"), QStringLiteral("STOP"), QStringLiteral("Stop"), true);
    // The constructor connects onStop by going through this list, so a STOP switch that is not
    // added here does nothing when clicked.
    m_stopSwitches.push_back(StopButton);
    ZoomOutButton = transportSwitch(QStringLiteral("ZoomOutButton"), QStringLiteral("ZOOM \u2212"),
                                    QStringLiteral("Show more of the sample"), false);
    ZoomInButton = transportSwitch(
        QStringLiteral("ZoomInButton"), QStringLiteral("ZOOM +"),
        QStringLiteral("Show less, in more detail (Ctrl + scroll over the waveform zooms where you point)"), false);
    ShowLoopButton = transportSwitch(QStringLiteral("ShowLoopButton"), QStringLiteral("SHOW LOOP"),
                                     QStringLiteral("Show the loop and a little either side"), false);
    WholeButton = transportSwitch(QStringLiteral("WholeButton"), QStringLiteral("ALL"), QStringLiteral("Whole sample"),
                                  false);
    for (ui::LampSwitch* button : {PlayButton, LoopPlayButton, StopButton}) switches->addWidget(button);
    switches->addSpacing(6);
    // While the note is hidden it takes no room, and the stretch after it pushes the zoom switches
    // to the right end. Once shown, it shares that free width.
    switches->addWidget(playerNote(QStringLiteral("PlayerNote"), SamplePage), 1);
    switches->addStretch(1);
    for (ui::LampSwitch* button : {ZoomOutButton, ZoomInButton, ShowLoopButton, WholeButton})
        switches->addWidget(button);
    grid->addSpacing(10);
    grid->addLayout(switches);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(14);
    KeysFrame = new ui::SectionFrame(SamplePage);
    KeysFrame->setObjectName(QStringLiteral("KeysFrame"));
    KeysFrame->setTitle(QStringLiteral("KEYBOARD"));
    KeysTrailer = sampleEditorTrailer(KeysFrame);
    auto* keys = new QWidget;
    auto* keysColumn = new QVBoxLayout(keys);
    keysColumn->setContentsMargins(0, 0, 0, 0);
    keysColumn->setSpacing(0);
    MsPicker = new QComboBox(keys);
    MsPicker->setObjectName(QStringLiteral("MsPicker"));
    MsPicker->setMinimumWidth(240);
    MsPicker->setToolTip(QStringLiteral("More than one Multisample plays this sample"));
    // Hidden at first, since no sample is chosen yet; as its tip says, it is meant for a sample
    // that several Multisamples play.
    MsPicker->setVisible(false);
    keysColumn->addWidget(MsPicker, 0, Qt::AlignRight);
    SampleKeys = new ui::PianoKeyboard(keys);
    SampleKeys->setObjectName(QStringLiteral("SampleKeys"));
    // 0 to 127 is the full range of MIDI note numbers, so any key a zone names has a place on the
    // keyboard.
    SampleKeys->setLowestNote(0);
    SampleKeys->setHighestNote(127);
    SampleKeys->setZoneRowHeight(12);
    SampleKeys->setMaxKeysHeight(96);
    SampleKeys->setMinimumHeight(12 + 96);  // the band and the keys at their tallest
    SampleKeys->setShowNoteLabels(false);
    // Reports moves with no button pressed, which the window's event filter needs in order to see
    // the pointer pass over the keys.
    SampleKeys->setMouseTracking(true);
    SampleKeys->installEventFilter(this);
    keysColumn->addWidget(SampleKeys);
    KeyInfoText = sampleEditorPrint(QString(), QStringLiteral("print-label"), keys, QStringLiteral("KeyInfoText"));
    KeyInfoText->setIsDim(true);
    KeyInfoText->setContentsMargins(0, 3, 0, 0);
    keysColumn->addWidget(KeyInfoText);
    keysColumn->addStretch(1);
    KeysFrame->setContent(keys);
    // The lower row is as tall as the keyboard needs; the waveform takes the rest.
    KeysFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lower->addWidget(KeysFrame, 1);

    auto* usedFrame = new ui::SectionFrame(SamplePage);
    usedFrame->setTitle(QStringLiteral("USED BY"));
    usedFrame->setFixedWidth(280);
    // Ignored makes the layout disregard the height this frame would like, so the keyboard frame
    // sets the height of the row and a long list of users scrolls instead of stretching it.
    usedFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    auto* usedHolder = new QWidget;
    auto* stack = new QStackedLayout(usedHolder);
    // Both widgets stay visible on top of each other, so the note can be written over an empty
    // list. The default mode would show one and hide the other.
    stack->setStackingMode(QStackedLayout::StackAll);
    UsedByList = sampleEditorList(QStringLiteral("UsedByList"), QStringLiteral("Used by"), usedHolder);
    UsedByList->setSelectionMode(QAbstractItemView::SingleSelection);
    UsedByList->setUniformItemSizes(false);
    UsedByNote = sampleEditorDisplayText(QString(), QStringLiteral("print-label"), usedHolder,
                                         QStringLiteral("UsedByNote"));
    UsedByNote->setWordWrap(true);
    UsedByNote->setAlignment(Qt::AlignCenter);
    // The note covers the whole list, so clicks, scrolling and hover have to pass through it.
    UsedByNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(UsedByList);
    stack->addWidget(UsedByNote);
    // In this stacking mode the current widget lies on top, and the first one added, the list, is
    // current. Without the raise it would cover the note.
    UsedByNote->raise();
    usedFrame->setContent(sampleEditorInset(usedHolder, QMargins(6, 4, 6, 4), nullptr));
    lower->addWidget(usedFrame);
    grid->addSpacing(10);
    grid->addLayout(lower);
    return SamplePage;
}

// Shows the two sides of the loop's jump next to each other, with the readouts, the transport and
// the whole sample below. The join takes the extra height, since the other rows have no stretch
// factor.
QWidget* SampleEditorWindow::buildLoopPage() {
    LoopPage = new QWidget;
    LoopPage->setObjectName(QStringLiteral("LoopPage"));
    auto* grid = new QVBoxLayout(LoopPage);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    JoinFrame = new ui::SectionFrame(LoopPage);
    JoinFrame->setObjectName(QStringLiteral("JoinFrame"));
    JoinFrame->setTitle(QStringLiteral("LOOP JOIN"));
    JoinTrailer = sampleEditorTrailer(JoinFrame);
    auto* join = new QWidget;
    auto* joinGrid = new QGridLayout(join);
    joinGrid->setContentsMargins(0, 0, 0, 0);
    joinGrid->setHorizontalSpacing(0);
    joinGrid->setVerticalSpacing(4);
    // The two outer columns stretch equally, so both waveforms have the same width and a slope can
    // be compared across the seam; the middle column is as wide as the seam widget, 26.
    joinGrid->setColumnStretch(0, 1);
    joinGrid->setColumnMinimumWidth(1, 26);
    joinGrid->setColumnStretch(2, 1);
    auto* beforeCaption = sampleEditorPrint(QStringLiteral("BEFORE END"), QStringLiteral("print-label"), join);
    beforeCaption->setIsDim(true);
    auto* afterCaption = sampleEditorPrint(QStringLiteral("FROM LOOP START"), QStringLiteral("print-label"), join);
    afterCaption->setIsDim(true);
    joinGrid->addWidget(beforeCaption, 0, 0);
    joinGrid->addWidget(afterCaption, 0, 2);
    JoinBefore = sampleEditorWave(QStringLiteral("JoinBefore"), QStringLiteral("No loop"), false,
                                  QStringLiteral("The last moments of the loop, up to END: playback jumps from here\u2026"),
                                  nullptr);
    JoinAfter = sampleEditorWave(
        QStringLiteral("JoinAfter"), QStringLiteral("No loop"), false,
        QStringLiteral("\u2026to here, LOOP START. The two should meet without a step: that is a loop without a click."),
        nullptr);
    joinGrid->addWidget(sampleEditorInset(JoinBefore, QMargins(0, 0, 0, 0), nullptr), 1, 0);
    // The seam: a vertical accent line the full height with the jump-back mark on top.
    auto* seam = new QWidget(join);
    seam->setFixedWidth(26);
    auto* seamLine = new QWidget(seam);
    seamLine->setAutoFillBackground(true);
    QColor seamInk = ui::DesignTokens::color(this, "SmpAccent");
    seamInk.setAlphaF(0.85);
    QPalette seamPalette = seamLine->palette();
    seamPalette.setColor(QPalette::Window, seamInk);
    seamLine->setPalette(seamPalette);
    auto* seamMark = new QLabel(QStringLiteral("\u21ba"), seam);
    seamMark->setAlignment(Qt::AlignCenter);
    seamMark->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:2px;padding:1px 3px;font-size:11px;"
                                           "font-weight:700;")
                                .arg(ui::DesignTokens::color(this, "SmpAccent").name(),
                                     ui::DesignTokens::color(this, "SmpDisplay").name()));
    auto* seamStack = new QGridLayout(seam);
    seamStack->setContentsMargins(0, 0, 0, 0);
    auto* lineHolder = new QHBoxLayout;
    lineHolder->addStretch(1);
    // With a stretch on either side the line sits in the middle: 2 of 26 pixels, leaving 12 on
    // each side.
    seamLine->setFixedWidth(2);
    lineHolder->addWidget(seamLine);
    lineHolder->addStretch(1);
    // Line and mark share one grid cell and so overlap. The mark was created after the line, which
    // puts it in front, and its alignment keeps it at its own size at the top instead of filling
    // the cell.
    seamStack->addLayout(lineHolder, 0, 0);
    seamStack->addWidget(seamMark, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    joinGrid->addWidget(seam, 1, 1);
    joinGrid->addWidget(sampleEditorInset(JoinAfter, QMargins(0, 0, 0, 0), nullptr), 1, 2);
    // The waveform row takes the height; the captions in row 0 keep their own.
    joinGrid->setRowStretch(1, 1);
    JoinFrame->setContent(join);
    grid->addWidget(JoinFrame, 1);

    auto* readoutsRow = new QHBoxLayout;
    auto* cells = new ui::EvenGrid(LoopPage);
    cells->setColumns(5);
    cells->setColumnSpacing(6);
    cells->addWidget(readoutCell(QStringLiteral("LOOP START"), &JoinLoopStartText, QStringLiteral("JoinLoopStartText")));
    cells->addWidget(readoutCell(QStringLiteral("END"), &JoinEndText, QStringLiteral("JoinEndText")));
    cells->addWidget(readoutCell(QStringLiteral("LOOP LENGTH"), &JoinLengthText, QStringLiteral("JoinLengthText")));
    cells->addWidget(readoutCell(
        QStringLiteral("SEAM"), &SeamText, QStringLiteral("SeamText"),
        QStringLiteral("The step where playback jumps back: the loop's last frame against the one that leads into LOOP "
                       "START. SMOOTH: no click from the jump itself.")));
    cells->addWidget(readoutCell(QStringLiteral("LOOP TUNE"), &LoopTuneText, QStringLiteral("LoopTuneText"),
                                 QStringLiteral("Fine-tunes the looped part, \u221299\u2026+99 (Korg's Loop Tune).")));
    readoutsRow->addWidget(cells, 1);
    JoinViewKnob = sampleEditorKnob(QStringLiteral("JoinViewKnob"), QStringLiteral("VIEW"), 2, 200, false,
                                    QStringLiteral("Close-up width"), 36, 78, LoopPage);
    // Set before the constructor connects valueChanged, so this does not run updateJoin while the
    // layout is half built; the constructor calls updateJoin itself at its end. The default value
    // is the same 20, so a reset returns to the starting view.
    JoinViewKnob->setValue(20);
    JoinViewKnob->setDefaultValue(20);
    JoinViewKnob->setToolTip(QStringLiteral("How much either side of the join to show"));
    readoutsRow->addSpacing(12);
    readoutsRow->addWidget(JoinViewKnob);
    grid->addSpacing(10);
    grid->addLayout(readoutsRow);

    auto* noteRow = new QHBoxLayout;
    LoopNoteText = sampleEditorPrint(QString(), QStringLiteral("print-label"), LoopPage, QStringLiteral("LoopNoteText"));
    LoopNoteText->setIsDim(true);
    LoopNoteText->setWordWrap(true);
    noteRow->addWidget(LoopNoteText, 1);
    JoinPlayButton = transportSwitch(QStringLiteral("JoinPlayButton"), QStringLiteral("LOOP PLAY"),
                                     QStringLiteral("Hear the sample with its loop, until you stop it"), false);
    ui::LampSwitch* stop = transportSwitch(QString(), QStringLiteral("STOP"), QStringLiteral("Stop"), true);
    // This switch has neither a member nor an object name, so the list is the way the constructor
    // reaches it to connect onStop.
    m_stopSwitches.push_back(stop);
    noteRow->addWidget(playerNote(QStringLiteral("JoinPlayerNote"), LoopPage), 1);
    noteRow->addWidget(JoinPlayButton);
    noteRow->addSpacing(6);
    noteRow->addWidget(stop);
    grid->addSpacing(8);
    grid->addLayout(noteRow);

    auto* whole = new ui::SectionFrame(LoopPage);
    whole->setTitle(QStringLiteral("WHOLE SAMPLE"));
    whole->setFixedHeight(104);
    Overview = sampleEditorWave(QStringLiteral("Overview"), QStringLiteral("No waveform"), false, QString(), nullptr);
    whole->setContent(sampleEditorInset(Overview, QMargins(0, 0, 0, 0), nullptr));
    grid->addSpacing(8);
    grid->addWidget(whole);
    // The pages lie in one vertical layout, where a hidden widget takes no room, so hiding this
    // one leaves the whole area to the sample page.
    LoopPage->setVisible(false);
    return LoopPage;
}

// Keyboard on top, then the zone list beside the panel for one zone, then the delete switch and
// the users line. The middle row has the stretch factor, so the list and the small waveform grow
// with the window while the keyboard does not compete for height.
QWidget* SampleEditorWindow::buildMsPage() {
    MsPage = new QWidget;
    MsPage->setObjectName(QStringLiteral("MsPage"));
    auto* grid = new QVBoxLayout(MsPage);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    MsKeysFrame = new ui::SectionFrame(MsPage);
    MsKeysFrame->setObjectName(QStringLiteral("MsKeysFrame"));
    MsKeysFrame->setTitle(QStringLiteral("KEYBOARD"));
    MsKeysTrailer = sampleEditorTrailer(MsKeysFrame);
    auto* keys = new QWidget;
    auto* keysColumn = new QVBoxLayout(keys);
    keysColumn->setContentsMargins(0, 0, 0, 0);
    keysColumn->setSpacing(0);
    MsKeys = new ui::PianoKeyboard(keys);
    MsKeys->setObjectName(QStringLiteral("MsKeys"));
    MsKeys->setLowestNote(0);
    MsKeys->setHighestNote(127);
    // A taller band than the 12 on the sample page, because here the zones themselves are what is
    // pressed and read.
    MsKeys->setZoneRowHeight(20);
    MsKeys->setShowNoteLabels(false);
    MsKeys->setMaxKeysHeight(120);
    MsKeys->setMouseTracking(true);
    MsKeys->installEventFilter(this);
    MsKeys->setToolTip(QStringLiteral("Each band is an Index: the keys that play one sample. Press a key to open its "
                                      "Index; the marker is that Index's original key."));
    keysColumn->addWidget(MsKeys);
    MsKeyInfoText = sampleEditorPrint(QString(), QStringLiteral("print-label"), keys, QStringLiteral("MsKeyInfoText"));
    MsKeyInfoText->setIsDim(true);
    MsKeyInfoText->setContentsMargins(0, 3, 0, 0);
    keysColumn->addWidget(MsKeyInfoText);
    MsKeysFrame->setContent(keys);
    grid->addWidget(MsKeysFrame);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(14);
    IndexListFrame = new ui::SectionFrame(MsPage);
    IndexListFrame->setObjectName(QStringLiteral("IndexListFrame"));
    IndexListFrame->setTitle(QStringLiteral("INDEXES"));
    IndexListTrailer = sampleEditorTrailer(IndexListFrame);
    auto* indexes = new QWidget;
    auto* indexColumn = new QVBoxLayout(indexes);
    indexColumn->setContentsMargins(0, 0, 0, 0);
    indexColumn->setSpacing(0);
    auto* heads = new QWidget(indexes);
    heads->setFixedHeight(20);
    auto* headRow = new QHBoxLayout(heads);
    // The side margins of 8 repeat the inset that paint applies to a row, so that the headings
    // start where the row texts do.
    headRow->setContentsMargins(8, 0, 8, 0);
    headRow->setSpacing(0);
    // The same widths as the zone columns in paint; 48, 96, 48, 44 and 46 add up to 282 fixed
    // pixels. A width of 0 marks the column that takes the rest: in the loop below it gets a
    // stretch factor of 1 instead of a fixed width.
    const std::pair<const char*, int> headings[] = {{"INDEX", 48}, {"KEYS", 96}, {"ORIG.", 48},
                                                    {"SAMPLE", 0}, {"TUNE", 44}, {"LEVEL", 46}};
    for (const auto& [text, width] : headings) {
        ui::PrintText* head = sampleEditorDisplayText(QString::fromLatin1(text), QStringLiteral("print-label"), heads);
        if (width > 0) head->setFixedWidth(width);
        headRow->addWidget(head, width > 0 ? 0 : 1);
    }
    indexColumn->addWidget(heads);
    ZoneList = sampleEditorList(QStringLiteral("ZoneList"), QStringLiteral("Indexes"), indexes);
    indexColumn->addWidget(ZoneList, 1);
    IndexListFrame->setContent(sampleEditorInset(indexes, QMargins(6, 6, 6, 6), nullptr));
    middle->addWidget(IndexListFrame, 1);

    IndexFrame = new ui::SectionFrame(MsPage);
    IndexFrame->setObjectName(QStringLiteral("IndexFrame"));
    IndexFrame->setTitle(QStringLiteral("INDEX"));
    IndexFrame->setFixedWidth(312);
    auto* index = new QWidget;
    auto* indexPanel = new QVBoxLayout(index);
    indexPanel->setContentsMargins(0, 0, 0, 0);
    indexPanel->setSpacing(0);
    auto* knobs = new ui::EvenGrid(index);
    knobs->setColumns(4);
    knobs->setColumnSpacing(2);
    // On the holder this attribute covers its children as well, so the four knobs show a zone's
    // values but cannot be turned with the mouse.
    knobs->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Key knobs run over the note numbers 0 to 127. Tune and level run from -99 to 99 and are
    // bipolar, so their zero lies in the middle.
    RootKnob = sampleEditorKnob(QStringLiteral("RootKnob"), QStringLiteral("ORIG. KEY"), 0, 127, false,
                                QStringLiteral("Original key"), 32, 72, knobs);
    TopKnob = sampleEditorKnob(QStringLiteral("TopKnob"), QStringLiteral("TOP KEY"), 0, 127, false,
                               QStringLiteral("Top key"), 32, 72, knobs);
    TuneKnob = sampleEditorKnob(QStringLiteral("TuneKnob"), QStringLiteral("TUNE"), -99, 99, true,
                                QStringLiteral("Tune"), 32, 72, knobs);
    LevelKnob = sampleEditorKnob(QStringLiteral("LevelKnob"), QStringLiteral("LEVEL"), -99, 99, true,
                                 QStringLiteral("Level"), 32, 72, knobs);
    for (ui::RotaryKnob* knob : {RootKnob, TopKnob, TuneKnob, LevelKnob}) knobs->addWidget(knob);
    indexPanel->addWidget(knobs);
    IndexWave = sampleEditorWave(QStringLiteral("IndexWave"), QStringLiteral("No sample"), false, QString(), nullptr);
    ui::InsetDisplay* indexWave = sampleEditorInset(IndexWave, QMargins(0, 0, 0, 0), nullptr);
    indexPanel->addSpacing(8);
    indexPanel->addWidget(indexWave, 1);
    auto* indexSwitches = new QHBoxLayout;
    indexSwitches->setSpacing(6);
    IndexPlayButton = transportSwitch(QStringLiteral("IndexPlayButton"), QStringLiteral("PLAY"),
                                      QStringLiteral("Play this Index's sample once"), false);
    ui::LampSwitch* stop = transportSwitch(QString(), QStringLiteral("STOP"), QStringLiteral("Stop"), true);
    // The third STOP switch to join the list, after those of the sample and loop pages; all three
    // end in the same onStop.
    m_stopSwitches.push_back(stop);
    indexSwitches->addWidget(IndexPlayButton);
    indexSwitches->addWidget(stop);
    indexSwitches->addSpacing(6);
    indexSwitches->addWidget(playerNote(QStringLiteral("IndexPlayerNote"), index), 1);
    indexSwitches->addStretch(1);
    indexPanel->addSpacing(8);
    indexPanel->addLayout(indexSwitches);
    IndexFrame->setContent(index);
    middle->addWidget(IndexFrame);
    grid->addSpacing(10);
    grid->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    bottom->setContentsMargins(2, 0, 0, 0);
    MsDeleteButton = transportSwitch(
        QStringLiteral("MsDeleteButton"), QStringLiteral("DELETE\u2026"),
        QStringLiteral("Delete this Multisample from My Samples. Its number stays as a silent placeholder, so every "
                       "other Multisample keeps its number; the files go to a backup folder."),
        true);
    MsDeleteButton->setAccessibleName(QStringLiteral("Delete this Multisample"));
    // Enabled but hidden, so it cannot be clicked until something makes it visible. Its click is
    // connected to onMsDelete all the same, once, in the constructor.
    MsDeleteButton->setVisible(false);
    bottom->addWidget(MsDeleteButton);
    auto* usedCaption = sampleEditorPrint(QStringLiteral("USED BY"), QStringLiteral("print-label"), MsPage);
    usedCaption->setIsDim(true);
    bottom->addWidget(usedCaption);
    MsUsedByText = sampleEditorPrint(QString(), QStringLiteral("print-label"), MsPage, QStringLiteral("MsUsedByText"));
    // Limits the users line, whose length grows with the number of users, so that it does not set
    // the width of the page.
    MsUsedByText->setMaximumWidth(900);
    MsUsedByText->setToolTip(QStringLiteral("Drum Kits and Wave Sequences are not searched yet"));
    bottom->addWidget(MsUsedByText, 1);
    grid->addSpacing(8);
    grid->addLayout(bottom);
    MsPage->setVisible(false);
    return MsPage;
}

// Holds the progress ring, two lines of text and the Close button. The texts take the free width,
// which keeps the button at the right end.
QWidget* SampleEditorWindow::buildStatusBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("SampleEditorStatus"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setBrush(QPalette::Window, ui::DesignTokens::brush(this, "SurfaceRaised"));
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    Busy = new shell::ProgressRing(bar);
    Busy->setObjectName(QStringLiteral("Busy"));
    Busy->setFixedSize(14, 14);
    // Both inactive and hidden, to match a busy count of 0 when the window opens.
    Busy->setActive(false);
    Busy->setVisible(false);
    row->addWidget(Busy, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    StatusText = new QLabel(bar);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setStyleSheet(
        QStringLiteral("font-size:11.5px;color:%1;").arg(ui::DesignTokens::color(this, "TextSecondary").name()));
    NoteText = new QLabel(bar);
    NoteText->setObjectName(QStringLiteral("NoteText"));
    NoteText->setWordWrap(true);
    // The note wraps, but its height stops at 34, so a long one cannot make the bar grow into the
    // panel above.
    NoteText->setMaximumHeight(34);
    NoteText->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;").arg(ui::DesignTokens::color(this, "TextTertiary").name()));
    texts->addWidget(StatusText);
    texts->addWidget(NoteText);
    row->addLayout(texts, 1);
    // Closed as every other window of the app is: a Close button, and Escape.
    auto* close = new QPushButton(QStringLiteral("Close"), bar);
    close->setObjectName(QStringLiteral("SampleEditorClose"));
    // Goes through closeEvent, as Escape does, so playback is stopped and the registry entry
    // removed whichever way the window is closed.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close, 0, Qt::AlignVCenter);
    return bar;
}

// Must run before anything uses the named controls, which are null until the builders have set
// them. The name goes into the window title here and nowhere else in the layout.
void SampleEditorWindow::buildLayout(const QString& name) {
    setObjectName(QStringLiteral("SampleEditorWindow"));
    setWindowTitle(QStringLiteral("Sample Editor \u2014 ") + name);
    // A starting size; showForAsync fits the window to the screen before showing it. The minimum
    // below still applies when the user resizes.
    resize(1320, 900);
    setMinimumSize(1040, 700);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, ui::DesignTokens::brush(this, "SurfaceBase"));
    setPalette(palette);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(buildHeader());

    auto* panelHolder = new QWidget(this);
    auto* panelMargins = new QVBoxLayout(panelHolder);
    panelMargins->setContentsMargins(12, 10, 12, 10);
    auto* panel = new ui::PanelSurface(panelHolder);
    panel->setObjectName(QStringLiteral("SampleEditorPanel"));
    panel->setHasRackEars(true);
    panel->setIsBrushed(true);
    panel->setCorner(4);
    // Smp is also the prefix of the colour tokens that the delegate and the header read by their
    // full names, such as SmpAccent.
    ui::Instrument::setPalette(panel, QStringLiteral("Smp"));
    panelMargins->addWidget(panel);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(44, 8, 44, 16);
    inside->setSpacing(0);

    auto* nameplate = new QWidget(panel);
    nameplate->setFixedHeight(50);
    auto* plateRow = new QHBoxLayout(nameplate);
    plateRow->setContentsMargins(0, 0, 0, 0);
    ui::PrintText* sampling = sampleEditorPrint(QStringLiteral("SAMPLING"), QStringLiteral("nameplate"), nameplate);
    sampling->setIsAccent(true);
    plateRow->addWidget(sampling, 0, Qt::AlignVCenter);
    plateRow->addSpacing(14);
    PageNameText = sampleEditorPrint(QStringLiteral("SAMPLE EDIT"), QStringLiteral("nameplate-sub"), nameplate,
                                     QStringLiteral("PageNameText"));
    PageNameText->setIsDim(true);
    plateRow->addWidget(PageNameText, 0, Qt::AlignVCenter);
    // Together with the stretch after the display, this centres the title display in the room left
    // between the two plates.
    plateRow->addStretch(1);
    auto* titles = new QWidget;
    auto* titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(14);
    TitleText = sampleEditorDisplayText(QString(), QStringLiteral("print-value"), titles, QStringLiteral("TitleText"));
    // A longer name is held to 260, which leaves room beside it for the format text.
    TitleText->setMaximumWidth(260);
    // The sample's facts take the room between the plates, cut with an ellipsis where the window
    // is narrow; its tip holds them whole.
    FormatText = sampleEditorDisplayText(QString(), QStringLiteral("print-label"), titles, QStringLiteral("FormatText"));
    FormatText->setElides(true);
    titleRow->addWidget(TitleText);
    titleRow->addWidget(FormatText);
    ui::InsetDisplay* titleDisplay = sampleEditorInset(titles, QMargins(14, 5, 14, 5), nameplate);
    // Title and format are empty until a sample is chosen; the minimum keeps the display from
    // shrinking to its padding in the meantime.
    titleDisplay->setMinimumWidth(380);
    plateRow->addWidget(titleDisplay, 0, Qt::AlignCenter);
    plateRow->addStretch(1);
    auto* readOnly = new QWidget(nameplate);
    readOnly->setToolTip(QStringLiteral("Read-only: see and hear every sample. Nothing here changes the set."));
    auto* readOnlyRow = new QHBoxLayout(readOnly);
    readOnlyRow->setContentsMargins(0, 0, 0, 0);
    readOnlyRow->setSpacing(8);
    auto* lamp = new ui::Lamp(readOnly);
    lamp->setFixedSize(7, 7);
    readOnlyRow->addWidget(lamp, 0, Qt::AlignVCenter);
    ui::PrintText* plate = sampleEditorPrint(QStringLiteral("READ-ONLY"), QStringLiteral("page-plate"), readOnly);
    plate->setIsDim(true);
    readOnlyRow->addWidget(plate, 0, Qt::AlignVCenter);
    plateRow->addWidget(readOnly, 0, Qt::AlignVCenter);
    inside->addWidget(nameplate);

    auto* work = new QHBoxLayout;
    work->setSpacing(14);
    ListFrame = new ui::SectionFrame(panel);
    ListFrame->setObjectName(QStringLiteral("ListFrame"));
    ListFrame->setTitle(QStringLiteral("SAMPLES"));
    ListFrame->setFixedWidth(236);  // 250 with the gap beside it
    ListTrailer = sampleEditorTrailer(ListFrame);
    auto* lists = new QWidget;
    auto* listStack = new QVBoxLayout(lists);
    listStack->setContentsMargins(0, 0, 0, 0);
    SampleList = sampleEditorList(QStringLiteral("SampleList"), QStringLiteral("Samples"), lists);
    MsList = sampleEditorList(QStringLiteral("MsList"), QStringLiteral("Multisamples"), lists);
    // Both lists lie in the same vertical layout. If both were visible they would split the
    // height, so whoever shows one has to hide the other.
    MsList->setVisible(false);
    listStack->addWidget(SampleList);
    listStack->addWidget(MsList);
    ListFrame->setContent(sampleEditorInset(lists, QMargins(6, 6, 6, 6), nullptr));
    work->addWidget(ListFrame);
    auto* pages = new QWidget(panel);
    auto* pageStack = new QVBoxLayout(pages);
    pageStack->setContentsMargins(0, 0, 0, 0);
    // Added in the order of the PageBar items. Each builder has already set its page's visibility,
    // so only the sample page shows now, and adding the pages here gives them their parent.
    pageStack->addWidget(buildSamplePage());
    pageStack->addWidget(buildLoopPage());
    pageStack->addWidget(buildMsPage());
    work->addWidget(pages, 1);
    inside->addLayout(work, 1);

    window->addWidget(panelHolder, 1);
    window->addWidget(buildStatusBar());

    // The models belong to the window, because a view does not take ownership of its model. They
    // live as long as the window and are refilled through setRows and append.
    m_shown = new SampleEditorRows<engine::SampleRow>(this);
    m_msRows = new SampleEditorRows<engine::MsRow>(this);
    m_zoneRows = new SampleEditorRows<engine::ZoneRow>(this);
    m_usedByRows = new SampleEditorRows<engine::UsedByLine>(this);
    // setModel gives a view a new selection model. The constructor connects to those of
    // SampleList, MsList and ZoneList right after this function, so setting another model later
    // would leave the connections on the old one. New rows should go into the existing model
    // instead.
    SampleList->setModel(m_shown);
    MsList->setModel(m_msRows);
    ZoneList->setModel(m_zoneRows);
    UsedByList->setModel(m_usedByRows);
}

}  // namespace plexa::views
