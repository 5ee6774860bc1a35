// The last export's record as a start settles it: an export killed once its package stood is told
// and recorded as the last export, the record read once and written once in that pass.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "core/export/validation.hpp"
#include "files/named/named_places.hpp"
#include "files/records/work_records.hpp"
#include "files/whole/whole_file.hpp"
#include "service/export/last_export.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/json_text.hpp"
#include "utils/json_values.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// How often the file `name` in the watched folder was read from, and given its name by a rename;
// how many files whose names begin with `made_prefix` were given their names there (written whole).
struct RecordUse {
    int read = 0;
    int renamed_in = 0;
    int made = 0;
};

// The data folder of an export of "Gig" into temp/Gigs marked under way, its package finished.
Dir export_finished_under_way(const TempDir& temp) {
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "Gigs");
    Dir data = open_named_folder(temp / "data");
    record_export_under_way(data, open_named_folder(temp / "Gigs"), "Gig", "Gig");
    testkit::write_file(temp / "Gigs" / "Gig" / std::string(MANIFEST_FILE),
                        R"({"generator": "Plexa Studio", "packageBankId": "PB-1", "packageName": "Gig"})");
    return data;
}

class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_ACCESS | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    RecordUse use_of(const std::string& name, const std::string& made_prefix = "\n") const {
        RecordUse use;
        alignas(struct inotify_event) char events[8192];
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                if (event->len && name == event->name) {
                    if (event->mask & IN_ACCESS) ++use.read;
                    if (event->mask & IN_MOVED_TO) ++use.renamed_in;
                }
                if (event->len && (event->mask & IN_MOVED_TO) && std::string_view(event->name).starts_with(made_prefix))
                    ++use.made;
                at += sizeof(struct inotify_event) + event->len;
            }
        return use;
    }

private:
    int fd_;
};

TEST(LastExportRecord, AStartSettlesAKilledExportsFinishedPackageReadingAndWritingTheRecordOnce) {
    TempDir temp;
    // The export marked itself under way with no "Gig" standing, finished the package and was
    // killed before it replied.
    const Dir data = export_finished_under_way(temp);

    FolderWatch watch(temp / "data");
    ASSERT_TRUE(watch.ok());
    const std::optional<StoppedExport> stopped = settle_stopped_export(data);
    const RecordUse use = watch.use_of(std::string(LAST_EXPORT_RECORD_FILE));
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->package_folder, (temp / "Gigs" / "Gig").string());
    EXPECT_TRUE(stopped->written);
    EXPECT_EQ(use.read, 1);
    EXPECT_EQ(use.renamed_in, 1);

    const Json record = parse_json(testkit::read_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE)));
    EXPECT_EQ(record.value("path", Json()), (temp / "Gigs" / "Gig").string());
    EXPECT_EQ(record.value("packageId", Json()), "PB-1");
    EXPECT_FALSE(record.contains("underWay"));
    EXPECT_EQ(record.value("untold", Json()).value("written", false), true);
    const std::optional<LastExport> last = last_export(data);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->package_name, "Gig");
}

// An export that ends records its package and answers its mark in one write of the record, the
// earlier package's removal asked first: the record is read once and given its name once.
TEST(LastExportRecord, AnExportsRecordAndItsAnswerAreOneWrite) {
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled);
        TempDir temp;
        const Dir data = export_finished_under_way(temp);
        FolderWatch watch(temp / "data");
        ASSERT_TRUE(watch.ok());
        bool asked = false;
        EXPECT_TRUE(record_last_export_answered(data, open_named_folder(temp / "Gigs" / "Gig"), temp / "Gigs" / "Gig", [&] {
            asked = true;
            return settled;
        }));
        const RecordUse use = watch.use_of(std::string(LAST_EXPORT_RECORD_FILE));
        EXPECT_TRUE(asked);
        EXPECT_EQ(use.read, 1);
        EXPECT_EQ(use.renamed_in, 1);
        const Json record = parse_json(testkit::read_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE)));
        EXPECT_EQ(record.value("path", Json()), (temp / "Gigs" / "Gig").string());
        EXPECT_EQ(record.value("packageId", Json()), "PB-1");
        const Json mark = record.value("underWay", Json());
        EXPECT_EQ(mark.value("folderName", Json()), "Gig");
        EXPECT_EQ(mark.value("answered", false), true);
        EXPECT_EQ(mark.value("settled", !settled), settled);
    }
}

