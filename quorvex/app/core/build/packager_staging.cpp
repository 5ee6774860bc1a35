// The package builder's folder rules: the package's name and place, the refusals before anything
// is written, the private staging folder, and the swap that puts a finished folder in place.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/build/packager_build.hpp"
#include "core/export/validation.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/path_tools.hpp"
#include "utils/secure_random.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// Upper limit for one kernel copy call, 8 << 20 = 8,388,608 bytes. A larger file just takes more
// rounds of the loop in copy_bytes: 20 MiB needs at least three calls, then one that returns 0.
constexpr std::size_t COPY_STEP_BYTES = 8u << 20;

class EngineFileSystem : public PackageFileSystem {};

// Fails the write of one file name as a full disk would: the test build's hook.
class FullDiskAt : public PackageFileSystem {
public:
    explicit FullDiskAt(std::string name) : name_(std::move(name)) {}
    // The name is checked before the base class runs, so a refused write leaves nothing at the
    // target.
    void write_file(const fs::path& path, ByteView data) override {
        refuse(path);
        PackageFileSystem::write_file(path, data);
    }
    void copy_file(const fs::path& from, const fs::path& to) override {
        refuse(to);
        PackageFileSystem::copy_file(from, to);
    }

private:
    // Only the last path component is compared, so the chosen name fails in whichever folder it is
    // written.
    void refuse(const fs::path& path) const {
        if (path.filename() == name_) throw_os_error(ENOSPC, path.string());
    }
    std::string name_;
};

// Copies from the current positions of both descriptors until the source ends. The null offsets
// make copy_file_range move those positions itself, so a switch to read and write partway carries
// on exactly where the kernel copy stopped.
void copy_bytes(int in, int out, const fs::path& from, const fs::path& to) {
    bool ranged = true;
    while (true) {
        ssize_t n = -1;
        if (ranged) {
            n = ::copy_file_range(in, nullptr, out, nullptr, COPY_STEP_BYTES, 0);
            // These errors say that the kernel cannot copy between this pair of files, not that
            // the copy failed, so the loop changes over to plain reads and writes for good.
            // Others, such as ENOSPC, go on to the throw below.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                ranged = false;
                continue;
            }
        } else {
            static thread_local Bytes buffer(1u << 20);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0) {
                std::size_t done = 0;
                // A write may take fewer bytes than it was given. If 1,048,576 were read and
                // 1,000,000 written, done becomes 1,000,000 and the next call asks for the
                // remaining 48,576.
                while (done < static_cast<std::size_t>(n)) {
                    ssize_t written = ::write(out, buffer.data() + done, static_cast<std::size_t>(n) - done);
                    if (written < 0 && errno == EINTR) continue;
                    if (written < 0) throw_os_error(errno, to.string());
                    done += static_cast<std::size_t>(written);
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        // In the plain branch write errors have already been thrown, so what arrives here came
        // from the read and names the source. The kernel copy does not tell which side failed, and
        // the target is named.
        if (n < 0) throw_os_error(errno, ranged ? to.string() : from.string());
        if (n == 0) return;
    }
}

}  // namespace

void PackageFileSystem::write_file(const fs::path& path, ByteView data) { write_file_atomic(path, data); }

// The source is examined through its open descriptor, so the file that was checked is the file
// that is copied, even if its path changes meanwhile.
void PackageFileSystem::copy_file(const fs::path& from, const fs::path& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw_os_error(errno, from.string());
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) throw_os_error(errno, from.string());
    if (!S_ISREG(info.st_mode)) throw FileRefusal(FileRefusal::Reason::NotRegular, from.string() + " is not a file.");
    // O_EXCL makes an existing target fail with EEXIST, so a copy never overwrites a file.
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) throw_os_error(errno, to.string());
    // A clone shares the blocks where the file system can; otherwise the kernel copies.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0) copy_bytes(in.get(), out.get(), from, to);
    struct stat written {};
    if (::fstat(out.get(), &written) != 0) throw_os_error(errno, to.string());
    // The size is compared with the one taken before copying. A source of 1000 bytes cut to 600
    // during the copy gives 600 against 1000 and ends as EIO instead of passing as complete.
    if (written.st_size != info.st_size) throw_os_error(EIO, to.string());
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    // The times are set after the last byte, because writing would move the modification time
    // again.
    if (::futimens(out.get(), times) != 0) throw_os_error(errno, to.string());
    // No flush per file: the whole file system is synced once before the package is promoted.
}

