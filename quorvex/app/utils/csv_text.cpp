/*
 * Reads and writes comma-separated text. The reader feeds the text one character at a time through
 * a four-state machine, gathering characters into a field, fields into a record and records into
 * the result. Every ended field or record returns the machine to Start. The writer quotes only the
 * fields that need it, so its output reads back as the same cells.
 */
#include "utils/csv_text.hpp"

namespace quorvex {

namespace {

enum class FieldStateKind { Start, Bare, Quoted, QuoteInQuoted };

class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    std::vector<CsvRecord> read() {
        while (pos_ < text_.size()) step(text_[pos_++]);
        // Text that stops without a line end still owes its last record: "a," leaves one cell held
        // and gives {"a", ""}. After "a\n" nothing is pending, so no extra record appears.
        if (state_ == FieldStateKind::Quoted || state_ == FieldStateKind::QuoteInQuoted || !record_.empty() ||
            state_ == FieldStateKind::Bare)
            end_record();
        return std::move(records_);
    }

private:
    void step(char c) {
        switch (state_) {
            case FieldStateKind::Start:
                if (c == '"') state_ = FieldStateKind::Quoted;
                else if (c == ',') end_field();
                else if (c == '\r' || c == '\n') line_end(c);
                else {
                    field_ += c;
                    state_ = FieldStateKind::Bare;
                }
                return;
            case FieldStateKind::Bare:
                if (c == ',') end_field();
                else if (c == '\r' || c == '\n') line_end(c);
                else field_ += c;
                return;
            case FieldStateKind::Quoted:
                if (c == '"') state_ = FieldStateKind::QuoteInQuoted;
                else field_ += c;
                return;
            case FieldStateKind::QuoteInQuoted:
                if (c == '"') {
                    field_ += '"';
                    state_ = FieldStateKind::Quoted;
                } else if (c == ',') end_field();
                else if (c == '\r' || c == '\n') line_end(c);
                else {
                    // From here the field is Bare, so later quotes are plain characters: "ab"c"d"
                    // reads as abc"d".
                    field_ += c;
                    state_ = FieldStateKind::Bare;
                }
                return;
        }
    }

    void end_field() {
        record_.push_back(std::move(field_));
        // A moved-from string has no promised content, so it is cleared before the next field is
        // gathered in it.
        field_.clear();
        state_ = FieldStateKind::Start;
        field_started_ = true;
    }

    // A line end outside quotes ends the record; CR LF counts once.
    void line_end(char c) {
        // read() has already moved pos_ past c, so text_[pos_] is the character after the CR.
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        bool blank = record_.empty() && field_.empty() && state_ == FieldStateKind::Start && !field_started_;
        if (blank) {
            records_.emplace_back();
            return;
        }
        end_record();
    }

    void end_record() {
        record_.push_back(std::move(field_));
        field_.clear();
        records_.push_back(std::move(record_));
        record_.clear();
        state_ = FieldStateKind::Start;
        field_started_ = false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    FieldStateKind state_ = FieldStateKind::Start;
    bool field_started_ = false;  // a separator was seen in this record
    std::string field_;
    CsvRecord record_;
    std::vector<CsvRecord> records_;
};

}  // namespace

std::vector<CsvRecord> parse_csv(std::string_view text) { return CsvReader(text).read(); }

bool csv_needs_quotes(std::string_view field) noexcept {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// A record with no cells skips the loop and writes CR LF alone, which parse_csv gives back as a
// record with no cells. The cells a and b"c are written as a,"b""c".
void append_csv_record(std::string& out, const CsvRecord& fields) {
    if (fields.size() == 1 && fields.front().empty()) {
        out += "\"\"\r\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        const std::string& field = fields[i];
        if (!csv_needs_quotes(field)) {
            out += field;
            continue;
        }
        out += '"';
        for (char c : field) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

}  // namespace quorvex
