#pragma once
// export_words: the export flow's words: the cleaning of the export name (folded to plain
// letters, every other character written as "_", nothing cut) and the result text built from a
// `plexa.export` reply, with the load guide the reply carries. Pure functions; the export flow
// asks the questions, sends the request and shows the result.
#include "Engine/reply_reading.hpp"
#include "Shell/loading_guide.hpp"

#include <QString>

#include <optional>

namespace plexa::views {

class ExportWords {
public:
    // What the result dialog shows after an export.
    struct ResultText {
        QString title;
        QString body;
        std::optional<shell::LoadingGuide> guide;  // none when the reply carries no usable guide
        bool operator==(const ResultText&) const = default;
    };

    // The name as it is sent: trimmed, folded to ASCII, every character but A-Z, a-z, 0-9, "-"
    // and "_" written as "_". Never shortened; "" when nothing but blanks was typed.
    static QString cleanExportName(const QString& name);
    // "ı" as "i", "ß" as "ss", then canonical decomposition without its non-spacing marks.
    static QString foldToAscii(const QString& text);
    // Title, body and load guide of the result dialog for a `plexa.export` reply (may be null).
    static ResultText exportResultText(const engine::Json& reply);
};

}  // namespace plexa::views
