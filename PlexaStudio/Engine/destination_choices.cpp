/*
 * Supplies the texts around choosing a destination, and the pictures of sound engines. Slot and
 * bank texts are built up from shared heading helpers, so a bank reads alike in each of them. The
 * checks for a missing set all compare one reason code, whether it arrives as an exception, an
 * error or a note. Pictures come from a fixed table or from a cache filled on first use.
 */
#include "Engine/destination_choices.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"

#include <QFile>
#include <QHash>

namespace plexa::engine {

namespace {

const QString kFourSpaces = QStringLiteral("    ");

}  // namespace

QString SlotChoice::toString() const {
    // Padded to three digits: slot 7 reads "007".
    return QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0')) + kFourSpaces +
           (occupant.isEmpty() ? QStringLiteral("— free —") : occupant);
}

QString BankChoice::heading() const { return bank.isEmpty() ? label : nameHeading(bank); }

QString BankChoice::nameHeading(const QString& name) {
    return name.size() == 1 ? QStringLiteral("Bank ") + name : name;
}

QString BankChoice::placeHeading(const QString& place) {
    const qsizetype gap = place.indexOf(QLatin1Char(' '));
    if (gap < 0) return place;
    // The space stays with the number: "a 001" splits at 1 into "Bank a" and " 001". A longer bank
    // name, as in "INT-A 124", comes back unchanged.
    return nameHeading(place.left(gap)) + place.mid(gap);
}

QString BankChoice::head() const {
    if (bank.isEmpty()) return label;
    return heading() + kFourSpaces + label;
}

QString BankChoice::toString() const {
    if (slotCount == freeCount) return head() + kFourSpaces + QString::number(slotCount) + QStringLiteral(" slots, all free");
    return head() + kFourSpaces + QString::number(freeCount) + QStringLiteral(" of ") + QString::number(slotCount) +
           QStringLiteral(" free");
}

bool ImportSetWords::needsASet(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!failure) return false;
    try {
        // Rethrowing is the way to learn the stored exception's type; one that is not an
        // EngineException counts as no request for a set.
        std::rethrow_exception(failure);
    } catch (const EngineException& refusal) {
        return needsASet(refusal.error());
    } catch (...) {
        return false;
    }
}

bool ImportSetWords::needsASet(const EngineError& refusal) {
    return refusal.reason == QLatin1String(kNeedsASetReason);
}

bool ImportSetWords::needsASet(const TargetBanks& banks) {
    return banks.noteReason == QLatin1String(kNeedsASetReason);
}

QString ConversionWords::steps(const quorvex::Json& survey) {
    QStringList steps;
    for (const Json& step : reply::optionalArray(survey, "steps"))
        if (step.is_string() && !step.get<std::string>().empty())
            steps.append(QString::number(steps.size() + 1) + QStringLiteral(". ") + QString::fromStdString(step.get<std::string>()));
    return reply::optionalText(survey, "note") + QLatin1Char('\n') + steps.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
           reply::optionalText(survey, "footnote");
}

QStringList ImportSetWords::pcgPatterns() {
    return {QStringLiteral("*.PCG"), QStringLiteral("*.pcg")};
}

QString InstrumentPictures::Picture::credit() const {
    // Matches by prefix, so "CC0 1.0" takes this path and names no author.
    if (license.startsWith(QLatin1String("CC0"))) return QStringLiteral("Photo: public domain (CC0)");
    return QStringLiteral("Photo: ") + author + QStringLiteral(" · ") + license +
           (changed ? QStringLiteral(" · changed") : QString());
}

const std::vector<InstrumentPictures::Picture>& InstrumentPictures::table() {
    // Titles, authors and addresses come with the pictures themselves in Assets/Instruments.
    static const std::vector<Picture> pictures = {
        {"grand-piano-body.png", "SGX-2", {}, {}, "CC0 1.0", {}, {}, true, true},
        {"tine-piano.png", "EP-1", {}, {}, "CC BY 2.0", {}, {}, true, true},
        {"organ.png", "CX-3", {}, {}, "CC BY 2.0", {}, {}, true, true},
        {"plucked-strings.jpg", "STR-1", {}, {}, "CC BY 2.0", {}, {}, true, true},
        {"reed-piano.png", {}, {}, {}, "CC BY-SA 4.0", {}, {}, true, false},
        {"rotary-cabinet.png", {}, {}, {}, "CC BY 2.0", {}, {}, true, false},
        {"patch-cables.jpg", {}, {}, {}, "CC BY-SA 2.0", {}, {}, true, false},
    };
    return pictures;
}

std::optional<InstrumentPictures::Picture> InstrumentPictures::forKey(const QString& key) {
    for (const Picture& picture : table())
        if (picture.shown && picture.shows == key) return picture;
    return std::nullopt;
}

QPixmap InstrumentPictures::ownRender(const QString& engineName) {
    static const QHash<QString, QString> files = {
        {"HD-1", "hd-1.jpg"},         {"MOD-7", "mod-7.jpg"},           {"AL-1", "al-1.jpg"},
        {"MS-20EX", "ms-20ex.jpg"},   {"PolysixEX", "polysixex.jpg"},
    };
    // Shared by all callers without a lock, and QPixmap belongs to the GUI thread, so call this
    // from there only.
    static QHash<QString, QPixmap> cache;  // a file that could not be read stays null for the run
    auto file = files.find(engineName);
    if (file == files.end()) return {};
    auto cached = cache.find(*file);
    if (cached != cache.end()) return *cached;
    QPixmap picture;
    picture.load(QStringLiteral(":/Assets/Engines/") + *file);
    cache.insert(*file, picture);
    return picture;
}

QString baseChangedText(const Json& reply) {
    const Json* changed = reply::member(reply, "baseChanged");
    // A "baseChanged" that is not an object reads as no change.
    return changed && changed->is_object() ? reply::text(*changed, "text") : QString();
}

}  // namespace plexa::engine
