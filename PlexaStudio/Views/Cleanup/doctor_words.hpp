#pragma once
// doctor_words: the Set Inspector's sentences and lines made of the engine's check, duplicates
// and repair replies, and the parameters of those requests. Every reader is lenient: a missing
// reply or key gives an empty text, an empty list, zero or no flag, never a failure.
#include "utils/json_text.hpp"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace plexa::views {

class DoctorWords {
public:
    using Json = quorvex::Json;

    // A problem that has repairs (finding id, label), or one repair of it (choice id, label).
    struct Choice {
        QString id;
        QString label;
        bool operator==(const Choice&) const = default;
    };

    // The show filter: index 0 shows everything.
    struct Filter {
        const char* severity;  // none for "All"
        const char* label;
    };
    static const std::array<Filter, 4>& filters();
    static const std::array<const char*, 4>& objectKinds();

    static Json scanArgs(const QString& setId, int filterIndex);
    static Json duplicatesArgs(const QString& setId);
    static Json repairsArgs(const QString& setId, const QString& findingId);
    static Json repairArgs(const QString& setId, const QString& findingId, const QString& choiceId,
                           const QString* token);

    static QString summary(const Json& scan);
    static QString notChecked(const Json& scan);
    static QStringList lines(const Json& scan);
    static std::vector<Choice> repairable(const Json& scan);
    static std::vector<Choice> repairChoices(const Json& repairs);
    static QString token(const Json& preview);
    static bool canRepair(const Json& preview);
    static QStringList previewLines(const Json& preview);
    static QStringList repairLines(const Json& repair);
    static QStringList duplicateLines(const Json& duplicates);

    static QString severityWord(const QString& severity);
    static QString thing(const Json& object);
    static QStringList evidence(const Json& evidence);
    static QString refusal(const Json& refusal);
    static Json object(const Json& item, const QString& kind);
};

}  // namespace plexa::views
