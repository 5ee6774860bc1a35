/*
 * Reads an exported package back from disk and cross-checks what its Programs play against the
 * samples that come with it. The scripts are read first, because the walk over the .PCG looks up
 * both the loaded .KMP files and the declared UserBank multisamples. A mismatch goes as a sentence
 * into the result's problems and reading goes on. The result then answers questions by Program
 * name and by zone.
 */
#include "support/package_read.hpp"

#include <regex>
#include <sstream>

#include "parsers/kmp_zone_map.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/temp_dir.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

namespace {

// A script may end its lines in CR LF, and getline takes off the LF alone; a CR left behind would
// end up in the .KMP name that read_package looks for.
std::vector<std::string> lines_of(const fs::path& script) {
    std::vector<std::string> out;
    std::istringstream text(read_file(script));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Writes the first 16 bytes as hex in the 8-4-4-4-12 form of a UUID; 0xA7 becomes a7. Lowercase
// matters, as the declared banks are keyed by lower_name of the script's text. The field must hold
// at least 16 bytes.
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

}  // namespace

// Gives one entry per zone, in zone order, so that index i still means zone i + 1 when
// read_package reports it. A zone without a sample, or whose file is absent from the folder named
// like the .KMP, gets an empty string in place of the hash.
std::vector<std::string> multisample_audio(const fs::path& kmp) {
    std::vector<std::string> out;
    for (const KmpZone& zone : read_kmp(kmp).zones) {
        const fs::path sample = kmp.parent_path() / kmp.stem() / zone.ksf.value_or("");
        out.push_back(zone.ksf && fs::is_regular_file(sample) ? sha256_file(sample) : std::string());
    }
    return out;
}

std::vector<PlayedZone> PackageRead::zones_of(const std::string& program) const {
    std::vector<PlayedZone> out;
    for (const PlayedZone& zone : zones)
        if (zone.program == program) out.push_back(zone);
    return out;
}

// The number alone picks the samples, so the answer is empty when the zone plays a UserBank, or
// when no .KMP or more than one carries that number.
std::vector<std::string> PackageRead::audio_of(const PlayedZone& zone) const {
    if (!zone.bank.empty()) return {};
    const auto found = sampling.find(zone.number);
    if (found == sampling.end() || found->second.size() != 1) return {};
    return found->second.front().audio;
}

PackageRead read_package(const fs::path& package, const std::string& slug, PcgModel model) {
    PackageRead out;
    // The set's script: each Sampling Mode line loads a .KMP of the folder named like the script.
    std::map<std::string, bool> loaded;
    for (const std::string& line : lines_of(package / (slug + ".KSC"))) {
        static const std::string prefix = "#>User.0.2.";
        if (!line.starts_with(prefix)) continue;
        const std::string name = line.substr(prefix.size());
        // Keys are lowercased, so Piano.KMP and PIANO.KMP count as one file. A repeat is reported
        // and then dropped; filed again, it would look below like two files sharing one number.
        if (!loaded.emplace(lower_name(name), true).second) {
            out.problems.push_back(slug + ".KSC loads " + name + " twice");
            continue;
        }
        const fs::path kmp = package / slug / name;
        if (!fs::is_regular_file(kmp)) {
            out.problems.push_back(slug + ".KSC loads " + name + ", which is not in the package");
            continue;
        }
        PackageMultisample multisample{kmp, read_kmp(kmp).index, multisample_audio(kmp)};
        for (std::size_t i = 0; i < multisample.audio.size(); ++i)
            if (multisample.audio[i].empty())
                out.problems.push_back(name + " zone " + std::to_string(i + 1) + " names a sample not in the package");
        // A .KMP without a number is filed under 0. Files with the same number gather in one list,
        // whose length the zone check tests.
        out.sampling[multisample.number.value_or(0)].push_back(std::move(multisample));
    }
    // A UserBank script's multisample declarations.
    static const std::regex declaration("^#>>uuid:([0-9a-fA-F-]{36})\\.MS([0-9]+)\\..*");
    for (const fs::directory_entry& entry : fs::directory_iterator(package)) {
        const std::string name = entry.path().filename().string();
        if (!lower_name(name).ends_with("_userbank.ksc")) continue;
        for (const std::string& line : lines_of(entry.path())) {
            std::smatch match;
            // The whole line must match. The tally runs over the package and not per script, so
            // one declaration found in two scripts counts twice.
            if (std::regex_match(line, match, declaration))
                ++out.declared[{lower_name(match[1].str()), std::stoll(match[2].str())}];
        }
    }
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
        for (std::size_t slot = 0; slot < bank.slots.size(); ++slot) {
            const PcgObjectSlot& record = bank.slots[slot];
            // A view into `bytes`, which has to outlive the loop. pcg_read_hd1_zone throws unless
            // the bank's object size is exactly the model's Program size.
            const ByteView blob(reinterpret_cast<const std::uint8_t*>(bytes.data()) + record.offset,
                                static_cast<std::size_t>(bank.object_size));
            for (int oscillator = 1; oscillator <= 2; ++oscillator)
                for (int zone = 0; zone < 8; ++zone) {
                    const PcgHd1Zone read = pcg_read_hd1_zone(model, blob, oscillator, zone);
                    if (read.kind != 1 || read.bank_field == zero) continue;
                    const bool sampling = read.bank_field == PCG_SAMPLING_FIELD;
                    const bool korg = read.bank_field[0] == 'K' && read.bank_field[1] == 'O' &&
                                      read.bank_field[2] == 'R' && read.bank_field[3] == 'G';
                    if (!sampling && korg) continue;  // the keyboard's own samples
                    // An empty bank marks a Sampling Mode zone; audio_of relies on it.
                    PlayedZone played{record.name, oscillator, zone, sampling ? "" : hex_uuid(read.bank_field),
                                      read.number};
                    const std::string where = "Program " + std::to_string(bank.device_bank_id) + "/" +
                                              std::to_string(slot) + " (" + record.name + ") osc " +
                                              std::to_string(oscillator) + " zone " + std::to_string(zone + 1) +
                                              " plays MS" + std::to_string(read.number);
                    if (sampling) {
                        const auto found = out.sampling.find(read.number);
                        const std::size_t files = found == out.sampling.end() ? 0 : found->second.size();
                        if (files != 1)
                            out.problems.push_back(where + ": " + std::to_string(files) +
                                                   " .KMP files of Sampling Mode carry that number");
                    } else if (!out.declared.contains({played.bank, read.number})) {
                        out.problems.push_back(where + " of bank " + played.bank +
                                               ", which no UserBank .KSC of the package declares");
                    }
                    // The zone is kept even when a problem was noted for it, so zones_of gives
                    // what the Program plays, resolved or not.
                    out.zones.push_back(std::move(played));
                }
        }
    }
    return out;
}

}  // namespace quorvex::testkit