// No mark to answer: the record is written as record_last_export writes it, and the caller told so.
TEST(LastExportRecord, AnExportsRecordWithNoMarkAnswersNothing) {
    TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "Gigs" / "Gig");
    const Dir data = open_named_folder(temp / "data");
    testkit::write_file(temp / "Gigs" / "Gig" / std::string(MANIFEST_FILE),
                        R"({"generator": "Plexa Studio", "packageBankId": "PB-1", "packageName": "Gig"})");
    EXPECT_FALSE(record_last_export_answered(data, open_named_folder(temp / "Gigs" / "Gig"), temp / "Gigs" / "Gig",
                                             [] { return true; }));
    const Json record = parse_json(testkit::read_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE)));
    EXPECT_EQ(record.value("packageId", Json()), "PB-1");
    EXPECT_FALSE(record.contains("underWay"));
}

// A mark it cannot read is kept beside, byte for byte, the rest of the record kept: it is not read
// at every start, and the app is told where it is.
TEST(LastExportRecord, AReplyKeepsAMarkItCannotReadBesideTheRecord) {
    TempDir temp;
    fs::create_directories(temp / "data");
    const Dir data = open_named_folder(temp / "data");
    const std::string damaged = R"({"path": "/media/stick/Gig", "underWay": "Gig"})";
    testkit::write_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE), damaged);

    EXPECT_TRUE(answer_export_under_way(data, true));
    const Json record = parse_json(testkit::read_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE)));
    EXPECT_FALSE(record.contains("underWay"));
    EXPECT_EQ(record.value("path", Json()), "/media/stick/Gig");
    EXPECT_EQ(testkit::read_file(temp / "data" / "last-export.damaged-1.json"), damaged);
    EXPECT_FALSE(settle_stopped_export(data).has_value());
    EXPECT_EQ(untold_damaged_record(data), "last-export.damaged-1.json");
    // Told for another name (a notice shown of an earlier one), it stays; for its own, it goes.
    told_export(data, {data.shown_for("last-export.damaged-2.json").string()});
    EXPECT_EQ(untold_damaged_record(data), "last-export.damaged-1.json");
    told_export(data, {data.shown_for("last-export.damaged-1.json").string()});
    EXPECT_EQ(untold_damaged_record(data), std::nullopt);
}

// Every name a damaged record could be kept under taken but `free` (0: none): a write of the record
// records and tries only a name found free, so one that cannot be kept aside costs no work record.
TEST(LastExportRecord, ADamagedRecordIsKeptOnlyUnderANameFoundFree) {
    for (const int free : {0, 998}) {
        SCOPED_TRACE(free);
        TempDir temp;
        fs::create_directories(temp / "data");
        const Dir data = open_named_folder(temp / "data");
        set_work_record_folder(data, &write_record_whole);
        for (int number = 1; number <= 999; ++number)
            if (number != free)
                testkit::write_file(temp / "data" / ("last-export.damaged-" + std::to_string(number) + ".json"), "{}");
        testkit::write_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE), "{\"path\": ");
        FolderWatch watch(temp / "data");
        ASSERT_TRUE(watch.ok());
        const bool answered = answer_export_under_way(data, true);
        const RecordUse use = watch.use_of(std::string(LAST_EXPORT_RECORD_FILE), std::string(WORK_RECORD_PREFIX));
        set_work_record_folder(Dir(), nullptr);
        EXPECT_EQ(answered, free != 0);
        EXPECT_EQ(use.made, free != 0 ? 1 : 0);
        EXPECT_EQ(untold_damaged_record(data),
                  free ? std::optional<std::string>("last-export.damaged-998.json") : std::nullopt);
        if (free) EXPECT_EQ(testkit::read_file(temp / "data" / "last-export.damaged-998.json"), "{\"path\": ");
    }
}

// The stopped export settled at a start while no file may grow past a byte (the disk refusing
// every note written), the limit then lifted.
std::optional<StoppedExport> settled_as_no_file_may_grow(const Dir& data) {
    struct rlimit was {};
    if (::getrlimit(RLIMIT_FSIZE, &was) != 0) {
        ADD_FAILURE() << "the file size limit could not be read";
        return std::nullopt;
    }
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 1;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<StoppedExport> stopped = settle_stopped_export(data);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, handler);
    return stopped;
}

