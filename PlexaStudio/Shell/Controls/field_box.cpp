// FieldBox: the header keeps its token colour across variant switches.
#include "Shell/Controls/field_box.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace plexa::shell {

// A null `content` leaves just the header, and content() then returns null. The header is created
// without a parent; adding it to the layout makes the box its owner.
FieldBox::FieldBox(const QString& headerText, QWidget* content, QWidget* parent)
    : QWidget(parent), header(new QLabel(headerText)), input(content) {
  setProperty("class", "field");
  header->setObjectName(QStringLiteral("FieldHeader"));
  header->setFont(ui::Theme::instance().uiFont(12));
  header->setBuddy(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->addWidget(header);
  if (content)
    layout->addWidget(content);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(&ui::Theme::instance(), &ui::Theme::variantChanged, this, [this] { applyColours(); });
  applyColours();
}

// The palette holds a resolved colour, not the token, so the lookup must run again after each
// variant switch. Starting from the header's own palette keeps its other roles.
void FieldBox::applyColours() {
  QPalette palette = header->palette();
  palette.setColor(QPalette::WindowText, ui::DesignTokens::color(header, "BrushTextSecondary"));
  header->setPalette(palette);
}

}  // namespace plexa::shell
