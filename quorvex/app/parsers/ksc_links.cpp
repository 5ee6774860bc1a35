#include "parsers/ksc_links.hpp"

#include <cerrno>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

bool is_line_space(unsigned char byte) { return is_unicode_space(byte); }

enum class LineVerdictKind { Skip, Link, Stop };

LineVerdictKind classify_ksc_line(std::string_view raw) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && is_line_space(static_cast<unsigned char>(raw[begin]))) ++begin;
    while (end > begin && is_line_space(static_cast<unsigned char>(raw[end - 1]))) --end;
    std::string_view line = raw.substr(begin, end - begin);
    if (line.empty()) return LineVerdictKind::Skip;
    if (line[0] != '#') return LineVerdictKind::Stop;
    std::string lowered = ascii_lower(line.substr(0, 9));
    if (lowered.rfind("#>uuid:", 0) == 0 || lowered.rfind("#>>uuid:", 0) == 0) return LineVerdictKind::Link;
    if (lowered.rfind("#uuid:", 0) == 0) return LineVerdictKind::Stop;
    return LineVerdictKind::Skip;
}

// The links-only verdict over a script's bytes, fed a piece at a time: false as soon as a line
// decides against it.
class LinksOnlyScan {
public:
    bool feed(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (c == '\n' && last_was_cr_) {
                last_was_cr_ = false;
                continue;  // the LF of a CR LF pair
            }
            last_was_cr_ = (c == '\r');
            if (c != '\n' && c != '\r') {
                pending_ += c;
                continue;
            }
            if (!take_line()) return false;
        }
        return true;
    }
    bool finish() { return take_line() && links_ > 0; }

private:
    bool take_line() {
        const LineVerdictKind verdict = classify_ksc_line(pending_);
        pending_.clear();
        if (verdict == LineVerdictKind::Link) ++links_;
        return verdict != LineVerdictKind::Stop;
    }

    std::size_t links_ = 0;
    std::string pending_;
    bool last_was_cr_ = false;
};

// Reads the open script block by block and stops at the first line that decides against it; one
// that grows past the script cap while it is read is no set's script.
bool read_links_only(const UniqueFd& fd) {
    LinksOnlyScan scan;
    std::uint64_t total = 0;
    std::uint8_t buffer[1 << 16];
    while (true) {
        std::size_t n = 0;
        try {
            n = read_held_at(fd, total, buffer, sizeof buffer, {});
        } catch (const FileError&) {
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > KSC_MAX_BYTES) return false;
        if (!scan.feed(reinterpret_cast<const char*>(buffer), n)) return false;
    }
    return scan.finish();
}

// The script opened as a set's file is, under the script cap, with the identity it was opened
// with; none where it cannot be read as one (gone since its status was taken, over the cap, a link
// leading out). Running out of open files is the computer's fault and passes.
template <typename Open>
std::optional<std::pair<UniqueFd, FileIdentity>> open_script(Open&& open) {
    try {
        UniqueFd fd = open();
        const std::optional<struct stat> info = held_regular_status(fd);
        if (!info) return std::nullopt;
        return std::pair{std::move(fd), identity_of(*info)};
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
    } catch (const FilePermissionError&) {
    } catch (const FileRefusal&) {
    }
    return std::nullopt;
}

// (path text, the file's identity as text)
using LinksKey = std::pair<std::string, std::string>;

