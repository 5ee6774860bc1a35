// unplayable_samples: the samples of an imported set whose head does not fit their audio.
//
// Each .KSF the set records is opened beneath the set's folder and its head read (never its
// audio); ksf_play_faults says which fields the keyboard plays it by do not fit. The import
// tells them, and the doctor names the sounds that play each.
#pragma once

#include <string>
#include <vector>

#include "models/donor_record.hpp"
#include "parsers/ksf_input.hpp"

namespace quorvex {

struct UnplayableSample {
    const FileRecord* file = nullptr;  // one of the set's ksf_files
    std::vector<KsfPlayFault> faults;  // never empty
};

// In the order the set records its samples. A sample that cannot be opened or read is another
// check's to tell; a computer out of open files is a fault.
std::vector<UnplayableSample> unplayable_samples(const DonorRecord& donor);

// "MS001000.KSF cannot play as it is: its end (7,801) lies past its 5,802 frames of audio." (or
// "... plays cut: ..." when every fault is one the keyboard plays cut), `name` first.
std::string unplayable_sample_words(const std::string& name, const std::vector<KsfPlayFault>& faults);

}  // namespace quorvex
