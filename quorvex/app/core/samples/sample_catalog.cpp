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

#include "parsers/set_files.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/writes/held_modes.hpp"
#include "files/drive/lacked_features.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/file_writes.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/json_text.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {
// A library record is a few hundred kilobytes at most; a larger file is no record of ours.
constexpr std::uint64_t LIBRARY_RECORD_MAX_BYTES = 64u << 20;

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

// The most a library file moved or copied is read back at: a sample of the largest kind.
constexpr std::uint64_t LIBRARY_MOVED_MAX_BYTES = std::uint64_t{1} << 32;

int do_rename(const Dir& top, const fs::path& from, const fs::path& to) {
    if (library_file_hooks().rename) return library_file_hooks().rename(top.shown_for(from), top.shown_for(to));
    return top.rename(from, top, to);
}

// The file's bytes, mode and times copied below the folder held (a backup on another drive, where
// a rename cannot take it).
void copy_with_attributes(const Dir& top, const fs::path& source, const fs::path& target) {
    const UniqueFd in = top.open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!in.valid()) throw_os_error(errno, top.shown_for(source).string());
    const struct stat st = held_status(in, top.shown_for(source));
    if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL, top.shown_for(source).string());
    const fs::path shown = top.shown_for(target);
    const UniqueFd out = top.open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!out.valid()) throw_os_error(errno, shown.string());
    Bytes buffer(1 << 20);
    for (std::uint64_t done = 0;;) {
        const std::size_t got = read_held_at(in, done, buffer.data(), buffer.size(), top.shown_for(source));
        if (got == 0) break;
        write_all(out, ByteView(buffer.data(), got), shown);
        done += got;
    }
    // A drive without modes keeps its own.
    if (const int error = change_mode(out, top.made_mode(st.st_mode & 07777)); error != 0 && !lacks_feature(error))
        throw_os_error(error, shown.string());
    keep_times(out, st, shown);
}

// The plain files below the folder `from` holds, relative to it; links, metadata files and
// anything else are passed over (the folder's removal takes them).
void files_below(const Dir& from, const fs::path& relative, std::vector<fs::path>& out) {
    for (const HeldEntry& entry : from.list()) {
        if (is_file_attributes_name(entry.name)) continue;
        if (S_ISREG(entry.info.st_mode)) out.push_back(relative / entry.name);
        else if (S_ISDIR(entry.info.st_mode))
            if (std::optional<Dir> below = from.folder_if_there(entry.name)) files_below(*below, relative / entry.name, out);
    }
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

bool is_library_pcg(const fs::path& pcg) { return is_library_pcg(SetRef{}, pcg); }

bool is_library_pcg(const SetRef& set, const fs::path& pcg) {
    std::string name = pcg.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (name != std::string(LIBRARY_SET_NAME) + ".PCG") return false;
    Json record;
    try {
        // A pipe or a device in the record's place is not waited on: it is no library. The record
        // beside a set's .PCG is read as the set's files are, beneath its folder.
        const fs::path file = pcg.parent_path() / LIBRARY_RECORD_FILE;
        Bytes bytes = read_whole(open_set_file(set_ref_for(set, file), file, LIBRARY_RECORD_MAX_BYTES),
                                 LIBRARY_RECORD_MAX_BYTES, file);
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

bool library_folder_stands(const Dir& area, const std::string& name) noexcept {
    const std::optional<struct stat> info = area.entry(name);
    return info && S_ISDIR(info->st_mode);
}

bool library_record_stands(const Dir& area, const std::string& name) noexcept {
    try {
        const std::optional<Dir> folder = area.folder_if_there(name);
        const std::optional<struct stat> record = folder ? folder->entry(std::string(LIBRARY_RECORD_FILE)) : std::nullopt;
        return record && S_ISREG(record->st_mode);
    } catch (...) {
        return false;
    }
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

std::optional<std::int64_t> number_of_stem(std::string_view name) {
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".kmp") name.remove_suffix(4);
    if (name.size() != 8) return std::nullopt;
    std::int64_t number = 0;
    for (char c : name.substr(5)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

void library_write_atomic(const Dir& folder, const fs::path& relative, ByteView data, mode_t mode) {
    const fs::path shown = folder.shown_for(relative);
    refuse_injected_write(shown);
    pause_at_injected_write(shown);
    // A crash here leaves the complete temporary beside an untouched target.
    write_whole(folder, relative, data,
                WholeFile{.mode = mode, .before_name = [&] { stop_at_injected_point(relative.filename().string()); }});
}

void library_fsync(const Dir& folder, const fs::path& relative) {
    // Never waits on a pipe or a device someone left under the library's name: only a regular
    // file holds data of ours to flush.
    const UniqueFd fd = folder.open(relative, O_RDWR | O_NONBLOCK);
    if (held_regular_status(fd)) (void)flush_held(fd);
}

void library_move_file(const Dir& top, const fs::path& source, const fs::path& target) {
    refuse_injected_write(top.shown_for(source));
    if (target.has_parent_path()) (void)top.make_folders(target.parent_path());
    if (do_rename(top, source, target) != 0) {
        copy_with_attributes(top, source, target);
        if (library_file_hooks().after_copy) library_file_hooks().after_copy(top.shown_for(target));
        if (top.read(source, LIBRARY_MOVED_MAX_BYTES) != top.read(target, LIBRARY_MOVED_MAX_BYTES)) {
            (void)top.remove_file(target);
            throw FileError(EIO, "the backup copy of " + source.filename().string() + " is not the same as the file",
                            "OSError");
        }
        if (const int error = top.remove_file(source); error != 0) throw_os_error(error, top.shown_for(source).string());
    }
    // The new name is on the disk only once its folder is.
    library_fsync(top, target);
    if (!target.has_parent_path()) (void)flush_held(top);
    else if (const std::optional<Dir> above = top.folder_if_there(target.parent_path())) (void)flush_held(*above);
    stop_at_injected_point(source.filename().string() + " moved");
}

void library_move_tree(const Dir& top, const fs::path& source, const fs::path& target,
                       std::vector<std::pair<fs::path, fs::path>>& moved) {
    const std::optional<struct stat> found = top.entry(source);
    if (!found) return;
    if (S_ISDIR(found->st_mode)) {
        std::vector<fs::path> below;
        files_below(top.folder(source), {}, below);
        // Component by component, so a/x.KSF comes before a-b.KSF.
        std::sort(below.begin(), below.end(), [](const fs::path& a, const fs::path& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
        });
        for (const fs::path& relative : below) {
            library_move_file(top, source / relative, target / relative);
            moved.emplace_back(source / relative, target / relative);
        }
        // What is left (no plain file) goes through descriptors opened beneath the folder held: a
        // folder swapped for a link meanwhile leads nowhere, and no mount is entered.
        errno = 0;
        if (!top.remove_tree(source)) throw_os_error(errno != 0 ? errno : EIO, top.shown_for(source).string());
        return;
    }
    library_move_file(top, source, target);
    moved.emplace_back(source, target);
}

bool library_inside_folder(const fs::path& path, const fs::path& folder) {
    // Both held the named way and compared by identity: the folder `path` stands in (or the
    // deepest of its way that stands) is `folder` or lies below it, however either is spelt.
    Dir outer;
    try {
        outer = open_named_folder(folder);
    } catch (const FileError& fault) {
        if (fault.error_number() == ENOENT || fault.error_number() == ENOTDIR) return false;  // holds nothing
        throw;
    }
    return held_folder_within(open_deepest_standing_folder(path).standing, outer);
}

MonoWav parse_mono16_wav(ByteView data, const fs::path& path) {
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
