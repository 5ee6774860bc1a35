/*
 * Lays a Set List preview over an application window and links three parties: the page state, the
 * keyboard's screen widget and the host behind IKeyboardPreviewSource. Edits go down through the
 * page state, and host changes come back through a queued call that hands the page state a fresh
 * snapshot. A change in the page state then runs refresh(), which rewrites the header from page
 * state and host. The constructor must create the page state and the screen before
 * buildControls(), because the controls adopt the screen, and refresh() needs those controls.
 * Closing cuts the host connection, raises closed and takes the view off the window.
 */
#include "Duderu.TouchView/keyboard_preview.hpp"

#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>

#include <algorithm>
#include <exception>
#include <limits>

namespace plexa::touchview {
namespace {

// One value for the whole process, read while a view is being built. The NaN start value does the
// work of a flag: NaN > 0 is false, so the "> 0" tests in the view treat unknown, zero and
// negative alike and fall back to Fit.
double& previewPointsPerInch() {
    static double value = std::numeric_limits<double>::quiet_NaN();
    return value;
}

// A rounded, framed card painted from the theme: the screen box and the comment editor.
class PreviewCard : public QWidget {
public:
    // Keeps the bare pointer, not a copy of the text, so the token name must outlive the card;
    // string literals do.
    PreviewCard(const char* background, QWidget* parent) : QWidget(parent), m_background(background) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ui::tokenBrush(this, m_background));
        painter.setPen(ui::Draw::pen(ui::tokenBrush(this, "BorderDefault"), 1));
        // The half-point inset puts the middle of the 1-point pen on pixel centres, so the whole
        // border falls inside the widget and none of it is clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    const char* m_background;
};

// The middle row: the screen box centred in it, sized to what the screen measures for the room,
// and the comment editor centred over it.
class PreviewStage : public QWidget {
public:
    static constexpr int kMarginX = 16;
    static constexpr int kMarginY = 6;
    static constexpr int kBoxInset = 11;  // border 1 and padding 10
    static constexpr int kEditorWidth = 620;

    PreviewStage(QWidget* parent) : QWidget(parent) {}
    // These three are borrowed pointers that buildControls() fills in one by one. Until then
    // place() skips what is null, so a resize that comes early does no harm.
    QWidget* box = nullptr;
    TouchViewScreen* screen = nullptr;
    QWidget* editor = nullptr;

