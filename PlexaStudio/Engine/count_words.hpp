#pragma once
// count_words: how the app writes a count with its noun and an amount of memory, in one place,
// so that no text says "1 sounds" or shows 42 KB as "0.0 MB".
#include <QString>
#include <QtGlobal>

namespace plexa::engine {

class CountWords {
public:
    // "1 sound", "0 sounds", "2 Programs": the count and its noun; the plural is the singular with
    // an "s" unless given ("1 Multisample", "3 entries").
    static QString of(qint64 count, const QString& singular, const QString& plural = {});
    // The noun alone, chosen for the count.
    static QString noun(qint64 count, const QString& singular, const QString& plural = {});
    // The word that agrees with the count: agree(1, "comes", "come") is "comes".
    static QString agree(qint64 count, const QString& one, const QString& many);
    // Bytes in the largest unit of 1024 that keeps at least 1 of it, one decimal above bytes,
    // with a point whatever the locale: "512 B", "42.0 KB", "1.5 MB". A negative amount is
    // shown by its size.
    static QString size(qint64 bytes);
};

}  // namespace plexa::engine
