// project_bundle: the byte form of a project file.
//
// seal_project writes the project document as compact ASCII JSON, compresses it with zlib (level
// 1), enciphers it by XOR with a SHAKE-256 keystream of the container key and a fresh random
// nonce, and seals magic, nonce and cipher text with an HMAC-SHA-256 tag. Reading checks magic,
// length and tag before anything is decoded, still opens first-version containers ("PSPROJ1",
// SHA-256 block keystream, or the earlier key) and still accepts a plain JSON project file.
// Every refusal is a ValueError with a fixed message. Stateless; load_project_file is the reader of a
// project file the user chose, which caps what it reads and what a container unpacks to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr std::string_view MAGIC{"PSPROJ2\0", 8};
inline constexpr std::string_view MAGIC_V1{"PSPROJ1\0", 8};
// The order in which the start of a file is tested.
inline constexpr std::array<std::string_view, 2> MAGICS = {MAGIC, MAGIC_V1};
inline constexpr std::size_t NONCE_SIZE = 16;
inline constexpr std::size_t MAC_SIZE = 32;
// The most bytes a project file, and the document text a sealed one unpacks to, may hold: many
// times what a project with hundreds of imported sets needs, little enough to hold in memory.
inline constexpr std::uint64_t PROJECT_FILE_MAX_BYTES = 256ull << 20;

// The container bytes of a document (version 2, container key). Does not check that the payload
// is an object.
Bytes seal_project(const Json& payload);
// The same from the document's compact JSON text (as dump_json_compact writes it).
Bytes seal_project_text(std::string_view compact_json);

// What the last sealing of a text deflated, part by part, so that sealing the next version of it
// deflates again only the parts whose bytes, or the 32 KiB before them, changed. Only the
// sealing reads or writes it.
struct DeflateMemo {
    struct Part {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool last = false;
        Bytes bytes;             // raw deflate of [begin, end), primed with the 32 KiB before it
        std::uint32_t adler = 1; // Adler-32 of [begin, end)
    };
    std::shared_ptr<const std::string> text;
    std::vector<Part> parts;
};
// The same container, the text deflated in parts cut at `cuts` (offsets into the text, in any
// order; those at its ends are ignored): a part equal to one of the last sealing's, with the same
// bytes before it, takes that part's deflated bytes. The memo then holds this text's parts.
Bytes seal_project_text(std::shared_ptr<const std::string> compact_json, std::span<const std::size_t> cuts,
                        DeflateMemo& memo);

// The document of a sealed container. ValueError: "not a Plexa Studio project file", "project file
// is truncated", "project file failed its integrity check", "project file could not be decoded"
// (the decoding fault nested as its cause), "project file has an unexpected shape".
Json unseal_project(ByteView blob, std::uint64_t max_unpacked = PROJECT_FILE_MAX_BYTES);

// The words of a project file whose document is not one a project is built of.
inline constexpr std::string_view PROJECT_FILE_SHAPE_FAULT = "project file has an unexpected shape";

// The one entry for reading project files: a sealed container of either version, or plain JSON
// text of an object (refused with "not a Plexa Studio project file" when it is not UTF-8 JSON, and
// as a damaged project file, in its own words, when it begins as an object and breaks off or is
// garbled further on: never in the JSON library's words).
// A container whose text unpacks past `max_unpacked` is a FileRefusal (TooLarge).
Json load_project_payload(ByteView blob, std::uint64_t max_unpacked = PROJECT_FILE_MAX_BYTES);
// The document of a project file the user chose: an ordinary file of at most
// PROJECT_FILE_MAX_BYTES (FileRefusal otherwise, file-system faults as raised), then
// load_project_payload. The user's links to it are the user's way there; the file is read beneath
// the folder holding it (ChosenFiles).
Json load_project_file(const std::filesystem::path& path);
// The same for the file `name` of the held folder `folder`, no link followed.
Json load_project_file(const Dir& folder, const std::filesystem::path& name);

// Module internals, exposed for tests and the fixture kit.
// Exactly `length` keystream bytes: SHAKE-256(key || nonce), or for v1 the SHA-256 blocks of
// key || nonce || block number (8 bytes, big-endian).
Bytes keystream(ByteView key, ByteView nonce, std::size_t length, bool v1 = false);
// Byte-wise XOR; `stream` must be at least as long as `data`.
Bytes xor_bytes(ByteView data, ByteView stream);
// The 32-byte key every seal uses, derived afresh from the program's settings at each call.
Bytes container_key();
// The 32-byte key of earlier files, tried second when opening.
Bytes earlier_key();
Bytes hmac_sha256(ByteView key, ByteView data);

}  // namespace quorvex