    // Lays out box, screen and editor by hand, as the stage has no layout. Call it after anything
    // that changes a size without resizing the stage, such as another scaling or a newly shown
    // editor.
    void place() {
        const int roomWidth = std::max(0, width() - 2 * kMarginX);
        const int roomHeight = std::max(0, height() - 2 * kMarginY);
        if (box && screen) {
            // The screen is offered the room less the box's inset, so that border and padding
            // still fit around it. In a stage of 1000 by 600 the room is 968 by 588 and the offer
            // 946 by 566; if the screen answers 754 by 566, the box is 776 by 588 and sits at 112,
            // 6.
            const QSizeF measured = screen->measure(std::max(0, roomWidth - 2 * kBoxInset), std::max(0, roomHeight - 2 * kBoxInset));
            const int screenWidth = static_cast<int>(measured.width());
            const int screenHeight = static_cast<int>(measured.height());
            const int boxWidth = screenWidth + 2 * kBoxInset;
            const int boxHeight = screenHeight + 2 * kBoxInset;
            box->setGeometry(kMarginX + (roomWidth - boxWidth) / 2, kMarginY + (roomHeight - boxHeight) / 2, boxWidth, boxHeight);
            // The screen is a child of the box, so its position counts from the box's corner and
            // not from the stage's.
            screen->setGeometry(kBoxInset, kBoxInset, screenWidth, screenHeight);
        }
        if (editor) {
            const int editorWidth = std::min(kEditorWidth, roomWidth);
            // The editor holds a word-wrapped label, so its height depends on the width it gets;
            // the plain size hint would be wrong once the label breaks into more lines.
            const int wanted = editor->hasHeightForWidth() ? editor->heightForWidth(editorWidth) : editor->sizeHint().height();
            const int editorHeight = std::min(wanted, roomHeight);
            editor->setGeometry(kMarginX + (roomWidth - editorWidth) / 2, kMarginY + (roomHeight - editorHeight) / 2, editorWidth,
                                editorHeight);
            // Box and editor are overlapping siblings; raising the editor keeps it on top whatever
            // order they were created in.
            editor->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
};

// The title: one line, trimmed with an ellipsis to the width it gets.
class PreviewTitleLabel : public QLabel {
public:
    PreviewTitleLabel(QWidget* parent) : QLabel(parent) {
        // Ignored keeps the text's own width out of the layout. Otherwise a long title would widen
        // the header, and each trim in resizeEvent could change the width it was trimmed for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }
    const QString& fullText() const { return m_full; }
    void setFullText(const QString& text) {
        m_full = text;
        trim();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        trim();
    }

private:
    // The label's own text may be the shortened one, so trimming starts from m_full each time;
    // starting from text() would never bring the cut letters back when the label grows.
    void trim() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

QPushButton* previewHeaderButton(const QString& text, const char* name, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) button->setToolTip(tip);
    // At least 34 high with its 1-point border; the app's sheet would otherwise set its own minimum.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 12px; min-height: 32px; }"));
    button->setFocusPolicy(Qt::NoFocus);  // keys stay with the screen
    return button;
}

// The token is resolved to a fixed colour now, so the widget does not follow a later theme change
// by itself; applyColours() has to run again for that.
void previewTextColour(QWidget* widget, const char* token) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ui::tokenColor(widget, token));
    widget->setPalette(palette);
}

}  // namespace

// ---- KeyboardPreview ------------------------------------------------------------------------------

double KeyboardPreview::pointsPerInch() { return previewPointsPerInch(); }

// Set it before open(): a view reads the value in its constructor to pick the first scaling and to
// decide whether the "Actual size" button shows, and does not look again.
void KeyboardPreview::setPointsPerInch(double pointsPerInch) { previewPointsPerInch() = pointsPerInch; }

QWidget* KeyboardPreview::overlayLayerOf(QWidget* anchor) {
    if (!anchor) return nullptr;
    QWidget* window = anchor->window();
    // A loose widget is its own "window" to Qt; it is one only once it is shown as such.
    if (window == anchor && !anchor->isVisible()) return nullptr;
    return window;
}

// The view becomes a child of the covered window, which owns it while it is open. Closing hides
// the view and takes its parent away but does not delete it, so from then on its lifetime is in
// the hands of whoever holds the pointer. The screen gets the focus after show(), since a hidden
// widget cannot take it at once.
KeyboardPreviewView* KeyboardPreview::open(QWidget* anchor, IKeyboardPreviewSource& source) {
    QWidget* layer = overlayLayerOf(anchor);
    if (!layer) return nullptr;
    auto* view = new KeyboardPreviewView(source, layer);
    view->followLayer(layer);
    view->show();
    view->m_screen->setFocus(Qt::OtherFocusReason);
    QObject::connect(view, &KeyboardPreviewView::closed, view, [view] { view->leaveLayer(); });
    return view;
}

// ---- KeyboardPreviewView --------------------------------------------------------------------------

KeyboardPreviewView::KeyboardPreviewView(IKeyboardPreviewSource& source, QWidget* parent) : QWidget(parent), m_source(source) {
    setObjectName(QStringLiteral("KeyboardPreviewView"));
    setFocusPolicy(Qt::StrongFocus);
    const bool nautilus = source.isNautilus();
    m_modelWord = nautilus ? QStringLiteral("NAUTILUS") : QStringLiteral("DUDERU");

    // The host's slot is clamped to 0..kSlotCount - 1, so a host with nothing chosen (-1, say)
    // starts on slot 0.
    m_pageState = new SetListScreen(source.snapshot(), std::clamp(source.selectedSlot(), 0, SetListScreen::kSlotCount - 1), this);
    // Null when the host does not implement ISetListEdits; writeAsync() tests for that before it
    // uses the pointer.
    m_edits = dynamic_cast<ISetListEdits*>(&source);
    m_pageState->setEdits(m_edits, &source);
    m_pageState->setCatalogue(source.catalogue());

    // Each keyboard's own screen; a NAUTILUS set is shown as its 7-inch screen shows it.
    if (nautilus) {
        // Created without a parent: the box that will own the screen does not exist until
        // buildControls(), which adopts it there.
        m_screen = new NautilusSetListScreen();
    } else {
        m_screen = new DuderuSetListScreen();
    }
    m_screen->setObjectName(QStringLiteral("KeyboardScreen"));
    m_screen->setScreen(m_pageState);
    m_screen->setPointsPerInch(KeyboardPreview::pointsPerInch());
    m_screen->setScaling(KeyboardPreview::pointsPerInch() > 0 ? ScreenScaling::ActualSize : ScreenScaling::Fit);

    const QString notHere = QStringLiteral(": not available in the preview.");
    // The refused item's name comes with the signal and the ending is added here, so a refusal of
    // "Compare" reads "Compare: not available in the preview."
    connect(m_screen, &TouchViewScreen::unavailable, this, [this, notHere](const QString& text) { say(text + notHere); });
    // Refusals of the page state itself take the same road as the screen's.
    connect(m_pageState, &SetListScreen::unavailable, this, [this, notHere](const QString& text) { say(text + notHere); });
    connect(m_pageState, &SetListScreen::writeRequested, this,
            [this](int target, const QString& name) { writeAsync(target, name); });  // runs on by itself
    connect(m_pageState, &SetListScreen::setListChosen, this, [this](int number) { chooseSetList(number); });
    // The host hears of the slot first, then the status line is renewed for it. The connection is
    // kept so that close() can cut it, as are the two below.
    m_slotSelected = connect(m_pageState, &SetListScreen::slotSelected, this, [this](int slot) {
        m_source.chooseSlot(slot);
        explainTranspose();
    });
    m_stateChanged = connect(m_pageState, &SetListScreen::changed, this, [this] { refresh(); });
    m_sourceChanged = source.onChanged(this, [this] { onSourceChanged(); });

    buildControls();
    connect(&ui::Theme::instance(), &ui::Theme::variantChanged, this, [this] {
        applyColours();
        update();
    });
    // A palette that failed to load is told in place of the transpose note, as the status line
    // holds one message. Both calls write to m_status, so they have to follow buildControls().
    if (!TouchViewPalette::forScreen(nautilus)) say(TouchViewPalette::shippedProblem(nautilus));
    else explainTranspose();
    // Runs last because it fills the status line just when that is still empty: a message said
    // above stays.
    refresh();
}

// For slot 5, transpose -3 on a DUDERU: steps is 3, the mark is the down triangle U+25BC with "3",
// and the note begins "Slot 5 plays 3 semitones lower: ". With +1 the word is "semitone", the
// triangle points up and the note says "higher". On a NAUTILUS the signed value stands in for the
// triangle.
QString KeyboardPreviewView::transposeNote(int slot, int transpose, bool nautilus) {
    if (transpose == 0) return {};
    const int steps = transpose < 0 ? -transpose : transpose;
    const QString semitones = QString::number(steps) + (steps == 1 ? QStringLiteral(" semitone") : QStringLiteral(" semitones"));
    const QString value = SetListScreen::transposeText(transpose);
    // The Play page marks a transposed slot without a word; the Edit page names the setting.
    const QString mark = nautilus ? value + QStringLiteral(" beside the three small keys")
                                  : QString(transpose > 0 ? QChar(0x25B2) : QChar(0x25BC)) + QString::number(steps);
    return QStringLiteral("Slot ") + QString::number(slot) + QStringLiteral(" plays ") + semitones +
           (transpose > 0 ? QStringLiteral(" higher: ") : QStringLiteral(" lower: ")) + mark +
           QStringLiteral(" on its tile is its Transpose, ") +
           (nautilus ? QStringLiteral("Transpose ") : QStringLiteral("Trans: ")) + value +
           QStringLiteral(" on the Edit page.");
}

void KeyboardPreviewView::explainTranspose() {
    const QString note = m_pageState->page() == ScreenPage::Play
                             ? transposeNote(m_pageState->selected(), m_pageState->selectedSlot().transpose,
                                             m_source.isNautilus())
                             : QString();
    // Remembers whether the line now shows a transpose note. Without this, a slot with no
    // transpose would wipe an unrelated message, such as the answer to a write.
    const bool said = m_transposeSaid;
    if (!note.isEmpty()) {
        say(note);
        // Set after say(), which clears the flag for every message; the other way round the note
        // could never be taken back.
        m_transposeSaid = true;
    } else if (said) {
        say(QString());
    }
}

// Runs the same disconnect as close(), for a view deleted while still open; after a close it finds
// nothing to cut and Qt just answers false. Deleting does not raise closed.
KeyboardPreviewView::~KeyboardPreviewView() {
    // The host outlives the view; the window's filter list forgets the view by itself.
    disconnect(m_sourceChanged);
}

// Builds header, stage and status line from top to bottom. Needs m_source, m_pageState, m_screen
// and m_modelWord's owner set up, and runs once, from the constructor.
void KeyboardPreviewView::buildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 4);
    header->setSpacing(0);
    m_previous = previewHeaderButton(QStringLiteral("◀"), "PreviousSetListButton", QStringLiteral("The previous Set List"), this);
    m_next = previewHeaderButton(QStringLiteral("▶"), "NextSetListButton", QStringLiteral("The next Set List"), this);
    connect(m_previous, &QPushButton::clicked, this, [this] { m_source.stepSetList(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_source.stepSetList(+1); });
    header->addWidget(m_previous, 0, Qt::AlignVCenter);
    header->addWidget(m_next, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout();
    titles->setContentsMargins(10, 0, 16, 0);
    titles->setSpacing(1);
    m_modelLabel = new QLabel(this);
    m_modelLabel->setObjectName(QStringLiteral("PreviewModelLabel"));
    QFont small = ui::Theme::instance().uiFont(10.5, 600);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_modelLabel->setFont(small);
    auto* title = new PreviewTitleLabel(this);
    title->setObjectName(QStringLiteral("PreviewTitle"));
    title->setFont(ui::Theme::instance().uiFont(15, 600));
    m_title = title;
    titles->addStretch(1);
    titles->addWidget(m_modelLabel);
    titles->addWidget(m_title);
    titles->addStretch(1);
    // The title column has the header's one stretch factor, so it takes the spare width and the
    // buttons keep their own size.
    header->addLayout(titles, 1);

    auto* tools = new QHBoxLayout();
    tools->setSpacing(6);
    const QString screenSize = m_source.isNautilus() ? QStringLiteral("800 × 480") : QStringLiteral("800 × 600");
    const QString ownScreen = m_source.isNautilus() ? QStringLiteral("As large as the NAUTILUS's own 7-inch screen")
                                                    : QStringLiteral("As large as the DUDERU's own 8-inch screen");
    m_actualSize = previewHeaderButton(QStringLiteral("Actual size"), "ActualSizeButton", ownScreen, this);
    m_fit = previewHeaderButton(QStringLiteral("Fit"), "FitButton", QStringLiteral("As large as the window allows"), this);
    m_oneToOne = previewHeaderButton(QStringLiteral("1:1"), "OneToOneButton",
                                     QStringLiteral("The keyboard's ") + screenSize + QStringLiteral(", one screen pixel to one point"), this);
    // A click flips a checkable button by itself, even the one already on. setScaling() ends in
    // refresh(), which sets the three from the screen's real mode, so exactly the active mode ends
    // up checked.
    for (QPushButton* toggle : {m_actualSize, m_fit, m_oneToOne}) toggle->setCheckable(true);
    m_actualSize->setVisible(KeyboardPreview::pointsPerInch() > 0);
    connect(m_actualSize, &QPushButton::clicked, this, [this] { setScaling(ScreenScaling::ActualSize); });
    connect(m_fit, &QPushButton::clicked, this, [this] { setScaling(ScreenScaling::Fit); });
    connect(m_oneToOne, &QPushButton::clicked, this, [this] { setScaling(ScreenScaling::Native); });

    m_commentPad = previewHeaderButton(QStringLiteral("Comment Pad"), "CommentPadButton", QString(), this);
    connect(m_commentPad, &QPushButton::clicked, this, [this] {
        if (m_pageState->commentPadOpen()) {
            m_pageState->closeCommentPad();
        } else {
            m_pageState->openCommentPad();
        }
    });
    m_editComment = previewHeaderButton(QStringLiteral("Edit comment…"), "EditCommentButton", QString(), this);
    connect(m_editComment, &QPushButton::clicked, this, [this] { openCommentEditor(); });
    m_writeButton = previewHeaderButton(QStringLiteral("Write Set List…"), "WriteSetListButton",
                                        QStringLiteral("Save this Set List: KORG's Write Set List (also in the screen's page menu)"), this);
    connect(m_writeButton, &QPushButton::clicked, this, [this] { write(); });
    m_closeButton = previewHeaderButton(QStringLiteral("Close"), "ClosePreviewButton", QString(), this);
    ui::StyleClasses::add(m_closeButton, QStringLiteral("accent"));
    connect(m_closeButton, &QPushButton::clicked, this, [this] { close(); });

    tools->addWidget(m_actualSize);
    tools->addWidget(m_fit);
    tools->addWidget(m_oneToOne);
    tools->addSpacing(10);
    tools->addWidget(m_commentPad);
    tools->addWidget(m_editComment);
    tools->addWidget(m_writeButton);
    tools->addSpacing(10);
    tools->addWidget(m_closeButton);
    header->addLayout(tools);
    root->addLayout(header);

    // The screen box and, over it, the comment editor.
    auto* stage = new PreviewStage(this);
    stage->setObjectName(QStringLiteral("PreviewStage"));
    m_stage = stage;
    m_screenBox = new PreviewCard("SurfaceInset", stage);
    m_screenBox->setObjectName(QStringLiteral("ScreenBox"));
    // From here the box owns the screen, and the stage places it through the two pointers set
    // below.
    m_screen->setParent(m_screenBox);
    stage->box = m_screenBox;
    stage->screen = m_screen;

    m_editor = new PreviewCard("SurfacePanel", stage);
    m_editor->setObjectName(QStringLiteral("CommentEditor"));
    auto* editorColumn = new QVBoxLayout(m_editor);
    editorColumn->setContentsMargins(17, 17, 17, 17);  // border 1 and padding 16
    editorColumn->setSpacing(10);
    m_editorLabel = new QLabel(m_editor);
    m_editorLabel->setObjectName(QStringLiteral("CommentEditorLabel"));
    m_editorLabel->setWordWrap(true);
    QFont labelFont = m_editorLabel->font();
    labelFont.setWeight(QFont::DemiBold);
    m_editorLabel->setFont(labelFont);
    m_commentText = new QPlainTextEdit(m_editor);
    m_commentText->setObjectName(QStringLiteral("CommentText"));
    m_commentText->setFixedHeight(150);
    m_commentText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the buttons and does not put a tab character into the comment.
    m_commentText->setTabChangesFocus(true);
    connect(m_commentText, &QPlainTextEdit::textChanged, this, [this] { limitComment(); });
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_counter = new QLabel(m_editor);
    m_counter->setObjectName(QStringLiteral("CommentCounter"));
    m_cancelComment = new QPushButton(QStringLiteral("Cancel"), m_editor);
    m_cancelComment->setObjectName(QStringLiteral("CancelCommentButton"));
    m_saveComment = new QPushButton(QStringLiteral("Save comment"), m_editor);
    m_saveComment->setObjectName(QStringLiteral("SaveCommentButton"));
    ui::StyleClasses::add(m_saveComment, QStringLiteral("accent"));
    connect(m_cancelComment, &QPushButton::clicked, this, [this] { closeCommentEditor(); });
    connect(m_saveComment, &QPushButton::clicked, this, [this] { saveComment(); });
    buttons->addStretch(1);
    buttons->addWidget(m_counter, 0, Qt::AlignVCenter);
    buttons->addWidget(m_cancelComment);
    buttons->addWidget(m_saveComment);
    editorColumn->addWidget(m_editorLabel);
    editorColumn->addWidget(m_commentText);
    editorColumn->addLayout(buttons);
    // Hidden explicitly, so showing the view does not show the editor with it; openCommentEditor()
    // does that.
    m_editor->hide();
    stage->editor = m_editor;
    root->addWidget(stage, 1);

    // Status line.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PreviewStatus"));
    m_status->setWordWrap(true);
    m_status->setFont(ui::Theme::instance().uiFont(12.5));
    m_status->setContentsMargins(18, 0, 18, 12);
    root->addWidget(m_status);

    applyColours();
}

// Runs at the end of buildControls() and again on each theme variant change. Painted parts look up
// their tokens while painting and need just an update().
void KeyboardPreviewView::applyColours() {
    previewTextColour(m_modelLabel, "TextTertiary");
    previewTextColour(m_status, "TextSecondary");
}

void KeyboardPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::tokenBrush(this, "SurfaceBase"));
}

