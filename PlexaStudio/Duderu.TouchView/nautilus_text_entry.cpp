// PENDING: the NAUTILUS text entry and clip list.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

std::optional<QChar> NautilusSetListScreen::keyChar(const SetListScreen&, int, int) { return std::nullopt; }
std::unique_ptr<QTextLayout> NautilusSetListScreen::textLayoutOf(const SetListScreen&) { return nullptr; }
void NautilusSetListScreen::moveTextLines(SetListScreen&, int) {}
void NautilusSetListScreen::textEditPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::clipboardPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::drawTextEdit(QPainter&, const SetListScreen&) {}

}  // namespace plexa::touchview
