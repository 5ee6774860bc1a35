// The guard that keeps any other change of a recipe from making a sound play a deleted sample.
#include <memory>
#include <set>
#include <string>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"

namespace quorvex::sample_editing {

// An empty string lets the change through; otherwise the text names one sound that would play
// something deleted. The buffers hold the recipe as the change would leave it, so usage is counted
// afresh from them.
std::string guard(const set_tidying::ResolveContext& ctx, const ref_index::FileBuffers& buffers) {
    const SampleEdits edits = ctx.sample_edits ? SampleEdits::from_json(*ctx.sample_edits) : SampleEdits{};
    // Without deletions nothing can be broken, so the sample set is not asked for.
    if (edits.deleted_ms.empty() && edits.deleted_samples.empty()) return {};
    const std::shared_ptr<const SetSamples> samples = ctx.sample_set ? ctx.sample_set() : nullptr;
    if (!samples) return {};

    set_tidying::ResolveContext after = set_tidying::context_for(buffers);
    // The context is built from the buffers alone, so the known inits have to be carried over
    // before usage reads it.
    after.known_inits = ctx.known_inits;
    const Usage found = usage(after, samples->uuid);

    // Samples retired along with a multisample and those deleted directly share one set of
    // numbers; an id without a number is skipped.
    std::set<std::int64_t> deleted_samples;
    for (const std::string& sid : edits.retired_samples())
        if (const std::optional<std::int64_t> number = samples->number(sid)) deleted_samples.insert(*number);
    for (const auto& [sid, entry] : edits.deleted_samples)
        if (const std::optional<std::int64_t> number = samples->number(sid)) deleted_samples.insert(*number);

    // The set is ordered, so the same change reports the same first user.
    std::set<Coord> users;
    for (const std::int64_t number : edits.deleted_numbers())
        if (const Users* found_users = found.multisamples.find(number))
            for (const auto& [coord, playing] : *found_users) users.insert(coord);
    for (const std::int64_t number : deleted_samples)
        if (const Users* found_users = found.samples.find(number))
            for (const auto& [coord, playing] : *found_users) users.insert(coord);
    if (users.empty()) return {};

    // Worded as the sample operations word an owner, from the set as the change leaves it.
    const Coord& first = *users.begin();
    std::string what = first.kind == ref_index::DRUM_KIT || first.kind == ref_index::WAVE_SEQUENCE
                           ? after.where(first)
                           : set_tidying::kind_words(first.kind) + " " + after.where(first);
    if (const std::string name = after.name(first); !name.empty()) what += " '" + name + "'";
    std::string out(GUARD_REASON);
    const std::string mark = "{what}";
    // GUARD_REASON must contain "{what}"; without it find gives npos and replace throws
    // std::out_of_range.
    out.replace(out.find(mark), mark.size(), what);
    return out;
}

}  // namespace quorvex::sample_editing
