#include "service/samples/sample_browsing.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/own/own_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/held/file_reads.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_browsing {

namespace {

std::optional<fs::path> g_session;
std::map<std::string, WavSource> g_wavs;

std::int64_t round_half_even_div(std::int64_t numerator, std::int64_t denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    std::int64_t quotient = numerator / denominator;
    std::int64_t remainder = numerator % denominator;
    if (remainder < 0) {
        --quotient;
        remainder += denominator;
    }
    // floor division done; now round the remainder half to even
    if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0)) ++quotient;
    return quotient;
}

void put_u32_le(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u16_le(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put_tag(Bytes& out, std::size_t at, std::string_view tag) {
    std::memcpy(out.data() + at, tag.data(), tag.size());
}

// What the audio reader checks before it reads: a playable, non-alias mono 16-bit header.
void require_playable(const fs::path& path, const KsfHeader& header) {
    if (header.alias_target)
        throw KsfFormatError(path.filename().string() + " is an alias of " + *header.alias_target +
                             "; its audio is read from that file");
    if (header.channels != 1 || header.bits != 16)
        throw KsfFormatError("unsupported: " + std::to_string(header.channels) + " channels / " +
                             std::to_string(header.bits) + "-bit");
    if (header.problem) throw KsfFormatError(*header.problem);
}

[[noreturn]] void throw_truncated(std::uint64_t offset, std::uint64_t got, std::uint64_t wanted) {
    throw KsfFormatError("truncated: " + group_thousands(static_cast<std::int64_t>(offset + got)) + " of " +
                         group_thousands(static_cast<std::int64_t>(offset + wanted)) + " bytes");
}

// Big-endian frames to little-endian in place, a block of words at a time.
void swap_pairs(std::uint8_t* bytes, std::size_t size) {
    std::uint16_t words[4096];
    for (std::size_t at = 0; at + 1 < size;) {
        const std::size_t count = std::min<std::size_t>(std::size(words), (size - at) / 2);
        std::memcpy(words, bytes + at, 2 * count);
        for (std::size_t i = 0; i < count; ++i) words[i] = __builtin_bswap16(words[i]);
        std::memcpy(bytes + at, words, 2 * count);
        at += 2 * count;
    }
}

bool is_wav_name(const fs::path& entry) {
    const std::string name = entry.filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
    return ascii_lower(std::string_view(name).substr(dot)) == ".wav";
}

std::int64_t stat_modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The process id a session folder is named after ("<pid>-<seconds>"), or none for any other name.
std::optional<pid_t> session_folder_pid(const std::string& name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size() || dash > 9) return std::nullopt;
    if (!all_ascii_digits(std::string_view(name).substr(0, dash)) ||
        !all_ascii_digits(std::string_view(name).substr(dash + 1)))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(name.substr(0, dash)));
}

// A process of that id runs (one of another user's counts too: it cannot be asked, only seen).
bool process_runs(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

namespace {

// The session folders of engines no longer running, in the audition folder held as `root`:
// listed, judged and emptied through its descriptor.
std::size_t sweep_finished_sessions_in(const Dir& root) {
    std::size_t swept = 0;
    for (const HeldEntry& entry : root.list()) {
        const std::optional<pid_t> pid = session_folder_pid(entry.name);
        // This engine's own, and a running engine's, are never touched.
        if (!pid || *pid == ::getpid() || process_runs(*pid)) continue;
        // Another user's folder (an engine run as root sees them all) is not our leftover.
        if (!S_ISDIR(entry.info.st_mode) || entry.info.st_uid != ::getuid()) continue;
        remove_wav_folder_in(root, entry.name);
        swept += root.entry(entry.name) ? 0 : 1;
    }
    return swept;
}

}  // namespace

double rounded_ratio(std::int64_t numerator, std::int64_t denominator, int places) {
    std::int64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    std::int64_t scaled = round_half_even_div(numerator * scale, denominator);
    double value = static_cast<double>(scaled) / static_cast<double>(scale);
    if (scaled == 0 && (numerator < 0) != (denominator < 0) && numerator != 0) return -0.0;
    return value;
}

double peak_value(std::int16_t value) { return rounded_ratio(value, 32768, 4); }

PeakBuckets::PeakBuckets(std::uint64_t frames, std::int64_t buckets) : frames_(frames) {
    if (buckets < 1) throw ValueError("buckets must be at least 1");
    count_ = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(buckets));
    low_.reserve(count_);
    high_.reserve(count_);
    end_ = count_ ? bucket_end(0) : 0;
}

