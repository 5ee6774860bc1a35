// pcg_names: patch-like names anywhere in a .PCG, and runs of them that mark record tables.
//
// Both lists are heuristics the inventory carries beside the decoded banks. Candidates come
// from a fixed-slot pass over each leaf chunk (a 24-byte field every 4 bytes) and then from a
// pass over the whole file for printable runs that end in a zero byte; the two share one
// limit and one set of (offset, name) pairs already taken.
#include "parsers/chunk_reader.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex::pcg_detail {

namespace {

constexpr std::size_t NAME_FIELD_WIDTH = 24;
constexpr std::int64_t FIXED_SLOT_STEP = 4;
constexpr std::int64_t FIXED_SLOT_WINDOW = 0x80000;
constexpr std::size_t SMALLEST_TABLE = 4;
constexpr std::size_t TABLE_EXAMPLES = 8;
constexpr std::int64_t TABLE_STRIDES[] = {16, 20, 24, 28, 32, 36, 40, 48, 64, 128};
constexpr std::int64_t ADJACENT_MIN = 12;
constexpr std::int64_t ADJACENT_MAX = 256;

constexpr std::string_view CONTROL_NAMES[] = {"KORG", "PCG1", "DIV1", "SLS1", "SLD1", "SDB1",
                                              "STL1", "SBK1", "PRG1", "CMB1", "CBK1", "PBK1"};
constexpr std::string_view FILE_ENDINGS[] = {".pcg", ".ksc", ".kmp", ".ksf", ".wav", ".aif"};
constexpr std::string_view NAME_PUNCTUATION = " _-+&()./#";

bool is_printable(std::uint8_t b) noexcept { return b >= 0x20 && b <= 0x7E; }
bool is_ascii_letter_code_point(char32_t c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit_code_point(char32_t c) noexcept { return c >= '0' && c <= '9'; }

std::string_view trim_spaces(std::string_view text) noexcept {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(' ');
    return text.substr(begin, end - begin + 1);
}

// The bytes of a 24-byte name window from `offset`, cut before the first zero byte.
std::optional<std::string_view> name_window(ByteView data, std::int64_t offset) noexcept {
    if (offset < 0 || static_cast<std::size_t>(offset) >= data.size()) return std::nullopt;
    std::string_view window = data.sub(static_cast<std::size_t>(offset), NAME_FIELD_WIDTH).as_chars();
    const void* zero = std::memchr(window.data(), 0, window.size());
    if (zero) window = window.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - window.data()));
    return window;
}

bool all_printable(std::string_view raw) noexcept {
    return std::all_of(raw.begin(), raw.end(), [](char c) { return is_printable(static_cast<std::uint8_t>(c)); });
}

// Keys of the pairs (offset, lower-cased name) already taken by one scan.
class SeenNames {
public:
    bool contains(std::int64_t offset, const std::string& lower) const { return keys_.count(key(offset, lower)) != 0; }
    bool insert(std::int64_t offset, const std::string& lower) { return keys_.insert(key(offset, lower)).second; }

private:
    static std::string key(std::int64_t offset, const std::string& lower) {
        std::string k(reinterpret_cast<const char*>(&offset), sizeof offset);
        k += lower;
        return k;
    }
    std::unordered_set<std::string> keys_;
};

struct CandidateScan {
    std::vector<PcgNameCandidate> candidates;
    SeenNames seen;
    std::size_t limit = 0;

    bool full() const noexcept { return candidates.size() >= limit; }

    void add(std::string text, std::int64_t offset, const PcgChunk* parent) {
        if (full()) return;
        if (!seen.insert(offset, ascii_lower(text))) return;
        PcgNameCandidate candidate;
        candidate.text = std::move(text);
        candidate.offset = offset;
        if (parent) {
            candidate.parent_tag = parent->tag;
            candidate.parent_offset = parent->offset;
        }
        candidates.push_back(std::move(candidate));
    }
};

