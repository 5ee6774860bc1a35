#pragma once
// reply_reading: the two ways the app reads members of engine replies.
//
// Lenient reading (`text`, `intOr`, ...) turns a missing member or a JSON null into a stated
// default. Strict reading (`required...`, `optional...`) is for listings whose rows must be whole:
// a required member must be present with its JSON type, an optional one may be missing or null,
// and a member of the wrong type fails the reading with ReplyFormatError naming the member.
#include "Engine/json_qt.hpp"
#include "utils/json_text.hpp"

#include <QString>

#include <optional>
#include <QStringList>

#include <stdexcept>

namespace plexa::engine {

using Json = quorvex::Json;

class ReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace reply {

// The member, or nullptr when the node is not an object, the member is missing or it is null.
const Json* member(const Json& node, const char* key);

// A JSON string's characters; any other value its JSON text; "" when missing or null.
QString text(const Json& node, const char* key);
// A JSON string's characters, "" for anything else.
QString stringOnly(const Json& node, const char* key);
// The JSON value true; false for anything else.
bool isTrue(const Json& node, const char* key);

QString requiredText(const Json& node, const char* key);
qint64 requiredInt(const Json& node, const char* key);
const Json& requiredArray(const Json& node, const char* key);
QString optionalText(const Json& node, const char* key, const QString& fallback = {});
qint64 optionalInt(const Json& node, const char* key, qint64 fallback);
bool optionalBool(const Json& node, const char* key, bool fallback);
// The array, or an empty array when missing or null.
const Json& optionalArray(const Json& node, const char* key);
// A JSON whole number that fits in 32 bits; none for anything else (missing, null, text, a
// fraction, too large), so a lenient reader can put its own default in its place.
std::optional<int> wholeNumber(const Json* value);

}  // namespace reply
}  // namespace plexa::engine
