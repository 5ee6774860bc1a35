#pragma once
// export_words: the export flow's words: the result text built from a `plexa.export` reply, with
// the load guide the reply carries. Pure functions; the export flow asks the questions, sends the
// request and shows the result. What a typed name becomes on the drive is the engine's answer
// (plexa.export_folder), never decided here.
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

    // Title, body and load guide of the result dialog for a `plexa.export` reply (may be null).
    static ResultText exportResultText(const engine::Json& reply);
};

}  // namespace plexa::views
