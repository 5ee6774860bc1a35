#include "core/pcg/cmb1_timbres.hpp"

#include "utils/faults.hpp"

namespace quorvex {

const TimbreSlotOffsets CORVANE_BANK02_PROGRAM_SLOT_OFFSETS = {{1, 14}, {2, 14}, {14, 14}};

namespace {

const TimbreSlotOffsets& effective_offsets(const TimbreSlotOffsets& slot_offsets) {
    return slot_offsets.empty() ? CORVANE_BANK02_PROGRAM_SLOT_OFFSETS : slot_offsets;
}

int preferred_offset(const TimbreSlotOffsets& slot_offsets, int timbre_index) {
    const TimbreSlotOffsets& table = effective_offsets(slot_offsets);
    auto it = table.find(timbre_index);
    return it == table.end() ? TIMBRE_PROGRAM_SLOT_OFFSET : it->second;
}

bool field_fits(std::int64_t offset, std::size_t block_size) {
    return offset >= 0 && static_cast<std::size_t>(offset) + 2 <= block_size;
}

// An array offset that lies inside the record (so no block offset can overflow).
bool array_offset_inside(std::int64_t array_offset, std::size_t record_size) {
    return array_offset >= 0 && static_cast<std::uint64_t>(array_offset) <= record_size;
}

void check_program_slot(std::int64_t program_slot) {
    if (program_slot < 0 || program_slot > MAX_PROGRAM_SLOT)
        throw ValueError("program_slot must be 0.." + std::to_string(MAX_PROGRAM_SLOT));
}

// Score of one start: plausible blocks, or -1 when a block runs past the record.
int score_start(ByteView blob, std::int64_t start, int timbre_count) {
    int score = 0;
    for (int i = 0; i < timbre_count; ++i) {
        std::int64_t at = start + std::int64_t{TIMBRE_BLOCK_SIZE} * i;
        std::optional<ByteView> block = blob.try_sub(static_cast<std::size_t>(at), TIMBRE_BLOCK_SIZE);
        if (!block) return -1;
        int offset = resolve_program_slot_offset(*block, i);
        std::optional<std::uint16_t> slot =
            field_fits(offset, block->size()) ? block->try_u16_le(static_cast<std::size_t>(offset)) : std::nullopt;
        bool plausible = slot && *slot <= MAX_PROGRAM_SLOT && block->u8(TIMBRE_BANK_CATEGORY_OFFSET) <= 32 &&
                         block->u8(TIMBRE_SUB_BANK_OFFSET) <= 26;
        score += plausible ? 1 : 0;
    }
    return score;
}

}  // namespace

Json TimbreReference::to_json() const {
    return Json{{"timbreIndex", timbre_index}, {"blockOffset", block_offset},   {"bankCategory", bank_category},
                {"subBank", sub_bank},         {"programSlot", program_slot}, {"programSlotOffset", program_slot_offset}};
}

Json TimbreProgramRewrite::to_json() const {
    return Json{{"timbreIndex", timbre_index},       {"blockOffset", block_offset},
                {"programSlotOffset", program_slot_offset}, {"oldBankCategory", old_bank_category},
                {"oldSubBank", old_sub_bank},         {"oldProgramSlot", old_program_slot},
                {"newBankCategory", new_bank_category}, {"newSubBank", new_sub_bank},
                {"newProgramSlot", new_program_slot}};
}

Json Cmb1TimbreRewriteResult::to_json() const {
    Json list = Json::array();
    for (const TimbreProgramRewrite& rewrite : rewrites) list.push_back(rewrite.to_json());
    return Json{{"rewriteCount", rewrite_count}, {"rewrites", list}, {"warnings", warnings}};
}

std::int64_t timbre_block_offset(std::int64_t timbre_index, std::int64_t array_offset) {
    if (timbre_index < 0 || timbre_index >= TIMBRE_COUNT)
        throw ValueError("timbre_index must be 0.." + std::to_string(TIMBRE_COUNT - 1));
    return array_offset + timbre_index * TIMBRE_BLOCK_SIZE;
}

int resolve_program_slot_offset(ByteView block, int timbre_index, const TimbreSlotOffsets& slot_offsets) {
    int preferred = preferred_offset(slot_offsets, timbre_index);
    std::vector<int> candidates{preferred};
    for (int other : {TIMBRE_PROGRAM_SLOT_OFFSET, TIMBRE_ALT_PROGRAM_SLOT_OFFSET})
        if (std::find(candidates.begin(), candidates.end(), other) == candidates.end()) candidates.push_back(other);
    for (int candidate : candidates) {
        if (!field_fits(candidate, block.size())) continue;
        if (block.u16_le(static_cast<std::size_t>(candidate)) <= MAX_PROGRAM_SLOT) return candidate;
    }
    return preferred;
}

std::optional<TimbreReference> read_timbre_reference(ByteView cmb_blob, int timbre_index,
                                                     const TimbreArrayLayout& layout) {
    timbre_block_offset(timbre_index, 0);  // refuses a bad index first
    if (!array_offset_inside(layout.array_offset, cmb_blob.size())) return std::nullopt;
    std::int64_t block_offset = timbre_block_offset(timbre_index, layout.array_offset);
    std::optional<ByteView> block = cmb_blob.try_sub(static_cast<std::size_t>(block_offset), TIMBRE_BLOCK_SIZE);
    if (!block) return std::nullopt;
    int offset = resolve_program_slot_offset(*block, timbre_index, layout.slot_offsets);
    if (!field_fits(offset, block->size()))
        throw ValueError("Program slot offset " + std::to_string(offset) + " lies outside the timbre block");
    TimbreReference reference;
    reference.timbre_index = timbre_index;
    reference.block_offset = block_offset;
    reference.bank_category = block->u8(TIMBRE_BANK_CATEGORY_OFFSET);
    reference.sub_bank = block->u8(TIMBRE_SUB_BANK_OFFSET);
    reference.program_slot = block->u16_le(static_cast<std::size_t>(offset));
    reference.program_slot_offset = offset;
    return reference;
}

std::vector<TimbreReference> iter_cmb1_timbre_blocks(ByteView cmb_blob, int timbre_count,
                                                     const TimbreArrayLayout& layout) {
    std::vector<TimbreReference> references;
    if (!array_offset_inside(layout.array_offset, cmb_blob.size())) return references;
    std::int64_t needed = layout.array_offset + std::int64_t{TIMBRE_BLOCK_SIZE} * timbre_count;
    if (static_cast<std::int64_t>(cmb_blob.size()) < needed) return references;
    for (int i = 0; i < timbre_count; ++i)
        if (auto reference = read_timbre_reference(cmb_blob, i, layout)) references.push_back(*reference);
    return references;
}

std::optional<std::int64_t> discover_timbre_array_offset(ByteView cmb_blob, int timbre_count) {
    std::int64_t length = static_cast<std::int64_t>(cmb_blob.size());
    std::int64_t array_bytes = std::int64_t{TIMBRE_BLOCK_SIZE} * timbre_count;
    std::int64_t max_start = std::min<std::int64_t>(TIMBRE_DISCOVERY_MAX_START, std::max<std::int64_t>(length - array_bytes, 0));
    int best = -1;
    std::vector<std::int64_t> candidates;
    for (std::int64_t start = 0; start <= max_start; ++start) {
        int score = score_start(cmb_blob, start, timbre_count);
        if (score > best) {
            best = score;
            candidates = {start};
        } else if (score == best && score >= 0) {
            candidates.push_back(start);
        }
    }
    if (best < timbre_count / 2) {
        if (length >= TIMBRE_ARRAY_OFFSET + array_bytes) return TIMBRE_ARRAY_OFFSET;
        return std::nullopt;
    }
    int fixed = TIMBRE_ARRAY_OFFSET <= max_start ? score_start(cmb_blob, TIMBRE_ARRAY_OFFSET, timbre_count) : -1;
    if (fixed >= 0 && best - fixed <= 1) return TIMBRE_ARRAY_OFFSET;
    return candidates.front();
}

bool write_timbre_program_reference(std::span<std::uint8_t> blob, int timbre_index, const TimbreProgramTarget& target,
                                    const TimbreArrayLayout& layout, std::optional<int> program_slot_offset) {
    timbre_block_offset(timbre_index, 0);  // refuses a bad index first
    ByteView view(blob);
    if (!array_offset_inside(layout.array_offset, blob.size())) return false;
    std::int64_t block_offset = timbre_block_offset(timbre_index, layout.array_offset);
    if (!view.contains(static_cast<std::size_t>(block_offset), TIMBRE_BLOCK_SIZE)) return false;
    check_program_slot(target.program_slot);
    std::size_t block_at = static_cast<std::size_t>(block_offset);
    int offset = program_slot_offset ? *program_slot_offset
                                     : resolve_program_slot_offset(view.sub(block_at, TIMBRE_BLOCK_SIZE), timbre_index,
                                                                   layout.slot_offsets);
    if (!field_fits(offset, TIMBRE_BLOCK_SIZE)) return false;
    ByteWriter writer(blob);
    writer.u8(block_at + TIMBRE_BANK_CATEGORY_OFFSET, static_cast<std::uint8_t>(target.bank_category & 0xFF));
    writer.u8(block_at + TIMBRE_SUB_BANK_OFFSET, static_cast<std::uint8_t>(target.sub_bank & 0xFF));
    writer.u16_le(block_at + static_cast<std::size_t>(offset), static_cast<std::uint16_t>(target.program_slot));
    return true;
}

TimbreProgramMapping build_slot_remap_from_allocations(int old_bank_category, int old_sub_bank, int old_program_slot,
                                                       int new_bank_category, int new_sub_bank, int new_program_slot) {
    return TimbreProgramMapping{old_bank_category, old_sub_bank,  old_program_slot,
                                new_bank_category, new_sub_bank, new_program_slot};
}

namespace cmb1_detail {

bool mapping_matches(const TimbreReference& reference, const TimbreProgramMapping& mapping, bool match_bank_fields) {
    if (reference.program_slot != mapping.old_program_slot) return false;
    if (!match_bank_fields) return true;
    return reference.bank_category == mapping.old_bank_category && reference.sub_bank == mapping.old_sub_bank;
}

}  // namespace cmb1_detail

Cmb1TimbreRewriteResult rewrite_cmb1_timbre_program_slots(std::span<std::uint8_t> blob,
                                                          const std::vector<TimbreProgramMapping>& mappings,
                                                          const TimbreArrayLayout& layout, bool match_bank_fields) {
    Cmb1TimbreRewriteResult result;
    if (mappings.empty()) return result;
    // Plan every rewrite from the references as read, check them all, then write.
    for (const TimbreReference& reference : iter_cmb1_timbre_blocks(ByteView(blob), TIMBRE_COUNT, layout)) {
        for (const TimbreProgramMapping& mapping : mappings) {
            if (!cmb1_detail::mapping_matches(reference, mapping, match_bank_fields)) continue;
            TimbreProgramRewrite rewrite;
            rewrite.timbre_index = reference.timbre_index;
            rewrite.block_offset = reference.block_offset;
            rewrite.program_slot_offset = reference.program_slot_offset;
            rewrite.old_bank_category = reference.bank_category;
            rewrite.old_sub_bank = reference.sub_bank;
            rewrite.old_program_slot = reference.program_slot;
            rewrite.new_bank_category = match_bank_fields ? mapping.new_bank_category : reference.bank_category;
            rewrite.new_sub_bank = match_bank_fields ? mapping.new_sub_bank : reference.sub_bank;
            rewrite.new_program_slot = mapping.new_program_slot;
            result.rewrites.push_back(rewrite);
        }
    }
    for (const TimbreProgramRewrite& rewrite : result.rewrites) check_program_slot(rewrite.new_program_slot);
    for (const TimbreProgramRewrite& rewrite : result.rewrites) {
        write_timbre_program_reference(blob, rewrite.timbre_index,
                                       {rewrite.new_bank_category, rewrite.new_sub_bank, rewrite.new_program_slot},
                                       layout, rewrite.program_slot_offset);
    }
    result.rewrite_count = static_cast<std::int64_t>(result.rewrites.size());
    return result;
}

}  // namespace quorvex