std::uint64_t PeakBuckets::bucket_end(std::uint64_t bucket) const {
    // (bucket + 1) * frames fits: frames is below 2^32 and buckets at most 20,000 in use.
    unsigned __int128 product = static_cast<unsigned __int128>(bucket + 1) * frames_;
    std::uint64_t start = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bucket) * frames_ / count_);
    std::uint64_t end = static_cast<std::uint64_t>(product / count_);
    return std::max(end, start + 1);
}

void PeakBuckets::feed(std::span<const std::int16_t> values) {
    std::size_t at = 0;
    while (at < values.size() && bucket_ < count_) {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - position_, values.size() - at));
        auto [low, high] = std::minmax_element(values.begin() + at, values.begin() + at + take);
        if (low_.size() == bucket_) {
            low_.push_back(*low);
            high_.push_back(*high);
        } else {
            low_.back() = std::min(low_.back(), *low);
            high_.back() = std::max(high_.back(), *high);
        }
        at += take;
        position_ += take;
        if (position_ == end_) {
            ++bucket_;
            if (bucket_ < count_) end_ = bucket_end(bucket_);
        }
    }
}

std::pair<std::vector<double>, std::vector<double>> PeakBuckets::result() const {
    std::pair<std::vector<double>, std::vector<double>> out;
    out.first.reserve(low_.size());
    out.second.reserve(high_.size());
    for (std::int16_t v : low_) out.first.push_back(peak_value(v));
    for (std::int16_t v : high_) out.second.push_back(peak_value(v));
    return out;
}

std::pair<std::vector<double>, std::vector<double>> peaks(std::span<const std::int16_t> values, std::int64_t buckets) {
    PeakBuckets peaks(values.size(), buckets);
    peaks.feed(values);
    return peaks.result();
}

Bytes wav_header(std::int64_t rate, std::uint64_t frames) {
    if (rate < 0 || rate > 2147483647)
        throw ValueError("a WAV file cannot carry a rate of " + std::to_string(rate) + " Hz");
    const std::uint64_t audio = 2 * frames;
    if (frames > std::numeric_limits<std::uint32_t>::max() || audio + 36 > std::numeric_limits<std::uint32_t>::max())
        throw ValueError("a WAV file cannot carry " + std::to_string(frames) + " frames");
    Bytes out(44);
    put_tag(out, 0, "RIFF");
    put_u32_le(out, 4, static_cast<std::uint32_t>(36 + audio));
    put_tag(out, 8, "WAVEfmt ");
    put_u32_le(out, 16, 16);
    put_u16_le(out, 20, 1);
    put_u16_le(out, 22, 1);
    put_u32_le(out, 24, static_cast<std::uint32_t>(rate));
    put_u32_le(out, 28, static_cast<std::uint32_t>(rate * 2));
    put_u16_le(out, 32, 2);
    put_u16_le(out, 34, 16);
    put_tag(out, 36, "data");
    put_u32_le(out, 40, static_cast<std::uint32_t>(audio));
    return out;
}

Bytes wav_bytes(std::span<const std::int16_t> values, std::int64_t rate) {
    Bytes out = wav_header(rate, values.size());
    out.resize(44 + 2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto v = static_cast<std::uint16_t>(values[i]);
        out[44 + 2 * i] = static_cast<std::uint8_t>(v);
        out[45 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

void decode_be16(ByteView bytes, std::vector<std::int16_t>& out) {
    const std::size_t count = bytes.size() / 2;
    out.resize(count);
    const std::uint8_t* data = bytes.data();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]));
}

std::pair<std::vector<double>, std::vector<double>> file_peaks(const UniqueFd& fd, const fs::path& path,
                                                               const KsfHeader& header, std::int64_t buckets) {
    require_playable(path, header);
    PeakBuckets result(header.frames, buckets);
    const std::uint64_t offset = header.audio_offset.value_or(AUDIO_OFFSET);
    const std::uint64_t wanted = 2ULL * header.frames;
    Bytes block(2 * AUDIO_BLOCK_FRAMES);
    std::vector<std::int16_t> values;
    std::uint64_t done = 0;
    while (done < wanted) {
        std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), wanted - done));
        std::size_t got = read_held_at(fd, offset + done, block.data(), size, path);
        done += got;
        if (got < size) throw_truncated(offset, done, wanted);
        decode_be16(ByteView(block.data(), got), values);
        result.feed(values);
    }
    return result.result();
}

