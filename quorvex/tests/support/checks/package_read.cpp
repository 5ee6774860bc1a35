/*
 * Reads a written package back from disk and works out which sample files its Programs play. Load
 * scripts lead to .KMP files and the hashes of their samples, UserBank scripts tie bank ids and
 * numbers to those files, and the .PCG's zones are then looked up in both maps. Each stage needs
 * the one before it complete. Mismatches are gathered as text in `problems` and do not stop the
 * reading.
 */
#include "support/checks/package_read.hpp"

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "parsers/kmp_zone_map.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/name_case.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

namespace {

// Drops one trailing carriage return per line, so that suffix tests such as ".kmp" work on CRLF
// scripts. Blank lines are kept as empty strings.
std::vector<std::string> lines_of(const fs::path& script) {
    std::vector<std::string> out;
    std::istringstream text(read_file(script));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Needs at least 16 bytes. Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12
// digits. The digits are lower case, which the lookups rely on: declared bank ids are lowered too
// before they become keys.
std::string hex_uuid(const Bytes& field) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[field[i] >> 4];
        out += digits[field[i] & 15];
    }
    return out;
}

// The sample banks a NAUTILUS holds from the factory, named by id (each with its second sub-bank):
// a zone naming one plays the keyboard's own samples, as one of the Korg form does.
bool nautilus_factory_bank(const std::string& uuid) {
    static const std::set<std::string> banks{
        "9500d48c-8350-454a-8a0b-1610d85d87e0", "9500d48c-8350-454a-8a0b-1610d85d87e1",
        "9515b3ea-701d-41c1-9a73-beeff014fb8a", "9515b3ea-701d-41c1-9a73-beeff014fb8b",
        "e2b071b3-1ff6-4152-bc7c-7ecb3d205554", "e2b071b3-1ff6-4152-bc7c-7ecb3d205555"};
    return banks.contains(uuid);
}

}  // namespace

// Gives one entry per zone in zone order, so an index here is a zone index. A zone without a
// sample name, or whose file is absent, yields an empty string instead of being dropped.
std::vector<std::string> multisample_audio(const fs::path& kmp) {
    std::vector<std::string> out;
    for (const KmpZone& zone : read_kmp(kmp).zones) {
        // Samples lie in a folder named like the .KMP: SET/PAD.KMP with zone A.KSF reads
        // SET/PAD/A.KSF.
        const fs::path sample = kmp.parent_path() / kmp.stem() / zone.ksf.value_or("");
        out.push_back(zone.ksf && fs::is_regular_file(sample) ? testkit::file_sha256(sample) : std::string());
    }
    return out;
}

// Matches by name alone, so the zones of two Programs with the same name come back together, in
// the order they were read.
std::vector<PlayedZone> PackageRead::zones_of(const std::string& program) const {
    std::vector<PlayedZone> out;
    for (const PlayedZone& zone : zones)
        if (zone.program == program) out.push_back(zone);
    return out;
}

// An empty bank means Sampling Mode, where the number alone is the key. The result is empty both
// when no file carries the number and when several do, as it is then unclear which one plays.
std::vector<std::string> PackageRead::audio_of(const PlayedZone& zone) const {
    if (!zone.bank.empty()) {
        const auto found = banks.find({zone.bank, zone.number});
        if (found == banks.end() || found->second.size() != 1) return {};
        return found->second.front().audio;
    }
    const auto found = sampling.find(zone.number);
    if (found == sampling.end() || found->second.size() != 1) return {};
    return found->second.front().audio;
}

