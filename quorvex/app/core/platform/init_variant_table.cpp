/*
 * Holds a constant table of text keys in ten groups, each group labelled by platform, object kind,
 * four-character tag and record size. There is no logic here: the G arrays hold the keys, TABLE
 * ties each array to its labels, and INIT_VARIANTS is the one name that leaves the file. Every key
 * starts with its group's record size in decimal, so the size is stated twice and both places must
 * agree.
 */
#include "core/platform/init_variant_table.hpp"

#include <array>

namespace quorvex {
namespace {

// The count in the type is written by hand. One too low does not compile, but one too high does,
// and pads the array with empty texts.
constexpr std::array<std::string_view, 2> G0{
    "7810:bb4c78e7c9f94a66da0cd0d4a14a65e7888628ce",
    "7810:dfd282fc5a881269cbf43caf970653a91c9b7463",
};
constexpr std::array<std::string_view, 2> G1{
    "38424:57fd0f5dd370446003004c478bde4b9e6d7a47c1",
    "38424:b28bee3b43d8083770e31c8d2c8231385653b2be",
};
constexpr std::array<std::string_view, 1> G2{
    "4960:f26e15383d97ba2f030fb4c19e6c0a8c80c82a8f",
};
// Keys stand in ascending text order, as in the other groups; those with "hd1:" after the size
// come last because "h" sorts after every hex digit. Such keys occur in the two PBK1 groups only,
// here and in G8.
constexpr std::array<std::string_view, 8> G3{
    "4960:12290dbd603aa471a7b9cea9d32f8d008f1554f5",
    "4960:65aa1bca6dc264476d152c32d015a55bc7d10f08",
    "4960:969292dc10c67ed310b7b2601700d66ee0c23205",
    "4960:dc0014ac2944d387d36cc12e35c5bc876f317bf9",
    "4960:defad70ada5c5286b259f085525fe829514f6f8e",
    "4960:hd1:044bfd69dc25221c60a6fc686d675d8df8fa35d6",
    "4960:hd1:07643b9bb4f81cefd022ebe28ad6b4f27574ab8c",
    "4960:hd1:07805af97051455f958ceba32c8ee9f50f746892",
};
constexpr std::array<std::string_view, 1> G4{
    "2216:cb98d4106b4470860bda9d2a67325c091f3e9bfe",
};
constexpr std::array<std::string_view, 5> G5{
    "5640:2ce2958fbaa949f280dae5395a4fca529bc62468",
    "5640:36f82d1fe82eef36146fa6daca36f1fe16fccddd",
    "5640:83c22a7907473708dec0fa5794420ab8df417630",
    "5640:a5f437b41e9c48a02a41689fb342a3229cceb08e",
    "5640:ccbc78a9da5a6c55c4477885d02cacd3a0d9a555",
};
// The second key also stands in G1, so a Drum Kit key alone does not tell the platform; the
// group's first label does.
constexpr std::array<std::string_view, 2> G6{
    "38424:29ca158e1a01a3d1ca4b45017b402034a40f0033",
    "38424:57fd0f5dd370446003004c478bde4b9e6d7a47c1",
};
constexpr std::array<std::string_view, 6> G7{
    "4954:43dcbb1d34ee714ca954a2d1c4ef7f406f103b80",
    "4954:44871d6cbf9753591b93c8dab83afa46ca36930d",
    "4954:919aba194566d021a8d51600ab057db0c5fe9f88",
    "4954:b6786f852985457ceb67aa0c291451de39d933b7",
    "4954:b84ef6baf40eb0966b02082d82fb5ad580da8154",
    "4954:f84f8ba6e064cdc0ff390b17d39b75d0ef5a5524",
};
constexpr std::array<std::string_view, 18> G8{
    "4954:037d8356ba5b07fcbcfd8d0ab0b0fea3ca3c8c41",
    "4954:1a69855119b27461ea3f06a93b5cec973443688a",
    "4954:1d8b21aa63cfb8fe3573cb50e778fbff470845a5",
    "4954:3ee994355b287c4831f51ccac9969c99090833ad",
    "4954:4228fa9ac7e7cabf3af03c5569883d6a4d24a044",
    "4954:4e9f495154ecb9ae055375ce68aec09dbadc0766",
    "4954:665e500720a64f1b45f76a8fc269f98ef28a35a2",
    "4954:93630a0664dbb17a3a2cd01c40d0b26890bd9396",
    "4954:cdb3619e775c2befa679e1b6782eb3d5a0c17593",
    "4954:e31738f34b4de7d5bec7d9027ef9f3e1826e8718",
    "4954:e41189d99e3f0a39f477a5ae05900226488bf411",
    "4954:hd1:0cb05f83a824c9bfa2aaff7fc83186d4df4932fb",
    "4954:hd1:77e1fda210d34808bf15cf04b8f8edba136ca159",
    "4954:hd1:9027ac56d22b32db77803b4936f78c38e9606efd",
    "4954:hd1:b87dc8a81827871c99708e19d68156a12573c194",
    "4954:hd1:ca406a08ed7ae1965b75c723a5bcf6d38239ca59",
    "4954:hd1:df492383948cb90a8023fea1053aaf20f8e20ac0",
    "4954:hd1:ef3832ca2328a090cc74a8c6eaf71ed2b8743326",
};
constexpr std::array<std::string_view, 1> G9{
    "2216:710ba98ba18daee8d44302883678c2c675676ac9",
};

// Rows ascend by platform, kind and tag. Program has two rows per platform, MBK1 and PBK1, with
// separate key lists, so platform and kind alone do not pick out a row. Sizes differ between
// platforms for Combination (7810 and 5640) and Program (4960 and 4954), but not for DrumKit and
// WaveSequence.
constexpr std::array<InitVariantGroup, 10> TABLE{{
    {"duderu", "Combination", "CBK1", 7810, G0},
    {"duderu", "DrumKit", "DBK1", 38424, G1},
    {"duderu", "Program", "MBK1", 4960, G2},
    {"duderu", "Program", "PBK1", 4960, G3},
    {"duderu", "WaveSequence", "WBK1", 2216, G4},
    {"nautilus", "Combination", "CBK1", 5640, G5},
    {"nautilus", "DrumKit", "DBK1", 38424, G6},
    {"nautilus", "Program", "MBK1", 4954, G7},
    {"nautilus", "Program", "PBK1", 4954, G8},
    {"nautilus", "WaveSequence", "WBK1", 2216, G9},
}};

}  // namespace

// A view over TABLE, not a copy. Both are constant-initialised, so the table can be read even
// while other static objects are still being set up.
const std::span<const InitVariantGroup> INIT_VARIANTS{TABLE};

}  // namespace quorvex
