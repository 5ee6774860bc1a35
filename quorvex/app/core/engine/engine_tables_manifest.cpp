// engine_tables_manifest: the data files this build ships, pinned by size and SHA-256.
//
// A data file joins the build by adding its line here (name below the data folder with "/"
// between levels, size in bytes, digest from sha256sum) and its file under app/core/data; the
// release build copies that folder beside the program.
#include "core/engine/engine_tables.hpp"

namespace quorvex {

const Manifest& MANIFEST() {
    static const Manifest manifest = {
        // {"tables/example.bin", 1234, "<64 hex digits>"},
    };
    return manifest;
}

}  // namespace quorvex
