// shown_set_names: a set's name as the user reads it among the other imported sets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/sets/set_shown_names.hpp"
#include "models/project_schema.hpp"

namespace quorvex {
namespace {

// The zone the computer's local times are told in, for one test; the earlier one back after it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) before_ = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (before_) setenv("TZ", before_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> before_;
};

TEST(ShownSetNames, TellTwoSavesOfOneSetApartByWhatDiffers) {
    const LocalZone zone("UTC");
    struct Case {
        const char* name;
        std::vector<SetToName> sets;
        std::vector<std::string> shown;  // in the order of `sets`
    };
    const Case cases[] = {
        {"names no other set bears stay as they are",
         {{"a", "LIVE_2024", "/home/me/Korg/LIVE_2024", ""}, {"b", "SUMMER", "/home/me/Korg/SUMMER", ""}},
         {"LIVE_2024", "SUMMER"}},
        {"by the folder each lies in",
         {{"a", "LIVE_2024", "/home/me/Backup/LIVE_2024", "2027-01-02T10:00:00+00:00"},
          {"b", "LIVE_2024", "/media/me/STICK/LIVE_2024/", "2027-01-02T10:00:00+00:00"},
          {"c", "SUMMER", "/home/me/Backup/SUMMER", ""}},
         {"LIVE_2024 in Backup", "LIVE_2024 in STICK", "SUMMER"}},
        {"letter case aside, each keeps its own spelling",
         {{"a", "Live", "/home/me/Old/Live", ""}, {"b", "LIVE", "/home/me/New/LIVE", ""}},
         {"Live in Old", "LIVE in New"}},
        {"folders of one name: by the day each was saved",
         {{"a", "LIVE_2024", "/home/me/Korg/LIVE_2024", "2026-12-24T18:30:00+00:00"},
          {"b", "LIVE_2024", "/media/me/Korg/LIVE_2024", "2027-01-02T09:05:00+00:00"}},
         {"LIVE_2024 saved 24 Dec 2026", "LIVE_2024 saved 2 Jan 2027"}},
        {"saved the same day: with the time",
         {{"a", "LIVE_2024", "/home/me/Korg/LIVE_2024", "2027-01-02T09:05:00+00:00"},
          {"b", "LIVE_2024", "/media/me/Korg/LIVE_2024", "2027-01-02T17:45:00+00:00"}},
         {"LIVE_2024 saved 2 Jan 2027 at 09:05", "LIVE_2024 saved 2 Jan 2027 at 17:45"}},
        {"nothing else differs: the whole folders",
         {{"a", "LIVE_2024", "/home/me/Korg/LIVE_2024", ""}, {"b", "LIVE_2024", "/media/me/Korg/LIVE_2024", ""}},
         {"LIVE_2024 in /home/me/Korg/LIVE_2024", "LIVE_2024 in /media/me/Korg/LIVE_2024"}},
        {"three, two of them in one folder's namesakes",
         {{"a", "GIG", "/a/Korg/GIG", "2027-01-01T08:00:00+00:00"},
          {"b", "GIG", "/b/Korg/GIG", "2027-01-02T08:00:00+00:00"},
          {"c", "GIG", "/c/Stick/GIG", "2027-01-03T08:00:00+00:00"}},
         {"GIG saved 1 Jan 2027", "GIG saved 2 Jan 2027", "GIG saved 3 Jan 2027"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> shown = shown_set_names(c.sets);
        ASSERT_EQ(shown.size(), c.sets.size());
        for (std::size_t i = 0; i < c.sets.size(); ++i) EXPECT_EQ(shown.at(c.sets[i].id), c.shown[i]);
    }
}

TEST(ShownSetNames, TheDayIsTheComputersOwn) {
    const LocalZone zone("Asia/Tokyo");
    const std::map<std::string, std::string> shown =
        shown_set_names({{"a", "GIG", "/x/Korg/GIG", "2027-01-02T20:00:00+00:00"},
                         {"b", "GIG", "/y/Korg/GIG", "2027-01-02T10:00:00+00:00"}});
    EXPECT_EQ(shown.at("a"), "GIG saved 3 Jan 2027");
    EXPECT_EQ(shown.at("b"), "GIG saved 2 Jan 2027");
}

TEST(ShownSetNames, AProjectsSetIsNamedAmongTheProjectsSetsBySavedPcg) {
    const LocalZone zone("UTC");
    Project project;
    auto set = [](std::string id, std::string folder, std::vector<std::string> saved) {
        DonorRecord donor;
        donor.id = std::move(id);
        donor.name = "LIVE_2024";
        donor.root_path = std::move(folder);
        std::vector<FileRecord> pcgs;
        for (std::string& time : saved) {
            FileRecord pcg;
            pcg.modified_time = std::move(time);
            pcgs.push_back(std::move(pcg));
        }
        donor.pcg_files = pcgs;
        return donor;
    };
    // The newest .PCG dates the set.
    project.donor_records.push_back(set("d1", "/a/Korg/LIVE_2024", {"2027-01-02T10:00:00+00:00", "2026-05-01T10:00:00+00:00"}));
    project.donor_records.push_back(set("d2", "/b/Korg/LIVE_2024", {"2026-06-01T10:00:00+00:00"}));
    EXPECT_EQ(shown_set_name(project, project.donor_records[0]), "LIVE_2024 saved 2 Jan 2027");
    EXPECT_EQ(shown_set_name(project, project.donor_records[1]), "LIVE_2024 saved 1 Jun 2026");
    EXPECT_EQ(shown_set_name(project, "gone", "OLD"), "OLD");
    PatchSelection patch;
    patch.donor_record_id = "d2";
    patch.source_donor_name = "LIVE_2024";
    EXPECT_EQ(placed_set_name(project, patch), "LIVE_2024 saved 1 Jun 2026");
    // Decided at once for a loop over many sounds, each answer is the one asked alone.
    const ProjectSetNames names(project);
    EXPECT_EQ(names.of(project.donor_records[0]), "LIVE_2024 saved 2 Jan 2027");
    EXPECT_EQ(names.placed(patch), "LIVE_2024 saved 1 Jun 2026");
    EXPECT_EQ(names.of("gone", "OLD"), "OLD");
    project.donor_records.pop_back();
    EXPECT_EQ(shown_set_name(project, project.donor_records[0]), "LIVE_2024");
    EXPECT_EQ(placed_set_name(project, patch), "LIVE_2024");
}

// A set the project holds is named among every imported set, as the listing names it, the project
// holding only the sets it uses.
TEST(ShownSetNames, AProjectsSetIsNamedAmongEveryImportedSet) {
    Project project;
    DonorRecord donor;
    donor.id = "d1";
    donor.name = "LIVE_2024";
    donor.root_path = "/a/Korg/LIVE_2024";
    project.donor_records.push_back(donor);
    // Asked at each name: a set imported since the last answer counts at once.
    std::vector<SetToName> recorded = {{"p1", "LIVE_2024", "/a/Korg/LIVE_2024", ""}};
    ask_imported_sets_of([&recorded] { return recorded; });
    EXPECT_EQ(shown_set_name(project, donor), "LIVE_2024");
    recorded.push_back({"p2", "LIVE_2024", "/b/Stick/LIVE_2024", ""});
    EXPECT_EQ(shown_set_name(project, donor), "LIVE_2024 in Korg");
    // Two records of one folder are one set.
    recorded = {{"p1", "LIVE_2024", "/a/Korg/LIVE_2024", ""}, {"p3", "LIVE_2024", "/a/Korg/LIVE_2024", ""}};
    EXPECT_EQ(shown_set_name(project, donor), "LIVE_2024");
    // The names of many sounds decided at once ask the imported sets once.
    int asked = 0;
    recorded.push_back({"p2", "LIVE_2024", "/b/Stick/LIVE_2024", ""});
    ask_imported_sets_of([&] {
        ++asked;
        return recorded;
    });
    const ProjectSetNames names(project);
    for (int sound = 0; sound < 3; ++sound) EXPECT_EQ(names.of(donor), "LIVE_2024 in Korg");
    EXPECT_EQ(asked, 1);
    ask_imported_sets_of({});
    EXPECT_EQ(shown_set_name(project, donor), "LIVE_2024");
}

}  // namespace
}  // namespace quorvex