// Returns false once the limit is reached, which ends the whole pass.
bool read_leaf_slots(ByteView data, const PcgChunk& leaf, CandidateScan& scan) {
    const std::int64_t end = std::min(leaf.data_offset + FIXED_SLOT_WINDOW, leaf.end_offset);
    for (std::int64_t offset = leaf.data_offset; offset < end; offset += FIXED_SLOT_STEP) {
        if (scan.full()) return false;
        if (auto name = read_fixed_slot_name(data, offset)) scan.add(std::move(*name), offset, &leaf);
    }
    return true;
}

// The fixed-slot pass over a chunk list, descending into children and reading leaves. Reaching
// a chunk again (the flattened list holds every descendant after its ancestor) can add nothing,
// since all its keys are taken already, so each container and each leaf range is visited once:
// linear, and the same candidates.
class FixedSlotPass {
public:
    FixedSlotPass(ByteView data, CandidateScan& scan) : data_(data), scan_(scan) {}

    bool run(const std::vector<const PcgChunk*>& chunks) {
        for (const PcgChunk* chunk : chunks) {
            if (!visit(*chunk)) return false;
        }
        return true;
    }

private:
    ByteView data_;
    CandidateScan& scan_;
    std::unordered_set<const PcgChunk*> visited_;

    // Overlapping top-level chunks of a damaged file repeat the same leaf ranges in other
    // records; a range read once yields nothing new when read again.
    struct RangeHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& r) const noexcept {
            return std::hash<std::int64_t>()(r.first * 1000003 ^ r.second);
        }
    };
    std::unordered_set<std::pair<std::int64_t, std::int64_t>, RangeHash> ranges_read_;

    // False once the limit is reached, which ends the pass at every level.
    bool visit(const PcgChunk& chunk) {
        if (scan_.full()) return false;
        if (chunk.children.empty()) {
            if (chunk.data_offset >= chunk.end_offset) return true;
            if (!ranges_read_.emplace(chunk.data_offset, chunk.end_offset).second) return true;
            return read_leaf_slots(data_, chunk, scan_);
        }
        if (!visited_.insert(&chunk).second) return true;
        for (const PcgChunk& child : chunk.children) {
            if (!visit(child)) return false;
        }
        return true;
    }
};

// Answers deepest_parent_chunk over a flattened list for offsets asked in rising order. The
// deepest holder is the last chunk, in flattened order, whose data range holds the offset (any
// holder's children come after it), so a sweep with a max-heap of open chunks finds it.
class ParentSweep {
public:
    explicit ParentSweep(const std::vector<const PcgChunk*>& flat) : flat_(flat) {
        order_.reserve(flat.size());
        for (std::size_t i = 0; i < flat.size(); ++i) {
            if (flat[i]->data_offset < flat[i]->end_offset) order_.push_back(i);
        }
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return flat[a]->data_offset < flat[b]->data_offset; });
    }

    const PcgChunk* parent_of(std::int64_t offset) {
        while (next_ < order_.size() && flat_[order_[next_]]->data_offset <= offset) open_.push(order_[next_++]);
        while (!open_.empty() && flat_[open_.top()]->end_offset <= offset) open_.pop();
        return open_.empty() ? nullptr : flat_[open_.top()];
    }

private:
    const std::vector<const PcgChunk*>& flat_;
    std::vector<std::size_t> order_;
    std::size_t next_ = 0;
    std::priority_queue<std::size_t> open_;
};

// Every run of 3 or more printable bytes that ends right before a zero byte; runs longer than
// the name field match with their last 24 bytes.
void pattern_pass(ByteView data, const std::vector<const PcgChunk*>& chunks, CandidateScan& scan) {
    if (scan.full()) return;
    ParentSweep parents(chunks);
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (is_printable(b)) {
            ++run;
            continue;
        }
        if (b == 0 && run >= 3) {
            if (scan.full()) return;
            const std::size_t start = i - std::min(run, NAME_FIELD_WIDTH);
            std::string_view matched(reinterpret_cast<const char*>(p + start), i - start);
            std::string_view text = trim_spaces(matched);
            const auto offset = static_cast<std::int64_t>(start);
            if (looks_like_patch_name(text)) {
                std::string name(text);
                if (!scan.seen.contains(offset, ascii_lower(name))) {
                    scan.add(std::move(name), offset, parents.parent_of(offset));
                }
            }
        }
        run = 0;
        // Zero-filled stretches are common; step over them a word at a time.
        if (b == 0) {
            while (i + 1 + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i + 1, 8);
                if (word != 0) break;
                i += 8;
            }
        }
    }
}

