#pragma once
// building_words: how a text names the set being built, the one wording every page shares.
#include <QString>

namespace plexa::engine {

class BuildingWords {
public:
    // "your new set", or "your set LIVE_2024" while sounds are added to the user's own set
    // `addingTo` (empty while a new set is built).
    static QString yourSet(const QString& addingTo);
    // The same at the start of a sentence: "Your new set", "Your set LIVE_2024".
    static QString yourSetFirst(const QString& addingTo);
};

}  // namespace plexa::engine
