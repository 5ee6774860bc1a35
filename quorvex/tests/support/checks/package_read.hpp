// package_read: an exported package's samples read back whole, as the keyboard meets them: the
// multisamples each .KSC of the package loads (the set's own script, or in a set added to each
// carried library's), the multisample declarations of its UserBank scripts, the number each
// loaded .KMP carries, the audio of every sample it names, and every user-sample zone of every
// Program of the .PCG. `problems` says, in a line each, where a zone plays no multisample, or one
// the package answers twice.
//
//   const testkit::PackageRead read = testkit::read_package(out / "Gig", "Gig", PcgModel::Duderu);
//   EXPECT_EQ(read.problems, std::vector<std::string>{});
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::testkit {

// One .KMP a script of the package loads.
struct PackageMultisample {
    std::filesystem::path path;
    std::optional<std::uint32_t> number;  // the number it carries
    std::vector<std::string> audio;       // each zone's sample file's SHA-256 ("" when not found)
};

// One zone of a Program that plays a user sample: Sampling Mode or a User Sample Bank.
struct PlayedZone {
    std::string program;  // the Program's name
    int oscillator = 1;
    int zone = 0;
    std::string bank;     // "" Sampling Mode, else the bank's uuid in lower case
    std::uint16_t number = 0;
};

struct PackageRead {
    // Sampling Mode number -> the .KMP files the set's script loads under it.
    std::map<std::int64_t, std::vector<PackageMultisample>> sampling;
    // (bank uuid, number) -> how many UserBank declarations name it.
    std::map<std::pair<std::string, std::int64_t>, int> declared;
    // (bank uuid, number) -> the .KMP files carrying that number that the scripts beside the
    // declaring UserBank script load.
    std::map<std::pair<std::string, std::int64_t>, std::vector<PackageMultisample>> banks;
    std::vector<PlayedZone> zones;       // every user-sample zone, Program by Program
    std::vector<std::string> problems;   // empty for a package whose every zone plays one multisample

    // The zones of the Program named `program`, in zone order.
    std::vector<PlayedZone> zones_of(const std::string& program) const;
    // The audio a zone plays; empty when no single file answers its number.
    std::vector<std::string> audio_of(const PlayedZone& zone) const;
};

// `package` the folder, `slug` the stem of its files. `installed`: the set folders the keyboard
// holds beside a package that links its samples (the user's own set, each library installed on
// its internal drive), whose scripts load as a carried library's do.
PackageRead read_package(const std::filesystem::path& package, const std::string& slug, PcgModel model,
                         const std::vector<std::filesystem::path>& installed = {});

// The SHA-256 of each zone's sample file of a multisample, from the folder named like it.
std::vector<std::string> multisample_audio(const std::filesystem::path& kmp);

}  // namespace quorvex::testkit
