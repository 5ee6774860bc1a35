// object_views: the requests that show a set's samples and multisamples, and the new set's own
// Programs, Combinations and multisamples.
//
// The six read-only "sample.*" requests find the set's cached sample view and forward to it; a
// set that is not loaded is found in the provenance database and scanned without entering the
// project, so reading samples never writes the project file. "donor.multisamples" lists a set's
// own and factory multisamples, or those the placed sounds bring; the "plexa" lists of
// "donor.programs" and "donor.combis" are handed over from the donor library. Sample editing
// belongs to the sample intake service, reached through SampleIntakeCalls once one is wired;
// without one samples are never editable and the "samples.*" requests are not served.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "service/context/dispatcher.hpp"
#include "service/samples/sample_browsing.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class DonorLibrary;
class DonorSampleBrowsing;
class HostContext;
class ProjectState;
class SetState;
struct DonorRecord;

// What the sample intake service gives the object views: the edit values of a detail and the
// "samples.*" requests. Implemented by that service and wired by the engine host.
class SampleIntakeCalls {
public:
    // The detail with "editable" (and "edit" for a library sample).
    virtual Json with_edit_values(const Json& params, Json detail) = 0;
    // The multisample with "editable".
    virtual Json with_multisample_editable(const Json& params, Json multisample) = 0;
    virtual Json on_samples_library(const Json& params) = 0;
    virtual Json on_samples_create(const Json& params) = 0;
    virtual Json on_samples_remove(const Json& params) = 0;
    virtual Json on_samples_edit_markers(const Json& params) = 0;
    virtual Json on_samples_replace_audio(const Json& params) = 0;
    virtual Json on_samples_restore_audio(const Json& params) = 0;
    virtual Json on_samples_edit_zones(const Json& params) = 0;

protected:
    ~SampleIntakeCalls() = default;
};

class ObjectViews {
public:
    ObjectViews(HostContext& host, ProjectState& state, SetState& set_state, DonorLibrary& library)
        : host_(host), state_(state), set_state_(set_state), library_(library) {}
    // Binds "donor.multisamples" and "sample.*"; "samples.*" only when an intake service is wired.
    void bind_handlers(Dispatcher& table);
    void wire_sample_intake(SampleIntakeCalls& intake) { intake_ = &intake; }

    Json on_donor_multisamples(const Json& params);
    Json on_sample_list(const Json& params);
    Json on_sample_detail(const Json& params);
    Json on_sample_peaks(const Json& params);
    Json on_sample_wav(const Json& params);
    Json on_sample_multisamples(const Json& params);
    Json on_sample_multisample(const Json& params);

    // The sample view of the set "packageId" names: made once per set and reused while the set's
    // stamp holds. ValueError "The Sample Editor opens the sets you imported." for "source"
    // "plexa", "Choose a set first." without a package id, and the refusals of sample_donor.
    std::shared_ptr<DonorSampleBrowsing> sample_browsing(const Json& params);
    // The set record of a package: the loaded one, else the cached view's, else scanned afresh
    // (not entered into the project). ValueError "Unknown set." or the missing-folder refusal.
    DonorRecord sample_donor(const std::string& package_id);
    // Drops the package's cached view, for every change of its files.
    void forget(const std::string& package_id);

    // The Programs or Combinations placed into the new set, as an object list.
    Json plexa_objects(std::string_view object_type);
    // The factory multisamples the set's Programs play: {"index", "usedBy", "programs"} rows.
    Json factory_multisample_refs(const DonorRecord& donor);

private:
    Json plexa_multisamples();
    // The multisamples of the imported set `package_id` (its own, and the ROM samples it plays), as
    // `donor.multisamples` answers for it.
    Json set_multisamples(const std::string& package_id);

    HostContext& host_;
    ProjectState& state_;
    SetState& set_state_;
    DonorLibrary& library_;
    SampleIntakeCalls* intake_ = nullptr;
    sample_browsing::SampleViewCache views_;
};

}  // namespace quorvex
