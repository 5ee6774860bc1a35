#include "utils/json_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/secure_random.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

const char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

void append_value(std::string& out, const Json& value, bool compact) {
    switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
        double number = value.get<double>();
        out += std::isfinite(number) ? shortest_float_text(number) : "null";
        return;
    }
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += compact ? "," : ", ";
            first = false;
            append_value(out, element, compact);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += compact ? "," : ", ";
            first = false;
            append_json_string(out, key);
            out += compact ? ":" : ": ";
            append_value(out, member, compact);
        }
        out += '}';
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: throw TypeError("Object of type bytes is not JSON serializable");
    }
}

void append_indented(std::string& out, const Json& value, int indent, int depth) {
    bool nested = (value.is_array() || value.is_object()) && !value.empty();
    if (!nested) {
        append_value(out, value, false);
        return;
    }
    std::string inner(static_cast<std::size_t>(indent * (depth + 1)) + 1, ' ');
    inner[0] = '\n';
    out += value.is_array() ? '[' : '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += inner;
        if (value.is_object()) {
            append_json_string(out, key);
            out += ": ";
        }
        append_indented(out, member, indent, depth + 1);
    }
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
    out += value.is_array() ? ']' : '}';
}

// Printable ASCII that needs no escape, by byte value.
constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c <= 0x7E; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

bool is_plain_ascii(char c) noexcept { return kPlainAscii[static_cast<unsigned char>(c)]; }

}  // namespace

void append_json(std::string& out, const Json& value) { append_value(out, value, false); }

void append_json_compact(std::string& out, const Json& value) { append_value(out, value, true); }

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        // Runs of printable ASCII go over in one piece.
        std::size_t run = pos;
        while (run < text.size() && is_plain_ascii(text[run])) ++run;
        if (run > pos) {
            out.append(text.data() + pos, run - pos);
            pos = run;
            continue;
        }
        char32_t cp = utf8_next(text, pos);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            append_u_escape(out, static_cast<unsigned>(cp));
        } else {
            char32_t v = cp - 0x10000;
            append_u_escape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            append_u_escape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    out += '"';
}

std::string dump_json(const Json& value) {
    std::string out;
    append_value(out, value, false);
    return out;
}

std::string dump_json_indented(const Json& value, int indent) {
    std::string out;
    append_indented(out, value, indent, 0);
    return out;
}

std::string dump_json_compact(const Json& value) {
    std::string out;
    append_value(out, value, true);
    return out;
}

namespace {

// Moves `at` from a string's opening quote past its closing one; false when the string is not
// whole JSON (a bad escape, a lone surrogate, a raw control character, no closing quote).
bool skip_json_string(std::string_view text, std::size_t& at) noexcept;
long u_escape_at(std::string_view text, std::size_t at) noexcept;

// A request line's texts (keys and values), decoded by the engine into one buffer wiped once the
// request is built, and the line with each of them emptied, which is all the library reads: its
// lexer copies a text into buffers that grow by doubling and are freed unwiped, a typed password
// among them, whatever its length.
class RequestTexts {
public:
    // `line` is whole JSON up to where it nests too deep (its syntax checked before).
    explicit RequestTexts(std::string_view line) {
        // Decoding only shortens a text: the buffer never grows, so never leaves a copy behind.
        decoded_.reserve(line.size());
        emptied_.reserve(line.size());
        for (std::size_t at = 0; at < line.size();) {
            if (line[at] != '"') {
                emptied_ += line[at++];
                continue;
            }
            const std::size_t open = at;
            // A text that is not whole stands past where the line nests too deep, which the
            // library never reaches: the line ends before it.
            if (!skip_json_string(line, at)) break;
            const std::size_t start = decoded_.size();
            decode(line.substr(open + 1, at - open - 2));
            spans_.emplace_back(start, decoded_.size() - start);
            emptied_ += "\"\"";
        }
    }
    ~RequestTexts() { wipe_text(decoded_); }
    RequestTexts(const RequestTexts&) = delete;
    RequestTexts& operator=(const RequestTexts&) = delete;

    std::string_view emptied() const noexcept { return emptied_; }
    // The texts in the order of the line, as the library meets their emptied places.
    std::string_view next() {
        const auto [start, size] = spans_.at(taken_++);
        return std::string_view(decoded_).substr(start, size);
    }

private:
    void decode(std::string_view raw) {
        for (std::size_t at = 0; at < raw.size();) {
            if (raw[at] != '\\') {
                decoded_ += raw[at++];
                continue;
            }
            const char escaped = raw[at + 1];
            if (escaped != 'u') {
                static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
                decoded_ += kTo[kFrom.find(escaped)];
                at += 2;
                continue;
            }
            auto unit = static_cast<char32_t>(u_escape_at(raw, at));
            at += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(u_escape_at(raw, at)) - 0xDC00);
                at += 6;
            }
            utf8_append(decoded_, unit);
        }
    }

    std::string decoded_;
    std::string emptied_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // of each text in decoded_
    std::size_t taken_ = 0;
};