// Tries "Name - not exported", then "Name - not exported (2)", "(3)" and so on until a name is
// free. The status is read without following links, so a dangling link also counts as taken.
fs::path set_aside_candidate(const fs::path& folder) {
    const std::string name = folder.filename().string();
    fs::path candidate = folder.parent_path() / (name + " - not exported");
    for (int number = 2; fs::symlink_status(candidate).type() != fs::file_type::not_found; ++number)
        candidate = folder.parent_path() / (name + " - not exported (" + std::to_string(number) + ")");
    return candidate;
}

std::shared_ptr<PackageFileSystem> engine_package_file_system() {
    if constexpr (PACKAGE_FAULT_HOOK) {
        // An empty variable counts as unset, and the variable has no effect at all when
        // PACKAGE_FAULT_HOOK is false.
        if (const char* name = std::getenv("QUORVEX_FAIL_PACKAGE_WRITE"); name && *name)
            return std::make_shared<FullDiskAt>(name);
    }
    return std::make_shared<EngineFileSystem>();
}

namespace packager_detail {

// Slug "my-set" and hex "1a2b3c4d" give ".my-set.partial-1a2b3c4d". With an empty hex the result
// is the prefix that remove_old_staging searches for, so both uses must keep sharing this
// function.
std::string staging_name(std::string_view slug, std::string_view hex) {
    return "." + std::string(slug) + ".partial-" + std::string(hex);
}

std::string replaced_name(std::string_view slug, std::string_view hex) {
    return "." + std::string(slug) + ".replaced-" + std::string(hex);
}

// The manifest must be an object whose generator is a string equal to PACKAGE_GENERATOR. This
// answer decides whether promote may later replace the folder.
bool is_our_package(const fs::path& folder) {
    Json manifest = read_package_manifest(folder);
    if (!manifest.is_object()) return false;
    auto generator = manifest.find("generator");
    return generator != manifest.end() && generator->is_string() && *generator == PACKAGE_GENERATOR;
}

std::string foreign_folder_refusal(std::string_view slug, const fs::path& root) {
    return "A folder named '" + std::string(slug) + "' already exists in " + root.string() +
           " and was not made by Plexa Studio. Choose another name or folder.";
}

// Clears what interrupted builds of the same slug left behind. An entry must have the prefix, be a
// real folder and hold the marker file before it is deleted. The prefix ends in ".partial-", so
// "my-set" does not match ".my-set-2.partial-1a2b3c4d". A failed deletion is ignored and does not
// stop the new build.
void remove_old_staging(const fs::path& root, std::string_view slug) {
    const std::string prefix = staging_name(slug, "");
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !entry.is_directory(error) || entry.is_symlink(error)) continue;
        if (!fs::exists(entry.path() / STAGING_MARKER_FILE, error)) continue;
        fs::remove_all(entry.path(), error);
    }
}

namespace {

// Each byte gives two digits, high half first: 0x3f becomes "3" and then "f", so four bytes make
// eight characters.
std::string random_hex8() {
    Bytes bytes = secure_random_bytes(4);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : bytes) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 15];
    }
    return out;
}

// Everything written reaches the disk before the rename makes it the package.
void sync_file_system(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0) throw_os_error(errno, folder.string());
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_os_error(errno, to.string());
}

}  // namespace

