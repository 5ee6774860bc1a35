// exfat_stick: a small exFAT image mounted through FUSE, as a USB stick the keyboard wrote is, for
// a test of a drive that compares names without case and numbers each spelling of a name afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex::testkit {

// Made and mounted at `base`/stick (its image and loop device beside it), unmounted and detached
// when the test ends. `mounted()` is none where this machine cannot mount one, `why()` says why
// (the test then skips).
class ExfatStick {
public:
    explicit ExfatStick(const std::filesystem::path& base);
    ~ExfatStick();
    ExfatStick(const ExfatStick&) = delete;
    ExfatStick& operator=(const ExfatStick&) = delete;
    const std::optional<std::filesystem::path>& mounted() const noexcept { return mounted_; }
    const std::string& why() const noexcept { return why_; }
    // Unmounted, as a stick pulled out is: false when its folder could not be let go of.
    bool unmount();
    // Mounted again at `place` (its own folder when none): a stick put back in, or put in where
    // another stick was. False when it could not be mounted there.
    bool mount(const std::optional<std::filesystem::path>& place = std::nullopt);

private:
    std::optional<std::filesystem::path> mounted_;  // where it is mounted now
    std::filesystem::path home_;                    // the folder made for it
    std::string loop_;
    std::string why_;
};

}  // namespace quorvex::testkit
