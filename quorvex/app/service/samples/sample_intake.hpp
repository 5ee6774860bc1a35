// sample_intake: the engine side of the My Samples screens.
//
// Keeps one library per keyboard in the data folder ("sample_catalog/My Samples - Nautilus",
// "... - Duderu"), creates it from an emptied copy of one of the user's own sets and imports it
// as a set; turns WAV files into library sounds; edits zones, loop markers and audio of library
// samples only; retires a multisample into a backup beside the library. Every change ends with
// refresh: caches dropped, the library set rescanned, its catalogue rows synced and the project
// saved. ObjectViews calls it through SampleIntakeCalls for the edit values and "samples.*".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/samples/sample_catalog.hpp"
#include "service/samples/object_views.hpp"
#include "files/named/named_places.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class DonorImport;
class HostContext;

// The WAV files one request names, each read beneath the folder it stands in as ChosenFiles reads
// it: the path resolved as the user's links lead (their way to the file), its folder then opened
// once for the request from "/" with no link followed, and the file read beneath that descriptor
// with no link followed. A folder swapped for a link or another folder after it was opened lends
// none of its files. None when no regular file stands there; a file over the cap is refused as
// such, and a file that stands but cannot be read is the computer's fault, said as such.
class PickedWavs {
public:
    std::optional<MonoWav> read(const std::string& wav);

private:
    ChosenFiles files_;
};
class ProjectState;
struct DonorRecord;

inline constexpr std::string_view LIBRARY_DIR = "sample_catalog";
inline constexpr std::string_view ORIGINALS_DIR = "_originals";
inline constexpr std::string_view DELETED_DIR = "_deleted";
inline constexpr std::size_t LIBRARY_MAX_ZONES = 128;

// A request value as a whole number: `current` when absent or null; "<key> must be a whole
// number." for true or false; "<key> must be a whole number, not <value>." for anything that is
// not a decimal whole number, optionally signed, with blanks around it.
std::int64_t int_param(const Json& params, std::string_view key, std::int64_t current);
// The value's text read as a decimal whole number; none for anything else (null included).
std::optional<std::int64_t> as_int(const Json& value);
// Whether two paths lead to one folder or file, told by what stands there (its identity, the
// user's links followed), never by their spelling; false when either cannot be looked at.
bool same_place(const fs::path& a, const fs::path& b);
// Whether `path`, resolved, is `folder` or lies below it (case counts); false on any fault.
bool inside(const fs::path& path, const fs::path& folder);

class SampleIntake final : public SampleIntakeCalls {
public:
    SampleIntake(HostContext& host, ProjectState& state, DonorImport& import, ObjectViews& views)
        : host_(host), state_(state), import_(import), views_(views) {}

    Json with_edit_values(const Json& params, Json detail) override;
    Json with_multisample_editable(const Json& params, Json multisample) override;
    Json on_samples_library(const Json& params) override;
    Json on_samples_create(const Json& params) override;
    Json on_samples_remove(const Json& params) override;
    Json on_samples_edit_markers(const Json& params) override;
    Json on_samples_replace_audio(const Json& params) override;
    Json on_samples_restore_audio(const Json& params) override;
    Json on_samples_edit_zones(const Json& params) override;

    // "nautilus" or "duderu": the request's "platform", else the project's target keyboard.
    std::string library_platform(const Json& params);
    fs::path library_root(std::string_view platform) const;
    // The folder the libraries stand in (LIBRARY_DIR in the data folder), held; made when missing.
    Dir library_area() const;
    // The same, none when nothing stands there (nothing is made).
    std::optional<Dir> standing_library_area() const;
    // Refuses a library area that lies inside one of the user's sets or a package (place_inside).
    void refuse_library_place(const Dir& area) const;
    // The library of the keyboard, made and imported on first use, and its newest package id.
    std::pair<SampleCatalog, std::string> ensure_library(const std::string& platform);
    // The packages imported from the folder, newest import first.
    std::vector<std::string> package_ids(const fs::path& root);
    bool is_library_package(const std::string& package_id);
    // Sizes and digests of the package's recorded .PCG and .KSC rows read from the files again.
    void refingerprint(const std::string& package_id);
    // Whether the library's .PCG or scripts on disk are not what the project recorded of them
    // (a change finished on disk but never described again, the engine stopped in between).
    bool drifted(const SampleCatalog& library);
    // After a change: caches dropped, loaded library sets rescanned, project saved, then their
    // rows synced in one transaction (the `written` files digested anew), so that a crash before
    // the end leaves a drift the next start sees. `same_files`: an edit that rewrote the
    // `written` files in place and made or removed none, so only their records are renewed.
    void refresh(const SampleCatalog& library, const std::vector<fs::path>& written = {}, bool same_files = false);
    // At start: what a library change stopped by a crash left is finished or rolled back, and
    // the temporaries of our writes there are removed.
    void finish_unfinished_changes();

private:
    std::vector<std::string> imported_set_pcgs();
    Json program_location(const std::string& package_id, const Json& entry, const std::string& platform);
    void sync_catalogue(const std::string& package_id, const DonorRecord& donor, const std::vector<fs::path>& written);
    SampleCatalog library_of_package(const std::string& package_id);

    struct FoundSample {
        SampleCatalog library;
        std::string package_id;
        std::string sample;
        fs::path ksf;
    };
    struct FoundMultisample {
        SampleCatalog library;
        std::string package_id;
        std::string multisample;
        fs::path kmp;
    };
    FoundSample editable_sample(const Json& params);
    FoundMultisample editable_multisample(const Json& params);
    Json fresh_detail(const SampleCatalog& library, const std::string& package_id, const std::string& sample);
    Json edit_values_of(const SampleCatalog& library, const std::string& package_id, Json detail);
    SampleSpec zone_spec(std::size_t number, const Json& zone, PickedWavs& wavs);
    Bytes like_program(const Json& like);

    // Files found equal to their record, by the status they had then.
    std::map<std::string, std::string> checked_files_;
    HostContext& host_;
    ProjectState& state_;
    DonorImport& import_;
    ObjectViews& views_;
};

}  // namespace quorvex
