#include "models/project_bundle.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <exception>
#include <functional>
#include <thread>
#include <vector>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Settings of the program from which the container key is derived. Every build that is to open
// the same files must carry the same values. They are secrets of the file format: never log them.
constexpr std::string_view kKeyPartA = "f76fc3bfa11b7b091af7b5611843721fe52d7e17e77624f7";
constexpr std::string_view kKeyPartB = "5bbe39b3e0c7a4bfd33718056822a3b6e0a14b55a30a6191";
constexpr std::string_view kKeyLabel = "plexa-proj-v2";
constexpr std::string_view kEarlierKey = "aea207d1571ee80c9775422ee511ac9f53026a960b7a5be8ab8eb0b8e4091253";

constexpr int kCompressionLevel = 1;

const char kNotAProject[] = "not a Plexa Studio project file";
const char kTruncated[] = "project file is truncated";
const char kIntegrity[] = "project file failed its integrity check";
const char kUndecodable[] = "project file could not be decoded";
const char kDamaged[] =
    "the project file is damaged (its text breaks off or is garbled), so it cannot be opened. Open a copy of it you "
    "saved before, if you keep one";

Bytes hex_to_bytes(std::string_view hex) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw ValueError("bad hexadecimal digit in a key setting");
    };
    Bytes out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>((nibble(hex[i]) << 4) | nibble(hex[i + 1])));
    return out;
}

Bytes sha256(ByteView data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

Bytes shake256(ByteView input, std::size_t length) {
    Bytes out(length);
    if (length == 0) return out;
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_shake256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), input.data(), input.size()) != 1 ||
        EVP_DigestFinalXOF(context.get(), out.data(), out.size()) != 1)
        throw RuntimeError("SHAKE-256 failed");
    return out;
}

constexpr std::size_t kWindow = 32 * 1024;
// Large parts are deflated in pieces of this size on several threads, which keeps saving a big
// project fast.
constexpr std::size_t kPieceBytes = 1 << 20;

std::size_t window_start(std::size_t begin) { return begin > kWindow ? begin - kWindow : 0; }

// Raw deflate of [begin, end) of a larger text, primed with the 32 KiB before it so the ratio
// holds; a piece that does not end the text ends on a byte boundary without a final block, so the
// pieces join into one deflate stream.
struct DeflatedPiece {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool last = false;
    Bytes bytes;
    uLong adler = 1;
    int status = Z_OK;
};

void deflate_piece(ByteView whole, DeflatedPiece& piece) {
    z_stream stream{};
    piece.status = deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (piece.status != Z_OK) return;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
    if (piece.begin > 0) {
        std::size_t from = window_start(piece.begin);
        piece.status = deflateSetDictionary(&stream, whole.data() + from, static_cast<uInt>(piece.begin - from));
        if (piece.status != Z_OK) return;
    }
    ByteView input = whole.sub(piece.begin, piece.end - piece.begin);
    piece.adler = adler32_z(1, input.data(), input.size());
    piece.bytes.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = piece.bytes.data();
    stream.avail_out = static_cast<uInt>(piece.bytes.size());
    int status = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    bool done = piece.last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    piece.status = done ? Z_OK : (status == Z_OK ? Z_BUF_ERROR : status);
    piece.bytes.resize(piece.bytes.size() - stream.avail_out);
}

void deflate_pieces(ByteView whole, std::vector<DeflatedPiece>& pieces) {
    auto run = [&](DeflatedPiece& piece) {
        try {
            deflate_piece(whole, piece);
        } catch (const std::bad_alloc&) {
            piece.status = Z_MEM_ERROR;
        }
    };
    std::size_t bytes = 0;
    for (const DeflatedPiece& piece : pieces) bytes += piece.end - piece.begin;
    std::size_t threads = std::min(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4), pieces.size());
    if (threads < 2 || bytes < 2 * kPieceBytes) {
        for (DeflatedPiece& piece : pieces) run(piece);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            for (std::size_t k = next++; k < pieces.size(); k = next++) run(pieces[k]);
        });
    for (std::thread& worker : workers) worker.join();
}

