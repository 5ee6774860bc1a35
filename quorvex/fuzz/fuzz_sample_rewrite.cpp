// Feeds arbitrary bytes to the rewrites of an edited copy's .KMP files and UserBank script: a
// rename keeps the file's length or refuses in words, a placeholder is always one of its two
// forms, and relabelling never fails and keeps every line it does not relabel.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace se = quorvex::sample_editing;
    const quorvex::ByteView bytes(data, size);
    try {
        if (se::rename_kmp(bytes, "Fuzzed Name \xE2\x80\x93 long enough").size() != size) std::abort();
    } catch (const quorvex::TidyError&) {
    }
    const quorvex::Bytes placeholder = se::placeholder_kmp(bytes, size % 1000, "MS000000.KSF");
    if (placeholder.size() != 122 && placeholder.size() != 76) std::abort();
    (void)se::has_chunk(bytes, "NAME");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string same = se::userbank_labels(text, std::nullopt, {});
    if (same != text) std::abort();
    (void)se::userbank_labels(text, std::string("0123ABCD-0000-4000-8000-00000000abcd"),
                              std::map<std::int64_t, std::string>{{5, "(deleted)"}, {0, "Pad"}});
    return 0;
}
