#include "core/samples/sample_catalog.hpp"

#include <algorithm>

#include "utils/file_io.hpp"
#include "utils/json_text.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {
// A library record is a few lines of JSON.
constexpr std::uint64_t LIBRARY_RECORD_MAX_BYTES = 1u << 20;
}  // namespace

bool is_library_pcg(const std::filesystem::path& pcg) {
    std::string name = pcg.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (name != std::string(LIBRARY_SET_NAME) + ".PCG") return false;
    Json record;
    try {
        // A pipe or a device in the record's place is not waited on: it is no library.
        Bytes bytes = read_regular_file(pcg.parent_path() / LIBRARY_RECORD_FILE, LIBRARY_RECORD_MAX_BYTES);
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.starts_with("\xEF\xBB\xBF") || !utf8_valid(text)) return false;
        record = parse_json(text);
    } catch (const std::exception&) {
        return false;  // missing, unreadable or not JSON: not a library
    }
    if (!record.is_object()) return false;
    auto format = record.find("format");
    if (format == record.end() || !format->is_number() || *format != LIBRARY_RECORD_FORMAT)
        return false;
    auto platform = record.find("platform");
    if (platform == record.end() || !platform->is_string()) return false;
    const std::string& value = platform->get_ref<const std::string&>();
    return std::find(LIBRARY_PLATFORMS.begin(), LIBRARY_PLATFORMS.end(), value) != LIBRARY_PLATFORMS.end();
}

}  // namespace quorvex
