// whole_file: a file written whole below a held folder, the one way: a user's file's temporary
// named in a work record before it is made, and where the drive has no links or no no-replace
// rename the naming of writes/ standing in (the write itself temporary_writes'); and the records
// themselves written whole, which records/ is handed as the engine starts keeping them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/whole/temporary_writes.hpp"

namespace quorvex {

// Writes `relative` below `folder` whole as `how` says (by default over what stands, flushed, new
// files made 0644 where the drive keeps modes): the one way a file is written whole. A fault leaves
// what stood at the name and no temporary.
void write_whole(const Dir& folder, const std::filesystem::path& relative, ByteView data, const WholeFile& how = {});

// A record of work written whole (records/work_records' RecordWriter, handed down with its folder
// by set_work_record_folder): over the record it replaces, flushed, made `mode`, itself recorded in
// no record.
void write_record_whole(const Dir& folder, const std::string& name, ByteView data, mode_t mode);

}  // namespace quorvex
