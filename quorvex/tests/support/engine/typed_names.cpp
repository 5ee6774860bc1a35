// typed_names: the table of typed package names, exported one after another (see the header).
#include "support/engine/typed_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex::testkit {

namespace {

namespace fs = std::filesystem;

const std::string ONLY_LETTERS =
    "a folder name on the keyboard's drive holds only the letters A to Z, digits, \".\", \"_\" and \"-\", so ";
const std::string AFTER_PROJECT = "so its folder is named after your project, \"My Plexa\"; " + ONLY_LETTERS +
                                  "\"My Plexa\" is written as \"My_Plexa\"";

struct TypedName {
    const char* typed;
    const char* folder;  // where its package goes
    bool replaces;       // over the earlier package of its own name
    std::string note;    // the note in full; when empty, only that it names the folder (or no note
                         // for a folder named as typed)
};

std::vector<TypedName> typed_names() {
    return {
        {"\u30e9\u30a4\u30d6", "My_Plexa", false,
         "Your package is in the folder \"My_Plexa\": \"\u30e9\u30a4\u30d6\" has no letter or digit a folder name can "
         "hold, " + AFTER_PROJECT + "."},
        // Another name that falls back never takes the first one's place.
        {"\u4e2d\u6587", "My_Plexa_2", false,
         "Your package is in the folder \"My_Plexa_2\": \"\u4e2d\u6587\" has no letter or digit a folder name can "
         "hold, " + AFTER_PROJECT + "; the folder \"My_Plexa\" holds the package \"\u30e9\u30a4\u30d6\", which is kept "
         "as it is."},
        // Fullwidth letters are folded to their plain letters.
        {"\uff27\uff49\uff47", "Gig", false,
         "Your package is in the folder \"Gig\": " + ONLY_LETTERS + "\"\uff27\uff49\uff47\" is written as \"Gig\"."},
        // Folded alike, but another name: the fullwidth one's package stays.
        {"Gig", "Gig_2", false,
         "Your package is in the folder \"Gig_2\": the folder \"Gig\" holds the package \"\uff27\uff49\uff47\", which "
         "is kept as it is."},
        // Compatibility forms: a ligature, a circled digit, a superscript.
        {"\ufb01ne \u2460\u00b2", "fine_12", false, ""},
        // Fullwidth signs fold to signs, which leave nothing: the third name after the project.
        {"\uff1f\uff1f", "My_Plexa_3", false,
         "Your package is in the folder \"My_Plexa_3\": \"\uff1f\uff1f\" has no letter or digit a folder name can "
         "hold, " + AFTER_PROJECT + "; the folder \"My_Plexa\" holds the package \"\u30e9\u30a4\u30d6\", the folder "
         "\"My_Plexa_2\" holds the package \"\u4e2d\u6587\", which are kept as they are."},
        // Each typed again replaces its own package, and only it.
        {"\u30e9\u30a4\u30d6", "My_Plexa", true, ""},
        {"  \u4e2d\u6587 ", "My_Plexa_2", true,
         "Your package is in the folder \"My_Plexa_2\": the blanks around \"  \u4e2d\u6587 \" are no part of a name, "
         "so the package is \"\u4e2d\u6587\"; \"\u4e2d\u6587\" has no letter or digit a folder name can hold, " +
             AFTER_PROJECT + "; the folder \"My_Plexa\" holds the package \"\u30e9\u30a4\u30d6\", which is kept as it "
             "is."},
        // Ideographic and no-break spaces around are blanks too.
        {"\u3000Gig\u00a0", "Gig_2", true, ""},
        {"\uff27\uff49\uff47", "Gig", true, ""},
        {"\ufb01ne \u2460\u00b2", "fine_12", true, ""},
    };
}

std::set<std::string> names_in(const fs::path& out) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

void export_typed_names(OwnerEngine& engine, const fs::path& out,
                        const std::function<void(const std::string& folder)>& whole) {
    std::map<std::string, std::map<std::string, std::string>> standing;  // each package folder's files
    for (const TypedName& c : typed_names()) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        const Json asked = Json::object({{"outputRoot", out.string()}, {"packageName", c.typed}});
        const Json told = engine.result("plexa.export_folder", asked);
        EXPECT_EQ(told["folderName"], c.folder) << dump_json(told);
        EXPECT_EQ(told["replaces"], c.replaces);
        EXPECT_EQ(told["refusal"], "");
        const std::string note = told["note"].is_string() ? told["note"].get<std::string>() : std::string();
        if (!c.note.empty()) EXPECT_EQ(note, c.note);
        else if (!note.empty()) EXPECT_TRUE(note.starts_with("Your package is in the folder \"" + std::string(c.folder) + "\": ")) << note;
        std::set<std::string> before;
        for (const auto& [folder, files] : standing) before.insert(folder);
        EXPECT_EQ(names_in(out), before);  // nothing written yet

        const Json exported = engine.call("plexa.export", asked);
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["outputPath"], (out / c.folder).string());
        EXPECT_EQ(exported["result"]["folderName"], c.folder);
        EXPECT_EQ(exported["result"]["folderNote"], told["note"]);
        EXPECT_EQ(exported["result"]["replacedEarlier"], c.replaces);
        EXPECT_EQ(standing.contains(c.folder), c.replaces);
        for (const auto& [folder, files] : standing)
            if (folder != c.folder) EXPECT_EQ(tree_digest(out / folder), files) << folder << " changed";
        standing[c.folder] = tree_digest(out / c.folder);
        before.insert(c.folder);
        EXPECT_EQ(names_in(out), before);
        whole(c.folder);
    }
}

}  // namespace quorvex::testkit
