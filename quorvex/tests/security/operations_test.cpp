/*
 * Runs audited operations and donor imports against a real project database in a temporary folder,
 * and checks what success and failure leave behind. A fixture holds the database, an audit log on
 * the same connection and a signed-in session; OperationContext ties the three together and hands
 * each body the id of its op_transaction row. The tests then read that row, the audit events and
 * the row counts back. The import tests write a small set to disk, describe it as a DonorRecord,
 * and call record_donor_import both on its own and inside a running operation.
 */
#include "security/operations.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/engine/store_file.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// Members are built from top to bottom: the database needs the folder, and the audit log needs the
// database's connection. Reordering them would use a member before it exists; destruction runs the
// other way round.
struct OpsFixture {
    TempDir temp;
    OriginStore db = testkit::store_at(temp / "project.brndb", "1.0.0.0");
    AuditLog audit{db.conn(), temp / "audit.head", "1.0.0.0"};
    Session session{"0123456789abcdef0123456789abcdef", User{"user-1", "owner", "administrator", false}};

    // An empty result means the row is there but was not committed. The row itself must exist, so
    // a failed operation is expected to keep its op_transaction row.
    std::optional<std::string> committed_at(const std::string& txn) {
        Statement row(db.conn(), "SELECT committed_at FROM op_transaction WHERE id = ?");
        row.bind_all(txn);
        EXPECT_TRUE(row.step());
        return row.column_optional_text(0);
    }
    // The query must yield a row, as COUNT(*) does even for an empty table.
    std::int64_t count(const std::string& sql) {
        Statement row(db.conn(), sql);
        EXPECT_TRUE(row.step());
        return row.column_int(0);
    }
};

