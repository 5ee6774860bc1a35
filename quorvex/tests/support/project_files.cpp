#include "support/project_files.hpp"

#include <stdexcept>
#include <zlib.h>

#include "models/project_bundle.hpp"

namespace quorvex::testkit {

Bytes compressed_document(const Json& document) {
    std::string text = dump_json_compact(document);
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 1) !=
        Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes seal_payload_with(ByteView compressed, ByteView key, ContainerVersionKind version, ByteView nonce) {
    bool v1 = version == ContainerVersionKind::V1;
    ByteBuilder out;
    out.text(v1 ? MAGIC_V1 : MAGIC).append(nonce);
    out.append(xor_bytes(compressed, keystream(key, nonce, compressed.size(), v1)));
    Bytes tag = hmac_sha256(key, out.bytes());
    out.append(tag);
    return out.bytes();
}

Bytes seal_with(const Json& document, ByteView key, ContainerVersionKind version, ByteView nonce) {
    return seal_payload_with(compressed_document(document), key, version, nonce);
}

std::string as_string(ByteView bytes) { return std::string(bytes.as_chars()); }

}  // namespace quorvex::testkit
