// Feeds arbitrary text to the comma-separated reader behind the selection import: every input
// gives records, never a crash, and what the writer makes of those records reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/csv_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<quorvex::CsvRecord> records = quorvex::parse_csv(text);
    std::string written;
    for (const auto& record : records) quorvex::append_csv_record(written, record);
    if (quorvex::parse_csv(written) != records) std::abort();
    return 0;
}
