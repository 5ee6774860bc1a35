#pragma once
// slot_drag_formats: the drag-and-drop payloads of Set List slot tiles, used only inside the app.
//
// A slot tile of an imported set in the Set List builder drags its slot number as a source slot
// (copied), a tile of the new set's Set List drags it as a target slot (moved), and the tiles of
// the Edit my set window drag a list of slots. Each payload is decimal text in UTF-8.
#include <QList>
#include <QString>

class QMimeData;

namespace plexa::shell {

class SlotDragFormats {
public:
    static const QString& sourceSlot();  // "PlexaStudio.SourceSlot"
    static const QString& targetSlot();  // "PlexaStudio.TargetSlot"
    static const QString& editSlots();   // "PlexaStudio.EditSlots"

    // New drag data with one item of that format holding the slot number; the caller owns it.
    static QMimeData* forSlot(const QString& format, int slot);
    // New drag data with one edit-slots item: the numbers joined by "," in the order given.
    static QMimeData* forEditSlots(const QList<int>& slotNumbers);
    // The edit slots carried by the data, repeats kept. False, with no slots, when the data is
    // none, has no edit-slots text, or any part is not a whole number from 0 to 127.
    static bool tryGetEditSlots(const QMimeData* data, QList<int>& slotNumbers);
};

}  // namespace plexa::shell