struct LinksKeyHash {
    std::size_t operator()(const LinksKey& key) const noexcept {
        std::size_t h = std::hash<std::string>{}(key.first);
        h ^= std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// Least-recently-used verdicts; the front of the list is the most recent. Workers of one request
// ask at once.
struct LinksOnlyCache {
    std::mutex mutex;
    std::list<std::pair<LinksKey, bool>> order;
    std::unordered_map<LinksKey, std::list<std::pair<LinksKey, bool>>::iterator, LinksKeyHash> index;
    std::uint64_t reads = 0;
};

LinksOnlyCache& links_cache() {
    static LinksOnlyCache cache;
    return cache;
}

std::optional<bool> cached_verdict(const LinksKey& key) {
    LinksOnlyCache& cache = links_cache();
    std::lock_guard lock(cache.mutex);
    auto hit = cache.index.find(key);
    if (hit == cache.index.end()) return std::nullopt;
    cache.order.splice(cache.order.begin(), cache.order, hit->second);
    return hit->second->second;
}

void keep_verdict(const LinksKey& key, bool verdict) {
    LinksOnlyCache& cache = links_cache();
    std::lock_guard lock(cache.mutex);
    ++cache.reads;
    if (auto known = cache.index.find(key); known != cache.index.end()) {
        known->second->second = verdict;
        cache.order.splice(cache.order.begin(), cache.order, known->second);
        return;
    }
    cache.order.emplace_front(key, verdict);
    cache.index[key] = cache.order.begin();
    if (cache.order.size() > LINKS_ONLY_CACHE_SIZE) {
        cache.index.erase(cache.order.back().first);
        cache.order.pop_back();
    }
}

}  // namespace

namespace {

// The verdict for the script `shown`, its status taken by `look` and its bytes read from what
// `open` opens: kept under the identity of the descriptor read, which is the one asked about unless
// the file changed in between.
template <typename Look, typename Open>
bool links_only_verdict(const std::filesystem::path& shown, Look&& look, Open&& open) {
    const std::optional<struct stat> info = look();
    if (!info) return false;
    LinksKey key{shown.native(), identity_text(identity_of(*info))};
    // A script whose times cannot show a rewrite in place is read as it is now.
    if (!identity_cannot_tell_a_rewrite(identity_of(*info)))
        if (const std::optional<bool> known = cached_verdict(key)) return *known;
    std::optional<std::pair<UniqueFd, FileIdentity>> script = open_script(open);
    if (!script) return false;
    key.second = identity_text(script->second);
    const bool verdict = read_links_only(script->first);
    if (!identity_cannot_tell_a_rewrite(script->second)) keep_verdict(key, verdict);
    return verdict;
}

bool is_script_name(const std::filesystem::path& path) {
    const std::string base = lower_name(final_name(path.native()));
    return base.size() >= 4 && base.compare(base.size() - 4, 4, ".ksc") == 0;
}

}  // namespace

bool ksc_is_links_only(const SetRef& set, const std::filesystem::path& file) {
    if (file.native().find('\0') != std::string::npos) return false;
    // A name without its folder, of no set, is no file of a set: read, it would be whatever stands
    // at that name in the engine's working folder.
    if (set.root.empty() && !file.is_absolute()) return false;
    const std::filesystem::path whole = set.root.empty() ? file
                                        : file.is_relative() ? (set.root / file).lexically_normal()
                                                             : file.lexically_normal();
    return links_only_verdict(
        whole, [&] { return status_of_opened_set_file(set, file); },
        [&] { return open_set_file(set, file, KSC_MAX_BYTES); });
}

bool is_userbank_ksc(const SetRef& set, const std::filesystem::path& file) {
    if (is_userbank_ksc_name(file.native())) return true;
    return is_script_name(file) && ksc_is_links_only(set, file);
}

bool is_userbank_script(const std::filesystem::path& file, const Bytes* bytes) {
    if (is_userbank_ksc_name(file.native())) return true;
    if (!is_script_name(file) || bytes == nullptr || bytes->size() > KSC_MAX_BYTES) return false;
    LinksOnlyScan scan;
    return scan.feed(reinterpret_cast<const char*>(bytes->data()), bytes->size()) && scan.finish();
}

ReadScript read_script_once(const SetRef& set, const std::filesystem::path& name) {
    ReadScript script;
    script.path = name;
    try {
        SetFileRead read = read_set_file_once(set, name, SetFileKind::Ksc);
        script.bytes = std::move(read.bytes);
        script.identity = read.identity;
    } catch (const SetFolderRefused&) {
        throw;
    } catch (const FileError& fault) {
        // The computer's fault (out of open files, a failing drive) is no unreadable script.
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const FileRefusal&) {
    }
    script.userbank = is_userbank_script(name, script.bytes.get());
    return script;
}

std::uint64_t links_only_reads() noexcept {
    LinksOnlyCache& cache = links_cache();
    std::lock_guard lock(cache.mutex);
    return cache.reads;
}

}  // namespace quorvex
