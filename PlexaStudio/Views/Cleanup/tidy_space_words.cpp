// tidy_space_words: bank lines, the missing-banks note and the bank-space operations.
#include "Views/Cleanup/tidy_space_words.hpp"

namespace plexa::views {

namespace {

namespace r = engine::reply;
using Json = TidySpaceWords::Json;

// A count that cannot be read is shown as 0 rather than dropping the bank.
int spaceWordsCount(const Json& bank, const char* key) { return TidyWords::integer(bank, key).value_or(0); }

}  // namespace

// Keeps the order of the reply. Without a "banks" array the list is empty, which the panel shows
// as having no bank to sort.
std::vector<TidySpaceWords::Bank> TidySpaceWords::banks(const Json& overview) {
    std::vector<Bank> out;
    const Json* list = r::member(overview, "banks");
    if (!list || !list->is_array()) return out;
    for (const Json& bank : *list) {
        const std::optional<QString> kind = TidyWords::text(bank, "kind");
        const std::optional<int> number = TidyWords::integer(bank, "bank");
        // Kind and number identify a bank, both in the operation sent back and when ticks are
        // carried over a reload, so an entry lacking either is left out.
        if (!kind || !number) continue;
        QStringList parts;
        // For these two kinds the line starts with the bank's name, without the kind in front.
        if (*kind != QLatin1String("DrumKit") && *kind != QLatin1String("WaveSequence")) parts.append(*kind);
        parts.append(TidyWords::text(bank, "name").value_or(QString::number(*number)));
        const QString engineText = TidyWords::text(bank, "engine").value_or(QString());
        if (!engineText.isEmpty()) parts.append(engineText);
        if (TidyWords::flag(bank, "duderuSize")) parts.append(QStringLiteral("DUDERU"));
        // Kind "Program", name "B", engine "EXi", 100 sounds and 28 free give "Program  B  EXi
        // 100 sounds · 28 free", the parts being joined by two spaces. One edited Init adds " · 1
        // edited Init"; zero adds nothing.
        QString counts = QString::number(spaceWordsCount(bank, "sounds")) + QStringLiteral(" sounds · ") +
                         QString::number(spaceWordsCount(bank, "free")) + QStringLiteral(" free");
        const int edited = spaceWordsCount(bank, "editedInits");
        if (edited > 0) counts += QStringLiteral(" · ") + QString::number(edited) + (edited == 1 ? QStringLiteral(" edited Init") : QStringLiteral(" edited Inits"));
        parts.append(counts);
        const bool factory = TidyWords::flag(bank, "protected");
        if (factory) parts.append(QStringLiteral("(KORG factory)"));
        // Any non-empty "stays" text gives the mark; the text itself is not shown.
        if (!TidyWords::text(bank, "stays").value_or(QString()).isEmpty()) parts.append(QStringLiteral("(stays)"));
        out.push_back({*kind, *number, parts.join(QStringLiteral("  ")), factory});
    }
    return out;
}

// Only the "Program" list counts. An absent or empty one gives an empty string, by which the panel
// hides its note.
QString TidySpaceWords::missing(const Json& overview) {
    const Json* missing = r::member(overview, "missing");
    if (!missing || !missing->is_object()) return {};
    const Json* programs = r::member(*missing, "Program");
    if (!programs || !programs->is_array() || programs->empty()) return {};
    QStringList texts;
    // Strings are taken as they are and other values as their JSON text: ["Bank A", 5] reads "This
    // file does not hold Bank A; 5." An item that is null leaves an empty piece.
    for (const Json& item : *programs)
        texts.append(item.is_string() ? QString::fromStdString(item.get<std::string>())
                     : item.is_null() ? QString()
                                      : QString::fromStdString(item.dump()));
    return QStringLiteral("This file does not hold ") + texts.join(QStringLiteral("; ")) +
           QStringLiteral(". Moving Programs here can change what those play on your keyboard.");
}

// Closing gaps in bank 2 of kind "Program" gives type "sortBank", mode "compact" and banks
// [["Program", 2]], plus the two flags. Freeing whole banks has type "optimiseSpace" and no "mode"
// entry; any mode value other than the two named falls to "az".
Json TidySpaceWords::op(int mode, const std::vector<Bank>& banks, bool includeFactoryBanks, bool moveAnyway) {
    Json list = Json::array();
    for (const Bank& bank : banks) {
        Json pair = Json::array();
        pair.push_back(bank.kind.toStdString());
        pair.push_back(bank.number);
        list.push_back(std::move(pair));
    }
    Json record = Json::object();
    record["type"] = mode == FreeWholeBanks ? "optimiseSpace" : "sortBank";
    if (mode != FreeWholeBanks) record["mode"] = mode == CloseGaps ? "compact" : "az";
    record["banks"] = std::move(list);
    record["includeFactoryBanks"] = includeFactoryBanks;
    record["moveAnyway"] = moveAnyway;
    return record;
}

// A missing or unreadable count is taken as 0, so no confirmation is asked for.
bool TidySpaceWords::asksMoveAnyway(const Json& reply) {
    const Json* counts = r::member(reply, "counts");
    if (!counts || !counts->is_object()) return false;
    return TidyWords::integer(*counts, "needsMoveAnyway").value_or(0) > 0;
}

QString TidySpaceWords::moveAnywayLine() {
    return QStringLiteral("Read the note above, then tick Move anyway if you still want to move these sounds.");
}

QStringList TidySpaceWords::previewLines(const Json& preview) {
    QStringList lines = TidyWords::previewLines(preview);
    // Added below the preview's own lines, which stay visible.
    if (asksMoveAnyway(preview)) lines.append(moveAnywayLine());
    return lines;
}

// Here, unlike in the preview, the request to tick the box replaces the usual result text
// altogether.
QString TidySpaceWords::applied(const Json& reply) { return asksMoveAnyway(reply) ? moveAnywayLine() : TidyWords::applied(reply); }

}  // namespace plexa::views
