// The busy lines of adding a whole Set List, read from the engine's progress records.

#include "Views/SetLists/builder_view.hpp"

#include "Engine/operation_progress.hpp"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace plexa::views {
namespace builder_whole_list_words_test {

// The expected lines rest on one choice. While done is below total, the text counts the sound
// being added now, which is done plus one, so 3 of 10 reads "Adding 4 of 10". Otherwise the name
// stands alone, and an empty name gives "Finishing…". Several records leave "active" out and still
// expect the same wording.
TEST(BuilderView, WholeListProgressLine) {
    struct Case {
        const char* name;
        // Kept as raw JSON and parsed in the loop, so that absent, null and text values go through
        // the real parser.
        const char* record;
        // Stands in for total only when the record holds no number there: done 2, no total and 5
        // to add gives "Adding 3 of 5". A total of 0 is a real value and wins over a count of 4,
        // giving "Finishing…".
        int countToAdd;
        QString line;
    };
    const Case cases[] = {
        {"the next sound while adding", R"({"active": true, "done": 3, "total": 10, "name": "Grand Piano"})", 10,
         "Adding 4 of 10 — Grand Piano"},
        {"the first sound", R"({"active": true, "done": 0, "total": 2, "name": "Pad"})", 2, "Adding 1 of 2 — Pad"},
        {"the last sound", R"({"done": 9, "total": 10, "name": "Strings"})", 10, "Adding 10 of 10 — Strings"},
        {"done with no name", R"({"active": false, "done": 10, "total": 10, "name": ""})", 10, "Finishing…"},
        {"saving once every sound is done", R"({"active": true, "done": 10, "total": 10, "name": "Saving the project…"})",
         10, "Saving the project…"},
        {"more done than in total", R"({"done": 12, "total": 10, "name": "Organ"})", 10, "Organ"},
        {"a missing done counts as none", R"({"total": 4, "name": "Bass"})", 4, "Adding 1 of 4 — Bass"},
        {"a missing total is the count to add", R"({"done": 2, "name": "Lead"})", 5, "Adding 3 of 5 — Lead"},
        {"a missing total, all done", R"({"done": 5})", 5, "Finishing…"},
        {"a missing name while adding", R"({"done": 1, "total": 3})", 3, "Adding 2 of 3 — "},
        {"a null name while adding", R"({"done": 1, "total": 3, "name": null})", 3, "Adding 2 of 3 — "},
        {"null counts fall back", R"({"done": null, "total": null, "name": "Choir"})", 6, "Adding 1 of 6 — Choir"},
        {"a count given as text falls back", R"({"done": "7", "total": "9", "name": "Bell"})", 3,
         "Adding 1 of 3 — Bell"},
        {"an empty record", R"({})", 8, "Adding 1 of 8 — "},
        {"an empty record with nothing to add", R"({})", 0, "Finishing…"},
        {"nothing in total", R"({"done": 0, "total": 0, "name": ""})", 4, "Finishing…"},
    };
    for (const Case& c : cases) {
        // Every case fails on the same source line, so the trace is what tells which record was
        // wrong.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuilderView::wholeListProgressLine(quorvex::parse_json(c.record), c.countToAdd), c.line);
    }
}

TEST(BuilderView, WholeListProgressFileIsTheEnginesFile) {
    const QString path = BuilderView::wholeListProgressFile();
    // Pins the bare file name apart from its folder, so a mismatch in the name shows up separately
    // from one in the location.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("quorvex_place_setlist.json"));
    // The watcher must look where the engine writes: the folder of every progress file.
    EXPECT_EQ(path, engine::OperationProgress::progressFilePath(QStringLiteral("quorvex_place_setlist.json")));
}

}  // namespace builder_whole_list_words_test
}  // namespace plexa::views
