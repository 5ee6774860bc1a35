#include "files/writes/placeholder_proofs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/drive/drive_facts.hpp"
#include "files/drive/volume_serial.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

namespace {

std::string drive_text(const DriveIdentity& drive) {
    return std::to_string(drive.device) + ":" + std::to_string(drive.mount) + (drive.unique ? ":unique" : "");
}

// A FAT or exFAT stick mounted again is given another device, mount and inode numbers: the serial
// it was formatted with is what tells it is the same stick, not another of its kind put at its place.
Json with_volume(Json proof, const std::optional<std::string>& volume) {
    if (volume) proof["volume"] = *volume;
    return proof;
}

// An emptied folder's times moved as its entries went: it is known by its device and inode alone.
Json emptied_proof(int dir, const struct stat& folder, const std::optional<std::string>& volume) {
    const std::optional<DriveIdentity> drive = drive_identity(dir);
    if (!drive) return nullptr;
    return with_volume(Json::object({{"folder", std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino)},
                                     {"drive", drive_text(*drive)}}),
                       volume);
}

Json made_proof(int dir, const struct stat& made, const std::optional<std::string>& volume) {
    const std::optional<DriveIdentity> drive = drive_identity(dir);
    if (!drive) return nullptr;
    // Its time to the second as well: a FUSE driver numbers its inodes as they are looked up, so a
    // later start may see the very entry under another number, and a drive mounted again under
    // another device; its times are the drive's own.
    return with_volume(Json::object({{"identity", identity_text(identity_of(made))}, {"drive", drive_text(*drive)},
                                     {"madeAt", static_cast<std::int64_t>(made.st_mtim.tv_sec)}}),
                       volume);
}

// Whether the entry `there` is the one `proof` recorded on a drive whose numbers prove nothing once
// it is mounted again (FUSE, the kernel's FAT and exFAT): on the stick the recorded serial names
// (where the record has one: off FUSE always, as any stick mounted at that place shows a folder
// emptied at its name, its times the second it was made), the empty entry made at the second
// recorded proves itself, and a folder emptied has a name of its own, made for the moment, which
// only its removal may take.
bool proven_mounted_again(const Dir& folder, const struct stat& there, const Json& proof, bool emptied,
                          const std::optional<std::string>& volume) {
    const bool fuse = on_fuse_drive(folder);
    if (!fuse && keeps_folder_numbers(folder.fd())) return false;
    if (!fuse && !proof.contains("volume")) return false;
    if (proof.contains("volume") && proof.at("volume") != volume.value_or(std::string())) return false;
    return emptied ||
           (proof.contains("madeAt") && proof.at("madeAt") == static_cast<std::int64_t>(there.st_mtim.tv_sec));
}

}  // namespace

Json placeholder_proof(int dir, const struct stat& made) {
    return made_proof(dir, made, volume_serial(dir));
}

std::optional<std::string> drive_proof(int dir) {
    const std::optional<DriveIdentity> drive = drive_identity(dir);
    if (!drive) return std::nullopt;
    return drive_text(*drive);
}

Json placeholder_proof(const Dir& folder, const std::string& name) {
    struct stat made {};
    if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(made.st_mode))
        return nullptr;
    return placeholder_proof(folder.fd(), made);
}

Json emptied_folder_proof(const Dir& folder, const std::string& name) {
    struct stat held {};
    if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(held.st_mode))
        return nullptr;
    return emptied_proof(folder.fd(), held, volume_serial(folder));
}

Json emptied_folder_proof(const Dir& folder, const Dir& held) {
    struct stat info {};
    if (!folder.valid() || !held.valid() || ::fstat(held.fd(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    return emptied_proof(folder.fd(), info, volume_serial(folder));
}

bool sweep_recorded_placeholders(const Dir& folder, const std::vector<std::string>& names, const Json& proofs,
                                 std::vector<std::string>* kept) noexcept {
    if (!folder.valid()) return false;
    try {
        // Only the exact names recorded, each only while it is the very empty folder the rename
        // made there, on the same drive: another drive mounted at that place, or a folder made
        // there since, is no placeholder of ours (a link is no folder). The stick's serial is
        // read once, as the first proof asks for it.
        std::optional<std::optional<std::string>> volume;
        const auto stick_serial = [&]() -> const std::optional<std::string>& {
            if (!volume) volume = volume_serial(folder);
            return *volume;
        };
        for (const std::string& name : names) {
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            struct stat there {};
            if (::fstatat(folder.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
            const auto found = proofs.is_object() ? proofs.find(name) : proofs.end();
            Json proof = found != proofs.end() && found->is_object() ? *found : Json();
            // An empty file taking a name as the folder does: only an empty file of this user's.
            const bool file = proof.is_object() && proof.value("file", false);
            if (file) proof.erase("file");
            bool proven = proof.is_object() && !proof.empty() &&
                          (file ? S_ISREG(there.st_mode) && there.st_size == 0 && there.st_nlink == 1 && owned_here(folder, there)
                                : S_ISDIR(there.st_mode));
            if (proven && proof.size() == 1 && proof.contains("drive")) {
                // Recorded before it was made, stopped before it was known: the empty entry at that
                // name on that drive.
                const std::optional<DriveIdentity> drive = drive_identity(folder.fd());
                proven = drive && proof.at("drive") == drive_text(*drive);
            } else if (proven) {
                const bool emptied = proof.contains("folder");
                const std::optional<std::string>& serial = stick_serial();
                proven = (emptied ? emptied_proof(folder.fd(), there, serial) : made_proof(folder.fd(), there, serial)) == proof;
                if (!proven) proven = proven_mounted_again(folder, there, proof, emptied, serial);
            }
            if (!proven || ::unlinkat(folder.fd(), name.c_str(), file ? 0 : AT_REMOVEDIR) != 0) {
                // A removal recorded as its files began to go, stopped before they all went: what it
                // proves ours is left for the sweep of what it holds.
                if (proven && errno == ENOTEMPTY && proof.contains("folder")) continue;
                if (kept) kept->push_back(name);
            }
        }
    } catch (...) {
    }
    return true;
}

}  // namespace quorvex