PcgNameTable table_from_run(const std::string& parent_tag, std::int64_t parent_offset, std::int64_t stride,
                            const std::vector<const PcgNameCandidate*>& run) {
    PcgNameTable table;
    table.parent_tag = parent_tag;
    table.parent_offset = parent_offset;
    table.stride = stride;
    table.count = static_cast<std::int64_t>(run.size());
    table.first_offset = run.front()->offset;
    for (std::size_t i = 0; i < run.size() && i < TABLE_EXAMPLES; ++i) table.examples.push_back(run[i]->text);
    return table;
}

struct TableKey {
    std::int64_t stride;
    std::int64_t first_offset;
    bool operator<(const TableKey& o) const noexcept {
        return stride != o.stride ? stride < o.stride : first_offset < o.first_offset;
    }
};

void tables_of_group(const std::vector<const PcgNameCandidate*>& ordered, std::vector<PcgNameTable>& tables) {
    const std::string& tag = ordered.front()->parent_tag;
    const std::int64_t parent_offset = ordered.front()->parent_offset;
    std::unordered_map<std::int64_t, const PcgNameCandidate*> by_offset;
    for (const PcgNameCandidate* c : ordered) by_offset[c->offset] = c;

    // Within one group the parent is fixed, so the table key reduces to (stride, first offset).
    std::map<TableKey, bool> taken;
    for (std::int64_t stride : TABLE_STRIDES) {
        for (const PcgNameCandidate* c : ordered) {
            if (by_offset.count(c->offset - stride)) continue;
            std::vector<const PcgNameCandidate*> run{c};
            for (std::int64_t next = c->offset + stride;; next += stride) {
                auto found = by_offset.find(next);
                if (found == by_offset.end()) break;
                run.push_back(found->second);
            }
            if (run.size() < SMALLEST_TABLE) continue;
            if (!taken.emplace(TableKey{stride, c->offset}, true).second) continue;
            tables.push_back(table_from_run(tag, parent_offset, stride, run));
        }
    }

    std::vector<const PcgNameCandidate*> run{ordered.front()};
    std::int64_t stride = 0;
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const std::int64_t delta = ordered[i]->offset - ordered[i - 1]->offset;
        if (delta >= ADJACENT_MIN && delta <= ADJACENT_MAX && (stride == 0 || delta == stride)) {
            stride = delta;
            run.push_back(ordered[i]);
            continue;
        }
        if (run.size() >= SMALLEST_TABLE) tables.push_back(table_from_run(tag, parent_offset, stride, run));
        run = {ordered[i]};
        stride = 0;
    }
    if (run.size() >= SMALLEST_TABLE) tables.push_back(table_from_run(tag, parent_offset, stride, run));
}

}  // namespace

bool looks_like_patch_name(std::string_view text) {
    const std::size_t length = utf8_length(text);
    if (length == 0 || length > 24) return false;
    for (std::string_view control : CONTROL_NAMES) {
        if (text == control) return false;
    }
    const std::string lower = is_ascii(text) ? ascii_lower(text) : lower_unicode(text);
    for (std::string_view ending : FILE_ENDINGS) {
        if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
            return false;
    }
    bool has_letter = false;
    std::size_t allowed = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = utf8_next(text, pos);
        if (is_ascii_letter_code_point(c)) has_letter = true;
        const bool punctuation = c < 0x80 && NAME_PUNCTUATION.find(static_cast<char>(c)) != std::string_view::npos;
        if (is_ascii_letter_code_point(c) || is_ascii_digit_code_point(c) || punctuation) ++allowed;
    }
    if (!has_letter) return false;
    const std::size_t needed = std::max<std::size_t>(length - 1, 3);
    return allowed >= needed;
}

