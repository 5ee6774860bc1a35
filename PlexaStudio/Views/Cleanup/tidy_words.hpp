#pragma once
// tidy_words: the words of the tidy panel. Turns the engine's tidy replies into the lines and
// sentences the panel shows and builds the "initialiseUnused" and "markUnused" operations it
// sends. Reads leniently (a missing key or another JSON type reads as nothing); never calls the
// engine.
#include "Engine/reply_reading.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plexa::views {

class TidyWords {
public:
    using Json = engine::Json;

    // One unused Program or Combination offered to be set to Init or marked.
    struct Candidate {
        QString kind;  // "Program" or "Combination"
        int bank = 0;  // as the engine reported it; sent back unchanged
        int slot = 0;
        QString line;  // kind, two spaces, where, two spaces, name; and the factory mark
        bool factoryBank = false;  // in a bank KORG fills at the factory, which the tidy leaves unless included
        bool operator==(const Candidate&) const = default;
    };

    // The end of the line of a sound in a factory bank, which can be ticked only with those banks included.
    // The row is in a bank KORG fills at the factory (whoever made the sound in it).
    static QString factoryMark() { return QStringLiteral("  (in a factory bank)"); }

    // The tidy operation types that move sounds between slots.
    static const QStringList& movingTypes();

    // Readers: a string under the key of an object; a JSON number that fits 32 bits; the literal
    // true; the string elements of an array.
    static std::optional<QString> text(const Json& node, const char* key);
    static std::optional<int> integer(const Json& node, const char* key);
    static bool flag(const Json& node, const char* key);
    static QStringList strings(const Json* node);
    static QStringList strings(const Json& node) { return strings(&node); }
    // The part after the last slash or backslash.
    static QString fileName(const QString& path);

    static std::vector<Candidate> candidates(const Json& cleanupReply);
    static Json initialiseOp(const std::vector<Candidate>& candidates, bool includeFactoryBanks);
    static Json markOp(const std::vector<Candidate>& candidates, bool includeFactoryBanks);
    static QStringList previewLines(const Json& preview);
    static QStringList refused(const Json& reply);
    static QString applied(const Json& reply);
    static QString removed(const Json& reply);
    static QString saved(const Json& reply);
    // The kept changes that are not Edit my set changes, in order.
    static std::vector<Json> tidyOps(const Json& listReply);
    static QStringList pendingLines(const Json& listReply);
    static int editMySetCount(const Json& listReply);
    // The Edit my set changes that move, bring in or take out sounds: all but those that only
    // rename a Set List or change its or a slot's settings.
    static int editMySetMovingCount(const Json& listReply);
    static QString editMySetLine(const Json& listReply);
    static std::optional<int> lastTidyIndex(const Json& listReply);
    static bool movesSounds(const Json& listReply);
    static QString drift(const Json& listReply);

    // The label of the tidy change at that index of the kept changes; none when there is none.
    static std::optional<QString> tidyLabelAt(const Json& listReply, int index);
};

}  // namespace plexa::views
