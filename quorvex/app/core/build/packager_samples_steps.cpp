// The package builder's sample steps: the files the placed sounds need, their copy plan with its
// free-space check, the copy itself, and the root script of the package's samples.
#include <sys/statvfs.h>

#include <set>

#include "core/build/packager_build.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/sets/full_save.hpp"
#include "utils/faults.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"
#include "utils/secure_random.hpp"

namespace quorvex::packager_detail {

namespace {

// Works out which sample files a new set needs, checks that they fit on the disk, copies them and
// writes the root script that loads them. The steps pass their results through the builder's
// members: the needs feed the copy plan, and the plan feeds both the copy and the script, so they
// must run in that order. When sounds are added to an existing set, the needs, plan and script
// steps return at once, but the copy step still runs on whatever the plan holds.
constexpr std::uint64_t SPACE_MARGIN_BYTES = 16u << 20;

std::uint64_t free_bytes(const fs::path& folder, std::uint64_t need) {
    // An installed probe replaces the system call. A negative answer becomes 0 first, since a
    // direct cast to unsigned would turn -1 into a huge amount of free space.
    if (free_space_probe()) return static_cast<std::uint64_t>(std::max<std::int64_t>(0, free_space_probe()(folder)));
    struct statvfs info {};
    // When the space cannot be read, the need itself is returned, so the caller's `need > free` is
    // false and the export goes on.
    if (::statvfs(folder.c_str(), &info) != 0) return need;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// Decimal megabytes: 2500000 bytes read "2.5 MB".
std::string megabytes(std::uint64_t bytes) {
    return format_fixed(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

}  // namespace

void PackageBuild::required_files() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return;
    resolve_selected_patch_files(copy_, true);
    sample_needs_ = required_sample_files(copy_, result_.missing);
    // Missing files are only reported here; this step does not block the build.
    for (const std::string& line : result_.missing) tell_user(line);
}

void PackageBuild::sample_copy_plan() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return;
    sample_plan_ = plan_sample_copies(copy_, sample_needs_, slug_);
    // Blocking errors are collected rather than thrown, so all of them are reported and the rest
    // of the plan is still built. The space check further down is then skipped.
    for (const std::string& error : sample_plan_.blocking) block(error);
    if (!sample_plan_.copies.empty()) {
        // What provenance reads: each file's sets, and each contributing set's .PCG with its bank.
        // The destinations already carry the shipped names, so no further renames are given.
        copy_plan_ = sample_plan_.export_plan();
        std::set<std::string> contributing;
        for (const SampleCopy& copy : sample_plan_.copies) contributing.insert(copy.donor_id);
        SampleConsolidation consolidation;
        for (const DonorRecord& donor : copy_.donor_records) {
            if (!contributing.contains(donor.id)) continue;
            const std::optional<std::string> uuid = dep_resolution_detail::donor_userbank_uuid(donor);
            for (const FileRecord& pcg : donor.pcg_files) {
                consolidation.donor_id_by_pcg.emplace_back(pcg.path, donor.id);
                // A donor without a bank id still gets its row above, so provenance can name the
                // set even when no bank is known.
                if (uuid) consolidation.uuid_by_pcg[pcg.path] = *uuid;
            }
        }
        consolidation_ = std::move(consolidation);
    }
    if (request_.dry_run) {
        // The expected package size: what would be copied.
        for (const SampleCopy& copy : sample_plan_.copies)
            if (copy.ships) result_.copied.push_back(copy.source.string());
    }
    if (blocked() || request_.dry_run) return;
    std::error_code error;
    const std::uint64_t base = plan_.base_pcg_path.empty() ? 0 : fs::file_size(plan_.base_pcg_path, error);
    // Room for the samples, twice the base .PCG and the margin: 100000000 bytes of samples and a
    // 20000000 byte base need 156777216. A failed file_size returns the largest unsigned value,
    // which would wrap when doubled, so it counts as 0.
    const std::uint64_t need = sample_plan_.bytes + 2 * (error ? 0 : base) + SPACE_MARGIN_BYTES;
    const std::uint64_t free = free_bytes(root_, need);
    if (need > free)
        throw NotEnoughSpace("There is not enough free space in " + root_.string() + " for your new set: it needs " +
                             size_words(static_cast<std::int64_t>(need)) + " and " +
                             size_words(static_cast<std::int64_t>(free)) + " is free. Free some space or choose "
                             "another folder, then export again.");
}

// Has no mode check because library_copy_plan fills the same sample_plan_ with carried libraries,
// and those files are copied here too.
void PackageBuild::copy_samples() {
    std::size_t shipped = 0;
    for (const SampleCopy& copy : sample_plan_.copies) shipped += copy.ships ? 1 : 0;
    if (shipped == 0) return;
    const auto copied = copy_sample_files(
        files_, sample_plan_, staging_, package_dir_,
        [this](std::size_t files, std::size_t total, std::uint64_t bytes, std::uint64_t total_bytes) {
            // A plan of empty files has a total of 0 and counts as done, which avoids dividing by
            // zero. The share moves the bar from 20 to 60, so half the bytes show as 40.
            const double share = total_bytes ? static_cast<double>(bytes) / static_cast<double>(total_bytes) : 1.0;
            progress(1, 20.0 + 40.0 * share,
                     "Copying " + std::to_string(files) + " of " + std::to_string(total) + " files (" +
                         megabytes(bytes) + " of " + megabytes(total_bytes) + ")");
        });
    result_.copied.insert(result_.copied.end(), copied.begin(), copied.end());
}

void PackageBuild::root_ksc() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return;
    package_id_ = random_uuid4();
    std::set<std::string> contributing;
    for (const SampleCopy& copy : sample_plan_.copies) contributing.insert(copy.donor_id);
    std::vector<fs::path> scripts;
    for (const DonorRecord& donor : copy_.donor_records) {
        if (!contributing.contains(donor.id)) continue;
        // User bank scripts are left out; the others are gathered in donor order, only from sets
        // that have a file in the copy plan.
        for (const FileRecord& file : donor.ksc_files)
            if (!is_userbank_ksc(fs::path(file.path).filename())) scripts.emplace_back(file.path);
    }
    const fs::path out = staging_file(slug_ + ".KSC");
    files_.write_text(out, root_ksc_text(package_id_, exs_bank_lines(scripts), sample_plan_.kmp_names));
    // Set only once the write has returned, so a write that throws leaves it unset. The path
    // recorded next is the one in the package folder, although the file was written to staging.
    ksc_written_ = true;
    result_.generated_ksc_path = (package_dir_ / out.filename()).string();
    result_.copied.push_back(result_.generated_ksc_path);
}

}  // namespace quorvex::packager_detail