QString KeyboardPreviewView::titleText() const { return static_cast<const PreviewTitleLabel*>(m_title)->fullText(); }

QString KeyboardPreviewView::statusText() const { return m_status->text(); }

// Each message drops the transpose flag, as the new text replaces whatever note was there.
void KeyboardPreviewView::say(const QString& text) {
    m_transposeSaid = false;
    m_status->setText(text.isEmpty() ? m_source.idleStatus() : text);
}

// Reads everything afresh and keeps nothing, so it may be called at any time after
// buildControls(). It leaves a status message alone and fills in the idle status where there is
// none.
void KeyboardPreviewView::refresh() {
    static_cast<PreviewTitleLabel*>(m_title)->setFullText(QStringLiteral("Set List ") + m_pageState->list().title());
    m_commentPad->setText(m_pageState->commentPadOpen() ? QStringLiteral("Close Comment Pad") : QStringLiteral("Comment Pad"));
    m_commentPad->setEnabled(m_pageState->page() == ScreenPage::Play);
    m_actualSize->setChecked(m_screen->scaling() == ScreenScaling::ActualSize);
    m_fit->setChecked(m_screen->scaling() == ScreenScaling::Fit);
    m_oneToOne->setChecked(m_screen->scaling() == ScreenScaling::Native);
    m_editComment->setEnabled(m_source.canEdit());
    m_writeButton->setEnabled(m_source.canEdit());
    m_previous->setEnabled(m_source.canStepSetList());
    m_next->setEnabled(m_source.canStepSetList());
    m_modelLabel->setText(QStringLiteral("KEYBOARD PREVIEW · ") + m_modelWord);
    m_editorLabel->setText(QStringLiteral("Slot ") + QString::number(m_pageState->selected()) +
                           QStringLiteral(" comment · line breaks are kept · ") + QString::number(KeyboardPreview::kCommentLimit) +
                           QStringLiteral(" characters at most"));
    if (m_status->text().isEmpty()) m_status->setText(m_source.idleStatus());
}

