// The sample requests through the real engine process over generated DUDERU and NAUTILUS sets:
// multisample lists, sample pages, details of a sample, a stub and its target, multisample
// details, peaks and audition files measured against the .KSF bytes themselves, the refusals in
// the user's words (hostile files included), the audition folder's reuse, sweep and guards, the
// new set's own lists after placing, and a project file that reading leaves untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "parsers/chunk_reader.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/sample_view_set.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

// Reads in binary mode so that line ends and zero bytes come through unchanged. A file that cannot
// be opened gives an empty string, not an error.
std::string view_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The audio of a plain .KSF as its bytes hold it: after the SMD1 chunk's 12-byte header.
std::vector<std::int16_t> ksf_audio_values(const std::string& bytes) {
    // The bytes must hold an SMD1 chunk and all the audio it declares, since nothing here checks
    // for either. The first match of the tag is taken, so these four letters must not occur
    // earlier in the file.
    const std::size_t smd1 = bytes.find("SMD1");
    // The frame count is the last four bytes of the header, high byte first: 00 00 00 41 gives 65
    // frames. Going through uint8_t keeps bytes of 0x80 and above from being sign extended into
    // the higher bytes.
    const std::uint32_t frames = (std::uint8_t(bytes[smd1 + 16]) << 24) | (std::uint8_t(bytes[smd1 + 17]) << 16) |
                                 (std::uint8_t(bytes[smd1 + 18]) << 8) | std::uint8_t(bytes[smd1 + 19]);
    std::vector<std::int16_t> audio;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Samples start 20 bytes after the tag: 4 for the tag, 4 for the chunk size and 12 for the
        // header. Each takes two bytes, high byte first, so 40 00 becomes 16384 and C0 00 becomes
        // -16384.
        const std::size_t at = smd1 + 20 + 2 * i;
        audio.push_back(static_cast<std::int16_t>((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1])));
    }
    return audio;
}

