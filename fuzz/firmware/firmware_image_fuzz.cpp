// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as a firmware image: the checks and the block plan must never read or plan
// outside the image, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "firmware/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (firmware::checkImageSize(size) != firmware::ImageFileStatus::Ok) return 0;
    const std::span<const uint8_t> image(data, size);

    const firmware::ImageHeader header = firmware::readHeader(image);
    // The reader's identity comes from the image too, so every decision gets reached.
    const firmware::ReaderIdentity reader{header.eraseArguments[0], header.eraseArguments[1]};
    static_cast<void>(firmware::decideUpdate(image, reader, (header.eraseArguments[2] & 1) != 0));

    std::size_t next = firmware::kDataOffset;
    for (const firmware::Block& block : firmware::wholeTransfer(size)) {
        if (block.offset != next || block.length > firmware::kBlockSize) std::abort();
        next += block.length;
    }
    if (next != size - 2) std::abort();

    const firmware::BlockPlan plan = firmware::planBlocks(size);
    for (std::size_t k = 0; k <= plan.fullBlocks; ++k) {
        const firmware::Block closing = firmware::closingBlock(plan, k);
        if (closing.offset + closing.length > size - 2) std::abort();
    }
    return 0;
}