void KeyboardPreviewView::setScaling(ScreenScaling scaling) {
    m_screen->setScaling(scaling);
    // The measured size depends on the scaling mode, but the stage itself has not been resized, so
    // the layout has to be asked for here.
    static_cast<PreviewStage*>(m_stage)->place();
    refresh();
}

void KeyboardPreviewView::showGraphicEq() {
    if (m_closed) return;
    if (m_source.isNautilus()) {
        m_pageState->openGraphicEq();
    } else {
        m_pageState->showPage(ScreenPage::ControlSurface);
    }
}

// The flag is set before the signal, so a handler that calls close() again returns at once, and a
// host notice still waiting in the event queue is dropped when it arrives.
void KeyboardPreviewView::close() {
    if (m_closed) return;
    m_closed = true;
    disconnect(m_sourceChanged);
    disconnect(m_slotSelected);
    disconnect(m_stateChanged);
    Q_EMIT closed();
}

// ---- the host ---------------------------------------------------------------------------------------

void KeyboardPreviewView::onSourceChanged() {
    // The host may tell from any thread; its data is read here, on the window's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call was queued, so the view may have been closed between the host's notice and
            // this moment.
            if (m_closed) return;
            // The new list goes in before the slot is shown, so the slot's contents come from the
            // new snapshot.
            m_pageState->update(m_source.snapshot());
            m_pageState->showSlot(m_source.selectedSlot());
        },
        Qt::QueuedConnection);
}

