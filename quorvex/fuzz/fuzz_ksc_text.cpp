// Feeds arbitrary bytes to the .KSC script model and to the .KSC reference scan: the model never
// fails and gives the bytes back exactly; the scan never fails and names only what it found.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parsers/ksc_input.hpp"
#include "parsers/ksc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const KscText text = parse_ksc_text(bytes);
    if (!text.lines.empty() && text.to_bytes() != bytes) std::abort();
    if (text.lines.empty() && size > 0 && !bytes.starts_with(APPLE_DOUBLE_MAGIC)) std::abort();
    for (std::size_t i = 0; i < text.lines.size(); ++i)
        if (text.lines[i].number != static_cast<std::int64_t>(i)) std::abort();
    (void)text.files();
    (void)text.version();

    const ParseReport report = parse_ksc_bytes(ByteView(bytes), "/nonexistent/fuzz.KSC");
    if (report.readable_strings.size() > KSC_READABLE_STRING_CAP) std::abort();
    for (const ReferenceResult& reference : report.references) {
        if (reference.offset < 0 || static_cast<std::size_t>(reference.offset) >= size) std::abort();
        if (reference.resolved_path) std::abort();
    }
    return 0;
}
