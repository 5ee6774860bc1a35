// page_heading: the heading every page shares, and a page that carries only its heading.
#include "Views/Common/page_heading.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// The style class is stored as the dynamic property "class", which style sheet rules can match on.
// An empty class or name sets nothing.
QLabel* standInLabel(const QString& text, const QString& styleClass, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// The layout is installed on the page by its constructor, so the page owns it and must not already
// have one.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

}  // namespace

QWidget* pageHeader(const QString& crumbName, const QString& crumb, const QString& title, const QString& caption,
                    QWidget* parent) {
    // Parented but in no layout yet: the caller adds it to its own, as `placeholderPage` does.
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(standInLabel(crumb, QStringLiteral("crumb"), header, crumbName));
    column->addWidget(standInLabel(title, QStringLiteral("page"), header));
    // With no caption there is no third label, so no empty row or extra gap below the title.
    if (!caption.isEmpty()) {
        QLabel* text = standInLabel(caption, QStringLiteral("caption"), header);
        // Without wrapping, a long caption would force the page at least as wide as its text.
        text->setWordWrap(true);
        column->addWidget(text);
    }
    return header;
}

QWidget* placeholderPage(const QString& objectName, const QString& crumbName, const QString& crumb,
                         const QString& title, const QString& caption) {
    // Created without a parent, so whoever receives the page must take ownership.
    auto* page = new QWidget;
    page->setObjectName(objectName);
    QVBoxLayout* column = pageColumn(page);
    column->addWidget(pageHeader(crumbName, crumb, title, caption, page));
    // The stretch takes the spare height and keeps the heading at the top.
    column->addStretch(1);
    return page;
}

}  // namespace plexa::views