void KeyboardPreviewView::chooseSetList(int number) {
    if (m_source.canStepSetList()) {
        m_source.loadSetList(number);
        return;
    }
    say(QStringLiteral("Another Set List: choose it on the Set List page."));
}

// The read-only case is answered with the host's reason before any dialog opens. Command 0 is the
// page menu's Write Set List, the same one a NAUTILUS menu press runs.
void KeyboardPreviewView::write() {
    if (!m_source.canEdit()) {
        say(QStringLiteral("Write Set List: ") + m_source.readOnlyReason());
        return;
    }
    m_pageState->menuCommand(0);
}

// The name is taken by value because the coroutine goes on after the signal that carried it has
// returned; a reference could be left dangling across the co_await.
QCoro::Task<> KeyboardPreviewView::writeAsync(int target, QString name) {
    QPointer<KeyboardPreviewView> alive(this);
    say(QStringLiteral("Writing…"));
    if (!m_edits) co_return;
    QString sentence;
    try {
        sentence = co_await m_edits->writeAsync(target, name);
    } catch (const std::exception& failure) {
        // The host answers every write with a sentence; a failure that escapes it is said as it is.
        sentence = QString::fromUtf8(failure.what());
    }
    // The view may have been deleted while the host was writing. After the wait the guard has to
    // be tested before any member is touched, and say() uses several.
    if (!alive) co_return;
    say(sentence);
}

