#pragma once
// park_words: the words of the park panel: the "parkTimbres" operation that points every
// switched-off Combination part at one Program, and the sentences of its preview and result,
// with the Programs a park leaves unused. Pure functions; never calls the engine.
#include "Views/Cleanup/tidy_words.hpp"

namespace plexa::views {

class ParkWords {
public:
    using Json = engine::Json;

    // Change lines a preview shows before it sums up the rest.
    static constexpr int kShownChanges = 30;
    // Freed Programs the offer names before it ends in an ellipsis.
    static constexpr int kOfferedNames = 8;

    static Json parkOp(bool useDefault, const std::optional<QString>& program, bool includeFactoryBanks);
    static QString summary(const Json& preview);
    static QStringList previewLines(const Json& preview);
    static QString applied(const Json& reply);
    static std::vector<TidyWords::Candidate> freed(const Json& reply);
    static QString freedOffer(const std::vector<TidyWords::Candidate>& freed);
    static QString target(const Json& reply);
    static int count(const Json& reply, const char* key);
    static QString nothingToPoint();
    static QString typeTheProgramFirst();
};

}  // namespace plexa::views
