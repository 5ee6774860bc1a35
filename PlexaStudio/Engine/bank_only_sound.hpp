#pragma once
// bank_only_sound: a sound of the new set that lies in a Program or Combination bank but in no
// Set List, as the engine's state lists it under "bankPlacements", with its one-line description.
#include "utils/json_text.hpp"

#include <QString>

#include <vector>

namespace plexa::engine {

using Json = quorvex::Json;

struct BankOnlySound {
    QString name;
    QString type;
    QString sourceBank;
    QString sourceSlot;
    QString donorName;
    QString bank;
    QString slot;
    int targetSlot = -1;
    QString targetSetList = QStringLiteral("000");
    // Where the export's plan puts it ("USER-A 014"), its chosen slot or another; empty when not known.
    QString placedAt;
    // Added to the user's own set, which holds it already at `placedAt`: it takes no slot there.
    bool alreadyInYourSet = false;
    // The export refuses it: it gets no slot of the set.
    bool refused = false;

    bool operator==(const BankOnlySound&) const = default;

    // The bank and slot it goes to as the export's plan has it, else as chosen, or that the export
    // chooses one.
    QString where() const;
    // Its name, kind and source, then where it goes, or where the user's set holds it already.
    QString line() const;

    // The "bankPlacements" of a `plexa.state` reply, in reply order; null entries skipped.
    static std::vector<BankOnlySound> allIn(const Json& reply);
};

}  // namespace plexa::engine