// ---- the comment editor -----------------------------------------------------------------------------

void KeyboardPreviewView::openCommentEditor() {
    if (!m_source.canEdit()) {
        say(QStringLiteral("Edit comment: ") + m_source.readOnlyReason());
        return;
    }
    m_commentText->setPlainText(m_pageState->selectedSlot().comment);
    // With the cursor at the end, typing continues the comment, and limitComment() below trims
    // from the end if the stored text is too long.
    m_commentText->moveCursor(QTextCursor::End);
    limitComment();
    m_editorOpen = true;
    // Shown first, then placed, so that the height is worked out for the label's present text; the
    // focus comes last, when the editor is visible.
    m_editor->show();
    static_cast<PreviewStage*>(m_stage)->place();
    m_commentText->setFocus(Qt::OtherFocusReason);
}

// Drops the typed text without a question; saveComment() has already handed it over when it calls
// this. The early return keeps a needless call from pulling the focus to the screen.
void KeyboardPreviewView::closeCommentEditor() {
    if (!m_editorOpen) return;
    m_editorOpen = false;
    m_editor->hide();
    m_screen->setFocus(Qt::OtherFocusReason);
}

void KeyboardPreviewView::saveComment() {
    m_pageState->setComment(m_commentText->toPlainText());
    closeCommentEditor();
    // Said last, so that no message raised by the comment change itself is left standing over it.
    say(QStringLiteral("Slot ") + QString::number(m_pageState->selected()) + QStringLiteral("'s comment changed. ") +
        m_source.commentChangedStatus());
}

