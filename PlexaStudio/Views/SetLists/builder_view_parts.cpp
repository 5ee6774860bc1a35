// builder_view_parts: the small pieces the Set Lists page's cards are built from.
#include "Views/SetLists/builder_view_parts.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/elided_label.hpp"

#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace plexa::views {

namespace r = engine::reply;

// Creates the labels, buttons, cards and pager under the parent the caller passes in, so Qt frees
// them along with that parent. Colours are looked up by brush name in the current theme, and
// `builderThemed` repeats a styling function after each theme change, which is why the lookup
// belongs inside that function. The two record readers parse a field's text as an integer and give
// a default when that fails.
QString builderFailure(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// HexArgb writes the alpha first, as in "#80ffffff" for half-transparent white, so a translucent
// brush keeps its alpha in a style sheet.
QString builderColour(const char* brush) { return ui::Theme::instance().color(brush).name(QColor::HexArgb); }

// The widget is also the connection's context object, so Qt drops the connection when the widget
// dies and the captured pointer is not used after that.
void builderThemed(QWidget* widget, const std::function<void(QWidget*)>& apply) {
    apply(widget);
    QObject::connect(&ui::Theme::instance(), &ui::Theme::variantChanged, widget, [widget, apply] { apply(widget); });
}

QLabel* builderLabel(const QString& text, const char* styleClass, QWidget* parent, const char* name, bool elided) {
    QLabel* label = elided ? new shell::ElidedLabel(text, parent) : new QLabel(text, parent);
    if (styleClass) label->setProperty("class", QString::fromLatin1(styleClass));
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* builderButton(const QString& text, const char* name, const QString& tip, QWidget* parent,
                           int padX, int padY, const char* styleClass) {
    auto* button = new QPushButton(text, parent);
    if (name) button->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) button->setToolTip(tip);
    if (styleClass) button->setProperty("class", QString::fromLatin1(styleClass));
    // A style sheet's padding lists vertical before horizontal, hence `padY` first: padX 10 and
    // padY 4 give "padding: 4px 10px". With both at 0 the button keeps the padding of its class.
    if (padX > 0 || padY > 0) {
        button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px %2px; }").arg(padY).arg(padX));
    }
    return button;
}

QFont builderFont(const QWidget* widget, int pixelSize, int weight) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    // The default weight of -1 leaves the weight of the widget's own font.
    if (weight > 0) font.setWeight(QFont::Weight(weight));
    return font;
}

QFrame* builderOverlayBox(const char* name, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setProperty("class", QStringLiteral("insetPanel"));
    // The id selector limits the rounding to this box; a bare QFrame rule would also reach child
    // frames and labels, as QLabel is a QFrame.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border-radius: 6px; }").arg(QString::fromLatin1(name)));
    return box;
}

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
    // An absent key gives the fallback whatever text was read for it, and so does text such as
    // "7a".
    return ok && r::member(record, key) ? number : fallback;
}

QWidget* builderCardTitle(const char* brush, QLabel* text, QWidget* parent) {
    auto* title = new QWidget(parent);
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* dot = new QFrame(title);
    dot->setFixedSize(9, 9);
    // The lambda keeps the bare `brush` pointer and reads it again at each theme change, so the
    // name must outlive the widget, as a string literal does.
    builderThemed(dot, [brush](QWidget* square) {
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(builderColour(brush)));
    });
    row->addWidget(dot, 0, Qt::AlignVCenter);
    // The label may arrive with another parent; from here on the title owns it.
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
    // Row 3 takes the spare height, so rows 0 to 2 stay packed at the top of the card.
    rows->setRowStretch(3, 1);
    return card;
}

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
    // The three reference parameters hand the parts back, so the caller can connect the buttons
    // and rewrite the range.
    previous = builderButton(QStringLiteral("◀"), prevName, {}, pager, 10, 4);
    range = builderLabel(QStringLiteral("000 – 015"), "mono", pager, rangeName);
    range->setAlignment(Qt::AlignCenter);
    next = builderButton(QStringLiteral("▶"), nextName, {}, pager, 10, 4);
    row->addWidget(previous, 0, Qt::AlignLeft);
    // Only the range stretches, which keeps the buttons at the two ends with the text centred
    // between them.
    row->addWidget(range, 1);
    row->addWidget(next, 0, Qt::AlignRight);
    return pager;
}

}  // namespace plexa::views
