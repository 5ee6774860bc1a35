// byte_view: bounds-checked access to file bytes.
//
// Every read of a Korg file goes through ByteView, a non-owning view that never reads past its
// end. Each call site picks how a short read ends: `sub` truncates to what is there, the `try_`
// readers return an empty optional, and the `need_`/plain readers throw ValueError naming the
// place ("PCG chunk 'PRG1' at 0x1F4: need 16 bytes, 9 left"). ByteWriter is the matching
// writer over a caller's mutable buffer; it checks before it changes a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

using Bytes = std::vector<std::uint8_t>;

// Throws ValueError "<context>: need N bytes at 0x.., M left" (context may be empty).
[[noreturn]] void throw_short_read(std::string_view context, std::size_t offset, std::size_t need,
                                   std::size_t size);

class ByteView;
// The bytes seen as text, without copying.
std::string_view as_text(ByteView bytes) noexcept;

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ByteView(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}  // NOLINT
    ByteView(std::span<const std::uint8_t> span) : data_(span.data()), size_(span.size()) {}  // NOLINT
    explicit ByteView(std::string_view text)
        : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}

    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return data_; }
    const std::uint8_t* end() const noexcept { return data_ + size_; }

    // True when [offset, offset + length) lies inside the view (overflow-safe).
    bool contains(std::size_t offset, std::size_t length) const noexcept {
        return offset <= size_ && length <= size_ - offset;
    }
    std::size_t left(std::size_t offset) const noexcept { return offset < size_ ? size_ - offset : 0; }

    // Truncating: the part of [offset, offset + length) that exists.
    ByteView sub(std::size_t offset, std::size_t length = SIZE_MAX) const noexcept {
        if (offset > size_) offset = size_;
        if (length > size_ - offset) length = size_ - offset;
        return ByteView(data_ + offset, length);
    }
    // Absent when the range is not wholly inside.
    std::optional<ByteView> try_sub(std::size_t offset, std::size_t length) const noexcept {
        if (!contains(offset, length)) return std::nullopt;
        return ByteView(data_ + offset, length);
    }
    // Throwing.
    ByteView need_sub(std::size_t offset, std::size_t length, std::string_view context = {}) const {
        if (!contains(offset, length)) throw_short_read(context, offset, length, size_);
        return ByteView(data_ + offset, length);
    }

    std::optional<std::uint8_t> try_u8(std::size_t offset) const noexcept {
        if (offset >= size_) return std::nullopt;
        return data_[offset];
    }
    std::optional<std::uint16_t> try_u16_be(std::size_t o) const noexcept { return try_uint<std::uint16_t, true>(o); }
    std::optional<std::uint16_t> try_u16_le(std::size_t o) const noexcept { return try_uint<std::uint16_t, false>(o); }
    std::optional<std::uint32_t> try_u32_be(std::size_t o) const noexcept { return try_uint<std::uint32_t, true>(o); }
    std::optional<std::uint32_t> try_u32_le(std::size_t o) const noexcept { return try_uint<std::uint32_t, false>(o); }
    std::optional<std::uint64_t> try_u64_be(std::size_t o) const noexcept { return try_uint<std::uint64_t, true>(o); }
    std::optional<std::uint64_t> try_u64_le(std::size_t o) const noexcept { return try_uint<std::uint64_t, false>(o); }

    std::uint8_t u8(std::size_t o, std::string_view context = {}) const { return need<std::uint8_t, true>(o, context); }
    std::uint16_t u16_be(std::size_t o, std::string_view c = {}) const { return need<std::uint16_t, true>(o, c); }
    std::uint16_t u16_le(std::size_t o, std::string_view c = {}) const { return need<std::uint16_t, false>(o, c); }
    std::uint32_t u32_be(std::size_t o, std::string_view c = {}) const { return need<std::uint32_t, true>(o, c); }
    std::uint32_t u32_le(std::size_t o, std::string_view c = {}) const { return need<std::uint32_t, false>(o, c); }
    std::uint64_t u64_be(std::size_t o, std::string_view c = {}) const { return need<std::uint64_t, true>(o, c); }
    std::uint64_t u64_le(std::size_t o, std::string_view c = {}) const { return need<std::uint64_t, false>(o, c); }

    // The bytes as text (no decoding) and as an owned copy.
    std::string_view as_chars() const noexcept {
        return std::string_view(reinterpret_cast<const char*>(data_), size_);
    }
    Bytes to_bytes() const { return Bytes(data_, data_ + size_); }

    bool starts_with(std::string_view prefix) const noexcept {
        return size_ >= prefix.size() && std::memcmp(data_, prefix.data(), prefix.size()) == 0;
    }
    bool operator==(const ByteView& other) const noexcept {
        return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
    }