// One zlib stream at level 1 of `data`, deflated in parts cut at `cuts`. A part equal to one of
// `earlier`'s, with the same bytes before it, takes that part's deflated bytes: what a part
// deflates to depends only on its bytes and the window before it. `kept` receives the parts.
Bytes zlib_compress(ByteView data, std::span<const std::size_t> cuts = {}, const DeflateMemo* earlier = nullptr,
                    std::vector<DeflateMemo::Part>* kept = nullptr) {
    std::vector<std::size_t> bounds;
    for (std::size_t cut : cuts)
        if (cut > 0 && cut < data.size()) bounds.push_back(cut);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(data.size());

    std::unordered_multimap<std::size_t, const DeflateMemo::Part*> by_length;
    if (earlier && earlier->text)
        for (const DeflateMemo::Part& part : earlier->parts) by_length.emplace(part.end - part.begin, &part);
    auto earlier_same = [&](std::size_t begin, std::size_t end, bool last) -> const DeflateMemo::Part* {
        const std::size_t from = window_start(begin);
        auto [first, stop] = by_length.equal_range(end - begin);
        for (auto it = first; it != stop; ++it) {
            const DeflateMemo::Part& part = *it->second;
            const std::size_t part_from = window_start(part.begin);
            if (part.last != last || part.begin - part_from != begin - from) continue;
            if (std::memcmp(earlier->text->data() + part_from, data.data() + from, end - from) == 0) return &part;
        }
        return nullptr;
    };

    std::vector<DeflateMemo::Part> parts;
    std::vector<DeflatedPiece> pieces;
    std::vector<std::size_t> piece_part;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        DeflateMemo::Part part{bounds[i], bounds[i + 1], bounds[i + 1] == data.size(), {}, 1};
        if (const DeflateMemo::Part* same = earlier_same(part.begin, part.end, part.last)) {
            part.bytes = same->bytes;
            part.adler = same->adler;
        } else {
            for (std::size_t begin = part.begin;; begin += kPieceBytes) {
                std::size_t end = std::min(begin + kPieceBytes, part.end);
                pieces.push_back(DeflatedPiece{begin, end, part.last && end == part.end, {}, 1, Z_OK});
                piece_part.push_back(parts.size());
                if (end == part.end) break;
            }
        }
        parts.push_back(std::move(part));
    }
    deflate_pieces(data, pieces);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].status != Z_OK)
            throw RuntimeError("zlib compression failed (" + std::to_string(pieces[k].status) + ")");
        DeflateMemo::Part& part = parts[piece_part[k]];
        part.bytes.insert(part.bytes.end(), pieces[k].bytes.begin(), pieces[k].bytes.end());
        part.adler = static_cast<std::uint32_t>(
            adler32_combine(part.adler, pieces[k].adler, static_cast<z_off_t>(pieces[k].end - pieces[k].begin)));
    }

    std::size_t size = 6;
    for (const DeflateMemo::Part& part : parts) size += part.bytes.size();
    Bytes out;
    out.reserve(size);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // fastest level
    uLong adler = 1;
    for (const DeflateMemo::Part& part : parts) {
        out.insert(out.end(), part.bytes.begin(), part.bytes.end());
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.end - part.begin));
    }
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    if (kept) *kept = std::move(parts);
    return out;
}

[[noreturn]] void refuse_unpacked_size(std::uint64_t max_unpacked) {
    throw FileRefusal(FileRefusal::Reason::TooLarge,
                      "That project file unpacks to more than " +
                          group_thousands(static_cast<std::int64_t>(max_unpacked)) +
                          " bytes, far more than a project holds, so it was not opened.");
}

// One whole zlib stream; bytes after its end are ignored. Throws ValueError on a broken stream and
// FileRefusal once the output passes `max_unpacked`.
Bytes zlib_inflate(ByteView data, std::uint64_t max_unpacked) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw RuntimeError("zlib initialisation failed");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    Bytes out(std::min<std::size_t>(data.size() * 4 + 1024, max_unpacked + 1));
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) out.resize(std::min<std::size_t>(out.size() * 2, max_unpacked + 1));
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
        uInt before = stream.avail_out;
        int status = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        if (produced > max_unpacked) refuse_unpacked_size(max_unpacked);
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out != 0)
            throw ValueError("incomplete or truncated stream");
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw ValueError(std::string("invalid compressed data: ") + (stream.msg ? stream.msg : "zlib error"));
    }
    out.resize(produced);
    return out;
}

// JSON text to a value; JSONDecodeError (a ValueError) on any fault, including a leading
// byte-order mark and bytes that are not UTF-8.
Json parse_document_text(ByteView bytes) {
    std::string_view text = bytes.as_chars();
    if (!utf8_valid(text)) throw UnicodeDecodeError("'utf-8' codec can't decode the bytes");
    if (text.starts_with("\xEF\xBB\xBF")) throw JSONDecodeError("Unexpected UTF-8 BOM");
    return parse_json(text);
}

std::string_view magic_of(ByteView blob) {
    for (std::string_view magic : MAGICS)
        if (blob.starts_with(magic)) return magic;
    return {};
}

}  // namespace

Bytes container_key() {
    Bytes a = hex_to_bytes(kKeyPartA);
    Bytes b = hex_to_bytes(kKeyPartB);
    Bytes material(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) material[i] = a[i] ^ b[i];
    material.insert(material.end(), kKeyLabel.begin(), kKeyLabel.end());
    return sha256(material);
}

Bytes earlier_key() { return hex_to_bytes(kEarlierKey); }

Bytes hmac_sha256(ByteView key, ByteView data) {
    Bytes tag(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), tag.data(),
              &length))
        throw RuntimeError("HMAC-SHA-256 failed");
    tag.resize(length);
    return tag;
}