Bytes file_wav(const UniqueFd& fd, const fs::path& path, const KsfHeader& header) {
    require_playable(path, header);
    Bytes out = wav_header(header.rate, header.frames);
    const std::uint64_t offset = header.audio_offset.value_or(AUDIO_OFFSET);
    const std::uint64_t wanted = 2ULL * header.frames;
    // Never sized by the header beyond what the file holds.
    const std::uint64_t on_disk = static_cast<std::uint64_t>(held_status(fd, path).st_size);
    const std::uint64_t available = on_disk > offset ? on_disk - offset : 0;
    if (available < wanted) throw_truncated(offset, available, wanted);
    out.resize(44 + wanted);
    std::size_t got = read_held_at(fd, offset, out.data() + 44, static_cast<std::size_t>(wanted), path);
    if (got < wanted) throw_truncated(offset, got, wanted);
    swap_pairs(out.data() + 44, static_cast<std::size_t>(wanted));
    return out;
}

std::int64_t as_int(const Json& value, std::string_view name) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    try {
        if (value.is_null() || value.is_array() || value.is_object()) throw TypeError("not a number");
        return to_whole_number(value);
    } catch (const EngineError&) {
        throw ValueError(std::string(name) + " must be a whole number");
    }
}

std::string safe(std::string_view text) {
    std::string out;
    bool in_run = false;
    for (char c : text) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (kept) {
            out.push_back(c);
            in_run = false;
        } else if (!in_run) {
            out.push_back('_');
            in_run = true;
        }
    }
    return out;
}

namespace {

// The audition files' folder: this name in the private temporary folder, reached through that
// folder held.
constexpr const char* AUDITION_FOLDER = "samples";

}  // namespace

fs::path temp_root() { return own_folder(OwnFolder::Temporary).folder().shown_for(AUDITION_FOLDER); }

std::size_t sweep_finished_sessions() {
    // Opened once beneath the private temporary folder held for the engine, never through a link,
    // nor in a folder someone else owns; listed, judged and emptied through that descriptor.
    std::optional<Dir> held;
    try {
        held = own_folder(OwnFolder::Temporary, {.below = AUDITION_FOLDER, .make = false}).if_there();
    } catch (const FileError& fault) {
        if (fault.error_number() == ENOENT || fault.error_number() == ELOOP || fault.error_number() == ENOTDIR ||
            fault.error_number() == EXDEV)
            return 0;
        throw;
    }
    if (!held) return 0;
    const std::optional<struct stat> top = held->entry("");
    if (!top || top->st_uid != ::getuid()) return 0;
    return sweep_finished_sessions_in(*held);
}

namespace {

enum class Overlap { None, TempInSet, SetInTemp };

// How the set's folder and the audition files' folder lie, told by the folders held (the audition
// folder's place, the private temporary folder, where it is not made yet), never by a path's
// spelling. Another account's link on the way to the set's folder is refused; a set folder that
// cannot be held holds nothing.
Overlap overlap_with(const fs::path& donor_root) {
    std::optional<Dir> root;
    try {
        root = open_named_folder(donor_root);
    } catch (const ForeignLinkRefusal&) {
        throw;
    } catch (const EngineError&) {
        return Overlap::None;
    }
    const Dir temp = own_folder(OwnFolder::Temporary).folder();
    std::optional<Dir> samples;
    try {
        samples = temp.folder_if_there(AUDITION_FOLDER);
    } catch (const EngineError&) {
        // A link or a file in its place, set aside before anything is written: the folder above tells.
    }
    if (held_folder_within(samples ? *samples : temp, *root)) return Overlap::TempInSet;
    if (samples && held_folder_within(*root, *samples)) return Overlap::SetInTemp;
    return Overlap::None;
}

}  // namespace

void refuse_temp_inside(const fs::path& donor_root) {
    const Overlap overlap = overlap_with(donor_root);
    if (overlap == Overlap::TempInSet) throw ValueError(std::string(TEMP_INSIDE_SET));
    if (overlap == Overlap::SetInTemp) throw ValueError(std::string(SET_INSIDE_TEMP));
}

