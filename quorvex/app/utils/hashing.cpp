/*
 * Both digest functions run one OpenSSL sequence: a fresh context is initialised, fed bytes and
 * finalised once into hex. Bytes in memory go in with a single update, a file's with one update
 * per read. Owning objects hold the context and the descriptor, so a throw at any step still
 * releases them.
 */
#include "utils/hashing.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "utils/faults.hpp"

namespace quorvex {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext new_sha256_context() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
    return context;
}

// Finalising ends the context, which takes no more updates until initialised again. `length` comes
// back as 32 for SHA-256, giving 64 characters.
std::string finish_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw RuntimeError("SHA-256 failed");
    return hex_text(ByteView(digest, length));
}

class ReadDescriptor {
public:
    explicit ReadDescriptor(int fd) : fd_(fd) {}
    ~ReadDescriptor() { if (fd_ >= 0) ::close(fd_); }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string hex_text(ByteView data) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::uint8_t byte = data.data()[i];
        // High four bits first: 0xAF gives "af", and 0x05 keeps its leading zero as "05".
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

std::string sha256_hex(ByteView data) {
    DigestContext context = new_sha256_context();
    if (EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1) throw RuntimeError("SHA-256 failed");
    return finish_hex(context.get());
}

std::string sha256_file(const std::filesystem::path& path) {
    ReadDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw_os_error(errno, path.string());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, path.string());
    // A directory opens read-only without a fault, so it is refused here, before the block is
    // allocated.
    if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR, path.string());
    DigestContext context = new_sha256_context();
    std::vector<std::uint8_t> block(kBlockBytes);
    while (true) {
        ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0) {
            // A signal arrived before any byte was read, so the read is repeated.
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        if (n == 0) break;
        // A read may fill only part of the block, so just its first n bytes are hashed.
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n)) != 1)
            throw RuntimeError("SHA-256 failed");
    }
    return finish_hex(context.get());
}

}  // namespace quorvex
