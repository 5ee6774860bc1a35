#pragma once
// crash_bundle_reader: what support does with a sealed crash bundle, for the tests: a 4096-bit
// RSA key pair made once per test program, and opening a bundle with its private half (unwrap
// the AES key, decrypt and check the tag, list the ZIP's entries).
#include "Shell/crypto_handles.hpp"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zip.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace plexa::shell::crash_bundle_reader {

// Made once: a 4096-bit key takes about a second.
inline EVP_PKEY* testKeyPair() {
    static const PublicKeyHandle key(EVP_RSA_gen(4096));
    if (!key) throw std::runtime_error("no test key");
    return key.get();
}

// The test key's public half as DER SubjectPublicKeyInfo.
inline QByteArray testPublicKeyDer() {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(testKeyPair(), &der);
    if (length <= 0) throw std::runtime_error("the test key cannot be written");
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

struct Entry {
    QString name;
    QByteArray content;
    bool deflated = false;
};

struct OpenedBundle {
    quint32 wrappedKeyLength = 0;
    QByteArray zip;
    std::vector<Entry> entries;
};

// The sealed layout taken apart and decrypted; throws with a reason when it does not open.
inline QByteArray unseal(const QByteArray& sealed, quint32* wrappedKeyLength = nullptr) {
    if (sealed.size() < 40 || !sealed.startsWith("PSDIAG01")) throw std::runtime_error("no PSDIAG01 magic");
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    const quint32 n = (quint32(bytes[8]) << 24) | (quint32(bytes[9]) << 16) | (quint32(bytes[10]) << 8) | bytes[11];
    if (wrappedKeyLength) *wrappedKeyLength = n;
    if (sealed.size() < 40 + qsizetype(n)) throw std::runtime_error("shorter than its wrapped key");
    const qsizetype cipherLength = sealed.size() - 40 - n;

    PublicKeyContextHandle rsa(EVP_PKEY_CTX_new_from_pkey(nullptr, testKeyPair(), nullptr));
    unsigned char key[512];  // RSA decryption wants room for a whole modulus
    std::size_t keyLength = sizeof key;
    if (!rsa || EVP_PKEY_decrypt_init(rsa.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(rsa.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(rsa.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_decrypt(rsa.get(), key, &keyLength, bytes + 12, n) <= 0)
        throw std::runtime_error("the key does not unwrap");
    if (keyLength != 32) throw std::runtime_error("the unwrapped key is not 32 bytes");

    const unsigned char* nonce = bytes + 12 + n;
    const unsigned char* cipher = nonce + 12;
    const unsigned char* tag = cipher + cipherLength;
    CipherContextHandle aes(EVP_CIPHER_CTX_new());
    QByteArray plain(cipherLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (!aes || EVP_DecryptInit_ex(aes.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(aes.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(aes.get(), nullptr, nullptr, key, nonce) != 1 ||
        (cipherLength > 0 && EVP_DecryptUpdate(aes.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, cipher,
                                               int(cipherLength)) != 1) ||
        EVP_CIPHER_CTX_ctrl(aes.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(tag)) != 1)
        throw std::runtime_error("AES-GCM could not be set up");
    if (EVP_DecryptFinal_ex(aes.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &finalWritten) != 1)
        throw std::runtime_error("the tag does not match");
    return plain;
}

inline OpenedBundle open(const QByteArray& sealed) {
    OpenedBundle opened;
    opened.zip = unseal(sealed, &opened.wrappedKeyLength);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(opened.zip.constData(), opened.zip.size(), 0, &error);
    if (!source) throw std::runtime_error("no ZIP source");
    ZipArchiveHandle archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        throw std::runtime_error("not a ZIP");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0) throw std::runtime_error("no entry stat");
        Entry entry{QString::fromUtf8(stat.name), QByteArray(qsizetype(stat.size), Qt::Uninitialized),
                    stat.comp_method == ZIP_CM_DEFLATE};
        ZipFileHandle file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file || zip_fread(file.get(), entry.content.data(), stat.size) != zip_int64_t(stat.size))
            throw std::runtime_error("an entry cannot be read");
        opened.entries.push_back(std::move(entry));
    }
    return opened;
}

}  // namespace plexa::shell::crash_bundle_reader
