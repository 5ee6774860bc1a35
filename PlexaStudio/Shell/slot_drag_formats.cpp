// SlotDragFormats: the parts of an edit-slots text read the way the drop side always has: blanks
// around a part and a leading sign are accepted, anything else in a part refuses the whole drag.
#include "Shell/slot_drag_formats.hpp"

#include <QMimeData>
#include <QStringList>

#include <optional>

namespace plexa::shell {
namespace {

constexpr int kLastSlot = 127;

bool isBlankForSlots(QChar c) {
    return c == u' ' || (c.unicode() >= 0x09 && c.unicode() <= 0x0D);
}

// A decimal integer with optional surrounding blanks and one leading sign, ASCII digits only.
std::optional<int> slotFromPart(QStringView part) {
    qsizetype at = 0;
    qsizetype end = part.size();
    while (at < end && isBlankForSlots(part[at])) ++at;
    while (end > at && isBlankForSlots(part[end - 1])) --end;
    bool negative = false;
    if (at < end && (part[at] == u'+' || part[at] == u'-')) {
        negative = part[at] == u'-';
        ++at;
    }
    if (at == end) return std::nullopt;
    int value = 0;
    for (; at < end; ++at) {
        const char16_t c = part[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Leading zeros cost nothing; anything past the last slot is refused anyway.
        value = std::min(value * 10 + (c - u'0'), kLastSlot + 1);
    }
    if (negative) value = -value;
    if (value < 0 || value > kLastSlot) return std::nullopt;
    return value;
}

}  // namespace

const QString& SlotDragFormats::sourceSlot() {
    static const QString format = QStringLiteral("PlexaStudio.SourceSlot");
    return format;
}

const QString& SlotDragFormats::targetSlot() {
    static const QString format = QStringLiteral("PlexaStudio.TargetSlot");
    return format;
}

const QString& SlotDragFormats::editSlots() {
    static const QString format = QStringLiteral("PlexaStudio.EditSlots");
    return format;
}

QMimeData* SlotDragFormats::forSlot(const QString& format, int slot) {
    auto* data = new QMimeData;
    data->setData(format, QByteArray::number(slot));
    return data;
}

QMimeData* SlotDragFormats::forEditSlots(const QList<int>& slotNumbers) {
    QStringList parts;
    parts.reserve(slotNumbers.size());
    for (int slot : slotNumbers) parts.append(QString::number(slot));
    auto* data = new QMimeData;
    data->setData(editSlots(), parts.join(u',').toUtf8());
    return data;
}

bool SlotDragFormats::tryGetEditSlots(const QMimeData* data, QList<int>& slotNumbers) {
    slotNumbers.clear();
    if (!data || !data->hasFormat(editSlots())) return false;
    const QString text = QString::fromUtf8(data->data(editSlots()));
    if (text.isEmpty()) return false;
    QList<int> read;
    for (QStringView part : QStringView(text).split(u',')) {
        const auto slot = slotFromPart(part);
        if (!slot) return false;
        read.append(*slot);
    }
    slotNumbers = std::move(read);
    return true;
}

}  // namespace plexa::shell
