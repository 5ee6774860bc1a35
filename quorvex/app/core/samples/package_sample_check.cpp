#include "core/samples/package_sample_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "core/objects/sample_program_output.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "core/samples/zone_references.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/staging/check_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "files/staging/folder_listings.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace spo = sample_program_output;

namespace {

using zone_references::all_zero;
using zone_references::field_at;
using zone_references::index_at;
using zone_references::is_rom;
using zone_references::starts_korg;
using zone_references::ZONE_MULTISAMPLE;

std::string checked_uuid_text(const MultisampleField& field) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[field[i] >> 4];
        out += digits[field[i] & 15];
    }
    return out;
}

// The lines of a script, each trimmed.
std::vector<std::string> script_lines(const Bytes& text) {
    std::vector<std::string> out;
    for (const std::string& raw : splitlines(as_text(text))) out.push_back(strip_unicode(raw));
    return out;
}

// The lines of the script `relative` below the held `folder`, read beneath it with no link
// followed; none when it cannot be read.
std::vector<std::string> checked_script_lines(const Dir& folder, const std::filesystem::path& relative) {
    const std::optional<Bytes> text = unless_unreadable([&] { return folder.read(relative, KSC_MAX_BYTES); });
    return text ? script_lines(*text) : std::vector<std::string>{};
}

// The entries of the held `folder`; none when it cannot be listed.
std::vector<HeldEntry> listed_or_none(const Dir& folder) {
    return unless_unreadable([&] { return folder.list(); }).value_or(std::vector<HeldEntry>{});
}

// The entries of the folder `relative` of a package its listings hold; none when it is missing, a
// link, a file or on another mount, or cannot be listed.
const std::vector<HeldEntry>& listed_or_none(FolderListings& listings, const std::filesystem::path& relative) {
    static const std::vector<HeldEntry> none;
    const std::vector<HeldEntry>* listed = unless_unreadable([&] { return &listings.list(relative); }).value_or(&none);
    return *listed;
}

// The folder `name` of the held `folder`, opened beneath it: none for a folder missing, a link, a
// file or another mount.
std::optional<Dir> folder_or_none(const Dir& folder, const std::string& name) {
    return unless_unreadable([&] { return folder.folder_if_there(name); }).value_or(std::nullopt);
}

bool has_suffix(const std::string& name, std::string_view lowered) { return lower_name(name_suffix(name)) == lowered; }

// The multisample numbers the .KMP files below a held folder carry: each file opened once beneath
// the folder with no link followed, its identity and bytes taken from that one descriptor, and
// read once however many scripts and listings name it.
class KmpNumbers {
public:
    explicit KmpNumbers(const Dir& folder) : folder_(folder) {}

    // None when no regular file stands at `relative` (nothing, a folder, a link); else the number
    // it carries, none when it carries none or cannot be read.
    std::optional<std::optional<std::uint32_t>> at(const std::filesystem::path& relative) {
        UniqueFd fd = folder_.open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (!fd.valid()) {
            const int error = errno;
            if (is_computer_fault(error)) throw_os_error(error, folder_.shown_for(relative).string());
            // A file this user may not read stands there all the same.
            if (error == EACCES || error == EPERM) return std::optional<std::optional<std::uint32_t>>(std::in_place);
            return std::nullopt;
        }
        const struct stat info = held_status(fd, folder_.shown_for(relative));
        if (!S_ISREG(info.st_mode)) return std::nullopt;
        const auto key = std::pair{info.st_dev, info.st_ino};
        if (const auto found = read_.find(key); found != read_.end()) return found->second;
        KmpNumberAndName read = kmp_number_and_name_of(std::move(fd), folder_.shown_for(relative));
        if (read.number && !read.name.empty()) names_.try_emplace(*read.number, std::move(read.name));
        return read_[key] = read.number;
    }

    // The multisample a musician knows by its name ("the Sampling Mode multisample 'Warm Pad'"),
    // from the first file read that carries `number`; by its number when none names it.
    std::string called(std::int64_t number) const {
        if (const auto found = names_.find(number); found != names_.end())
            return "the Sampling Mode multisample '" + found->second + "'";
        return "a nameless Sampling Mode multisample (number " + std::to_string(number) + ")";
    }

    // The number of the regular file a listing of the folder gave as `info`, read only when no
    // script named it before.
    std::optional<std::uint32_t> listed(const std::filesystem::path& relative, const struct stat& info) {
        if (const auto found = read_.find(std::pair{info.st_dev, info.st_ino}); found != read_.end()) return found->second;
        return at(relative).value_or(std::nullopt);
    }

private:
    const Dir& folder_;
    std::map<std::pair<dev_t, ino_t>, std::optional<std::uint32_t>> read_;
    std::map<std::int64_t, std::string> names_;
};

