// sample_view_set: a generated set for the sample views: Programs and a Combination that play
// its own multisamples and a factory one, an alias stub, and hostile sample files.
//
// Built from the testkit's .PCG, .KMP and .KSF writers; the hostile files are the named ones of
// hostile_ksfs() plus a stub that names itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pcg_fixture.hpp"
#include "support/set_folder_fixture.hpp"

namespace quorvex::testkit {

inline constexpr std::string_view SAMPLE_VIEW_UUID = "5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";

// Named hostile .KSF files: "BIGFRAME.KSF" claims 2,147,483,647 frames in about 2 KB,
// "NAME4GB.KSF" has a NAME chunk whose size claims 4 GB.
std::vector<std::pair<std::string, std::string>> hostile_ksfs();

struct SampleViewSet {
    SetFolder folder;
    std::string name;
};

// NAME/NAME.PCG with Programs 0 "Own Piano" (own multisample 1), 1 "Warm Pad" (factory
// multisample 5), 2 "Second" (own multisample 2) and Combination 0 "Layer" (Programs 0 and 1);
// NAME/NAME/MS001.KMP playing MS001/S001.KSF and MS002.KMP playing MS002/S002.KSF (the UserBank
// set of userbank_donor_set); MS001/STUB.KSF, an alias of S001.KSF declaring 44,100 Hz; and in
// EXTRA/ the hostile files and SELF.KSF, an alias naming itself.
SampleViewSet sample_view_set(const std::filesystem::path& parent, const std::string& name, PcgModel model);

}  // namespace quorvex::testkit
