#pragma once
// room_question: the question asked before an export that adds to the user's own set when some
// sounds do not fit. The export's checks ask it; the duplicates words read it from the engine's
// room check, so it stands below both.
#include "Engine/reply_reading.hpp"

#include <QString>
#include <QStringList>

namespace plexa::views {

// The room question made of a `plexa.room_check` reply when some sounds do not fit.
struct RoomQuestion {
    QStringList paragraphs;  // the first says how many sounds do not fit
    QStringList offeredSlots;  // the slots that could be used ("slots" is a Qt keyword)
    QStringList names;       // the sounds that do not fit
    engine::Json items = engine::Json::array();  // the offerable slots; empty when none
    QString packageId;
    // The parameters of `plexa.allow_replace_unused`: packageId, items.
    engine::Json allowArgs() const;
};

}  // namespace plexa::views
