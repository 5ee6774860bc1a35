// The sample-file resolution's readers of outside bytes: Drum Kit layers, the SNO1 and SMF1
// chunks of a .KSF head, UserBank declaration lines and the record tests on Program bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/samples/bank_directory.hpp"
#include "core/samples/decoded_references.hpp"
#include "core/samples/kmp_name_matching.hpp"
#include "core/samples/ksf_aliases.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "utils/text_format.hpp"

// The binary readers take the bytes as they are, and the declaration and name readers take text
// decoded from them. An abort marks a result that breaks a rule.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    const ByteView bytes(data, size);
    // A layer needs 20 bytes from its start: one at 80 passes in 100 bytes of input, one at 81
    // aborts.
    for (const kit_sample_refs::KitLayer& layer : kit_sample_refs::kit_layers(bytes))
        if (layer.at + 20 > size) std::abort();
    // The payload points into the input, so its end can be compared with the input's end, and
    // ending exactly there is allowed.
    if (auto payload = kit_sample_refs::find_chunk(bytes, "SNO1"); payload && payload->data() + payload->size() > data + size)
        std::abort();
    if (auto name = sample_resolution::alias_target_in(bytes, "MS001.KSF"); name && name->size() < 4) std::abort();
    sample_resolution::scan_blob_ms_indices(bytes.sub(0, 4096));
    sample_resolution::plays_no_user_samples(bytes);
    sample_resolution::plays_sampling_zero(bytes);
    sample_resolution::names_own_bank(bytes, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    // Invalid UTF-8 is dropped, so the text can be shorter than the input.
    const std::string text = utf8_ignoring_errors(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& line : splitlines(text))
        if (auto declaration = parse_userbank_declaration(strip_unicode(line)); declaration && declaration->number < 0)
            std::abort();
    sample_resolution::family_and_ordinal(text);
    return 0;
}
