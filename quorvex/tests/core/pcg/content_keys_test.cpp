/*
 * Pins down which bytes of a record count toward its key and how its name is read. A record is
 * taken as a four-byte tag, a name field at an optional position, and the rest; tag and name are
 * zeroed before the digest is made. The tests therefore change one part at a time and compare
 * keys. All records are built in memory, and the tests share no state.
 */
#include "core/pcg/content_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quorvex::library_sweep {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ContentKeys, KnownDigests) {
    EXPECT_EQ(content_key(bytes_of("abc"), std::nullopt), "3:29e2dcfbb16f63bb0254df7585a15bb6fb5e927d");
    EXPECT_EQ(record_key(bytes_of("abc"), 0), "3:d3399b7262fb56cb9ed053d68db9291c410839c4");
    // A three-byte record lies wholly inside the tag, so its values are all zeroed and any two
    // such records get one key.
    EXPECT_EQ(content_key(Bytes(3, 0), std::nullopt), content_key(bytes_of("xyz"), std::nullopt));
}

TEST(ContentKeys, NameAndTagDoNotCount) {
    Bytes a(64, 7);
    Bytes renamed = a;
    for (std::size_t i = 4; i < 28; ++i) renamed[i] = 'N';
    renamed[0] = 1;
    EXPECT_EQ(content_key(a, 4), content_key(renamed, 4));
    Bytes longer = a;
    longer.push_back(7);
    EXPECT_NE(content_key(a, 4), content_key(longer, 4));
    Bytes changed = a;
    // Byte 40 is past the tag and past name bytes 4 to 27, so it must change the key.
    changed[40] = 8;
    EXPECT_NE(content_key(a, 4), content_key(changed, 4));
    // A name position outside the record leaves the name in the key; only the tag is zeroed.
    for (std::optional<std::int64_t> outside : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{-1},
                                                std::optional<std::int64_t>{64}}) {
        EXPECT_NE(content_key(a, outside), content_key(renamed, outside));
    }
    // A name field that runs past the end is zeroed up to the end.
    Bytes tail_a(30, 1);
    Bytes tail_b = tail_a;
    tail_b[29] = 9;
    EXPECT_EQ(content_key(tail_a, 20), content_key(tail_b, 20));
    EXPECT_EQ(record_key(a, 0), content_key(a, 0));
    EXPECT_EQ(record_key(a, 4), content_key(a, 4));
}

TEST(ContentKeys, BlankAndNames) {
    EXPECT_TRUE(is_blank(bytes_of("abcd")));
    EXPECT_TRUE(is_blank(Bytes{1, 2, 3, 4, 0, 0}));
    EXPECT_FALSE(is_blank(Bytes{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(record_name(bytes_of("xxxxPiano  \0junk"), 4), "Piano");
    EXPECT_EQ(record_name(bytes_of("\0Piano"), 0), "");
    EXPECT_EQ(record_name(bytes_of("Caf\xE9"), 0), "Caf");
    EXPECT_EQ(record_name(bytes_of("abc"), 5), "");
}

}  // namespace
}  // namespace quorvex::library_sweep
