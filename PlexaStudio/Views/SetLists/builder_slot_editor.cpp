// builder_slot_editor: the editor of the chosen slot of the new set, above the right card's grid:
// the slot's name and where it comes from, More info, Color… and its flyout, the slot's name and
// Rename, the Set List comment and Save note.
#include "Views/SetLists/builder_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/elided_label.hpp"
#include "Views/SetLists/builder_view_parts.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <initializer_list>

namespace plexa::views {

// Builds the box that edits the chosen target slot, connects its controls and fills it from the
// selection's readout. The box is created before its two rows, because they make their widgets as
// its children; wireSlotEditor uses those widgets and so has to run after the building. The
// controls start disabled, and applyTargetEditor switches five of them by the readout's editable
// flag while it writes the texts. It holds m_updating true meanwhile, which marks the changes as
// the program's own.
QWidget* BuilderView::buildSlotEditor(QFrame* card) {
    m_targetEditor = builderOverlayBox("TargetEditor", card);
    auto* editor = new QVBoxLayout(m_targetEditor);
    editor->setContentsMargins(10, 6, 10, 6);
    editor->setSpacing(5);
    editor->addLayout(buildSlotEditorHeading());
    editor->addLayout(buildSlotEditorFields());
    // Maximum makes the height hint an upper limit, so the editor does not grow and spare height
    // is left to the rest of the card.
    m_targetEditor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return m_targetEditor;
}

// The slot's name and where it comes from, More info and Color….
QLayout* BuilderView::buildSlotEditorHeading() {
    // Created without a parent; addLayout in buildSlotEditor takes it over.
    auto* editorTop = new QHBoxLayout;
    editorTop->setSpacing(8);
    // applyTargetEditor casts this label and the detail label to shell::ElidedLabel with
    // static_cast, so both have to be created as that type.
    m_targetSlotTitle = builderLabel(QStringLiteral("Select a slot"), nullptr, m_targetEditor, "TargetSlotTitle", true);
    m_targetSlotTitle->setFont(builderFont(this, 15, 600));
    m_targetSlotDetail = builderLabel(QString(), "caption", m_targetEditor, "TargetSlotDetail", true);
    m_slotInfoButton = builderButton(QStringLiteral("ℹ More info"), "SlotInfoButton",
                                     QStringLiteral("Where this sound comes from and how much sample memory it uses"),
                                     m_targetEditor);
    m_slotInfoButton->setMinimumWidth(104);
    m_slotInfoButton->setEnabled(false);
    m_colorButton = builderButton(QStringLiteral("Color…"), "ColorButton", {}, m_targetEditor);
    // applyTargetEditor does not switch this button; runTargetMenuAction asks for its state before
    // it opens the flyout from the menu.
    m_colorButton->setEnabled(false);
    // Has to follow the creation of m_colorButton, which becomes the menu's parent.
    buildColorFlyout();
    // The slot's name and where it comes from, one above the other: each has the row's whole room.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    heading->addWidget(m_targetSlotTitle);
    heading->addWidget(m_targetSlotDetail);
    // The stretch of 1 gives all spare width to the two labels; the buttons keep their own size.
    editorTop->addLayout(heading, 1);
    editorTop->addWidget(m_slotInfoButton);
    editorTop->addWidget(m_colorButton);
    return editorTop;
}

// The flyout of Color…: the colours (buildColorPicker fills the grid) and a note under them.
void BuilderView::buildColorFlyout() {
    // The menu is a child of the button but is not set as its menu, so wireSlotEditor opens it by
    // hand.
    m_colorFlyout = new QMenu(m_colorButton);
    m_colorFlyout->setObjectName(QStringLiteral("ColorFlyout"));
    m_colorPanel = new QWidget(m_colorFlyout);
    // The fixed width gives the wrapped note a definite line length: 250 less the margins of 10 on
    // each side leaves 230.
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
    // A QMenu holds actions, not plain widgets; the QWidgetAction carries the panel and takes
    // ownership of it.
    auto* colorAction = new QWidgetAction(m_colorFlyout);
    colorAction->setDefaultWidget(m_colorPanel);
    m_colorFlyout->addAction(colorAction);
}

// The slot's name in the exported set with Rename, the Set List comment with Save note.
QLayout* BuilderView::buildSlotEditorFields() {
    auto* editorBottom = new QHBoxLayout;
    editorBottom->setSpacing(6);
    m_targetSlotNameBox = new QLineEdit(m_targetEditor);
    m_targetSlotNameBox->setObjectName(QStringLiteral("TargetSlotNameBox"));
    // QLineEdit applies the limit to setText as well as to typing, so a name of 30 characters from
    // the readout would show its first 24.
    m_targetSlotNameBox->setMaxLength(24);
    m_targetSlotNameBox->setMinimumWidth(0);
    m_targetSlotNameBox->setMinimumHeight(30);
    m_targetSlotNameBox->setEnabled(false);
    m_targetSlotNameBox->setPlaceholderText(QStringLiteral("Name in the exported set"));
    m_targetSlotNameBox->setToolTip(QStringLiteral("Name (this Program or Combination's name in the exported set)"));
    m_renameSlotButton = builderButton(
        QStringLiteral("Rename"), "RenameSlotButton",
        QStringLiteral("Rename this Set List slot. The Program or Combination keeps its own name, which PROG and "
                       "COMBI mode show."),
        m_targetEditor);
    m_renameSlotButton->setEnabled(false);
    m_targetCommentBox = new QPlainTextEdit(m_targetEditor);
    m_targetCommentBox->setObjectName(QStringLiteral("TargetCommentBox"));
    m_targetCommentBox->setFixedHeight(30);
    // Without wrapping and without scroll bars the box looks like a single-line field at its
    // height of 30; further lines are reached with the cursor.
    m_targetCommentBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_targetCommentBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_targetCommentBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_targetCommentBox->setMinimumWidth(0);
    m_targetCommentBox->setEnabled(false);
    m_targetCommentBox->setPlaceholderText(QStringLiteral("Set List comment"));
    m_targetCommentBox->setToolTip(QStringLiteral("Comment (shown on the keyboard's Set List page)"));
    m_saveCommentButton = builderButton(QStringLiteral("Save note"), "SaveCommentButton", {}, m_targetEditor);
    m_saveCommentButton->setEnabled(false);
    // Both boxes have stretch 1 and a minimum width of 0, so they share the spare width and can
    // shrink in a narrow card.
    editorBottom->addWidget(m_targetSlotNameBox, 1);
    editorBottom->addWidget(m_renameSlotButton);
    editorBottom->addWidget(m_targetCommentBox, 1);
    editorBottom->addWidget(m_saveCommentButton);
    return editorBottom;
}

// Each connection has the page as its context and ends with it. The slots are plain functions, so
// the coroutines are started through shell::detach and not awaited. Return in the name box and the
// Rename button lead to the same renameAsync.
void BuilderView::wireSlotEditor() {
    connect(m_slotInfoButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SlotInfo"), slotInfoAsync()); });
    // The point (0, height) is the button's lower left corner, so the flyout opens directly under
    // it.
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
        // 511 characters pass and the 512th is cut off. The count is in QString's UTF-16 units, so
        // a character outside the basic plane counts as two.
        if (text.size() <= kCommentLimit) return;
        // setPlainText would emit textChanged again and run this handler a second time.
        QSignalBlocker quiet(m_targetCommentBox);
        m_targetCommentBox->setPlainText(text.left(kCommentLimit));
        // setPlainText puts the cursor at the start; without this step, typing at the end would go
        // on in front of the text.
        m_targetCommentBox->moveCursor(QTextCursor::End);
    });
    connect(m_saveCommentButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SaveComment"), saveCommentAsync()); });
}

void BuilderView::applyTargetEditor() {
    const SlotSelection::TargetReadout& readout = m_selection->targetReadout();
    // The former value is put back at the end instead of false, so a caller that had already set
    // the flag keeps it set.
    const bool wasUpdating = m_updating;
    m_updating = true;
    // An empty title means no slot is chosen, and the prompt from the building takes its place.
    m_targetSlotTitle->setText(readout.slotTitle.isEmpty() ? QStringLiteral("Select a slot") : readout.slotTitle);
    static_cast<shell::ElidedLabel*>(m_targetSlotTitle)
        ->setShortTexts(readout.slotTitleShort.isEmpty() ? QStringList() : QStringList{readout.slotTitleShort});
    m_targetSlotDetail->setText(readout.slotDetail);
    static_cast<shell::ElidedLabel*>(m_targetSlotDetail)->setShortTexts(readout.slotDetailShort);
    m_targetSlotNameBox->setText(readout.nameBox);
    {
        // Keeps the length handler of wireSlotEditor from running for a text the user did not
        // type. The name box needs no such guard against it, since only its returnPressed is
        // connected there.
        QSignalBlocker quiet(m_targetCommentBox);
        m_targetCommentBox->setPlainText(readout.commentBox);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_targetSlotNameBox, m_targetCommentBox, m_renameSlotButton,
                                                            m_saveCommentButton, m_slotInfoButton}) {
        control->setEnabled(readout.editable);
    }
    m_updating = wasUpdating;
}

}  // namespace plexa::views