// The multisamples the UserBank scripts of some folders declare, by (bank, number), and each bank
// they name. A number one bank declares twice is said in `twice`, when given.
struct BankDeclarations {
    std::map<std::pair<std::string, std::int64_t>, int> declared;
    std::set<std::string> banks;

    // True when a zone on `field` and `number` finds its multisample: declared, or in the bank's
    // second form, whose multisamples load through the set's own script.
    bool answers(const MultisampleField& field, std::int64_t number) const {
        const std::string bank = checked_uuid_text(field);
        MultisampleField base = field;
        base[15] = static_cast<std::uint8_t>(base[15] - 1);
        if (!banks.contains(bank) && banks.contains(checked_uuid_text(base))) return true;
        return declared.contains({bank, number});
    }

    // The declarations of the script `name` that reads as `lines`.
    void declare(const std::string& name, const std::vector<std::string>& lines, std::vector<std::string>* twice) {
        static const std::string MS_MARK = ".MS";
        for (const std::string& line : lines) {
            if (!line.starts_with("#>>uuid:") || line.size() < 8 + 36 + MS_MARK.size()) continue;
            const std::string bank = lower_name(line.substr(8, 36));
            if (line.compare(44, MS_MARK.size(), MS_MARK) != 0) continue;
            std::size_t end_digits = 44 + MS_MARK.size();
            std::int64_t number = 0;
            while (end_digits < line.size() && line[end_digits] >= '0' && line[end_digits] <= '9' && number < 100000)
                number = number * 10 + (line[end_digits++] - '0');
            if (end_digits == 44 + MS_MARK.size()) continue;
            banks.insert(bank);
            if (++declared[{bank, number}] == 2 && twice)
                twice->push_back(name + " declares multisample " + std::to_string(number) + " of the bank " + bank +
                                 " twice: which one the keyboard loads is a guess.");
        }
    }

    // The UserBank scripts of the held `folder`, whose entries are `entries`. In a user's set
    // (`users_set`) a link within the set's folder is read as the import takes it; in the engine's
    // own folders no link is followed.
    void declare_folder(const Dir& folder, const std::vector<HeldEntry>& entries, bool users_set,
                        std::vector<std::string>* twice) {
        for (const HeldEntry& entry : entries) {
            if (!lower_name(entry.name).ends_with("_userbank.ksc")) continue;
            if (!S_ISREG(entry.info.st_mode) && !(users_set && S_ISLNK(entry.info.st_mode))) continue;
            const std::filesystem::path shown = folder.shown_for(entry.name);
            const std::optional<Bytes> text = unless_unreadable([&] {
                UniqueFd fd = users_set ? folder.open_set_member(entry.name, KSC_MAX_BYTES)
                                        : folder.open_regular(entry.name, KSC_MAX_BYTES);
                return read_whole(fd, KSC_MAX_BYTES, shown);
            });
            if (text) declare(entry.name, script_lines(*text), twice);
        }
    }

    // The UserBank scripts of the user's set whose folder is `root`: the folder the request holds
    // for it, else as the user names it. A folder that cannot be opened declares nothing.
    void declare_set(const SetRef& set) {
        const std::filesystem::path& root = set.root;
        std::optional<Dir> top = unless_unreadable([&] { return held_set_folder(set.set_id, root); });
        if (!top) return;
        if (!top->valid()) {
            if (is_computer_fault(errno)) throw_os_error(errno, root.string());
            return;
        }
        declare_folder(*top, listed_or_none(*top), true, nullptr);
    }
};

// Calls visit(zone, blob, at) for every multisample zone of every Program the package's Set Lists
// reach, `zone` naming it as the findings do ("Program 0/106 (Vox Choir Pad) osc 1 zone 1"). The
// .PCG `name` below the held `package`: `held` when the caller holds its bytes as they stand in the
// file, else read beneath the folder; one that cannot be read has no zones to check.
template <typename Visit>
void for_each_reachable_zone(const Dir& package, const std::string& name, const std::shared_ptr<const Bytes>& held,
                             Visit&& visit) {
    const std::string shown = package.shown_for(name).string();
    std::optional<ScratchBytes> scratch;
    if (!held) {
        scratch.emplace();
        if (!unless_unreadable([&] { return read_into(package, name, PCG_MAX_BYTES, scratch->bytes()); })) return;
    }
    std::shared_ptr<const PcgInventory> parsed;
    try {
        parsed = held ? shared_pcg_inventory_bytes(held, shown) : shared_pcg_inventory_bytes(ByteView(scratch->bytes()), shown);
    } catch (const ValueError&) {
        return;
    }
    const PcgInventory& inventory = *parsed;
    const ByteView whole(held ? *held : scratch->bytes());
    for (const auto& [bank_id, slot] : reachable_program_slots(inventory, whole)) {
        const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", bank_id);
        if (!bank || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) continue;
        const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0));
        if (record.offset < 0 || !whole.contains(static_cast<std::size_t>(record.offset), size)) continue;
        const ByteView blob = whole.sub(static_cast<std::size_t>(record.offset), size);
        std::vector<std::size_t> offsets;
        try {
            offsets = spo::zone_offsets(size);
        } catch (const ValueError&) {
            continue;
        }
        const std::string program = "Program " + std::to_string(bank_id) + "/" + std::to_string(slot) + " (" +
                                    strip_unicode(record.name) + ")";
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const std::size_t at = offsets[i];
            if (blob.u8(at - spo::ZONE_KIND_BEFORE, "zone kind") != ZONE_MULTISAMPLE) continue;
            visit(program + " osc " + std::to_string(i / 8 + 1) + " zone " + std::to_string(i % 8 + 1), blob, at);
        }
    }
}

}  // namespace