// Builds the whole WAV file a mono 16-bit sample must give, so tests can compare every byte,
// header included. Each frame is 2 bytes, hence a byte rate of twice the sample rate. For 65
// frames the data chunk holds 130 bytes, the RIFF size is 36 + 130 = 166 and the file is 174 bytes
// long.
std::string expected_wav(const std::vector<std::int16_t>& audio, std::uint32_t rate) {
    std::string data = testkit::pcm16_le(audio);
    std::string fmt = testkit::le16(1) + testkit::le16(1) + testkit::le32(rate) + testkit::le32(rate * 2) +
                      testkit::le16(2) + testkit::le16(16);
    std::string body = "WAVEfmt " + testkit::le32(16) + fmt + "data" + testkit::le32(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + testkit::le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Gives the names in the order the object yields them, so comparing with a list checks the order
// of the members as well as which are there. The expected lists are not alphabetical, so they
// match only while Json keeps the order of the reply.
std::vector<std::string> member_keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// Nanoseconds are kept because a rewrite can fall within the same second as the first write. When
// stat fails, the zeroed structure makes the result 0.
std::int64_t wav_mtime_ns(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// One keyboard to run the tests for: name becomes the suffix of the test's name, model chooses the
// generated set, and device is the text sent to plexa.set_device.
struct ViewKeyboard {
    const char* name;
    PcgModel model;
    const char* device;
};

// Gives each test its own temporary folder, engine process and generated set. Tests call
// import_set first, unless they must place files before the launch or import sets of their own;
// from then on call() fills in the imported set's id.
class SampleViewsEngine : public ::testing::TestWithParam<ViewKeyboard> {
protected:
    // The path is made canonical because tests compare it, as text, with paths the engine answers;
    // a link in the system's temporary path would otherwise make equal folders look different.
    SampleViewsEngine() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    // `more` runs once the set's files stand, before it is imported.
    void import_set(const std::function<void()>& more = {}) {
        // set_ is filled before `more` runs because the callback finds its files through
        // sample_file(), which reads set_. Files it adds stand before the import, so the set is
        // read with them.
        set_ = testkit::sample_view_set(base_ / "sets", "VIEW", GetParam().model);
        if (more) more();
        engine_.launch();
        package_ = engine_.import(set_.folder.root);
    }
    Json call(const std::string& method, Json params) {
        // The imported set's id is added only when the member is absent. A test can therefore send
        // a blank, unknown or null packageId and have it reach the engine as written.
        if (!params.contains("packageId")) params["packageId"] = package_;
        return engine_.call(method, params);
    }
    // For requests that must succeed. A refusal marks the test as failed and prints the reply, but
    // does not stop the test, so later checks may fail as a consequence.
    Json result(const std::string& method, Json params = Json::object()) {
        Json reply = call(method, std::move(params));
        EXPECT_EQ(reply["ok"], true) << method << " " << dump_json(reply);
        return reply["result"];
    }
    // Joins the error's type and message as "ValueError: Unknown set." and so on. A request that
    // was accepted gives "ok", which differs from each expected refusal, so a missing refusal
    // shows up as a plain mismatch.
    std::string refusal(const std::string& method, Json params) {
        Json reply = call(method, std::move(params));
        if (reply["ok"] == true) return "ok";
        return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
    }
    // The audition root lies in the engine's temporary folder, under a name that holds the user
    // id. Session folders stand directly in it.
    fs::path samples_root() const { return base_ / "tmp" / ("quorvex-" + std::to_string(::getuid())) / "samples"; }
    // The relative path is written like a sample's id in the replies, for example
    // VIEW/MS001/S001.KSF, and starts from the set's root folder.
    fs::path sample_file(const std::string& relative) const { return set_.folder.root / relative; }

    // The order of these members matters: base_ is made from temp_, and engine_ from base_.
    // Destruction runs the other way, so the engine goes before the folder it works in.
    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SampleViewSet set_;
    std::string package_;
};

TEST_P(SampleViewsEngine, ListsPagesAndDetailsAsTheFilesSay) {
    import_set();
    const fs::path project_file = engine_.data() / "project.psproj";
    // Read after the import, so the comparison at the end measures only the requests made in
    // between.
    const std::string project_before = view_file_bytes(project_file);

    Json multisamples = result("donor.multisamples");
    EXPECT_EQ(multisamples["source"], "donor");
    EXPECT_EQ(multisamples["userCount"], 2);
    EXPECT_EQ(multisamples["user"][0]["index"], 1);
    EXPECT_EQ(multisamples["user"][0]["name"], "VIEW Pad 1");
    EXPECT_EQ(multisamples["user"][0]["kmp"], "MS001.KMP");
    // A multisample's size is its .KMP file plus the .KSF files it plays, here a single one.
    const auto own_size = static_cast<std::int64_t>(fs::file_size(sample_file("VIEW/MS001.KMP")) +
                                                    fs::file_size(sample_file("VIEW/MS001/S001.KSF")));
    EXPECT_EQ(multisamples["user"][0]["sizeBytes"], own_size);
    EXPECT_EQ(multisamples["factory"], Json::parse(R"([{"index": 5, "usedBy": 1, "programs": ["Warm Pad"]}])"));

    Json page = result("sample.list");
    EXPECT_EQ(member_keys(page), (std::vector<std::string>{"packageId", "sourceName", "offset", "total", "nextOffset",
                                                     "totalBytes", "pcg", "readable", "programsRead",
                                                     "combinationsRead", "factoryMultisamples", "exsBanks",
                                                     "missingZones", "unreadKmps", "note", "fieldsNote", "samples"}));
    EXPECT_EQ(page["total"], 6);
    EXPECT_EQ(page["nextOffset"], nullptr);
    EXPECT_EQ(page["pcg"], "VIEW.PCG");
    EXPECT_EQ(page["readable"], true);
    EXPECT_EQ(page["programsRead"], 3);
    EXPECT_EQ(page["combinationsRead"], 1);
    EXPECT_EQ(page["factoryMultisamples"], 1);
    EXPECT_EQ(page["note"], "");
    // The expected order is not plain path order: S001 and S002, which the multisamples play, come
    // ahead of the EXTRA folder, and the stub comes last. The stub's row is fetched below by its
    // index 5.
    std::vector<std::string> ids;
    for (const Json& row : page["samples"]) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"VIEW/MS001/S001.KSF", "VIEW/MS002/S002.KSF", "VIEW/EXTRA/BIGFRAME.KSF",
                                             "VIEW/EXTRA/NAME4GB.KSF", "VIEW/EXTRA/SELF.KSF", "VIEW/MS001/STUB.KSF"}));
    const Json& first = page["samples"][0];
    EXPECT_EQ(member_keys(first), (std::vector<std::string>{"id", "name", "file", "folder", "rate", "frames", "seconds", "key",
                                                      "keyName", "bytes", "audio", "problem", "alias", "multisamples",
                                                      "programs", "programCount"}));
    EXPECT_EQ(first["name"], "S001");
    EXPECT_EQ(first["folder"], "VIEW/MS001");
    EXPECT_EQ(first["rate"], 48000);
    EXPECT_EQ(first["frames"], 65);
    EXPECT_EQ(first["audio"], true);
    EXPECT_EQ(first["multisamples"], Json::array({"VIEW Pad 1"}));
    EXPECT_EQ(first["programs"], Json::array({"Own Piano"}));
    EXPECT_EQ(first["programCount"], 1);
    // The stub holds no audio of its own, yet its row reports audio and the 48,000 Hz of the
    // target. The 44,100 Hz it declares itself appears only in the details.
    const Json& stub_row = page["samples"][5];
    EXPECT_EQ(stub_row["alias"], "S001.KSF");
    EXPECT_EQ(stub_row["audio"], true);
    EXPECT_EQ(stub_row["rate"], 48000);
    EXPECT_EQ(stub_row["name"], "Stub Of One");

    // Paging and its clamps.
    struct PageCase {
        // Both inputs are Json because the cases send whole numbers, a fraction and digits in a
        // string.
        Json offset;
        Json limit;
        std::int64_t used_offset;
        std::size_t rows;
        Json next;
    };
    // With 6 samples: offset -5 becomes 0; "4" is read as 4, and limit 0 is raised to 1, so the
    // next page starts at 5; 2.9 is cut to 2 and limit -3 raised to 1. From offset 5 one row is
    // left, so there is no next page however large the limit. Offset 9 lies past the end: it is
    // answered unchanged, with no rows.
    const PageCase pages[] = {{-5, 2, 0, 2, 2}, {"4", 0, 4, 1, 5}, {2.9, -3, 2, 1, 3}, {5, 5000, 5, 1, nullptr},
                              {9, 1, 9, 0, nullptr}};
    for (const PageCase& c : pages) {
        SCOPED_TRACE(dump_json(c.offset));
        Json got = result("sample.list", Json::object({{"offset", c.offset}, {"limit", c.limit}}));
        EXPECT_EQ(got["offset"], c.used_offset);
        EXPECT_EQ(got["samples"].size(), c.rows);
        EXPECT_EQ(got["nextOffset"], c.next);
    }

    // The id is sent with backslashes and must find the same sample as the forward slashes used in
    // the replies.
    Json detail = result("sample.detail", Json::object({{"sample", "VIEW\\MS001\\S001.KSF"}}));
    EXPECT_EQ(member_keys(detail), (std::vector<std::string>{"id", "name", "shortName", "file", "folder", "sampleNumber",
                                                       "rate", "channels", "bits", "frames", "seconds", "bytes",
                                                       "audio", "problem", "alias", "fields", "multisamples",
                                                       "programs", "combinations", "aliasedBy", "notRead", "note",
                                                       "editable"}));
    EXPECT_EQ(detail["sampleNumber"], 1);
    EXPECT_EQ(detail["aliasedBy"], Json::array({"VIEW/MS001/STUB.KSF"}));
    EXPECT_EQ(detail["multisamples"][0]["id"], "VIEW/MS001.KMP");
    // Null because the zone names this sample itself rather than reaching it through a stub.
    EXPECT_EQ(detail["multisamples"][0]["viaAlias"], nullptr);
    EXPECT_EQ(detail["programs"][0]["name"], "Own Piano");
    EXPECT_EQ(detail["programs"][0]["via"], Json::array({"VIEW Pad 1"}));
    EXPECT_EQ(detail["combinations"][0]["name"], "Layer");
    EXPECT_EQ(detail["combinations"][0]["via"], Json::array({"Own Piano"}));
    EXPECT_EQ(detail["combinations"][0]["mutedOnly"], false);
    // The 2 counts one Program, Own Piano, and one Combination, Layer, which reaches the sample
    // through that Program.
    EXPECT_EQ(detail["note"], "2 Program(s) and Combination(s). Keys are read from each zone's top key; a zone starts "
                              "at the key after the zone below it. Drum Kits and Wave Sequences are not read yet.");
    EXPECT_EQ(detail["editable"], false);

    Json stub = result("sample.detail", Json::object({{"sample", "VIEW/MS001/STUB.KSF"}}));
    EXPECT_EQ(stub["alias"], Json::parse(R"({"target": "S001.KSF", "chain": ["VIEW/MS001/S001.KSF"], "ambiguous": false})"));
    EXPECT_EQ(stub["rate"], 48000);
    EXPECT_EQ(stub["shortName"], "STUB");
    // Taken from the end of the list, so the Rate line must stay the last of the extra fields. It
    // appears here because the stub's declared rate differs from its target's.
    const Json& rate = stub["fields"]["extras"].back();
    EXPECT_EQ(rate, Json::parse(R"({"label": "Rate", "value": "declared 44,100 Hz in this alias; the target file is 48,000 Hz", "hypothesis": false})"));
    // Use is not passed from a target to its stub: S001 is played by a Multisample, but the stub
    // that points to it is reported as unused.
    EXPECT_EQ(stub["note"], "No Multisample of this set plays this sample. Drum Kits and Wave Sequences are not read yet.");

    Json list = result("sample.multisamples");
    EXPECT_EQ(list["total"], 2);
    EXPECT_EQ(list["multisamples"][0]["sampleCount"], 1);
    EXPECT_EQ(list["multisamples"][0]["programCount"], 1);
    Json ms = result("sample.multisample", Json::object({{"multisample", "VIEW\\MS002.KMP"}}));
    EXPECT_EQ(ms["zones"][0]["sample"], "VIEW/MS002/S002.KSF");
    EXPECT_EQ(ms["zones"][0]["state"], "sample");
    EXPECT_EQ(ms["programs"][0]["name"], "Second");
    EXPECT_EQ(ms["editable"], false);

    // The leading space is not trimmed from the id, so the Multisample is not found, and the
    // message shows the id as sent, with two spaces in a row. The source member differs: " PLEXA "
    // is recognised below in spite of its spaces and capitals.
    const std::string no_ms = refusal("sample.multisample", Json::object({{"multisample", " VIEW/MS002.KMP"}}));
    EXPECT_EQ(no_ms, "ValueError: no Multisample  VIEW/MS002.KMP in this set (2 Multisamples)");

    // Refusals, each in the user's words.
    const std::pair<Json, std::string> refusals[] = {
        {Json::object({{"packageId", "  "}}), "ValueError: Choose a set first."},
        {Json::object({{"source", " PLEXA "}}), "ValueError: The Sample Editor opens the sets you imported."},
        {Json::object({{"packageId", "nope"}}), "ValueError: Unknown set."},
        {Json::object({{"offset", Json()}}), "ValueError: offset must be a whole number"},
        {Json::object({{"offset", "x"}, {"limit", "y"}}), "ValueError: offset must be a whole number"},
        {Json::object({{"limit", "1.5"}}), "ValueError: limit must be a whole number"},
    };
    // The cases also fix finer rules: a packageId of spaces counts as none chosen; when offset and
    // limit are both wrong, offset is the one reported; and "1.5" as text is refused although the
    // number 2.9 was accepted as an offset above.
    for (const auto& [params, expected] : refusals) EXPECT_EQ(refusal("sample.list", params), expected) << dump_json(params);
    EXPECT_EQ(refusal("sample.detail", Json::object()), "ValueError: Choose a sample.");
    // Ids are matched with regard to case, so the same path in small letters is a different,
    // unknown sample.
    EXPECT_EQ(refusal("sample.detail", Json::object({{"sample", "view/ms001/s001.ksf"}})),
              "ValueError: no sample view/ms001/s001.ksf in this set (6 samples)");
    EXPECT_EQ(refusal("sample.multisample", Json::object()), "ValueError: Choose a Multisample.");

    EXPECT_EQ(view_file_bytes(project_file), project_before);
    // One view served every request: its usage map was built once.
    const std::string log = view_file_bytes(engine_.data() / "logs" / "engine.log");
    // The quotes are part of the search text, so a longer event name that merely contains this one
    // is not counted. Each search resumes one character after the last match.
    std::size_t built = 0;
    for (std::size_t at = log.find("\"sample_browsing_built\""); at != std::string::npos;
         at = log.find("\"sample_browsing_built\"", at + 1))
        ++built;
    EXPECT_EQ(built, 1u);
}

