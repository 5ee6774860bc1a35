#include "files/whole/whole_file.hpp"

#include <optional>
#include <string>

#include "files/folder/dir.hpp"
#include "files/whole/temporary_writes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/records/work_records.hpp"
#include "files/writes/no_replace_rename.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A user's file's temporary in a work record (WRITE_TEMPORARY_WORK), from before it is made until
// it has taken its name or been removed: dropped with this, unless kept for a later sweep.
class RecordedTemporary final : public TemporaryRecord {
public:
    // `whole`: the bytes the temporary is to hold, none when they are streamed in.
    explicit RecordedTemporary(std::optional<ByteView> whole) : whole_(whole) {}
    void making(int folder, const std::string& temp) override {
        record_ = WorkRecord(WRITE_TEMPORARY_WORK, folder, {temp}, temporary_detail(temp, whole_));
    }
    // What the empty temporary is known by, so that a start proves it ours even part written.
    void made(const std::string& temp, const UniqueFd& fd) override { note_made_temporary(record_, temp, fd, whole_); }
    // What the temporary is known by, so that a start removes this file and no other put at its name.
    void complete(const std::string& temp, const UniqueFd& fd) override {
        mark_recorded_temporary(record_, temp, fd, whole_);
    }
    void keep() noexcept override { record_.keep(); }

private:
    std::optional<ByteView> whole_;
    WorkRecord record_;
};

}  // namespace

void write_whole(const Dir& folder, const fs::path& relative, ByteView data, const WholeFile& how) {
    RecordedTemporary record(how.fill ? std::nullopt : std::optional<ByteView>(data));
    write_through_temporary(folder, relative, data, how,
                            TemporaryKeeping{.record = how.recorded ? &record : nullptr,
                                             .name_new = how.replace              ? nullptr
                                                         : how.proves_name_taker ? &name_whole_proving_file
                                                                                 : &name_whole_file});
}

void write_record_whole(const Dir& folder, const std::string& name, ByteView data, mode_t mode) {
    write_through_temporary(folder, name, data, {.mode = mode});
}

}  // namespace quorvex