std::vector<std::string> package_sample_problems(const Dir& package_dir, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg) {
    FolderListings listings(package_dir);
    return package_sample_problems(listings, slug, declares_banks, pcg);
}

std::vector<std::string> package_sample_problems(FolderListings& listings, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg) {
    namespace fs = std::filesystem;
    const Dir& package_dir = listings.root();
    std::vector<std::string> problems;
    const std::string set(slug);
    // A folder that cannot be read is a fault for the caller: judged from nothing, it would pass.
    const std::vector<HeldEntry>& top = listings.list();

    // Sampling Mode: every multisample the package's scripts load, by the number it carries. A
    // new set loads through its own script; a set added to through the libraries it carries, each
    // in a folder of its own.
    std::map<std::int64_t, std::vector<std::string>> sampling;
    std::set<std::string> loaded;  // lower-cased paths below the package
    KmpNumbers numbers(package_dir);
    auto load = [&](const fs::path& script) {
        const fs::path folder = script.parent_path();
        for (const std::string& line : checked_script_lines(package_dir, script)) {
            std::string name = line;
            if (line.starts_with("#>User.")) {
                std::size_t at = 0;
                for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find('.', at + 1);
                name = at == std::string::npos ? std::string() : line.substr(at + 1);
            } else if (line.starts_with("#")) {
                continue;
            }
            if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == ".." ||
                lower_name(name_suffix(name)) != ".kmp")
                continue;
            fs::path kmp = folder / script.stem() / name;
            std::optional<std::optional<std::uint32_t>> number = numbers.at(kmp);
            if (!number) number = numbers.at(kmp = folder / name);
            if (!number || !loaded.insert(lower_name(kmp.string())).second) continue;
            if (*number) sampling[**number].push_back(name);
        }
    };
    if (declares_banks) {
        load(set + ".KSC");
    } else {
        for (const HeldEntry& entry : top) {
            if (!S_ISDIR(entry.info.st_mode)) continue;
            for (const HeldEntry& script : listed_or_none(listings, entry.name))
                if (has_suffix(script.name, ".ksc") && !lower_name(script.name).ends_with("_userbank.ksc"))
                    load(fs::path(entry.name) / script.name);
        }
    }
    // In a set added to, each library's script loads its own numbers as its set always did; only
    // a sound that plays one of them tells which it meant.
    if (declares_banks)
        for (const auto& [number, names] : sampling)
            if (names.size() > 1)
                problems.push_back("Multisample " + std::to_string(number) + " of Sampling Mode is carried by " +
                                   std::to_string(names.size()) + " files (" + joined(names, ", ") +
                                   "): which one the keyboard loads is a guess.");

    // The numbers every shipped multisample carries, loaded or not.
    std::set<std::int64_t> carried;
    for (const auto& [number, names] : sampling) carried.insert(number);
    auto carry = [&](const std::vector<HeldEntry>& entries, const fs::path& below) {
        for (const HeldEntry& entry : entries)
            if (has_suffix(entry.name, ".kmp") && S_ISREG(entry.info.st_mode))
                if (const std::optional<std::uint32_t> number = numbers.listed(below / entry.name, entry.info))
                    carried.insert(*number);
    };
    carry(listed_or_none(listings, set), set);
    carry(top, {});

    // User Sample Banks: the multisamples each UserBank script declares.
    BankDeclarations declarations;
    declarations.declare_folder(package_dir, top, false, &problems);

    // The zones of every Program the Set Lists reach. The sounds that play a bank no script of the
    // package names at all are told by the bank: nothing of it is shipped, so no file's check
    // would find them.
    std::map<std::string, std::vector<std::string>> undeclared;  // bank -> the Programs, in order
    for_each_reachable_zone(package_dir, set + ".PCG", pcg, [&](const std::string& where, ByteView blob, std::size_t at) {
        const MultisampleField field = field_at(blob, at);
        const std::int64_t number = index_at(blob, at);
        if (number == 0) return;
        if (field == LITERAL_FIELD) {
            // A number no shipped file carries is a missing sample, which the files' check tells.
            if (!carried.contains(number)) return;
            const std::string zone = where + " plays " + numbers.called(number);
            const auto found = sampling.find(number);
            if (found == sampling.end()) {
                if (declares_banks) problems.push_back(zone + ", which the package's script does not load.");
            } else if (found->second.size() > 1) {
                problems.push_back(zone + ", which " + std::to_string(found->second.size()) + " files carry.");
            }
            return;
        }
        if (!declares_banks || is_rom(field) || starts_korg(field) || all_zero(field)) return;
        if (declarations.answers(field, number)) return;
        if (carried.contains(number)) {
            // No bank of the package holds it: it has no name to be told by.
            problems.push_back(where + " plays a multisample of the User Sample Bank " + checked_uuid_text(field) +
                               " that no UserBank .KSC of the package declares (number " + std::to_string(number) + ").");
            return;
        }
        MultisampleField base = field;
        base[15] = static_cast<std::uint8_t>(base[15] - 1);
        const std::string bank = checked_uuid_text(field);
        if (declarations.banks.contains(bank) || declarations.banks.contains(checked_uuid_text(base))) return;
        std::vector<std::string>& programs = undeclared[bank];
        const std::string program = where.substr(0, where.find(" osc "));
        if (std::find(programs.begin(), programs.end(), program) == programs.end()) programs.push_back(program);
    });
    for (const auto& [bank, programs] : undeclared)
        problems.push_back(joined(programs, ", ") + (programs.size() == 1 ? " plays" : " play") +
                           " the User Sample Bank " + bank +
                           ", which no .KSC of the package declares: the package brings none of that bank's samples, "
                           "so the keyboard cannot play " + (programs.size() == 1 ? "it." : "them."));
    return problems;
}

