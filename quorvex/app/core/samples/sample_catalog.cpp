#include "core/samples/sample_catalog.hpp"
#include "parsers/wav_input.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/dir_held.hpp"
#include "utils/faults.hpp"
#include "utils/file_fallbacks.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/json_text.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {
// A library record is a few hundred kilobytes at most; a larger file is no record of ours.
constexpr std::uint64_t LIBRARY_RECORD_MAX_BYTES = 64u << 20;
// The largest WAV a zone is read from.
constexpr std::uint64_t LIBRARY_WAV_MAX_BYTES = 268'435'456;

Json sorted_copy(const Json& value) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const std::string& key : keys) out[key] = sorted_copy(value.at(key));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(sorted_copy(item));
        return out;
    }
    return value;
}

int do_rename(const fs::path& from, const fs::path& to) {
    if (library_file_hooks().rename) return library_file_hooks().rename(from, to);
    return rename_file(from, to);
}

// The file's bytes, mode and times copied through the folders it and its copy stand in (a backup
// on another drive, where a rename cannot take it).
void copy_with_attributes(const fs::path& source, const fs::path& target) {
    const HeldName from = held_name_of(source);
    const HeldName to = held_name_of(target);
    const UniqueFd in = from.dir.open(from.name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (in.get() < 0) throw_os_error(errno, source.string());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw_os_error(errno, source.string());
    if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL, source.string());
    const UniqueFd out = to.dir.open(to.name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out.get() < 0) throw_os_error(errno, target.string());
    Bytes buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, source.string());
        }
        if (got == 0) break;
        write_all(out.get(), ByteView(buffer.data(), static_cast<std::size_t>(got)), target);
    }
    // A drive without modes keeps its own.
    if (const int error = change_mode(out.get(), st.st_mode & 07777); error != 0 && !lacks_feature(error))
        throw_os_error(error, target.string());
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) throw_os_error(errno, target.string());
}

std::string not_readable(const fs::path& path, std::string_view why) {
    return path.filename().string() + ": not a readable WAV file (" + std::string(why) + ")";
}

}  // namespace

void refuse_injected_write(const fs::path& path) {
    if (!LIBRARY_FAULT_HOOK) return;
    const char* name = std::getenv("QUORVEX_FAIL_LIBRARY_WRITE");
    if (name && *name && path.filename() == name) throw_os_error(ENOSPC, path.string());
}

void stop_at_injected_point(std::string_view point) {
    if (!LIBRARY_FAULT_HOOK) return;
    const char* name = std::getenv("QUORVEX_KILL_LIBRARY_WRITE");
    if (!name || !*name) return;
    // "<point>#<n>": the n-th time the point is reached, for a name a change meets more than once.
    std::string_view wanted(name);
    long times = 1;
    if (const std::size_t mark = wanted.rfind('#'); mark != std::string_view::npos) {
        times = std::strtol(name + mark + 1, nullptr, 10);
        wanted = wanted.substr(0, mark);
    }
    static long reached = 0;
    if (point == wanted && ++reached == times) ::kill(::getpid(), SIGKILL);
}

LibraryFileHooks& library_file_hooks() {
    static LibraryFileHooks hooks;
    return hooks;
}