private:
    template <typename T, bool BigEndian>
    std::optional<T> try_uint(std::size_t offset) const noexcept {
        if (!contains(offset, sizeof(T))) return std::nullopt;
        return decode<T, BigEndian>(data_ + offset);
    }
    template <typename T, bool BigEndian>
    T need(std::size_t offset, std::string_view context) const {
        if (!contains(offset, sizeof(T))) throw_short_read(context, offset, sizeof(T), size_);
        return decode<T, BigEndian>(data_ + offset);
    }

public:
    template <typename T, bool BigEndian>
    static T decode(const std::uint8_t* p) noexcept {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::size_t index = BigEndian ? i : sizeof(T) - 1 - i;
            value = static_cast<T>((value << 8) | p[index]);
        }
        return value;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Writes into a caller's buffer without ever growing it or writing past its end.
class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> target) : data_(target.data()), size_(target.size()) {}
    explicit ByteWriter(Bytes& target) : data_(target.data()), size_(target.size()) {}

    std::size_t size() const noexcept { return size_; }
    bool contains(std::size_t offset, std::size_t length) const noexcept {
        return offset <= size_ && length <= size_ - offset;
    }

    void u8(std::size_t o, std::uint8_t v, std::string_view c = {}) { put<std::uint8_t, true>(o, v, c); }
    void u16_be(std::size_t o, std::uint16_t v, std::string_view c = {}) { put<std::uint16_t, true>(o, v, c); }
    void u16_le(std::size_t o, std::uint16_t v, std::string_view c = {}) { put<std::uint16_t, false>(o, v, c); }
    void u32_be(std::size_t o, std::uint32_t v, std::string_view c = {}) { put<std::uint32_t, true>(o, v, c); }
    void u32_le(std::size_t o, std::uint32_t v, std::string_view c = {}) { put<std::uint32_t, false>(o, v, c); }
    void bytes(std::size_t offset, ByteView source, std::string_view context = {}) {
        if (!contains(offset, source.size())) throw_short_read(context, offset, source.size(), size_);
        if (!source.empty()) std::memmove(data_ + offset, source.data(), source.size());
    }
    void fill(std::size_t offset, std::size_t length, std::uint8_t value, std::string_view context = {}) {
        if (!contains(offset, length)) throw_short_read(context, offset, length, size_);
        std::memset(data_ + offset, value, length);
    }

private:
    template <typename T, bool BigEndian>
    void put(std::size_t offset, T value, std::string_view context) {
        if (!contains(offset, sizeof(T))) throw_short_read(context, offset, sizeof(T), size_);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::size_t index = BigEndian ? sizeof(T) - 1 - i : i;
            data_[offset + index] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    std::uint8_t* data_;
    std::size_t size_;
};

// Appends big- and little-endian values to a growing buffer (for building new files).
class ByteBuilder {
public:
    Bytes& bytes() noexcept { return out_; }
    const Bytes& bytes() const noexcept { return out_; }
    std::size_t size() const noexcept { return out_.size(); }

    ByteBuilder& u8(std::uint8_t v) { out_.push_back(v); return *this; }
    ByteBuilder& u16_be(std::uint16_t v) { return uint<std::uint16_t, true>(v); }
    ByteBuilder& u16_le(std::uint16_t v) { return uint<std::uint16_t, false>(v); }
    ByteBuilder& u32_be(std::uint32_t v) { return uint<std::uint32_t, true>(v); }
    ByteBuilder& u32_le(std::uint32_t v) { return uint<std::uint32_t, false>(v); }
    ByteBuilder& append(ByteView v) { out_.insert(out_.end(), v.begin(), v.end()); return *this; }
    ByteBuilder& text(std::string_view s) { return append(ByteView(s)); }
    ByteBuilder& zeros(std::size_t n) { out_.insert(out_.end(), n, 0); return *this; }
    // Text padded with `pad` (or cut) to exactly `width` bytes.
    ByteBuilder& fixed_text(std::string_view s, std::size_t width, std::uint8_t pad = 0) {
        std::size_t n = s.size() < width ? s.size() : width;
        text(s.substr(0, n));
        out_.insert(out_.end(), width - n, pad);
        return *this;
    }

private:
    template <typename T, bool BigEndian>
    ByteBuilder& uint(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::size_t shift = BigEndian ? 8 * (sizeof(T) - 1 - i) : 8 * i;
            out_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }
    Bytes out_;
};

inline std::string_view as_text(ByteView bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quorvex
