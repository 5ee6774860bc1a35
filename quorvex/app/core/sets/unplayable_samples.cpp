/*
 * Reads the sample heads of a set on several threads, keeps the samples with faults, and words the
 * faults of one sample as a single sentence.
 */
#include "core/sets/unplayable_samples.hpp"

#include <algorithm>

#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/faults.hpp"
#include "utils/parallel_each.hpp"

namespace quorvex {

std::vector<UnplayableSample> unplayable_samples(const DonorRecord& donor) {
    // Thousands of small reads in a large set: a few threads.
    std::vector<std::vector<KsfPlayFault>> faults(donor.ksf_files.size());
    const SetRef set = set_ref_of(donor);
    // Each call writes only its own element of the presized `faults`, so the threads need no lock
    // and the recorded order survives.
    parallel_each(donor.ksf_files.size(), [&](std::size_t at) {
        const FileRecord& record = donor.ksf_files[at];
        try {
            const UniqueFd file = open_set_file(set, name_in_set(donor, record), KSF_MAX_BYTES);
            if (file.valid()) faults[at] = ksf_play_faults(read_ksf_header(file, record.path));
        } catch (const std::exception& fault) {
            // Other failures are swallowed and leave the element empty, which drops the sample
            // from the result.
            if (is_out_of_open_files(fault)) throw;
        }
    }, 256);
    std::vector<UnplayableSample> out;
    for (std::size_t at = 0; at < faults.size(); ++at)
        if (!faults[at].empty()) out.push_back({&donor.ksf_files[at], std::move(faults[at])});
    return out;
}

std::string unplayable_sample_words(const std::string& name, const std::vector<KsfPlayFault>& faults) {
    // One refused fault decides the wording: "plays cut" is used only when none is refused.
    const bool refused = std::any_of(faults.begin(), faults.end(), [](const KsfPlayFault& fault) { return fault.refused; });
    std::string words;
    for (const KsfPlayFault& fault : faults) words += (words.empty() ? "" : "; ") + fault.words;
    return name + (refused ? " cannot play as it is: " : " plays cut: ") + words + ".";
}

}  // namespace quorvex