TEST_P(SampleViewsEngine, PeaksAndHostileFiles) {
    // Eight frames at silence, half, full and a quarter of full scale, each way.
    import_set([&] {
        // The audio values are chosen so that each bucket's minimum and maximum can be worked out
        // by hand.
        testkit::KsfFixture levels = testkit::plain_ksf(8, "Levels");
        levels.short_name = "LEVELS";
        levels.audio = {0, 16384, -16384, 32767, -32768, 8192, -8192, 0};
        testkit::write_file(sample_file("VIEW/EXTRA/LEVELS.KSF"), testkit::ksf_bytes(levels));
    });
    // With 4 buckets each covers two frames: (0, 16384) gives 0 and 0.5, (-16384, 32767) gives
    // -0.5 and 1, (-32768, 8192) gives -1 and 0.25, (-8192, 0) gives -0.25 and 0. Asking for 1200
    // gives 8 buckets of one frame, whose minimum and maximum are equal. No single unrounded scale
    // turns 32767 into exactly 1.0 and 16384 into exactly 0.5, so the answer's values must be
    // rounded.
    const struct {
        std::size_t buckets;
        std::size_t drawn;  // no more buckets than frames
        Json min, max;
    } drawings[] = {
        {1, 1, Json::array({-1.0}), Json::array({1.0})},
        {4, 4, Json::array({0.0, -0.5, -1.0, -0.25}), Json::array({0.5, 1.0, 0.25, 0.0})},
        {1200, 8, Json::array({0.0, 0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 0.0}),
         Json::array({0.0, 0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 0.0})},
    };
    for (const auto& drawing : drawings) {
        SCOPED_TRACE(std::to_string(drawing.buckets) + " buckets");
        Json peaks = result("sample.peaks", Json::object({{"sample", "VIEW/EXTRA/LEVELS.KSF"}, {"buckets", drawing.buckets}}));
        EXPECT_EQ(peaks["buckets"], drawing.drawn);
        EXPECT_EQ(peaks["min"], drawing.min);
        EXPECT_EQ(peaks["max"], drawing.max);
    }
    // A stub plays its target's audio.
    Json through = result("sample.peaks", Json::object({{"sample", "VIEW/MS001/STUB.KSF"}, {"buckets", "10"}}));
    Json target = result("sample.peaks", Json::object({{"sample", "VIEW/MS001/S001.KSF"}, {"buckets", "10"}}));
    EXPECT_EQ(through["min"], target["min"]);
    EXPECT_EQ(through["max"], target["max"]);

    const std::string big = view_file_bytes(sample_file("VIEW/EXTRA/BIGFRAME.KSF"));
    const std::size_t audio_at = big.find("SMD1") + 20;
    // The size the file would need is where its audio starts plus 2 bytes for each of the
    // 2,147,483,647 frames it declares. The ULL keeps that product, 4,294,967,294, from
    // overflowing an int.
    const std::string truncated = "truncated: " + group_thousands(static_cast<std::int64_t>(big.size())) + " of " +
                                  group_thousands(static_cast<std::int64_t>(audio_at + 2ULL * 2147483647)) + " bytes";
    // Peaks and audition must refuse with the same words. The refusal opens with the sample's
    // name; for NAME4GB, whose NAME chunk cannot be read, the name shown matches the file's name
    // without its extension.
    for (const char* method : {"sample.peaks", "sample.wav"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(refusal(method, Json::object({{"sample", "VIEW/EXTRA/BIGFRAME.KSF"}})),
                  "ValueError: Big Frames has no audio: " + truncated);
        EXPECT_EQ(refusal(method, Json::object({{"sample", "VIEW/EXTRA/NAME4GB.KSF"}})),
                  "ValueError: NAME4GB has no audio: NAME4GB.KSF: the NAME chunk is 4294967295 bytes, expected 24");
        EXPECT_EQ(refusal(method, Json::object({{"sample", "VIEW/EXTRA/SELF.KSF"}})),
                  "ValueError: Self has no audio: alias chain loops back on itself");
    }
    // Looked up by id, not by index, so the check does not depend on the list's order. If no row
    // matches, the value stays null and the assertion below stops the test.
    Json big_row;
    const Json rows = result("sample.list");
    for (const Json& row : rows["samples"])
        if (row["id"] == "VIEW/EXTRA/BIGFRAME.KSF") big_row = row;
    ASSERT_TRUE(big_row.is_object());
    EXPECT_EQ(big_row["problem"], truncated);
    EXPECT_EQ(big_row["audio"], false);
}

// A sample of a shared set folder that another account made a link to a private file of the
// user's since the import (a valid sample itself): its peaks and its audition are refused, and
// no audition file holds its audio. The private file stays as it was.
TEST_P(SampleViewsEngine, ASampleLinkedOutOfTheSetsFolderIsNeverRead) {
    import_set();
    const fs::path sample = sample_file("VIEW/MS001/S001.KSF");
    // Kept before the file is moved: it provides the audio to search for and the proof that the
    // private file was left alone.
    const std::string bytes = view_file_bytes(sample);
    const fs::path secret = base_ / "private" / "S001.KSF";
    fs::create_directories(secret.parent_path());
    // The rename frees the old name, and the link then takes it, so the sample's id still leads to
    // readable audio unless the engine looks at where the link goes.
    fs::rename(sample, secret);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(secret, sample);
    for (const std::string method : {"sample.wav", "sample.peaks"}) {
        const std::string refused = refusal(method, Json::object({{"sample", "VIEW/MS001/S001.KSF"}, {"buckets", 10}}));
        EXPECT_NE(refused.find("could not be read ('S001.KSF' is a link to a file outside the set's folder"),
                  std::string::npos)
            << method << ": " << refused;
    }
    // The search uses little-endian samples, as a WAV file would hold them, not the big-endian
    // bytes of the .KSF, which would not be found even in a leaked audition file.
    const std::string audio = testkit::pcm16_le(ksf_audio_values(bytes));
    // The folder may not exist when the requests were refused, and iterating over a missing folder
    // would throw.
    if (fs::exists(samples_root()))
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(samples_root()))
            if (entry.is_regular_file()) EXPECT_EQ(view_file_bytes(entry.path()).find(audio), std::string::npos) << entry.path();
    EXPECT_EQ(view_file_bytes(secret), bytes);
}

