#pragma once
// multisample_delete: deleting one of the user's own multisamples (a My Samples multisample the
// engine marks editable) in two "samples.remove" calls: a dry run that tells what would happen,
// then, once the user agrees, the real call. The engine keeps the multisample's number as a
// silent placeholder, turns its Program into an Init Program and moves its files to a backup;
// this class only builds the requests, reads the replies and words the question and the outcome.
#include "Engine/sample_editor_json.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

namespace plexa::engine {

// The reading of the dry run's reply.
struct MultisampleDeletePlan {
    QString packageId;
    QString name;
    int index = 0;
    std::vector<int> indexes;
    QString programName;
    QString programWhere;
    std::vector<MultisampleUser> programs;
    std::vector<MultisampleUser> combinations;

    QString toString() const;
    bool operator==(const MultisampleDeletePlan&) const = default;
};

// The reading of the real call's reply.
struct MultisampleDeleted {
    QString name;
    int index = 0;
    std::vector<int> indexes;
    QString backup;

    QString toString() const;
    bool operator==(const MultisampleDeleted&) const = default;
};

// A reply that is given but cannot be read (not an object, or a "program"/"removed" of another kind).
class MultisampleDeleteReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MultisampleDelete {
public:
    static constexpr std::chrono::minutes kTimeout{2};

    static Json arguments(const QString& packageId, int index, bool dryRun);
    static bool canDelete(const MultisampleDetail* detail);
    static bool canDelete(const std::optional<MultisampleDetail>& detail) { return canDelete(detail ? &*detail : nullptr); }
    static MultisampleDeletePlan parsePlan(const Json* result);
    static MultisampleDeleted parseDeleted(const Json* result);
    static QString question(const MultisampleDeletePlan& plan);
    static QString done(const MultisampleDeleted& deleted);

    static QString ms(int number);
    static QString count(int n, const QString& noun);
    static QString join(const QString& place, const QString& name);
    static QString where(const Json* program);
    static std::vector<MultisampleUser> users(const Json* node);
    static std::vector<int> numbers(const Json* node);
    static QString text(const Json* node);
    static std::optional<int> number(const Json* node);

};

// Sets whose multisamples changed under the app's own hand (a deletion), so that pages holding
// their lists or key maps forget them.
class SampleSetChanges : public QObject {
    Q_OBJECT
public:
    static SampleSetChanges& instance();
    void announce(const QString& packageId) { Q_EMIT changed(packageId); }

Q_SIGNALS:
    void changed(const QString& packageId);
};

}  // namespace plexa::engine