bool is_library_pcg(const fs::path& pcg) {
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

std::vector<const Json*> parts_of(const Json& entry) {
    if (auto parts = entry.find("parts"); parts != entry.end() && parts->is_array() && !parts->empty()) {
        std::vector<const Json*> out;
        for (const Json& part : *parts) out.push_back(&part);
        return out;
    }
    return {&entry};
}

std::vector<std::int64_t> placeholder_ds(const Json& placeholder) {
    if (!placeholder.contains("ds")) throw KeyError::missing("ds");
    std::vector<std::int64_t> out{placeholder.at("ds").get<std::int64_t>()};
    if (auto retired = placeholder.find("retiredDs"); retired != placeholder.end() && retired->is_array())
        for (const Json& number : *retired) out.push_back(number.get<std::int64_t>());
    return out;
}

std::string library_record_text(const Json& record) { return dump_json_indented(sorted_copy(record), 2); }

void library_write_atomic(const fs::path& path, ByteView data) {
    refuse_injected_write(path);
    // A crash here leaves the complete temporary beside an untouched target.
    write_file_atomic_around(path, data, [&] { stop_at_injected_point(path.filename().string()); });
}

void library_fsync(const fs::path& path) {
    // Never waits on a pipe or a device someone left under the library's name: only a regular
    // file holds data of ours to flush.
    const HeldName held = held_name_of(path);
    const UniqueFd fd = held.dir.open(held.name, O_RDWR | O_NONBLOCK);
    if (fd.get() < 0) return;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    (void)::fsync(fd.get());
}

void library_move_file(const fs::path& source, const fs::path& target) {
    refuse_injected_write(source);
    make_folders(target.parent_path());
    if (do_rename(source, target) != 0) {
        copy_with_attributes(source, target);
        if (library_file_hooks().after_copy) library_file_hooks().after_copy(target);
        if (read_file_bytes(source) != read_file_bytes(target)) {
            remove_file(target);
            throw FileError(EIO, "the backup copy of " + source.filename().string() + " is not the same as the file",
                            "OSError");
        }
        // Through the library's held folder, no link followed on the way.
        const HeldName held = held_name_of(source);
        if (const int error = held.dir.remove_file(held.name); error != 0) throw_os_error(error, source.string());
    }
    library_fsync(target);
    stop_at_injected_point(source.filename().string() + " moved");
}

void library_move_tree(const fs::path& source, const fs::path& target,
                       std::vector<std::pair<fs::path, fs::path>>& moved) {
    std::error_code error;
    auto status = fs::symlink_status(source, error);
    if (error || !fs::exists(status)) return;
    if (fs::is_directory(status)) {
        std::vector<fs::path> below;
        for (const fs::path& path : korg_rglob(source, "*")) below.push_back(path);
        // Component by component, so a/x.KSF comes before a-b.KSF.
        std::sort(below.begin(), below.end(), [&](const fs::path& a, const fs::path& b) {
            fs::path ra = a.lexically_relative(source), rb = b.lexically_relative(source);
            return std::lexicographical_compare(ra.begin(), ra.end(), rb.begin(), rb.end(),
                                                [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
        });
        for (const fs::path& path : below) {
            if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
            fs::path destination = target / path.lexically_relative(source);
            library_move_file(path, destination);
            moved.emplace_back(path, destination);
        }
        // What is left (no plain file) goes through descriptors: a folder swapped for a link
        // meanwhile leads nowhere.
        errno = 0;
        if (!remove_folder_tree(source)) throw_os_error(errno != 0 ? errno : EIO, source.string());
        return;
    }
    library_move_file(source, target);
    moved.emplace_back(source, target);
}

bool library_inside_folder(const fs::path& path, const fs::path& folder) {
    fs::path p = fs::weakly_canonical(fs::absolute(path));
    fs::path f = fs::weakly_canonical(fs::absolute(folder));
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

MonoWav read_mono16_wav(const fs::path& path) {
    const Bytes bytes = read_regular_file(path, LIBRARY_WAV_MAX_BYTES);
    const ByteView data(bytes);
    if (data.size() < 12 || as_text(data.sub(0, 4)) != "RIFF" || as_text(data.sub(8, 4)) != "WAVE")
        throw ValueError(not_readable(path, "no RIFF WAVE header"));
    std::optional<ByteView> fmt;
    std::optional<ByteView> audio;
    std::size_t at = 12;
    while (at + 8 <= data.size() && !audio) {
        std::string_view tag = as_text(data.sub(at, 4));
        std::uint32_t size = data.u32_le(at + 4);
        if (data.left(at + 8) < size)
            throw ValueError(not_readable(path, "the " + std::string(tag) + " chunk runs past the end of the file"));
        ByteView body = data.sub(at + 8, size);
        if (tag == "fmt ") fmt = body;
        else if (tag == "data") {
            if (!fmt) throw ValueError(not_readable(path, "data chunk before fmt chunk"));
            audio = body;
        }
        at += 8 + size + (size & 1);
    }
    if (!fmt || fmt->size() < 16) throw ValueError(not_readable(path, "fmt chunk missing"));
    if (!audio) throw ValueError(not_readable(path, "data chunk missing"));
    std::uint16_t format = fmt->u16_le(0);
    std::uint16_t channels = fmt->u16_le(2);
    std::uint32_t rate = fmt->u32_le(4);
    std::uint16_t bits = fmt->u16_le(14);
    if (format == 0xFFFE && fmt->size() >= 26) format = fmt->u16_le(24);
    if (format != 1) throw ValueError(not_readable(path, "unknown format: " + std::to_string(format)));
    if (channels != 1 || (bits + 7) / 8 != 2) throw ValueError(path.filename().string() + ": expected a 16-bit mono PCM WAV");
    // The limits of every sample the engine takes in: a rate the keyboard plays, a loop's room.
    wav_input::check_audio_shape(path.filename().string(), channels, rate, audio->size() / 2);
    MonoWav out;
    out.rate = rate;
    out.samples.resize(audio->size() / 2);
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<std::int16_t>(audio->u16_le(i * 2));
    return out;
}

}  // namespace quorvex