TEST_P(SampleViewsEngine, AuditionFilesAreReusedRewrittenSweptAndGuarded) {
    // Session folders of other runs: an engine that ended without cleaning up (a process that no
    // longer runs), one that still runs (this test, however old its folder), and folders the sweep
    // must leave.
    const pid_t ended = ::fork();
    // The child leaves through _exit so that it runs none of the test program's exit handlers. The
    // parent then waits for it, because an ended child that is not waited for keeps its process
    // id.
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended) + "-456";
    const std::string running = std::to_string(::getpid()) + "-456";
    const std::string noted = std::to_string(ended) + "-457";
    const fs::path root = samples_root();
    // Session folders are named by process id, a dash and a number; 123-456x breaks that pattern
    // through its last letter.
    for (const std::string& name : {gone, running, noted, std::string("123-456x")}) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "a.wav").put('x');
        // The age is set after a.wav is written, because adding an entry to a folder renews the
        // folder's time.
        fs::last_write_time(root / name, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    std::ofstream(root / noted / "notes.txt").put('x');

    // Swept as the engine starts, before any audition file is asked for.
    import_set();
    EXPECT_FALSE(fs::exists(root / gone));
    EXPECT_TRUE(fs::exists(root / running / "a.wav"));
    EXPECT_TRUE(fs::exists(root / noted / "notes.txt"));
    EXPECT_TRUE(fs::exists(root / "123-456x"));
    Json wav = result("sample.wav", Json::object({{"sample", "VIEW/MS001/S001.KSF"}}));
    EXPECT_EQ(member_keys(wav), (std::vector<std::string>{"path", "folder", "sample", "frames", "rate", "channels"}));
    const fs::path path = wav["path"].get<std::string>();
    const fs::path folder = wav["folder"].get<std::string>();
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_TRUE(fs::exists(root / running / "a.wav"));
    const std::vector<std::int16_t> audio = ksf_audio_values(view_file_bytes(sample_file("VIEW/MS001/S001.KSF")));
    EXPECT_EQ(view_file_bytes(path), expected_wav(audio, 48000));
    // The file name starts with the sample's folder and its own name, "MS001-S001-", which is 11
    // characters; the rest is not checked.
    EXPECT_EQ(path.filename().string().substr(0, 11), "MS001-S001-");
    EXPECT_EQ(path.extension(), ".wav");

    // The pause of 20 ms that follows makes a second write give a different time, so an equal time
    // shows that the file was reused.
    const std::int64_t written = wav_mtime_ns(path);
    ::usleep(20000);
    EXPECT_EQ(result("sample.wav", Json::object({{"sample", "VIEW/MS001/S001.KSF"}}))["path"], path.string());
    EXPECT_EQ(wav_mtime_ns(path), written);  // reused, not written again

    // A changed source is written again under the same name.
    testkit::KsfFixture changed = testkit::plain_ksf(90, "S001");
    const std::string changed_bytes = testkit::ksf_bytes(changed);
    // The new file has 90 frames in place of 65, so its size changes too. The temporary stream
    // closes at the end of this statement, which puts the bytes in the file before the next
    // request.
    std::ofstream(sample_file("VIEW/MS001/S001.KSF"), std::ios::binary | std::ios::trunc) << changed_bytes;
    EXPECT_EQ(result("sample.wav", Json::object({{"sample", "VIEW/MS001/S001.KSF"}}))["path"], path.string());
    EXPECT_EQ(view_file_bytes(path), expected_wav(ksf_audio_values(changed_bytes), 48000));

    // The app deleting the folder gets it made again.
    fs::remove_all(folder);
    // Asking through the stub must bring back the same session folder, not start a new one.
    // Stopping the engine afterwards removes that folder.
    EXPECT_EQ(result("sample.wav", Json::object({{"sample", "VIEW/MS001/STUB.KSF"}}))["folder"], folder.string());
    EXPECT_TRUE(fs::exists(folder));
    engine_.stop();
    EXPECT_FALSE(fs::exists(folder));
}

