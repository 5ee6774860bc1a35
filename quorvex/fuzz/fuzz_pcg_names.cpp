// Feeds arbitrary bytes to the PCG name scan: it never fails, keeps at most 500 names of at most
// 48 characters, and always ends with its closing warning.
#include <cstdint>
#include <cstdlib>

#include "parsers/pcg_input.hpp"
#include "utils/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvex;
    const ParseReport report = parse_pcg_names_bytes(ByteView(data, size), "fuzz.PCG");
    if (report.readable_strings.size() > PCG_NAME_CAP) std::abort();
    for (const std::string& name : report.readable_strings)
        if (name.empty() || utf8_length(name) > PCG_NAME_MAX_CHARACTERS) std::abort();
    if (report.warnings.empty() || report.warnings.back() != PCG_NAMES_CLOSING_WARNING) std::abort();
    return 0;
}
