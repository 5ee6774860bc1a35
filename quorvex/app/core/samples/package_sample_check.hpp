// package_sample_check: what an exported package's sample scripts and .PCG leave the keyboard to
// guess at or cannot play, each told in a sentence: Sampling Mode numbers two shipped files carry,
// multisamples a UserBank script declares twice, and zones of the Programs its Set Lists reach that
// play what no script of the package, of a library it carries or of the sets it is loaded over
// declares. The package builder and the export check ask it; it reads, and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/staging/folder_listings.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

// What the package's sample scripts and .PCG give the keyboard to guess at, in a sentence each:
// a Sampling Mode number two shipped .KMP files carry, a multisample a UserBank script declares
// twice, and a zone of a Program its Set Lists reach that plays a number no shipped file
// answers, or (with `declares_banks`, a package that brings its sets' bank declarations) a
// User Sample Bank number no UserBank script of the package declares, and, a sentence a bank
// naming the Programs that play it, a User Sample Bank no script of the package names at all
// (its samples neither shipped nor linked). The held `package_dir`
// holds `slug`.PCG, `slug`.KSC and the folder `slug`; a set added to (`declares_banks` false)
// holds the libraries it carries each in a folder of its own, whose scripts load into Sampling
// Mode. Every file is read beneath the folder's descriptor with no link followed and no mount
// crossed, each once; `pcg`, when the caller holds them, are the .PCG's bytes as they stand in the
// file (else it is read there). Reads only; unreadable files say nothing here, a package folder
// that cannot be listed is a FileError, and the computer's own faults (out of open files or
// memory, a failing disk) pass on.
std::vector<std::string> package_sample_problems(const Dir& package_dir, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg = nullptr);
// The same through the listings of the package folder its caller keeps (FolderListings::root): each
// folder listed at most once there for this check and the caller's others.
std::vector<std::string> package_sample_problems(FolderListings& listings, std::string_view slug, bool declares_banks,
                                                 const std::shared_ptr<const Bytes>& pcg = nullptr);

// A set added to is loaded over the sets the keyboard holds: `held`, the user's own set's folder
// and each linked library's (read beneath the folders the request holds for them). A sentence for
// each zone of a Program the Set Lists reach that plays a User Sample Bank number that no UserBank
// script of the package, of a library it carries or of those sets declares. Reads as
// package_sample_problems reads.
std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug,
                                            const std::vector<std::filesystem::path>& held,
                                            const std::shared_ptr<const Bytes>& pcg = nullptr);
// The same for the sets the request names, each read beneath the folder it holds for the set's id
// (a set's folder by path only in the form above).
std::vector<std::string> held_bank_problems(const Dir& package_dir, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg = nullptr);
// The same through the listings of the package folder its caller keeps, as package_sample_problems.
std::vector<std::string> held_bank_problems(FolderListings& listings, std::string_view slug, const std::vector<SetRef>& held,
                                            const std::shared_ptr<const Bytes>& pcg = nullptr);

// A set added to with its samples linked ships no samples: the keyboard plays its Sampling Mode
// zones from what the user's own set and the installed libraries load. `loaders` names each of
// them ("your set" or a set's name in quotes) with the numbers it loads, each with its
// multisample's own name. A sentence for each zone of a Program the Set Lists reach that plays a
// number two or more of them load, naming each one's multisample: which one it plays is a guess. Reads as package_sample_problems reads; an unreadable .PCG says nothing here.
std::vector<std::string> linked_sampling_problems(
    const Dir& package_dir, std::string_view slug,
    const std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>>& loaders,
    const std::shared_ptr<const Bytes>& pcg = nullptr);

}  // namespace quorvex