// The private temporary folder renamed while the engine runs and a link to another folder put at
// its old name: the audition file is written in the folder held and named where it stands now,
// as engine.info names that folder; nothing goes where the link leads. Removed whole, engine.info
// says that no path leads to it rather than naming one.
TEST_P(SampleViewsEngine, AnswersNameThePrivateFolderWhereItStandsNowNeverWhereALinkAtItsOldNameLeads) {
    import_set();
    const fs::path first = engine_.private_temp();
    ASSERT_EQ(result("engine.info")["tempDir"], first.string());
    const fs::path moved = base_ / "tmp" / "moved";
    fs::rename(first, moved);
    const fs::path elsewhere = base_ / "elsewhere";
    // A samples folder is made behind the link so that an engine following the old name would find
    // a place to write. The check that it stays empty would then fail.
    fs::create_directories(elsewhere / "samples");
    fs::create_directory_symlink(elsewhere, first);

    const Json wav = result("sample.wav", Json::object({{"sample", "VIEW/MS001/S001.KSF"}}));
    const fs::path folder = wav["folder"].get<std::string>();
    const fs::path path = wav["path"].get<std::string>();
    EXPECT_EQ(folder.parent_path(), moved / "samples");
    EXPECT_EQ(path.parent_path(), folder);
    const std::vector<std::int16_t> audio = ksf_audio_values(view_file_bytes(sample_file("VIEW/MS001/S001.KSF")));
    EXPECT_EQ(view_file_bytes(path), expected_wav(audio, 48000));
    EXPECT_EQ(testkit::entry_names(elsewhere / "samples"), std::vector<std::string>{});
    const Json info = result("engine.info");
    EXPECT_EQ(info["tempDir"], moved.string()) << dump_json(info);
    EXPECT_FALSE(info.contains("tempDirUnreachable"));

    // This removes only the link; the folder it leads to stays. With the moved folder gone as
    // well, neither the old nor the new name leads to the private folder.
    fs::remove(first);
    fs::remove_all(moved);
    const Json gone = result("engine.info");
    EXPECT_FALSE(gone.contains("tempDir")) << dump_json(gone);
    EXPECT_EQ(gone["tempDirUnreachable"],
              "The private temporary folder Plexa Studio keeps its files in was moved or removed while it ran, and no "
              "path leads to it now; Plexa Studio goes on using it until it stops.");
}

