/*
 * Reads the kernel's mount list into memory, splits each line into fields and answers lookups by
 * device number, by statx mount id or by path. The first two lookups read the list afresh on each
 * call, so their answer is as new as the call. The path lookup works on lines its caller already
 * holds, so many paths can be weighed against one reading.
 */
#include "files/drive/mount_table.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quorvex {

namespace {

// A list far longer than any machine's: a kernel that kept answering is not read on for ever.
constexpr std::size_t LIST_CAP = 16U << 20U;

// A backslash not followed by three octal digits is kept as it stands. For "\134" the digits give
// 64 + 24 + 4 = 92, the backslash itself.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            const std::string_view digits = field.substr(at + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                at += 3;
                continue;
            }
        }
        out += field[at];
    }
    return out;
}

// The words are views into `line`, whose text must outlive them. Two blanks in a row give an empty
// word, so later fields keep their positions.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t blank = std::min(line.find(' ', at), line.size());
        out.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return out;
}

}  // namespace

std::vector<MountLine> mount_lines() {
    std::vector<MountLine> lines;
    const int file = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) return lines;
    std::string text;
    char chunk[8192];
    ssize_t got = 0;
    while (text.size() < LIST_CAP && ((got = ::read(file, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    ::close(file);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string_view> fields = words(std::string_view(text).substr(start, end - start));
        // Moved on before the check below, so a skipped line cannot be met again for ever.
        start = end + 1;
        // id parent major:minor root point options [optional fields...] - type source options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The optional fields vary in number, so type and source are counted from the dash: with
        // none it is field 6, with one it is field 7. An earlier dash means a fixed field is
        // missing.
        if (fields.size() < 5 || dash == fields.end() || dash - fields.begin() < 6) continue;
        MountLine one;
        one.id = std::strtoull(std::string(fields[0]).c_str(), nullptr, 10);
        one.device = std::string(fields[2]);
        one.root = unescaped(fields[3]);
        one.point = unescaped(fields[4]);
        if (dash + 1 != fields.end()) one.type = unescaped(*(dash + 1));
        if (dash + 1 != fields.end() && dash + 2 != fields.end()) one.source = unescaped(*(dash + 2));
        lines.push_back(std::move(one));
    }
    return lines;
}

std::optional<MountLine> mount_of_device(dev_t device) {
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (MountLine& line : mount_lines())
        if (line.device == number) return std::move(line);
    return std::nullopt;
}

std::optional<MountLine> mount_of(const struct statx& info) {
    // The mount id counts only when its bit is set in the returned mask.
    if ((info.stx_mask & STATX_MNT_ID) == 0) return mount_of_device(::makedev(info.stx_dev_major, info.stx_dev_minor));
    for (MountLine& line : mount_lines())
        if (line.id == info.stx_mnt_id) return std::move(line);
    return std::nullopt;
}

std::optional<MountLine> mount_holding(std::string_view path, const std::vector<MountLine>& lines) {
    const MountLine* holding = nullptr;
    for (const MountLine& line : lines) {
        const std::string_view point = line.point;
        // "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab", where the character after the point is 'b'.
        // "/" needs its own case, as no second slash follows it.
        const bool holds = point == "/" || (path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/'));
        // On equal length the later line wins, since a later mount at one point covers the
        // earlier.
        if (holds && (holding == nullptr || point.size() >= holding->point.size())) holding = &line;
    }
    if (holding == nullptr) return std::nullopt;
    return *holding;
}

}  // namespace quorvex