TEST(OperationContext, CommitsOnSuccessAndPassesFaultsOnUnchanged) {
    enum class OutcomeKind { Success, Value, FileSystem };
    struct Case {
        const char* name;
        OutcomeKind outcome;
        bool committed;
        // Null marks the case that must not throw. Otherwise this is both the expected type_name()
        // and the word the audit summary must carry.
        const char* fault_type;
        const char* fault_message;
    };
    const Case cases[] = {
        {"success", OutcomeKind::Success, true, nullptr, nullptr},
        {"value fault", OutcomeKind::Value, false, "ValueError", "That slot is taken."},
        {"file-system fault", OutcomeKind::FileSystem, false, "FileNotFoundError",
         "[Errno 2] No such file or directory: '/gone/set.PCG'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpsFixture f;
        std::string object_id = f.db.add_object(NewObject{.object_type = "Program", .name = "Piano"});
        OperationContext ctx(f.db, f.audit, f.session);
        // Filled in by the body, because run() returns no id when it throws and the checks below
        // still need one to find the row.
        std::string seen_txn;
        int runs = 0;
        auto body = [&](const std::string& txn) {
            ++runs;
            seen_txn = txn;
            // The context reports the operation as open while the body runs; the check after the
            // run expects it to be empty again.
            EXPECT_EQ(ctx.open_transaction(), txn);
            // A placement written with the yielded id must satisfy the foreign key on op_transaction.
            f.db.add_placement(NewPlacement{.object_id = object_id, .dest_kind = "SETLIST", .transaction_id = txn});
            if (c.outcome == OutcomeKind::Value) throw ValueError("That slot is taken.");
            if (c.outcome == OutcomeKind::FileSystem) throw_os_error(ENOENT, "/gone/set.PCG");
        };
        OpRefs refs{.summary = "Placed 'Piano'", .target_ref = "SETLIST 005/012", .source_ref = "/sets/A"};
        std::string txn;
        try {
            txn = ctx.run("plexa_place", refs, body);
            // Reached when run() returned, so a fault swallowed on the way shows up here.
            EXPECT_EQ(c.fault_type, nullptr);
        } catch (const EngineError& fault) {
            // Ends the test if the success case threw, as there is no expected fault to compare
            // with.
            ASSERT_NE(c.fault_type, nullptr);
            EXPECT_STREQ(fault.type_name(), c.fault_type);
            EXPECT_STREQ(fault.what(), c.fault_message);
        }
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(seen_txn.empty());
        if (c.committed) {
            EXPECT_EQ(txn, seen_txn);
        }
        EXPECT_FALSE(ctx.open_transaction());
        EXPECT_EQ(f.committed_at(seen_txn).has_value(), c.committed);
        // Neither outcome may leave the shared connection inside a transaction, or the next
        // operation on it would be refused.
        EXPECT_FALSE(f.db.conn().in_transaction());

        auto events = f.audit.events(10);
        // Each case has a fresh fixture, so one event means that success and failure are each
        // recorded exactly once.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].action_type, "plexa_place");
        EXPECT_EQ(events[0].user_uuid, "user-1");
        EXPECT_EQ(events[0].role, "administrator");
        EXPECT_EQ(events[0].target_ref, "SETLIST 005/012");
        EXPECT_EQ(events[0].source_ref, "/sets/A");
        EXPECT_EQ(events[0].outcome, c.committed ? "ok" : "failed");
        // A failure appends the fault's type but not its message: the value fault gives "Placed
        // 'Piano' [failed: ValueError]".
        std::string summary = c.committed ? "Placed 'Piano'" : std::string("Placed 'Piano' [failed: ") + c.fault_type + "]";
        EXPECT_EQ(events[0].after_summary, summary);

        if (c.committed) {
            try {
                // Must throw before deleting; the count after the catch confirms that the
                // placement is still there.
                f.db.discard_rows_of_failed_operation(seen_txn, {object_id});
                ADD_FAILURE() << "a committed operation lost its rows";
            } catch (const ValueError& fault) {
                EXPECT_STREQ(fault.what(), "a committed operation keeps its rows");
            }
            EXPECT_EQ(f.count("SELECT COUNT(*) FROM placement"), 1);
        } else {
            // The failed body's placement went with the failure; the object was written outside it.
            EXPECT_EQ(f.count("SELECT COUNT(*) FROM placement"), 0);
            EXPECT_EQ(f.count("SELECT COUNT(*) FROM object"), 1);
            // Takes the object's id as well, since that row was added before the operation began
            // and rolling the body back could not remove it.
            f.db.discard_rows_of_failed_operation(seen_txn, {object_id});
            EXPECT_EQ(f.count("SELECT COUNT(*) FROM placement"), 0);
            EXPECT_EQ(f.count("SELECT COUNT(*) FROM object"), 0);
        }
    }
}

// Shows that the database really rejects an unknown operation id, which gives meaning to the
// placement written with a valid id in the test above.
TEST(OperationContext, ForeignKeysAreEnforcedOnTheYieldedId) {
    OpsFixture f;
    std::string object_id = f.db.add_object(NewObject{.object_type = "Program"});
    EXPECT_THROW(f.db.add_placement(NewPlacement{.object_id = object_id, .dest_kind = "SETLIST",
                                                 .transaction_id = "not-an-operation"}),
                 IntegrityError);
}

TEST(OperationContext, RefusesToNestOrToStartInsideATransaction) {
    OpsFixture f;
    OperationContext ctx(f.db, f.audit, std::nullopt);
    // The inner call throws inside the outer body, and the outer run() passes that fault on, so it
    // is caught out here.
    EXPECT_THROW(ctx.run("outer", {.summary = "outer"},
                         [&](const std::string&) { ctx.run("inner", {.summary = "inner"}, [](const std::string&) {}); }),
                 RuntimeError);
    {
        // Opens a transaction that the context did not start. The block ends it before the last
        // run() below, which would otherwise be refused too.
        Savepoint scope(f.db.conn());
        EXPECT_THROW(ctx.run("x", {.summary = "x"}, [](const std::string&) {}), RuntimeError);
    }
    // Without a session the operation is recorded without a user.
    ctx.run("settings_dev_autologin", {.summary = "Disabled developer auto-login", .target_ref = "SETTINGS"},
            [](const std::string&) {});
    // The failed outer operation came earlier, so asking for one event relies on the newest being
    // returned first.
    auto events = f.audit.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].user_uuid.has_value());
    EXPECT_EQ(events[0].target_ref, "SETTINGS");
}

// Writes one file of each kind and describes them relative to the set's root. The files must
// really exist, because the import reads some of them for their digests, and the expected sizes
// are the lengths of these texts: "pcg bytes" is 9.
DonorRecord donor_on_disk(const TempDir& temp) {
    auto root = temp / "MySet";
    testkit::write_file(root / "MySet.PCG", "pcg bytes");
    testkit::write_file(root / "MySet.KSC", "ksc text");
    testkit::write_file(root / "MySet" / "A.KMP", "kmp");
    testkit::write_file(root / "MySet" / "A.KSF", "ksf data");
    testkit::write_file(root / "README", "hello");
    DonorRecord donor;
    donor.id = "donor_1";
    donor.name = "MySet";
    donor.root_path = root.string();
    donor.pcg_files.push_back(testkit::described_file(root / "MySet.PCG", root, donor.id));
    donor.ksc_files.push_back(testkit::described_file(root / "MySet.KSC", root, donor.id));
    donor.kmp_files.push_back(testkit::described_file(root / "MySet" / "A.KMP", root, donor.id));
    // Comes with a digest already, which the import must store as given; "ab12" is too short to be
    // a SHA-256 of the contents.
    donor.ksf_files.push_back(testkit::described_file(root / "MySet" / "A.KSF", root, donor.id, "ab12"));
    donor.other_files.push_back(testkit::described_file(root / "README", root, donor.id));
    return donor;
}