// What stands at the audition folder's place, or in it, that the engine did not make: a link to
// the user's own folder of takes, a file, another user's session folder. Each is left as it was
// (a link or file set aside under a name that says so, never followed), the audition file is
// written in a real folder of ours, and the engine answers.
TEST_P(SampleViewsEngine, AuditionSweepTouchesOnlyFoldersOfOurs) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string left = std::to_string(ended) + "-1";
    const fs::path takes = base_ / "my takes";
    const fs::path root = samples_root();
    // The folder inside the takes is named like the session of an ended process, so a sweep that
    // followed the link would regard it as a leftover and delete the take.
    fs::create_directories(takes / left);
    testkit::write_file(takes / left / "take1.wav", "my take");
    enum class Standing { LinkToTakes, File, OtherUsersSession };
    const struct {
        const char* label;
        Standing standing;
    } cases[] = {
        {"a link to the user's takes", Standing::LinkToTakes},
        {"a file", Standing::File},
        {"another user's session folder", Standing::OtherUsersSession},
    };
    // The set is imported once and the engine stopped. Each case then launches it again with the
    // same package id, so the obstacle is already in place when the engine starts.
    import_set();
    engine_.stop();
    for (const auto& c : cases) {
        if (c.standing == Standing::OtherUsersSession && ::getuid() != 0) continue;  // only root can make one
        // Clearing the parent folder also removes whatever an earlier case had set aside, so the
        // count below concerns this case alone. The samples folder itself is not made again, as
        // each case puts its own thing there.
        fs::remove_all(root.parent_path());
        fs::create_directories(root.parent_path());
        const fs::path other = root / left;
        switch (c.standing) {
            case Standing::LinkToTakes: fs::create_directory_symlink(takes, root); break;
            case Standing::File: testkit::write_file(root, "not a folder"); break;
            case Standing::OtherUsersSession:
                fs::create_directories(other);
                testkit::write_file(other / "a.wav", "theirs");
                // Any id other than the running user's would do. The folder and its file change
                // owner, while the audition root above them stays ours, which is why nothing is
                // set aside in this case.
                ASSERT_EQ(::chown(other.c_str(), 4242, 4242), 0);
                ASSERT_EQ(::chown((other / "a.wav").c_str(), 4242, 4242), 0);
                break;
        }
        const auto takes_before = testkit::tree_digest(takes);
        engine_.launch();
        const Json wav = result("sample.wav", Json::object({{"sample", "VIEW/MS001/S001.KSF"}}));
        EXPECT_EQ(fs::path(wav["folder"].get<std::string>()).parent_path(), root) << c.label;
        // symlink_status looks at the entry itself; a link to a folder would pass as a folder with
        // plain status.
        EXPECT_EQ(fs::symlink_status(root).type(), fs::file_type::directory) << c.label;
        EXPECT_EQ(testkit::tree_digest(takes), takes_before) << c.label;
        EXPECT_EQ(testkit::read_file(takes / left / "take1.wav"), "my take") << c.label;
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(root.parent_path()))
            if (entry.path().filename().string().starts_with("samples.untrusted-")) aside.push_back(entry.path());
        if (c.standing == Standing::OtherUsersSession) {
            EXPECT_EQ(aside.size(), 0u);
            EXPECT_EQ(testkit::read_file(other / "a.wav"), "theirs");
        } else {
            ASSERT_EQ(aside.size(), 1u) << c.label;
            EXPECT_EQ(fs::symlink_status(aside[0]).type(),
                      c.standing == Standing::LinkToTakes ? fs::file_type::symlink : fs::file_type::regular)
                << c.label;
        }
        EXPECT_EQ(engine_.call("engine.info")["ok"], true) << c.label;
        engine_.stop();
        // Compared again after the stop, because the engine also cleans up its session folder then
        // and must not reach the takes while doing so.
        EXPECT_EQ(testkit::tree_digest(takes), takes_before) << c.label;
    }
}

