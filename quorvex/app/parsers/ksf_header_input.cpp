#include "parsers/ksf_header_input.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "files/held/file_reads.hpp"
#include "files/folder/held_acts.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace {

constexpr std::size_t kShownBytes = 32;

// The first `count` bytes and the size, both from the one descriptor the file is opened by: a file
// put at the name meanwhile is never shown with another's size.
struct FileHead {
    Bytes bytes;
    std::uint64_t size = 0;
};

FileHead read_first_bytes(const std::filesystem::path& path, std::size_t count) {
    // A sample the user names to look at: a file of no set, opened where it is named.
    UniqueFd file = open_set_file(SetRef{}, path, set_file_cap(SetFileKind::Ksf));
    FileHead head;
    head.bytes = read_held_range(file, 0, count, std::numeric_limits<std::uint64_t>::max(), path);
    head.size = static_cast<std::uint64_t>(held_status(file, path).st_size);
    return head;
}

}  // namespace

std::string plain_path_text(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty()) return ".";
    std::string root;
    std::size_t at = 0;
    if (text.rfind("//", 0) == 0 && text.rfind("///", 0) != 0) root = "//";
    else if (text[0] == '/') root = "/";
    std::string out;
    while (at < text.size()) {
        std::size_t slash = text.find('/', at);
        std::string part = text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? text.size() : slash + 1;
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out += '/';
        out += part;
    }
    if (root.empty() && out.empty()) return ".";
    return root + out;
}

Json inspect_ksf(const std::filesystem::path& path) {
    const FileHead read = read_first_bytes(path, kShownBytes);
    const Bytes& head = read.bytes;
    std::string hex;
    std::string ascii;
    for (std::size_t i = 0; i < head.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", head[i]);
        if (i > 0) hex += ' ';
        hex += digits;
        ascii += (head[i] >= 32 && head[i] <= 126) ? static_cast<char>(head[i]) : '.';
    }
    Json result = Json::object();
    result["path"] = plain_path_text(path);
    result["size"] = read.size;
    result["header_hex"] = hex;
    result["header_ascii"] = ascii;
    return result;
}

}  // namespace quorvex