// The document built from the library's parse, counting values and levels as it goes, so that a
// text too deep or too large is refused before it is built; the parser itself keeps its own stack,
// not the call stack. An object grows by moving its members into room made for them, never as the
// library's own builder grows it: an object's members cannot be moved where their names are
// constant, so a growing object copies them and frees its old copies unwiped, a typed password
// among them.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // With `texts`, each text is taken from them, the library's own being emptied (a request's).
    BoundedBuilder(Json& root, std::size_t max_values, std::size_t max_members, std::string_view subject,
                   RequestTexts* texts)
        : root_(root), max_values_(max_values), max_members_(max_members), subject_(subject), texts_(texts) {}

    bool null() { return counted() && put(nullptr); }
    bool boolean(bool value) { return counted() && put(value); }
    bool number_integer(number_integer_t value) { return counted() && put(value); }
    bool number_unsigned(number_unsigned_t value) { return counted() && put(value); }
    bool number_float(number_float_t value, const string_t&) { return counted() && put(value); }
    bool string(string_t& value) { return counted() && (texts_ ? put(texts_->next()) : put(value)); }
    bool binary(binary_t& value) { return counted() && put(std::move(value)); }
    bool start_object(std::size_t) {
        members_.push_back(0);
        if (!entered()) return false;
        open_.push_back(put(Json::object()));
        return true;
    }
    bool key(string_t& name) {
        // Each member is looked up among those before it: an object's cost grows with its square.
        if (++members_.back() > max_members_)
            throw JSONDecodeError(std::string(subject_) + " holds an object of more than " +
                                  group_thousands(static_cast<std::int64_t>(max_members_)) + " members.");
        Json::object_t& object = open_.back()->get_ref<Json::object_t&>();
        make_room(object);
        if (!texts_) {
            member_ = &object[name];
            return true;
        }
        std::string named(texts_->next());
        member_ = &object[named];
        wipe_text(named);
        return true;
    }
    bool end_object() {
        members_.pop_back();
        --depth_;
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (!entered()) return false;
        open_.push_back(put(Json::array()));
        return true;
    }
    bool end_array() {
        --depth_;
        open_.pop_back();
        return true;
    }
    template <typename Fault>
    bool parse_error(std::size_t, const std::string&, const Fault& fault) {
        throw fault;
    }

private:
    // Puts `value` where the parse stands: the document itself, the end of the open list, or the
    // member just named (a name given twice: its earlier value wiped before it goes).
    template <typename Value>
    Json* put(Value&& value) {
        if (open_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Json& open = *open_.back();
        if (open.is_array()) {
            // A list's values move as it grows: their texts are not copied.
            open.emplace_back(std::forward<Value>(value));
            return &open.back();
        }
        if (texts_) wipe_json_texts(*member_);
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }
    // Room for one more member of `object`, its members moved there one by one (their values'
    // texts handed over, never copied) where it is full.
    static void make_room(Json::object_t& object) {
        if (object.size() < object.capacity()) return;
        Json::object_t grown;
        grown.reserve(std::max<std::size_t>(4, object.capacity() * 2));
        for (auto& member : object) grown.emplace_back(member.first, std::move(member.second));
        object.swap(grown);
    }
    bool counted() {
        if (++values_ > max_values_)
            throw JSONDecodeError(std::string(subject_) + " holds more than " +
                                  group_thousands(static_cast<std::int64_t>(max_values_)) + " values.");
        return true;
    }
    bool entered() {
        if (++depth_ > MAX_JSON_DEPTH)
            throw JSONDecodeError(std::string(subject_) + " nests lists and objects more than " +
                                  std::to_string(MAX_JSON_DEPTH) + " levels deep.");
        return counted();
    }

    Json& root_;
    std::vector<Json*> open_;  // the lists and objects open, innermost last
    Json* member_ = nullptr;   // the member of the innermost object named last
    std::size_t max_values_;
    std::size_t max_members_;
    std::string_view subject_;
    std::vector<std::size_t> members_;  // of each open object
    std::size_t values_ = 0;
    std::size_t depth_ = 0;
    RequestTexts* texts_;
};

// A fault the library found, told by its kind and place as the library reports them (the
// exception's id and byte), never by its words, which quote the text it last read.
std::string decode_fault_text(const Json::exception& error, std::string_view text, std::string_view subject) {
    constexpr int kNumberOutOfRange = 406;
    if (error.id == kNumberOutOfRange) return std::string(subject) + " holds a number too large to read.";
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&error)) {
        // `byte` counts the bytes read, the one refused last among them (past the end where the
        // text stops short).
        const std::size_t before = std::min(syntax->byte == 0 ? 0 : syntax->byte - 1, text.size());
        return std::string(subject) + " is not valid JSON (at character " +
               std::to_string(utf8_length(text.substr(0, before)) + 1) + ").";
    }
    return std::string(subject) + " is not valid JSON.";
}