std::optional<std::string> read_fixed_slot_name(ByteView data, std::int64_t offset) {
    // Most offsets of a record are binary: a name needs three printable bytes first, which
    // settles them without looking for the field's end.
    if (offset < 0 || static_cast<std::size_t>(offset) + 3 > data.size()) return std::nullopt;
    const std::uint8_t* head = data.data() + offset;
    if (!is_printable(head[0]) || !is_printable(head[1]) || !is_printable(head[2])) return std::nullopt;
    auto raw = name_window(data, offset);
    if (!raw || raw->size() < 3 || !all_printable(*raw)) return std::nullopt;
    std::string_view text = trim_spaces(*raw);
    if (!looks_like_patch_name(text)) return std::nullopt;
    return std::string(text);
}

std::string read_object_name(ByteView data, std::int64_t offset) {
    auto raw = name_window(data, offset);
    if (!raw || raw->empty() || !all_printable(*raw)) return {};
    std::string_view text = trim_spaces(*raw);
    const bool has_alnum = std::any_of(text.begin(), text.end(), [](char c) {
        return is_ascii_letter_code_point(static_cast<unsigned char>(c)) ||
               is_ascii_digit_code_point(static_cast<unsigned char>(c));
    });
    return has_alnum ? std::string(text) : std::string();
}

std::string read_raw_name(ByteView data, std::int64_t offset, std::int64_t width) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= data.size() || width <= 0) return {};
    std::string_view field = data.sub(static_cast<std::size_t>(offset), static_cast<std::size_t>(width)).as_chars();
    const auto kept_byte = [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b == 9 || b == 10 || b == 13 || is_printable(b);
    };
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Tens of thousands of Set List slots are named: one pass finds the end, whether anything is
    // to be dropped and where the blanks around the name are, and the usual name is copied once.
    std::size_t end = 0;
    std::size_t first = std::string_view::npos;
    std::size_t last = 0;
    bool all_kept = true;
    for (; end < field.size() && field[end] != '\0'; ++end) {
        const char c = field[end];
        if (!kept_byte(c)) all_kept = false;
        else if (!blank(c)) {
            if (first == std::string_view::npos) first = end;
            last = end;
        }
    }
    field = field.substr(0, end);
    if (all_kept) return first == std::string_view::npos ? std::string() : std::string(field.substr(first, last - first + 1));
    std::string kept;
    kept.reserve(field.size());
    for (char c : field)
        if (kept_byte(c)) kept.push_back(c);
    const std::size_t begin = kept.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos) return {};
    return kept.substr(begin, kept.find_last_not_of(" \t\n\r") - begin + 1);
}

std::vector<PcgNameCandidate> extract_name_candidates(ByteView data, const std::vector<const PcgChunk*>& chunks,
                                                      int max_name_candidates) {
    CandidateScan scan;
    scan.limit = max_name_candidates > 0 ? static_cast<std::size_t>(max_name_candidates) : 0;
    FixedSlotPass(data, scan).run(chunks);
    pattern_pass(data, chunks, scan);
    std::stable_sort(scan.candidates.begin(), scan.candidates.end(),
                     [](const PcgNameCandidate& a, const PcgNameCandidate& b) { return a.offset < b.offset; });
    return std::move(scan.candidates);
}

std::vector<PcgNameTable> detect_name_tables(const std::vector<PcgNameCandidate>& candidates) {
    std::vector<std::vector<const PcgNameCandidate*>> groups;
    std::map<std::pair<std::string, std::int64_t>, std::size_t> group_of;
    for (const PcgNameCandidate& c : candidates) {
        auto [it, added] = group_of.try_emplace({c.parent_tag, c.parent_offset}, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&c);
    }
    std::vector<PcgNameTable> tables;
    for (auto& group : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const PcgNameCandidate* a, const PcgNameCandidate* b) { return a->offset < b->offset; });
        if (group.size() < SMALLEST_TABLE) continue;
        tables_of_group(group, tables);
    }
    std::stable_sort(tables.begin(), tables.end(),
                     [](const PcgNameTable& a, const PcgNameTable& b) { return a.count > b.count; });
    return tables;
}

}  // namespace quorvex::pcg_detail
