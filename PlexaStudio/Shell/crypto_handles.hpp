#pragma once
// crypto_handles: owning handles for the OpenSSL and libzip objects that sealing and opening
// crash bundles use, so every path out of that code frees what it made.
#include <openssl/evp.h>
#include <zip.h>

#include <memory>

namespace plexa::shell {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

using PublicKeyHandle = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using PublicKeyContextHandle = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using CipherContextHandle = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>>;
// Discarded, not closed: closing writes the archive, which only the code that built it decides.
using ZipArchiveHandle = std::unique_ptr<zip_t, FreeWith<zip_discard>>;
using ZipSourceHandle = std::unique_ptr<zip_source_t, FreeWith<zip_source_free>>;
using ZipFileHandle = std::unique_ptr<zip_file_t, FreeWith<zip_fclose>>;

}  // namespace plexa::shell