TEST(RecordDonorImport, WritesPackageSessionAndOneRowPerFile) {
    OpsFixture f;
    DonorRecord donor = donor_on_disk(f.temp);
    OperationContext ctx(f.db, f.audit, f.session);
    DonorImportRecord record = record_donor_import(ctx, donor);
    EXPECT_EQ(record.file_count, 5);

    Statement package(f.db.conn(), "SELECT name, root_path, imported_by, session_id FROM source_package WHERE id = ?");
    package.bind_all(record.package_id);
    ASSERT_TRUE(package.step());
    EXPECT_EQ(package.column_text(0), "MySet");
    EXPECT_EQ(package.column_text(1), donor.root_path);
    EXPECT_EQ(package.column_text(2), "user-1");
    EXPECT_EQ(package.column_text(3), record.import_session_id);

    Statement session(f.db.conn(), "SELECT finished_at FROM import_session WHERE id = ?");
    session.bind_all(record.import_session_id);
    ASSERT_TRUE(session.step());
    EXPECT_FALSE(session.is_null(0));

    // Sorting by rowid gives the order of insertion, which the table below follows: pcg, ksc, kmp,
    // ksf, other.
    Statement files(f.db.conn(),
                    "SELECT filename, file_type, size_bytes, sha256, parser_version FROM source_file WHERE package_id = ? "
                    "ORDER BY rowid");
    files.bind_all(record.package_id);
    struct Row { const char* filename; const char* type; std::int64_t size; std::string sha; };
    // Digests are computed for the PCG and KSC files, taken over for the KSF file, and read back
    // as empty text for the other two.
    const Row expected[] = {
        {"MySet.PCG", "pcg", 9, sha256_hex(std::string_view("pcg bytes"))},
        {"MySet.KSC", "ksc", 8, sha256_hex(std::string_view("ksc text"))},
        {"A.KMP", "kmp", 3, ""},
        {"A.KSF", "ksf", 8, "ab12"},
        {"README", "other", 5, ""},
    };
    for (const Row& row : expected) {
        SCOPED_TRACE(row.filename);
        ASSERT_TRUE(files.step());
        EXPECT_EQ(files.column_text(0), row.filename);
        EXPECT_EQ(files.column_text(1), row.type);
        EXPECT_EQ(files.column_int(2), row.size);
        EXPECT_EQ(files.column_text(3), row.sha);
        EXPECT_EQ(files.column_text(4), PARSER_VERSION);
    }
    // A sixth row would mean that a file was recorded twice.
    EXPECT_FALSE(files.step());

    // Recorded alone, it is an audited operation of its own.
    EXPECT_TRUE(f.committed_at(record.transaction_id).has_value());
    auto events = f.audit.events(5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action_type, "donor_import");
    EXPECT_EQ(events[0].target_ref, "SET donor_1");
}

TEST(RecordDonorImport, JoinsAnOpenOperationAndStoresNothingWhenItFails) {
    OpsFixture f;
    DonorRecord donor = donor_on_disk(f.temp);
    OperationContext ctx(f.db, f.audit, f.session);
    std::string package_id;
    std::string txn = ctx.run("plexa_open", {.summary = "Opened project 'x' from /p.psproj", .target_ref = "PROJECT"},
                              [&](const std::string& open_txn) {
                                  DonorImportRecord record = record_donor_import(ctx, donor);
                                  // Sharing the open operation's id is what lets the import run
                                  // inside a body, where starting another operation is refused.
                                  EXPECT_EQ(record.transaction_id, open_txn);
                                  package_id = record.package_id;
                              });
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM source_package"), 1);
    EXPECT_EQ(f.audit.events(5).size(), 1u);  // the open's own event only
    EXPECT_EQ(f.audit.events(1)[0].action_type, "plexa_open");

    // A file that vanished: its digest fails with the file-system fault and nothing is stored.
    std::filesystem::remove(f.temp / "MySet" / "MySet.KSC");
    try {
        record_donor_import(ctx, donor);
        ADD_FAILURE() << "no fault";
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
    }
    // These totals are what the first import left; the failed second one must add to none of the
    // three tables.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM source_package"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM source_file"), 5);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM import_session"), 1);
}

}  // namespace
}  // namespace quorvex