TEST_P(SampleViewsEngine, SetsThatHoldTheTempFolderOrLieInItAreRefusedBeforeAnyFolderIsMade) {
    // The set folder is the engine's TMPDIR: it holds the temp root.
    testkit::SampleViewSet holding = testkit::sample_view_set(base_, "tmp", GetParam().model);
    engine_.launch();
    const std::string holder = engine_.import(holding.folder.root);
    EXPECT_EQ(refusal("sample.wav", Json::object({{"packageId", holder}, {"sample", "tmp/MS001/S001.KSF"}})),
              "ValueError: The sample temp folder lies inside this set, so no WAV is written; move the set out of the "
              "temp folder.");
    // The audition root is made by the test so that the second set can stand in it. At the end
    // that set must be the only entry, which shows that neither refusal left a session folder
    // behind.
    fs::create_directories(samples_root());
    testkit::SampleViewSet inside = testkit::sample_view_set(samples_root(), "INSIDE", GetParam().model);
    const std::string inner = engine_.import(inside.folder.root);
    EXPECT_EQ(refusal("sample.wav", Json::object({{"packageId", inner}, {"sample", "INSIDE/MS001/S001.KSF"}})),
              "ValueError: This set is stored inside the sample temp folder, so no WAV is written; move the set out "
              "of the temp folder.");
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(samples_root())) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"INSIDE"});
}

TEST_P(SampleViewsEngine, TheNewSetListsWhatWasPlaced) {
    import_set();
    // The device is chosen before a sound is placed, and the bank id for placing comes from the
    // set's own program list rather than being written here, since it may differ between
    // keyboards.
    result("plexa.set_device", Json::object({{"device", GetParam().device}}));
    const Json programs = result("donor.programs");
    const std::int64_t bank = programs["items"][0]["deviceBankId"];
    result("plexa.place_object", Json::object({{"objectType", "Program"}, {"deviceBankId", bank}, {"slot", 0},
                                               {"targetSlot", 3}}));
    // The null packageId keeps call() from adding the imported set, so the list is answered from
    // the source alone.
    Json placed = result("donor.programs", Json::object({{"source", " Plexa "}, {"packageId", nullptr}}));
    EXPECT_EQ(member_keys(placed), (std::vector<std::string>{"source", "sourceName", "objectType", "count", "items"}));
    ASSERT_EQ(placed["count"], 1);
    const Json& item = placed["items"][0];
    EXPECT_EQ(item["engines"], Json::array({"HD-1"}));
    EXPECT_EQ(item["name"], "Own Piano");
    EXPECT_EQ(item["whereBank"], "Set List 000");
    EXPECT_EQ(item["whereNumber"], "003");
    EXPECT_EQ(item["sampleTransfer"], "ships");
    EXPECT_EQ(result("donor.combis", Json::object({{"source", "plexa"}}))["count"], 0);
    Json own = result("donor.multisamples", Json::object({{"source", "PLEXA"}}));
    EXPECT_EQ(own["source"], "plexa");
    // One of the set's two multisamples is listed, because only Own Piano was placed and it plays
    // MS001. Its index is -1 here, where the imported set's list gave 1.
    ASSERT_EQ(own["userCount"], 1);
    EXPECT_EQ(own["user"][0]["kmp"], "MS001.KMP");
    EXPECT_EQ(own["user"][0]["index"], -1);
    EXPECT_EQ(own["user"][0]["usedBy"], 1);

    // Adding to the set itself: the new set holds that set's two multisamples and the ROM sample it
    // plays, the placed sound's among them.
    ASSERT_EQ(call("plexa.set_build_mode", Json::object({{"mode", "add"}, {"intoSetList", ""}}))["ok"], true);
    const Json mine = result("donor.multisamples", Json::object({{"source", "plexa"}}));
    const Json of_set = result("donor.multisamples");
    // Unlike the list before the mode changed, these entries must equal the imported set's in
    // every member, index and use counts included.
    EXPECT_EQ(mine["userCount"], 2) << dump_json(mine);
    EXPECT_EQ(mine["user"], of_set["user"]);
    EXPECT_EQ(mine["factoryCount"], 1);
    EXPECT_EQ(mine["factory"], of_set["factory"]);
}