Bytes keystream(ByteView key, ByteView nonce, std::size_t length, bool v1) {
    ByteBuilder seed;
    seed.append(key).append(nonce);
    if (!v1) return shake256(seed.bytes(), length);
    Bytes out;
    out.reserve(length + SHA256_DIGEST_LENGTH);
    for (std::uint64_t block = 0; out.size() < length; ++block) {
        ByteBuilder input;
        input.append(seed.bytes()).u32_be(static_cast<std::uint32_t>(block >> 32)).u32_be(
            static_cast<std::uint32_t>(block));
        Bytes digest = sha256(input.bytes());
        out.insert(out.end(), digest.begin(), digest.end());
    }
    out.resize(length);
    return out;
}

Bytes xor_bytes(ByteView data, ByteView stream) {
    if (stream.size() < data.size()) throw ValueError("keystream is shorter than the data");
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = data.data()[i] ^ stream.data()[i];
    return out;
}

Bytes seal_project(const Json& payload) { return seal_project_text(dump_json_compact(payload)); }

namespace {

Bytes sealed_container(const Bytes& compressed) {
    Bytes key = container_key();
    Bytes nonce = secure_random_bytes(NONCE_SIZE);
    Bytes cipher = xor_bytes(compressed, keystream(key, nonce, compressed.size()));
    ByteBuilder out;
    out.bytes().reserve(MAGIC.size() + NONCE_SIZE + cipher.size() + MAC_SIZE);
    out.text(MAGIC).append(nonce).append(cipher);
    Bytes tag = hmac_sha256(key, out.bytes());
    out.append(tag);
    return std::move(out.bytes());
}

}  // namespace

Bytes seal_project_text(std::string_view compact_json) { return sealed_container(zlib_compress(ByteView(compact_json))); }

Bytes seal_project_text(std::shared_ptr<const std::string> compact_json, std::span<const std::size_t> cuts,
                        DeflateMemo& memo) {
    DeflateMemo next;
    Bytes compressed = zlib_compress(ByteView(*compact_json), cuts, &memo, &next.parts);
    next.text = std::move(compact_json);
    Bytes sealed = sealed_container(compressed);
    memo = std::move(next);
    return sealed;
}

Json unseal_project(ByteView blob, std::uint64_t max_unpacked) {
    std::string_view magic = magic_of(blob);
    if (magic.empty()) throw ValueError(kNotAProject);
    if (blob.size() < magic.size() + NONCE_SIZE + MAC_SIZE) throw ValueError(kTruncated);
    bool v1 = magic == MAGIC_V1;
    ByteView nonce = blob.sub(magic.size(), NONCE_SIZE);
    ByteView signed_part = blob.sub(0, blob.size() - MAC_SIZE);
    ByteView cipher = signed_part.sub(magic.size() + NONCE_SIZE);
    ByteView stored_tag = blob.sub(blob.size() - MAC_SIZE);

    Bytes file_key;
    for (Bytes candidate : {container_key(), earlier_key()}) {
        Bytes tag = hmac_sha256(candidate, signed_part);
        if (tag.size() == MAC_SIZE && CRYPTO_memcmp(tag.data(), stored_tag.data(), MAC_SIZE) == 0) {
            file_key = std::move(candidate);
            break;
        }
    }
    if (file_key.empty()) throw ValueError(kIntegrity);

    Json document;
    try {
        Bytes compressed = xor_bytes(cipher, keystream(file_key, nonce, cipher.size(), v1));
        document = parse_document_text(zlib_inflate(compressed, max_unpacked));
    } catch (const FileRefusal&) {
        throw;
    } catch (const ValueError&) {
        std::throw_with_nested(ValueError(kUndecodable));
    }
    if (!document.is_object()) throw ValueError(std::string(PROJECT_FILE_SHAPE_FAULT));
    return document;
}

Json load_project_file(const std::filesystem::path& path) {
    return load_project_payload(ChosenFiles().read(path, PROJECT_FILE_MAX_BYTES).bytes);
}

Json load_project_file(const Dir& folder, const std::filesystem::path& name) {
    return load_project_payload(folder.read(name, PROJECT_FILE_MAX_BYTES));
}

Json load_project_payload(ByteView blob, std::uint64_t max_unpacked) {
    if (!magic_of(blob).empty()) return unseal_project(blob, max_unpacked);
    Json document;
    try {
        document = parse_document_text(blob);
    } catch (const ValueError&) {
        // A text that begins as a project's object and fails further on is a project file damaged.
        const std::string_view text = blob.as_chars();
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const bool object = first != std::string_view::npos && text[first] == '{' && utf8_valid(text);
        std::throw_with_nested(ValueError(object ? kDamaged : kNotAProject));
    }
    if (!document.is_object()) throw ValueError(std::string(PROJECT_FILE_SHAPE_FAULT));
    return document;
}

}  // namespace quorvex
