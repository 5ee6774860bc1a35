#pragma once
// tidy_space_words: the words of the bank-space panel: the banks of the engine's bank overview as
// lines, what the set's file lacks, the "sortBank" and "optimiseSpace" operations, and the
// preview and result sentences (those of the tidy words, with the Move anyway question). Pure
// functions; never calls the engine.
#include "Views/Cleanup/tidy_words.hpp"

namespace plexa::views {

class TidySpaceWords {
public:
    using Json = engine::Json;

    // One bank as the panel lists it.
    struct Bank {
        QString kind;     // "Program", "Combination", "DrumKit" or "WaveSequence"
        int number = 0;   // as the engine reported it; sent back unchanged
        QString line;
        bool factory = false;  // KORG fills the bank at the factory
        bool operator==(const Bank&) const = default;
    };

    enum Mode { SortAz = 0, CloseGaps = 1, FreeWholeBanks = 2 };

    static std::vector<Bank> banks(const Json& overview);
    static QString missing(const Json& overview);
    static Json op(int mode, const std::vector<Bank>& banks, bool includeFactoryBanks, bool moveAnyway);
    static bool asksMoveAnyway(const Json& reply);
    static QStringList previewLines(const Json& preview);
    static QString applied(const Json& reply);
    static QString moveAnywayLine();
};

}  // namespace plexa::views
