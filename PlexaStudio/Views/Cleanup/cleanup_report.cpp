// cleanup_report: the clean-up reply read into titled sections and one plain text.
#include "Views/Cleanup/cleanup_report.hpp"

#include "Engine/count_words.hpp"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <array>
#include <climits>

namespace plexa::views {
namespace {

using Json = CleanupReport::Json;

// The path of one list in the reply (group, then key) and the two texts that go with it.
struct SectionRow {
    const char* group;
    const char* key;
    const char* title;
    const char* explain;
};

constexpr const char* kSameSound = "The same sound: every setting is identical, only the name or the place differs.";
constexpr const char* kForInformation = "For information: they still play on their own when you choose them.";

// The order of the rows is the order of the sections. A new row also needs the right group name:
// the constructor reads "duplicates" and "acrossSets" as lists of groups and other names as flat
// lists. The array size must be raised with it; a size above the number of rows would leave rows
// of null pointers.
constexpr std::array<SectionRow, 12> kSectionRows{{
    {"duplicates", "programs", "Programs stored twice", kSameSound},
    {"duplicates", "combinations", "Combinations stored twice", kSameSound},
    {"duplicates", "drumKits", "Drum Kits stored twice", kSameSound},
    {"duplicates", "waveSequences", "Wave Sequences stored twice", kSameSound},
    {"unused", "drumKits", "Drum Kits no Program plays",
     "No Program in this set uses these kits. Sounds already on your keyboard may still use them."},
    {"unused", "waveSequences", "Wave Sequences no Program plays",
     "No Program in this set uses these Wave Sequences. Sounds already on your keyboard may still use them."},
    {"unused", "multisamples", "Multisamples nothing plays",
     "No Program and no Wave Sequence in this set uses these multisamples."},
    {"unused", "samples", "Samples nothing plays", "No multisample and no Drum Kit in this set uses these samples."},
    {"notUsedBy", "programs", "Programs not in any Combination or Set List", kForInformation},
    {"notUsedBy", "combinations", "Combinations not in any Set List", kForInformation},
    {"acrossSets", "programs", "Programs that are also in another imported set", kSameSound},
    {"acrossSets", "combinations", "Combinations that are also in another imported set", kSameSound},
}};

// Returns a pointer into `node`, valid only as long as that value lives, or null when the node is
// no object or lacks the key, so callers test one pointer for both cases.
const Json* cleanupMember(const Json& node, const char* key) {
    if (!node.is_object()) return nullptr;
    const auto found = node.find(key);
    return found == node.end() ? nullptr : &*found;
}

QString cleanupString(const Json& item, const char* key) {
    const Json* value = cleanupMember(item, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// Anything but an integer that fits an int becomes 0: 3000000000 is too large, and 2.0 is stored
// as a floating-point number.
int cleanupWhole(const Json* value) {
    if (!value || !value->is_number_integer()) return 0;
    const auto number = value->get<std::int64_t>();
    return number < INT_MIN || number > INT_MAX ? 0 : int(number);
}

// An item at "A001" named "Piano" gives "A001  Piano", and with the set "Stage" it gives "Stage:
// A001  Piano".
QString cleanupLine(const Json& item, bool withSet) {
    const QString place = cleanupString(item, "where") + QStringLiteral("  ") + cleanupString(item, "name");
    const QString set = withSet ? cleanupString(item, "set") : QString();
    return set.isEmpty() ? place : set + QStringLiteral(": ") + place;
}

}  // namespace

CleanupReport::CleanupReport(const Json& reply, QString setName) : m_setName(std::move(setName)) {
    // Declared before `source`, which may refer to it: a reply that is no object then gives a
    // report without sections instead of a failure.
    const Json empty = Json::object();
    const Json& source = reply.is_object() ? reply : empty;
    // Only the counts are read later; the lists are in the sections.
    if (const Json* counts = cleanupMember(source, "counts"); counts && counts->is_object()) m_counts = *counts;
    for (const SectionRow& row : kSectionRows) {
        const Json* group = cleanupMember(source, row.group);
        const Json* list = group && group->is_object() ? cleanupMember(*group, row.key) : nullptr;
        // A missing, empty or mistyped list leaves no section at all.
        if (!list || !list->is_array() || list->empty()) continue;
        Section section;
        section.title = QLatin1String(row.title);
        section.explain = QLatin1String(row.explain);
        // For grouped sections this is the number of groups, not of sounds: two groups of three
        // count as 2.
        section.count = int(list->size());
        const QLatin1String groupName(row.group);
        section.grouped = groupName == QLatin1String("duplicates") || groupName == QLatin1String("acrossSets");
        const bool withSet = groupName == QLatin1String("acrossSets");
        if (section.grouped) {
            for (const Json& entry : *list) {
                if (!entry.is_array()) continue;
                QStringList lines;
                for (const Json& item : entry) lines << cleanupLine(item, withSet);
                section.groups.push_back(lines);
            }
        } else {
            // A flat list becomes a single group, so asText() can walk both shapes with the same
            // loops.
            QStringList lines;
            for (const Json& item : *list) lines << cleanupLine(item, false);
            section.groups.push_back(lines);
        }
        m_sections.push_back(std::move(section));
    }
}

QString CleanupReport::title() const {
    return QStringLiteral("Duplicates and unused sounds - ") + m_setName;
}

QString CleanupReport::summary() const {
    const Json& source = m_counts;
    QStringList counted;
    const auto count = [&](const char* key, const char* word) {
        counted << engine::CountWords::of(cleanupWhole(cleanupMember(source, key)), QString::fromLatin1(word));
    };
    // These four always appear, with 0 when the count is missing, while the two below appear only
    // when the reply has them.
    count("programs", "Program");
    count("combinations", "Combination");
    count("drumKits", "Drum Kit");
    count("waveSequences", "Wave Sequence");
    // Sets without sample files have no such counts.
    for (const auto& [key, word] : {std::pair{"multisamples", "multisample"}, std::pair{"samples", "sample"}}) {
        const Json* value = cleanupMember(source, key);
        if (value && !value->is_null()) count(key, word);
    }
    return QStringLiteral("Checked: ") + counted.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString CleanupReport::asText() const {
    QString text = title() + QLatin1Char('\n') + summary() + QStringLiteral("\n\n");
    for (const Section& section : m_sections) {
        text += section.header() + QLatin1Char('\n');
        for (const QStringList& group : section.groups) {
            for (const QString& line : group) text += QStringLiteral("  ") + line + QLatin1Char('\n');
            // A grouped section ends each group with an empty line, a flat one adds a single one
            // after the loop, so both leave one empty line before the next section.
            if (section.grouped) text += QLatin1Char('\n');
        }
        if (!section.grouped) text += QLatin1Char('\n');
    }
    return text;
}

QCoro::Task<bool> CleanupReport::copyAsync(ClipboardWriter writer, QString text, ErrorReporter reporter, Pause pause) {
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        std::exception_ptr failure;
        // co_await is not allowed inside a catch handler, so the exception is stored there and the
        // reporting and waiting happen after it.
        try {
            co_await writer(text);
        } catch (...) {
            failure = std::current_exception();
        }
        // The first attempt that does not throw ends the loop; each failed one is reported
        // separately.
        if (!failure) co_return true;
        if (reporter) reporter(failure);
        if (pause) {
            co_await pause(kCopyPause);
        } else {
            // The timer lives in the coroutine's frame across the wait, and awaiting it leaves the
            // thread free to handle events.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(kCopyPause);
            co_await timer;
        }
    }
    co_return false;
}

}  // namespace plexa::views