PackageRead read_package(const fs::path& package, const std::string& slug, PcgModel model,
                         const std::vector<fs::path>& installed) {
    PackageRead out;
    // The scripts that load multisamples: the set's own, or, in a set added to, each carried
    // library's in its own folder and each installed set's. Each loads the .KMP files of the
    // folder named like it.
    std::vector<fs::path> scripts;
    // Installed folders are searched in either case; the package's own subfolders join them only
    // when the package has no script named after the slug.
    std::vector<fs::path> set_folders = installed;
    if (fs::exists(package / (slug + ".KSC"))) {
        scripts.push_back(package / (slug + ".KSC"));
    } else {
        for (const fs::directory_entry& folder : fs::directory_iterator(package))
            if (folder.is_directory()) set_folders.push_back(folder.path());
    }
    for (const fs::path& folder : set_folders)
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = lower_name(entry.path().filename().string());
            // UserBank scripts are left out here, as they are read further down for their
            // declarations.
            if (name.ends_with(".ksc") && !name.ends_with("_userbank.ksc")) scripts.push_back(entry.path());
        }
    std::map<fs::path, std::vector<const PackageMultisample*>> by_folder;  // what each folder's scripts load
    std::vector<std::pair<fs::path, PackageMultisample>> loaded;
    // Holds lowered full paths, so a .KMP reached twice, even in different letter case, is loaded
    // or reported once. A second copy would make its number look ambiguous.
    std::set<std::string> seen;
    for (const fs::path& script : scripts) {
        for (const std::string& line : lines_of(script)) {
            std::string name = line;
            if (line.starts_with("#>User.")) {
                std::size_t at = 0;
                // Steps to the third dot and takes the rest as the name: "#>User.0.1.PAD.KMP" has
                // dots at 6, 8 and 10 and gives "PAD.KMP". Later dots stay in the name. The npos
                // test stops the search from wrapping round to the start; a line with too few dots
                // gives an empty name, which the .kmp test drops.
                for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find('.', at + 1);
                name = at == std::string::npos ? "" : line.substr(at + 1);
            } else if (line.starts_with("#")) {
                continue;
            }
            if (!lower_name(name).ends_with(".kmp")) continue;
            const fs::path kmp = script.parent_path() / script.stem() / name;
            if (!seen.insert(lower_name(kmp.string())).second) continue;
            if (!fs::is_regular_file(kmp)) {
                out.problems.push_back(script.filename().string() + " loads " + name + ", which is not in the package");
                continue;
            }
            PackageMultisample multisample{kmp, read_kmp(kmp).index, multisample_audio(kmp)};
            for (std::size_t i = 0; i < multisample.audio.size(); ++i)
                if (multisample.audio[i].empty())
                    out.problems.push_back(name + " zone " + std::to_string(i + 1) + " names a sample not in the package");
            // Kept with the script's folder, because a UserBank script is matched only with files
            // loaded from its own folder.
            loaded.emplace_back(script.parent_path(), std::move(multisample));
        }
    }
    // Runs only once `loaded` is complete: by_folder keeps pointers into it, which a growing
    // vector would leave dangling.
    for (const auto& [folder, multisample] : loaded) {
        // Every loaded file counts here, those of user banks too, so number 1 in two libraries
        // makes two entries. A file without a number is filed under 0.
        out.sampling[multisample.number.value_or(0)].push_back(multisample);
        by_folder[folder].push_back(&multisample);
    }
    // A UserBank script's multisample declarations; each names a number of the files its
    // folder's scripts load.
    static const std::regex declaration("^#>>uuid:([0-9a-fA-F-]{36})\\.MS([0-9]+)\\..*");
    std::vector<fs::path> folders{package};
    for (const fs::directory_entry& folder : fs::directory_iterator(package))
        if (folder.is_directory()) folders.push_back(folder.path());
    // A folder named twice (a copy read with the set's files beside it) is read once.
    for (const fs::path& folder : installed)
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    for (const fs::path& folder : folders)
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (!lower_name(entry.path().filename().string()).ends_with("_userbank.ksc")) continue;
            for (const std::string& line : lines_of(entry.path())) {
                std::smatch match;
                // The whole line must match, and load lines fail here.
                if (!std::regex_match(line, match, declaration)) continue;
                // The number is compared by value, so "MS001" and "MS1" make the same key.
                const std::pair<std::string, std::int64_t> key{lower_name(match[1].str()), std::stoll(match[2].str())};
                // Repeats, in whichever folder, only raise the count. Collecting the files again
                // would list one .KMP twice and make a sound bank look ambiguous.
                if (++out.declared[key] > 1) continue;
                // A file without a number matches no declaration, not even MS0, since an empty
                // optional never equals a value.
                for (const PackageMultisample* multisample : by_folder[folder])
                    if (multisample->number == static_cast<std::uint32_t>(key.second)) out.banks[key].push_back(*multisample);
            }
        }
    // Reported after all folders are read, so each key gives one message with its final count.
    for (const auto& [key, count] : out.declared)
        if (count > 1)
            out.problems.push_back("bank " + key.first + " declares MS" + std::to_string(key.second) + " " +
                                   std::to_string(count) + " times");

    const fs::path pcg = package / (slug + ".PCG");
    const PcgInventory inventory = parse_pcg_inventory(pcg);
    const std::string bytes = read_file(pcg);
    const Bytes zero(16, 0);
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program") continue;
        // A bank of the other keyboard carried whole keeps its own record size, and is read as
        // that keyboard's Programs: the keyboard plays them so.
        PcgModel bank_model = model;
        // The record size picks the model; if neither size fits, the caller's model stays.
        for (const PcgModel kind : {PcgModel::Duderu, PcgModel::Nautilus})
            if (static_cast<std::size_t>(bank.object_size) == pcg_model_sizes(kind).program) bank_model = kind;
        for (std::size_t slot = 0; slot < bank.slots.size(); ++slot) {
            const PcgObjectSlot& record = bank.slots[slot];
            // A view into `bytes`, not a copy: the slot's offset counts from the start of the
            // file.
            const ByteView blob(reinterpret_cast<const std::uint8_t*>(bytes.data()) + record.offset,
                                static_cast<std::size_t>(bank.object_size));
            // Oscillators count from 1 and zones from 0, so up to 16 zones are looked at per slot.
            for (int oscillator = 1; oscillator <= 2; ++oscillator)
                for (int zone = 0; zone < 8; ++zone) {
                    const PcgHd1Zone read = pcg_read_hd1_zone(bank_model, blob, oscillator, zone);
                    if (read.kind != 1 || read.bank_field == zero) continue;
                    const bool sampling = read.bank_field == PCG_SAMPLING_FIELD;
                    const bool korg = read.bank_field[0] == 'K' && read.bank_field[1] == 'O' &&
                                      read.bank_field[2] == 'R' && read.bank_field[3] == 'G';
                    // Sampling Mode is tested first, so its field is kept even if it begins with
                    // the same four letters.
                    if (!sampling && korg) continue;  // the keyboard's own samples
                    // Goes by the package's model, not bank_model, so it also covers a bank
                    // carried over from the other keyboard.
                    if (model == PcgModel::Nautilus && nautilus_factory_bank(hex_uuid(read.bank_field))) continue;
                    // The bank is left empty for Sampling Mode, which audio_of uses to choose its
                    // map.
                    PlayedZone played{record.name, oscillator, zone, sampling ? "" : hex_uuid(read.bank_field),
                                      read.number};
                    // The message counts zones from 1, while the stored zone index stays 0-based.
                    const std::string where = "Program " + std::to_string(bank.device_bank_id) + "/" +
                                              std::to_string(slot) + " (" + record.name + ") osc " +
                                              std::to_string(oscillator) + " zone " + std::to_string(zone + 1) +
                                              " plays MS" + std::to_string(read.number);
                    if (sampling) {
                        const auto found = out.sampling.find(read.number);
                        // Exactly one file must carry the number; none and several are both
                        // reported.
                        const std::size_t files = found == out.sampling.end() ? 0 : found->second.size();
                        if (files != 1)
                            out.problems.push_back(where + ": " + std::to_string(files) +
                                                   " .KMP files of Sampling Mode carry that number");
                    } else if (!out.declared.contains({played.bank, read.number})) {
                        // The branches exclude each other, so a zone adds at most one problem: an
                        // undeclared number is told as such and not also as having no file.
                        out.problems.push_back(where + " of bank " + played.bank +
                                               ", which no UserBank .KSC of the package declares");
                    } else if (const auto found = out.banks.find({played.bank, read.number});
                               found == out.banks.end() || found->second.size() != 1) {
                        out.problems.push_back(where + " of bank " + played.bank + ": " +
                                               std::to_string(found == out.banks.end() ? 0 : found->second.size()) +
                                               " .KMP files of its bank carry that number");
                    }
                    // Stored even when a problem was found, so `zones` lists what the Programs ask
                    // for, found or not. The move comes last because the lookups above still read
                    // `played`.
                    out.zones.push_back(std::move(played));
                }
        }
    }
    return out;
}

}  // namespace quorvex::testkit