// The emptied copies of sets kept in the cache folder are a cache: at start the copies
// unused for seven days go, then the oldest while they take more than about 500 MB (sparse files
// here), and only plain files of ours with the cache's names. Links, second names, other users'
// files and other names stay, and so does everything behind a link in the cache's place.
TEST(EmptiedBaseCache, StartRemovesOnlyOldOrSurplusCopiesOfOurs) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    testkit::OwnerEngine engine(base);
    const fs::path bases = engine.cache() / "bases";
    const fs::path user = base / "user";
    fs::create_directories(user);
    testkit::write_file(user / "mine.PCG", "the user's");
    const auto now = fs::file_time_type::clock::now();
    const std::string hex = "0123456789abcdef";
    // Order matters: the time is set last because writing and resizing both renew it. A size of 0
    // leaves the four bytes written; a larger size extends the file without storing data for the
    // added part.
    auto make = [&](const fs::path& file, std::chrono::hours age, std::uintmax_t size) {
        testkit::write_file(file, "copy");
        if (size) fs::resize_file(file, size);
        fs::last_write_time(file, now - age);
    };
    // fs::last_write_time follows links and would change the user's file instead, so the link's
    // own time is set here. UTIME_OMIT leaves the access time as it is.
    auto age_link = [&](const fs::path& link, std::chrono::hours age) {
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - age.count() * 3600, 0}};
        ::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    // 300 MiB each, so the two big .PCG copies together pass the limit, and removing the older one
    // brings them below it. The big .partial file stays beside the newer copy, 600 MiB in all, so
    // files still being written must not push finished copies out.
    const std::uintmax_t big = 300u << 20;
    const struct {
        std::string name;
        std::chrono::hours age;
        std::uintmax_t size;
        bool removed;
    } copies[] = {
        {"OLD-emptied-" + hex + ".PCG", std::chrono::hours(8 * 24), 0, true},
        {"BIG_OLDER-emptied-" + hex + ".PCG", std::chrono::hours(24), big, true},
        {"BIG_NEWER-emptied-" + hex + ".PCG", std::chrono::hours(1), big, false},
        {"DEAD-emptied-" + hex + ".partial", std::chrono::hours(8 * 24), 0, true},
        {"BUSY-emptied-" + hex + ".partial", std::chrono::hours(0), big, false},
        {"notes-emptied.txt", std::chrono::hours(30 * 24), 0, false},
        {"SHORT-emptied-0123.PCG", std::chrono::hours(30 * 24), 0, false},
    };
    fs::create_directories(bases);
    for (const auto& c : copies) make(bases / c.name, c.age, c.size);
    const fs::path linked = bases / ("LINK-emptied-" + hex + ".PCG");
    fs::create_symlink(user / "mine.PCG", linked);
    age_link(linked, std::chrono::hours(30 * 24));
    const fs::path second = bases / ("SECOND-emptied-" + hex + ".PCG");
    // A second name for the user's own file, so setting its time in the next line changes the
    // user's file too. The engine must leave an entry with more than one name even when its name
    // and age fit.
    fs::create_hard_link(user / "mine.PCG", second);
    fs::last_write_time(second, now - std::chrono::hours(30 * 24));
    const fs::path theirs = bases / ("THEIRS-emptied-" + hex + ".PCG");
    if (::getuid() == 0) {
        make(theirs, std::chrono::hours(30 * 24), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    }
    engine.launch();
    EXPECT_EQ(engine.call("engine.info")["ok"], true);
    // The entry itself is tested, without following links, and each listed copy must be present
    // exactly when its case says it is kept.
    for (const auto& c : copies) EXPECT_EQ(fs::exists(fs::symlink_status(bases / c.name)), !c.removed) << c.name;
    EXPECT_EQ(fs::symlink_status(linked).type(), fs::file_type::symlink);
    EXPECT_TRUE(fs::exists(second));
    if (::getuid() == 0) EXPECT_TRUE(fs::exists(theirs));
    EXPECT_EQ(testkit::read_file(user / "mine.PCG"), "the user's");
    engine.stop();

    // The cache's folder a link to the user's folder: nothing behind it is touched.
    fs::remove_all(bases);
    // Its name and age would have it removed in a real cache folder, so the unchanged digest shows
    // that the engine did not go through the link.
    const fs::path old_there = user / ("OLD-emptied-" + hex + ".PCG");
    make(old_there, std::chrono::hours(30 * 24), 0);
    fs::create_directory_symlink(user, bases);
    const auto before = testkit::tree_digest(user);
    engine.launch();
    EXPECT_EQ(engine.call("engine.info")["ok"], true);
    EXPECT_EQ(testkit::tree_digest(user), before);
}

// Runs each test of the SampleViewsEngine suite once for each keyboard. The function at the end
// supplies the suffix of the test's name, which must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keyboards, SampleViewsEngine,
                         ::testing::Values(ViewKeyboard{"Duderu", PcgModel::Duderu, "duderu"},
                                           ViewKeyboard{"Nautilus", PcgModel::Nautilus, "nautilus"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