std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug,
                                            const std::vector<std::filesystem::path>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    std::vector<SetRef> sets;
    for (const std::filesystem::path& root : held) sets.push_back(SetRef{{}, root});
    return held_bank_problems(package_dir, slug, sets, pcg);
}

std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    FolderListings listings(package_dir);
    return held_bank_problems(listings, slug, held, pcg);
}

std::vector<std::string> held_bank_problems(FolderListings& listings, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg) {
    const Dir& package_dir = listings.root();
    BankDeclarations declarations;
    const std::vector<HeldEntry>& top = listed_or_none(listings, {});
    declarations.declare_folder(package_dir, top, false, nullptr);
    for (const HeldEntry& entry : top)
        if (S_ISDIR(entry.info.st_mode))
            if (const std::optional<Dir> folder = folder_or_none(package_dir, entry.name))
                declarations.declare_folder(*folder, listed_or_none(listings, entry.name), false, nullptr);
    for (const SetRef& set : held) declarations.declare_set(set);
    std::vector<std::string> problems;
    for_each_reachable_zone(package_dir, std::string(slug) + ".PCG", pcg,
                            [&](const std::string& where, ByteView blob, std::size_t at) {
        const MultisampleField field = field_at(blob, at);
        const std::int64_t number = index_at(blob, at);
        if (number == 0 || field == LITERAL_FIELD || is_rom(field) || starts_korg(field) || all_zero(field)) return;
        if (declarations.answers(field, number)) return;
        problems.push_back(where + " plays a multisample of the User Sample Bank " + checked_uuid_text(field) +
                           " that neither your set nor a library the package plays declares (number " +
                           std::to_string(number) + "): it plays nothing.");
    });
    return problems;
}

std::vector<std::string> linked_sampling_problems(
    const Dir& package_dir, std::string_view slug,
    const std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>>& loaders, const std::shared_ptr<const Bytes>& pcg) {
    std::vector<std::string> problems;
    for_each_reachable_zone(package_dir, std::string(slug) + ".PCG", pcg,
                            [&](const std::string& where, ByteView blob, std::size_t at) {
        if (field_at(blob, at) != LITERAL_FIELD) return;
        const std::int64_t number = index_at(blob, at);
        // Each by the name its own set gives it: under one number they are different multisamples.
        std::vector<std::string> who;
        for (const auto& [name, numbers] : loaders)
            if (const auto found = numbers.find(number); found != numbers.end())
                who.push_back("'" + found->second + "' of " + name);
        if (who.size() < 2) return;
        std::string listed;
        for (std::size_t w = 0; w < who.size(); ++w)
            listed += (w == 0 ? "" : w + 1 == who.size() ? " or " : ", ") + who[w];
        problems.push_back(where + " plays the Sampling Mode multisample " + listed +
                           ", which each load on the keyboard under the same number: which one it plays is a guess.");
    });
    return problems;
}

}  // namespace quorvex
