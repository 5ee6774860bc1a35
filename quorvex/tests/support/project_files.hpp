// project_files: writers of project files in every form the engine must still read.
//
// seal_with builds a container of either version under any key, the way earlier releases and
// foreign tools would have written it, so tests (and the fuzz corpus) can check that PSPROJ1 files,
// files under the earlier key and files under a wrong key are handled as they must be.
#pragma once

#include <string>
#include <string_view>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::testkit {

enum class ContainerVersionKind { V1, V2 };

// A container of `document` (compact JSON, zlib level 1) under `key` with the given nonce.
Bytes seal_with(const Json& document, ByteView key, ContainerVersionKind version, ByteView nonce);
// Same for raw compressed payload bytes (for undecodable payloads).
Bytes seal_payload_with(ByteView compressed, ByteView key, ContainerVersionKind version, ByteView nonce);

// The zlib stream of the document's compact JSON text at level 1.
Bytes compressed_document(const Json& document);

std::string as_string(ByteView bytes);

}  // namespace quorvex::testkit