// A damaged record kept aside whose note the disk then refuses (a file size limit) is told as kept
// there, in the kept record's words, never as one the computer could not read.
TEST(LastExportRecord, ADamagedRecordKeptAsideWithoutItsNoteIsToldWhereItWent) {
    TempDir temp;
    fs::create_directories(temp / "data");
    const Dir data = open_named_folder(temp / "data");
    testkit::write_file(temp / "data" / std::string(LAST_EXPORT_RECORD_FILE), "{\"underWay\": ");
    EXPECT_FALSE(settled_as_no_file_may_grow(data).has_value());
    const fs::path kept = temp / "data" / "last-export.damaged-1.json";
    EXPECT_EQ(testkit::read_file(kept), "{\"underWay\": ");
    const std::optional<RecordProblem> problem = unsettled_record();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->damaged);
    EXPECT_EQ(problem->kept_as, "last-export.damaged-1.json");
    EXPECT_NE(problem->words.find("'" + kept.string() + "'"), std::string::npos) << problem->words;
    EXPECT_NE(problem->words.find("cut short"), std::string::npos) << problem->words;
    // Told of another notice it stays; told of its own it goes.
    told_export(data, {""});
    EXPECT_TRUE(unsettled_record().has_value());
    told_export(data, {kept.string()});
    EXPECT_FALSE(unsettled_record().has_value());
}

// Two notices shown at once (a record kept aside whose note the disk refused, and the note of one an
// export kept aside since) with a stopped export: told in one word, each goes and the record is
// written once for them all.
TEST(LastExportRecord, NoticesShownAtOnceAreToldInOneWriteOfTheRecord) {
    TempDir temp;
    fs::create_directories(temp / "data");
    const Dir data = open_named_folder(temp / "data");
    const fs::path record = temp / "data" / std::string(LAST_EXPORT_RECORD_FILE);
    testkit::write_file(record, "{\"underWay\": ");
    (void)settled_as_no_file_may_grow(data);
    ASSERT_TRUE(unsettled_record().has_value());
    testkit::write_file(temp / "data" / "last-export.damaged-2.json", "{\"path\": ");
    testkit::write_file(record, R"({"untoldDamage": "last-export.damaged-2.json",
                                    "untold": {"packageName": "Gig", "packageFolder": "", "written": false}})");
    ASSERT_EQ(untold_damaged_record(data), "last-export.damaged-2.json");
    ASSERT_TRUE(untold_export(data).has_value());
    FolderWatch watch(temp / "data");
    ASSERT_TRUE(watch.ok());
    told_export(data, {(temp / "data" / "last-export.damaged-1.json").string(),
                       (temp / "data" / "last-export.damaged-2.json").string()});
    EXPECT_EQ(watch.use_of(std::string(LAST_EXPORT_RECORD_FILE), std::string(WORK_RECORD_PREFIX)).renamed_in, 1);
    EXPECT_FALSE(unsettled_record().has_value());
    EXPECT_EQ(untold_damaged_record(data), std::nullopt);
    EXPECT_FALSE(untold_export(data).has_value());
}

// The computer out of memory as a damaged record is kept aside (its work record cannot be
// written): the writer tells it in its own fixed words, never the library fault's text, and the
// record stays byte for byte, kept under no other name.
TEST(LastExportRecord, AFaultNotOursAsADamagedRecordIsKeptIsToldInFixedWords) {
    enum class Writer { start, mark };
    for (const Writer writer : {Writer::start, Writer::mark}) {
        SCOPED_TRACE(writer == Writer::start ? "start" : "mark");
        TempDir temp;
        fs::create_directories(temp / "data");
        fs::create_directories(temp / "Gigs");
        const Dir data = open_named_folder(temp / "data");
        const fs::path record_file = temp / "data" / std::string(LAST_EXPORT_RECORD_FILE);
        testkit::write_file(record_file, "{\"underWay\": ");
        set_work_record_folder(data, [](const Dir&, const std::string&, ByteView, mode_t) { throw std::bad_alloc(); });
        std::string words;
        if (writer == Writer::start) {
            EXPECT_FALSE(settle_stopped_export(data).has_value());
            const std::optional<RecordProblem> problem = unsettled_record();
            if (problem) words = problem->words;
            EXPECT_TRUE(problem && problem->kept_as.empty());
            told_export(data, {""});
        } else {
            try {
                record_export_under_way(data, open_named_folder(temp / "Gigs"), "Gig", "Gig");
                ADD_FAILURE() << "the mark was written";
            } catch (const std::exception& fault) {
                words = fault.what();
            }
        }
        set_work_record_folder(Dir(), nullptr);
        EXPECT_EQ(words, "Plexa Studio could not use its record of your last export, '" + record_file.string() +
                             "', because this computer ran out of memory. The record is left as it is.");
        EXPECT_EQ(testkit::read_file(record_file), "{\"underWay\": ");
        EXPECT_FALSE(fs::exists(temp / "data" / "last-export.damaged-1.json"));
    }
}

}  // namespace
}  // namespace quorvex