Json parse_bounded(std::string_view text, std::size_t max_values, std::size_t max_members, std::string_view subject,
                   RequestTexts* texts = nullptr) {
    Json root;
    BoundedBuilder builder(root, max_values, max_members, subject, texts);
    try {
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& error) {
        // Syntax faults and numbers out of range alike; a request past its syntax check before
        // has only a number beyond the library's range left.
        throw JSONDecodeError(decode_fault_text(error, text, subject));
    }
    return root;
}

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The unit of "\uXXXX" at `at` (the backslash), -1 when it is not one.
long u_escape_at(std::string_view text, std::size_t at) noexcept {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Moves `at` from a string's opening quote past its closing one; false when the string is not
// whole JSON (a bad escape, a lone surrogate, a raw control character, no closing quote).
bool skip_json_string(std::string_view text, std::size_t& at) noexcept {
    for (++at; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            ++at;
            return true;
        }
        if (c < 0x20) return false;
        if (c != '\\') {
            ++at;
            continue;
        }
        if (at + 1 >= text.size()) return false;
        if (std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) {
            at += 2;
            continue;
        }
        const long unit = u_escape_at(text, at);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        at += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = u_escape_at(text, at);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            at += 6;
        }
    }
    return false;
}

bool skip_digits(std::string_view text, std::size_t& at) noexcept {
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > first;
}

bool skip_json_number(std::string_view text, std::size_t& at) noexcept {
    if (text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') ++at;
    else if (!skip_digits(text, at)) return false;
    if (at < text.size() && text[at] == '.' && !skip_digits(text, ++at)) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!skip_digits(text, at)) return false;
    }
    return true;
}

// Moves `at` past the scalar value starting there; false when none starts there whole.
bool skip_json_scalar(std::string_view text, std::size_t& at) noexcept {
    const char c = text[at];
    if (c == '"') return skip_json_string(text, at);
    if (c == '-' || (c >= '0' && c <= '9')) return skip_json_number(text, at);
    for (const std::string_view word : {"true", "false", "null"})
        if (text.substr(at, word.size()) == word) {
            at += word.size();
            return true;
        }
    return false;
}

// Where `text` first breaks JSON's grammar: the byte offset of the token that does not fit (a
// string's opening quote, the character out of place, the end where more was due); none when it
// is one JSON value with only white space around it, or when it nests deeper than MAX_JSON_DEPTH
// before any fault (that refusal is the builder's). It reads the text and copies none of it.
std::optional<std::size_t> json_syntax_fault(std::string_view text) {
    enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };
    std::vector<char> open;  // '{' or '[' of each list and object not yet closed
    Want want = Want::Value;
    const auto after_value = [&] { return open.empty() ? Want::End : Want::CommaOrClose; };
    for (std::size_t at = 0;;) {
        while (at < text.size() && is_json_space(text[at])) ++at;
        if (at == text.size()) return want == Want::End ? std::nullopt : std::optional<std::size_t>(at);
        const std::size_t start = at;
        const char c = text[at];
        const bool closes = !open.empty() && c == (open.back() == '{' ? '}' : ']');
        switch (want) {
        case Want::End: return start;
        case Want::Colon:
            if (c != ':') return start;
            ++at;
            want = Want::Value;
            continue;
        case Want::CommaOrClose:
            if (c == ',') {
                ++at;
                want = open.back() == '{' ? Want::Key : Want::Value;
                continue;
            }
            if (!closes) return start;
            break;
        case Want::KeyOrClose:
            if (c == '}') break;
            [[fallthrough]];
        case Want::Key:
            if (c != '"' || !skip_json_string(text, at)) return start;
            want = Want::Colon;
            continue;
        case Want::ValueOrClose:
            if (c == ']') break;
            [[fallthrough]];
        case Want::Value:
            if (c == '{' || c == '[') {
                if (open.size() == MAX_JSON_DEPTH) return std::nullopt;
                open.push_back(c);
                ++at;
                want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
                continue;
            }
            if (!skip_json_scalar(text, at)) return start;
            want = after_value();
            continue;
        }
        // A list or object closed.
        ++at;
        open.pop_back();
        want = after_value();
    }
}

}  // namespace

Json parse_json(std::string_view text) {
    constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
    return parse_bounded(text, kUnbounded, kUnbounded, "The JSON text");
}

Json parse_request_json(std::string_view line) {
    // A line that is no JSON is told by its place alone, found before the library reads it: the
    // library's words quote the text it last read (a typed password), and its buffers keep it.
    const std::optional<std::size_t> fault = json_syntax_fault(line);
    if (fault)
        throw JSONDecodeError("The request is not valid JSON (at character " +
                              std::to_string(utf8_length(line.substr(0, *fault)) + 1) + ").");
    RequestTexts texts(line);
    return parse_bounded(texts.emptied(), MAX_REQUEST_VALUES, MAX_REQUEST_OBJECT_MEMBERS, "The request", &texts);
}

}  // namespace quorvex
