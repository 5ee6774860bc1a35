/*
 * Unpacks a whole ZIP into memory through libzip, opened read-only, with each entry's name, method
 * and content. zip_names goes through the same full read, so it also throws when an entry's data
 * cannot be read.
 */
#include "support/checks/zip_archive.hpp"

#include <stdexcept>
#include <zip.h>

namespace quorvex::testkit {

std::vector<ZipEntry> read_zip(const std::filesystem::path& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse one that
    // does not agree.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) throw std::runtime_error("not a readable ZIP: " + path.string());
    std::vector<ZipEntry> entries;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t info;
        zip_stat_init(&info);
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info);
        ZipEntry entry;
        entry.name = info.name;
        entry.deflated = info.comp_method == ZIP_CM_DEFLATE;
        entry.content.resize(info.size);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        // A short read counts as a failure: an entry of 100 bytes that yields 60 throws.
        if (!file || zip_fread(file, entry.content.data(), info.size) != static_cast<zip_int64_t>(info.size)) {
            if (file) zip_fclose(file);
            // libzip's handles have no destructor, so the entry and then the archive are released
            // by hand before the throw.
            zip_discard(archive);
            throw std::runtime_error("cannot read " + entry.name + " in " + path.string());
        }
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

std::vector<std::string> zip_names(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const ZipEntry& entry : read_zip(path)) names.push_back(entry.name);
    return names;
}

}  // namespace quorvex::testkit