namespace {

// The audition files' folder in the private temporary folder, held: only a real folder of ours is
// swept and written; a link or anything else standing there is set aside, never followed.
Dir held_temp_root() {
    try {
        return own_folder(OwnFolder::Temporary, {.below = AUDITION_FOLDER}).folder();
    } catch (const PermissionError&) {
    }
    const Dir temp = own_folder(OwnFolder::Temporary).folder();
    const std::optional<fs::path> aside = set_aside_untrusted_in(temp, AUDITION_FOLDER);
    log_event(get_logger(std::string(LOGGER_NAME) + ".samples"), "audition_folder_set_aside",
              Json::object({{"path", temp.shown_for(AUDITION_FOLDER).string()},
                            {"setAside", aside ? Json(aside->string()) : Json(nullptr)}}));
    try {
        return own_folder(OwnFolder::Temporary, {.below = AUDITION_FOLDER}).folder();
    } catch (const PermissionError&) {
        throw PermissionError("The folder for audition files " + temp.shown_for(AUDITION_FOLDER).string() +
                              " is not a folder of this user; remove it and try again.");
    }
}

// This engine's session folder, held from its making.
std::optional<Dir> g_session_dir;

// Whether the session folder's name in the audition folder still leads to the folder held.
bool session_still_there() {
    if (!g_session_dir || !g_session) return false;
    try {
        return names_held_folder(own_folder(OwnFolder::Temporary, {.below = AUDITION_FOLDER}).folder(),
                                 g_session->filename().string(), *g_session_dir);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

fs::path session_folder() {
    if (!g_session) {
        static const bool registered = [] { return std::atexit([] { cleanup(); }) == 0; }();
        (void)registered;
        const Dir root = held_temp_root();
        sweep_finished_sessions_in(root);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        g_session = root.shown() / (std::to_string(::getpid()) + "-" + std::to_string(seconds.count()));
    }
    if (!session_still_there()) {
        // Made (or found again) from the audition folder's descriptor, no link followed.
        Dir made = held_temp_root().make_folders(g_session->filename(), 0700);
        const std::optional<struct stat> info = made.entry(".");
        if (!info || info->st_uid != ::getuid())
            throw PermissionError("The folder for audition files " + g_session->string() +
                                  " is not a folder of this user; remove it and try again.");
        g_session_dir = std::move(made);
    }
    return *g_session;
}

void remove_wav_folder_in(const Dir& parent, const std::string& name) {
    // Listed, judged and emptied through the folder's own descriptor, opened beneath its parent
    // with no link followed and no mount entered: a folder swapped for a link after the check
    // leads nowhere.
    std::optional<Dir> opened;
    std::vector<HeldEntry> entries;
    try {
        opened = parent.folder_if_there(name);
        if (!opened) return;
        entries = opened->list();
    } catch (const FileError&) {
        return;
    }
    const Dir& dir = *opened;
    // Another system's metadata files are left, and with them the folder.
    std::vector<std::string> wavs;
    for (const HeldEntry& entry : entries) {
        if (is_file_attributes_name(entry.name)) continue;
        if (!S_ISREG(entry.info.st_mode) || !is_wav_name(fs::path(entry.name)) || entry.info.st_uid != ::getuid()) return;
        wavs.push_back(entry.name);
    }
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", dir.shown());
    for (const std::string& wav : wavs) (void)dir.remove_file(wav);
    (void)parent.remove_empty_folder(name);
}

void make_room(const fs::path& folder, std::uint64_t incoming, const fs::path& keep) {
    struct Candidate {
        std::int64_t modified;
        std::uint64_t size;
        std::string name;
    };
    // This engine's session folder through the descriptor held since it was made; another by its
    // path resolved once, then through its descriptor.
    std::optional<Dir> opened;
    try {
        opened = session_still_there() && folder == *g_session ? g_session_dir->copy() : open_named_folder(folder);
    } catch (const FileError&) {
        return;
    }
    const Dir& dir = *opened;
    std::vector<Candidate> candidates;
    std::vector<HeldEntry> entries;
    try {
        entries = dir.list();
    } catch (const FileError&) {
    }
    for (const HeldEntry& entry : entries) {
        const fs::path path = folder / entry.name;
        if (path == keep || is_file_attributes_name(entry.name) || !S_ISREG(entry.info.st_mode) || !is_wav_name(path)) continue;
        candidates.push_back({stat_modified_ns(entry.info), static_cast<std::uint64_t>(entry.info.st_size), entry.name});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
    std::uint64_t total = 0;
    for (const Candidate& candidate : candidates) total += candidate.size;
    for (const Candidate& candidate : candidates) {
        if (total + incoming <= MAX_SESSION_BYTES) break;
        // Through the folder's descriptor: a link put in its place removes nothing elsewhere.
        if (dir.remove_file(candidate.name) != 0) continue;  // still counted: newer files go instead
        total -= candidate.size;
        g_wavs.erase((folder / candidate.name).string());
    }
}

void write_wav(const fs::path& out, ByteView data) {
    // Named below the audition folder's place as the folder held shows it.
    const Dir root = held_temp_root();
    const fs::path relative = out.lexically_normal().lexically_relative(root.shown());
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw ValueError(std::string(OUTSIDE_TEMP));
    // A file the app may already be reading is replaced whole, never rewritten in place; in this
    // engine's session folder, through the descriptor held since it was made.
    if (g_session && session_still_there() && out.parent_path() == *g_session) {
        write_whole(*g_session_dir, out.filename(), data, {.flush = false, .mode = 0600});
        return;
    }
    // Elsewhere in the audition folder: through its descriptor, no link followed on the way.
    write_whole(root, relative, data, {.flush = false, .mode = 0600});
}

bool session_file_stands(const fs::path& out) {
    if (!g_session || !session_still_there() || out.parent_path() != *g_session) return false;
    const std::optional<struct stat> info = g_session_dir->entry(out.filename());
    return info && S_ISREG(info->st_mode);
}

fs::path session_place_now() {
    // Never by the name it was made at: renamed away, that name may hold a link to anywhere.
    std::optional<fs::path> now;
    if (g_session_dir && session_still_there()) now = current_place(*g_session_dir);
    if (!now) throw RuntimeError(std::string(SESSION_FOLDER_UNREACHABLE));
    return *now;
}

void cleanup() {
    if (g_session) {
        // Through the audition folder held, by the session folder's name.
        try {
            remove_wav_folder_in(own_folder(OwnFolder::Temporary, {.below = AUDITION_FOLDER}).folder(),
                                 g_session->filename().string());
        } catch (const std::exception&) {
        }
        g_session.reset();
        g_session_dir.reset();
    }
    g_wavs.clear();
}

std::map<std::string, WavSource>& written_wavs() { return g_wavs; }

const std::optional<fs::path>& current_session() { return g_session; }

namespace {

// A file not there, or unreadable, then and now is as it was for the view; one there is asked.
bool same_marked(const std::optional<FileMark>& before, const std::optional<FileMark>& now) {
    if (!before || !now) return !before && !now;
    return same_file(*before, *now).same;
}

}  // namespace

bool SetStamp::operator==(const SetStamp& other) const {
    if (donor_id != other.donor_id || ksf_count != other.ksf_count || kmp_count != other.kmp_count ||
        pcg_path != other.pcg_path || kmps.size() != other.kmps.size())
        return false;
    if (!same_marked(pcg, other.pcg)) return false;
    for (std::size_t at = 0; at < kmps.size(); ++at)
        if (!same_marked(kmps[at], other.kmps[at])) return false;
    return true;
}

SetStamp stamp(const DonorRecord& donor, const std::optional<std::string>& pcg_path) {
    SetStamp out{donor.id, donor.ksf_files.size(), donor.kmp_files.size(), pcg_path, {}, {}};
    const SetRef set = set_ref_of(donor);
    if (pcg_path && !pcg_path->empty()) out.pcg = mark_set_file(set, *pcg_path);
    out.kmps.reserve(donor.kmp_files.size());
    for (const FileRecord& record : donor.kmp_files) out.kmps.push_back(mark_set_file(set, record.path));
    return out;
}

std::shared_ptr<DonorSampleBrowsing> SampleViewCache::view_for(const std::string& package_id, const DonorRecord& donor,
                                                               const SampleViewOptions& options) {
    SetStamp now = stamp(donor, options.pcg_path);
    auto held = std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& entry) { return entry.package_id == package_id; });
    if (held != entries_.end() && held->stamp == now) return held->view;
    SampleViewOptions given = options;
    given.package_id = package_id;
    auto view = std::make_shared<DonorSampleBrowsing>(donor, std::move(given));
    forget(package_id);
    while (entries_.size() >= MAX_VIEWS) entries_.erase(entries_.begin());
    entries_.push_back({package_id, std::move(now), view});
    return view;
}

std::shared_ptr<DonorSampleBrowsing> SampleViewCache::find(const std::string& package_id) const {
    for (const Entry& entry : entries_)
        if (entry.package_id == package_id) return entry.view;
    return nullptr;
}

void SampleViewCache::forget(const std::string& package_id) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.package_id == package_id; });
}

std::vector<std::string> SampleViewCache::package_ids() const {
    std::vector<std::string> ids;
    for (const Entry& entry : entries_) ids.push_back(entry.package_id);
    return ids;
}

}  // namespace quorvex::sample_browsing
