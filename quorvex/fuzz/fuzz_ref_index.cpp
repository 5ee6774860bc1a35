// Feeds arbitrary bytes to the reference index as a primary .PCG: building never fails; swapping
// the first two Programs and the first two Drum Kits is rewritten all or nothing (a refusal leaves
// the buffer as it was), and the result can be indexed and checked again; the resource index
// builds over it.
#include <cstdint>
#include <cstdlib>

#include "core/objects/ref_index.hpp"
#include "utils/faults.hpp"

namespace {

using namespace quorvex;
using namespace quorvex::ref_index;

std::map<Coord, Coord> swap_first_two(const ReferenceIndex& index, std::string_view kind, std::map<Coord, Coord> remap) {
    std::vector<Coord> found;
    for (const auto& [coord, entry] : index.objects)
        if (coord.kind == kind && found.size() < 2) found.push_back(coord);
    if (found.size() == 2) {
        remap[found[0]] = found[1];
        remap[found[1]] = found[0];
    }
    return remap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    const ReferenceIndex before = build_index(bytes, bytes);
    (void)build_resource_index(bytes, before, ResourceInputs{});
    std::map<Coord, Coord> remap = swap_first_two(before, PROGRAM, {});
    remap = swap_first_two(before, DRUM_KIT, remap);
    const FileBuffers original{{"primary", bytes.to_bytes()}, {"companion", bytes.to_bytes()}};
    FileBuffers buffers = original;
    try {
        (void)rewrite_references(buffers, before, remap);
    } catch (const ValueError&) {
        if (buffers != original) std::abort();
        return 0;
    }
    if (buffers.at("primary").size() != size) std::abort();
    const ReferenceIndex after = build_index(buffers.at("primary"), ByteView(buffers.at("companion")));
    (void)check_references(before, original, after, buffers, remap, {});
    return 0;
}