void KeyboardPreviewView::limitComment() {
    // Cutting text below raises textChanged again and so re-enters this method; the flag makes
    // that inner call return at once.
    if (m_limiting) return;
    const int limit = KeyboardPreview::kCommentLimit;
    const int length = static_cast<int>(m_commentText->toPlainText().size());
    if (length > limit) {
        // Drop what went past the limit where it was typed or pasted.
        m_limiting = true;
        QTextCursor cursor = m_commentText->textCursor();
        const int excess = length - limit;
        // The excess is taken from just before the cursor, where the new text ended. With a limit
        // of 10, pasting 5 characters into 8 so that the cursor stands at 8 gives 13: excess is 3
        // and positions 5 to 8 go. With the cursor at 2 there are not 3 characters before it, so
        // the last 3 of the text go instead.
        const int end = cursor.position() >= excess ? cursor.position() : length;
        cursor.setPosition(end - excess);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_commentText->setTextCursor(cursor);
        m_limiting = false;
    }
    m_counter->setText(QString::number(m_commentText->toPlainText().size()) + QStringLiteral(" / ") + QString::number(limit));
}

// ---- keys and the window ----------------------------------------------------------------------------

void KeyboardPreviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape works in two steps: the first closes an open comment editor and keeps the preview,
    // the next closes the preview.
    if (m_editorOpen) {
        closeCommentEditor();
    } else {
        close();
    }
    // Accepting the key stops Qt from passing it on to the covered window, which might act on
    // Escape too.
    event->accept();
}

// Takes the window's present size at once, since the filter hears just of later resizes, and then
// raises the view over the window's other children.
void KeyboardPreviewView::followLayer(QWidget* layer) {
    m_layer = layer;
    setGeometry(0, 0, layer->width(), layer->height());
    layer->installEventFilter(this);
    raise();
}

// Undoes followLayer(). Clearing m_layer first makes a second call do nothing; the pointer is also
// null by itself if the window has been deleted. A view that has been given another parent
// meanwhile keeps it.
void KeyboardPreviewView::leaveLayer() {
    if (!m_layer) return;
    QWidget* layer = m_layer;
    m_layer = nullptr;
    layer->removeEventFilter(this);
    hide();
    if (parentWidget() == layer) setParent(nullptr);
}

bool KeyboardPreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (m_layer && watched == m_layer && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        setGeometry(0, 0, size.width(), size.height());
    }
    // The resize is watched and not swallowed: the base answer lets the window handle its own
    // event.
    return QWidget::eventFilter(watched, event);
}

}  // namespace plexa::touchview
