#include "core/samples/resolutions_shared.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/samples/sample_resolution.hpp"

namespace quorvex {

struct ResolutionsShared::Kept {
    struct Answer {
        PatchSelection inputs;
        DonorRecord donor;  // the set as it was, its file lists included
        std::vector<ResolvedFile> files;
        bool missing = false;
    };
    std::map<std::string, Answer> answers;
};

namespace {

thread_local ResolutionsShared::Kept* shared_answers = nullptr;

// The sound and its set as recorded; its fields beside the key are compared as they stand.
std::string shared_answer_key(const DonorRecord& donor, const PatchSelection& patch) {
    return patch.id + '\n' + donor.id + '\n' + donor.root_path + '\n' + std::to_string(donor.kmp_files.size()) + ' ' +
           std::to_string(donor.ksf_files.size()) + ' ' + std::to_string(donor.pcg_files.size());
}

// The sound without what its resolution writes and what only places it (the export gives its
// copy's sounds their bank slots before it looks for their files).
PatchSelection resolution_inputs(const PatchSelection& patch) {
    PatchSelection inputs = patch;
    for (std::string* placed : {&inputs.target_set_list_index, &inputs.target_slot, &inputs.target_label,
                                &inputs.target_program_bank, &inputs.target_program_slot, &inputs.target_combi_bank,
                                &inputs.target_combi_slot, &inputs.resolution_status})
        placed->clear();
    inputs.required_file_paths.clear();
    inputs.required_file_reasons = TextMap();
    inputs.required_file_confidences = TextMap();
    inputs.file_hashes = TextMap();
    return inputs;
}

}  // namespace

ResolutionsShared::ResolutionsShared() : kept_(std::make_unique<Kept>()), outer_(shared_answers) {
    shared_answers = kept_.get();
}

ResolutionsShared::~ResolutionsShared() {
    if (kept_) shared_answers = outer_;
}

std::shared_ptr<const void> ResolutionsShared::ended() {
    if (kept_) shared_answers = outer_;
    return std::shared_ptr<const Kept>(std::move(kept_));
}

namespace sample_resolution {

SoundAnswer shared_or_resolved(const DonorRecord& donor, const PatchSelection& patch,
                               const std::function<SoundAnswer()>& resolve, bool* was_kept) {
    if (was_kept) *was_kept = false;
    if (shared_answers == nullptr) return resolve();
    const std::string key = shared_answer_key(donor, patch);
    PatchSelection inputs = resolution_inputs(patch);
    const auto kept = shared_answers->answers.find(key);
    if (kept != shared_answers->answers.end() && kept->second.inputs == inputs && kept->second.donor == donor) {
        if (was_kept) *was_kept = true;
        return {kept->second.files, kept->second.missing};
    }
    SoundAnswer answer = resolve();
    shared_answers->answers.insert_or_assign(
        key, ResolutionsShared::Kept::Answer{std::move(inputs), donor, answer.first, answer.second});
    return answer;
}

}  // namespace sample_resolution

}  // namespace quorvex