// Settles the slug, the paths and earlier_package_ that create_staging and promote rely on, so it
// has to run before them. Refusals are thrown as ValueError, and nothing is written here.
void PackageBuild::names_and_folders() {
    if (request_.strategy != "hybrid")
        throw ValueError("The export strategy '" + request_.strategy + "' is not known; only \"hybrid\" is.");
    slug_ = safe_slug(request_.package_name, DEFAULT_PACKAGE_SLUG);
    const std::string root_text = strip_unicode(request_.output_root);
    std::error_code error;
    if (root_text.empty() || !fs::is_directory(root_text, error))
        throw ValueError("The output folder " + root_text + " does not exist. Choose an output folder.");
    // Links are resolved first so that the containment checks below compare real locations on both
    // sides.
    root_ = canonical_path(root_text);
    package_dir_ = root_ / slug_;
    result_.output_path = package_dir_.string();
    result_.copied_pcg_path = (package_dir_ / (slug_ + ".PCG")).string();
    result_.manifest_path = (package_dir_ / MANIFEST_FILE).string();

    if (path_is_within(package_dir_, canonical_path(env_.data_dir)))
        throw ValueError("The package cannot go into Plexa Studio's own data folder. Choose another output folder.");
    for (const DonorRecord& donor : project_.donor_records) {
        if (donor.root_path.empty() || !path_is_within(package_dir_, canonical_path(donor.root_path))) continue;
        throw ValueError("The package cannot go inside your set '" + donor.name + "' (" + donor.root_path +
                         "). Choose another output folder.");
    }
    // A free name ends the checks with earlier_package_ untouched. The link itself is examined, so
    // a dangling one counts as an existing folder.
    if (fs::symlink_status(package_dir_, error).type() == fs::file_type::not_found) return;
    if (!request_.allow_existing)
        throw ValueError("A folder named '" + slug_ + "' already exists in " + root_.string() + ".");
    // A link is refused even if it leads to one of our packages, since a rename would move the
    // link and not the folder behind it.
    if (fs::is_symlink(package_dir_, error) || !is_our_package(package_dir_))
        throw ValueError(foreign_folder_refusal(slug_, root_));
    earlier_package_ = true;
}

// Staging sits directly in the output root, beside the final folder, because rename cannot cross
// file systems.
void PackageBuild::create_staging() {
    remove_old_staging(root_, slug_);
    const fs::path staging = root_ / staging_name(slug_, random_hex8());
    if (::mkdir(staging.c_str(), 0700) != 0) throw_os_error(errno, staging.string());
    // Set only once mkdir has succeeded, so remove_staging can never delete a folder that this
    // build did not create.
    staging_ = staging;
    staging_flush_.emplace(staging_);
    // If this build is cut short, the marker lets a later remove_old_staging recognise the folder.
    files_.write_text(staging_ / STAGING_MARKER_FILE, "Plexa Studio is writing a package here.\n");
}

// An empty staging_ means nothing is left to remove. promote clears it after each successful
// rename, so calling this afterwards leaves the promoted folder alone.
void PackageBuild::remove_staging() noexcept {
    if (staging_.empty()) return;
    std::error_code error;
    fs::remove_all(staging_, error);
    staging_.clear();
    staging_flush_.reset();
}

// Ends in one of three ways: a usable result takes the package's name, replacing any earlier
// package; an unusable one takes the name if it was free; otherwise it goes beside the earlier
// package, which stays untouched.
void PackageBuild::promote() {
    // The marker goes first: a promoted folder is a package, not a staging folder.
    std::error_code error;
    fs::remove(staging_ / STAGING_MARKER_FILE, error);
    sync_file_system(root_);
    staging_flush_.reset();
    // Folders under the output root change name from here on.
    forget_resolved_paths();
    if (usable()) {
        fs::path replaced;
        if (earlier_package_) {
            replaced = root_ / replaced_name(slug_, random_hex8());
            // The earlier package has to move away first, as rename cannot replace a folder that
            // has content.
            rename_or_throw(package_dir_, replaced);
        }
        try {
            rename_or_throw(staging_, package_dir_);
        } catch (...) {
            // Puts the earlier package back under its name. The plain call does not throw, so the
            // caller still receives the first error.
            if (!replaced.empty()) ::rename(replaced.c_str(), package_dir_.c_str());
            throw;
        }
        staging_.clear();
        // The earlier package is deleted only once the new one is in place. A failure here leaves
        // a dot-named folder but does not undo the export.
        if (!replaced.empty()) fs::remove_all(replaced, error);
        return;
    }
    if (!earlier_package_) {
        // The export sets this folder aside under its "not exported" name.
        rename_or_throw(staging_, package_dir_);
        staging_.clear();
        return;
    }
    const fs::path aside = set_aside_candidate(package_dir_);
    rename_or_throw(staging_, aside);
    staging_.clear();
    // The package's path now holds the earlier package, so it must not be reported as this
    // export's output.
    result_.output_path.clear();
    if (!result_.blocking_errors) result_.blocking_errors.emplace();
    result_.blocking_errors->insert(result_.blocking_errors->begin(),
                                    "Your earlier package '" + slug_ + "' was kept. What this export wrote is in the "
                                    "folder \"" + aside.filename().string() +
                                        "\"; its Logs folder says what happened.");
}

}  // namespace packager_detail

}  // namespace quorvex
