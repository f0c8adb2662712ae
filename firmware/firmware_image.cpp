/*
 * Checks a firmware image and works out which parts of it to send, without talking to a reader.
 * readImageFile() hands over bytes only when checkImageSize() accepts their number; that lower
 * bound lets readHeader(), the CRC functions and planBlocks() index and subtract with no checks of
 * their own. decideUpdate() turns CRC, model and version into one answer, while the block
 * functions turn a size into offsets.
 */
#include "firmware/firmware_image.h"

#include "data/regular_file.h"
#include "protocol/rfid.h"

namespace firmware {

ImageFileStatus checkImageSize(std::size_t size) {
    if (size < kMinImageSize) return ImageFileStatus::TooShort;
    if (size > kMaxImageSize) return ImageFileStatus::TooLong;
    return ImageFileStatus::Ok;
}

ImageFile readImageFile(const std::filesystem::path& path) {
    ImageFile result;
    // The read limit equals the upper size bound, so a longer file comes back as TooLarge and the
    // later size check can only find one too short.
    auto read = regular_file::read(path, kMaxImageSize);
    switch (read.status) {
        case regular_file::ReadStatus::Ok:
            break;
        case regular_file::ReadStatus::TooLarge:
            result.status = ImageFileStatus::TooLong;
            return result;
        case regular_file::ReadStatus::Unopenable:
        case regular_file::ReadStatus::NotRegular:
        case regular_file::ReadStatus::ReadError:
            // The status is still the initial Unreadable.
            return result;
    }
    result.status = checkImageSize(read.bytes.size());
    if (result.status == ImageFileStatus::Ok)
        result.bytes.assign(read.bytes.begin(), read.bytes.end());
    return result;
}

ImageHeader readHeader(std::span<const uint8_t> image) {
    ImageHeader header;
    for (std::size_t k = 0; k < header.eraseArguments.size(); ++k) {
        header.eraseArguments[k] = image[k];
    }
    header.model = image[4];
    header.version = image[5];
    return header;
}

uint16_t computedCrc(std::span<const uint8_t> image) {
    // The last two bytes hold the stored CRC and are left out; a size below 2 would wrap around in
    // the subtraction.
    return static_cast<uint16_t>(rfid::crc16(image.data(), static_cast<int32_t>(image.size() - 2)));
}

uint16_t storedCrc(std::span<const uint8_t> image) {
    const std::size_t n = image.size();
    return static_cast<uint16_t>(image[n - 2] << 8 | image[n - 1]);
}

bool crcMatches(std::span<const uint8_t> image) {
    return computedCrc(image) == storedCrc(image);
}

BlockPlan planBlocks(std::size_t imageSize) {
    // The 9 bytes taken off are the 7 before the data and the 2 of the CRC. A size of 760 leaves
    // 751: three full blocks and a closing one of 1 byte. A size below 9 would wrap to a huge
    // count.
    const std::size_t data = imageSize - kMinImageSize;
    return {data / kBlockSize, data % kBlockSize};
}

Block fullBlock(std::size_t k) {
    return {kDataOffset + kBlockSize * k, kBlockSize};
}

Block closingBlock(const BlockPlan& plan, std::size_t k) {
    // For that 760-byte image, a stop at k = 1 gives offset 257 and length 1, the first byte of
    // block 1 again.
    return {kDataOffset + kBlockSize * k, plan.closingLength};
}

std::vector<Block> wholeTransfer(std::size_t imageSize) {
    const BlockPlan plan = planBlocks(imageSize);
    std::vector<Block> blocks;
    blocks.reserve(plan.fullBlocks + 1);
    for (std::size_t k = 0; k < plan.fullBlocks; ++k) blocks.push_back(fullBlock(k));
    // Added even when its length is 0: 509 bytes give two full blocks and then an empty one at
    // offset 507.
    blocks.push_back(closingBlock(plan, plan.fullBlocks));
    return blocks;
}

VersionOrder compareVersion(uint8_t imageVersion, uint32_t readerVersion) {
    // The image's byte is widened, the reader's number is not cut down: a reader version of 256 or
    // more makes any image Older.
    if (imageVersion > readerVersion) return VersionOrder::Newer;
    if (imageVersion == readerVersion) return VersionOrder::Same;
    return VersionOrder::Older;
}

UpdateDecision decideUpdate(std::span<const uint8_t> image, ReaderIdentity reader,
                            bool forceOlder) {
    // Checked first because model and version are bytes of the same image and mean nothing if it
    // is damaged.
    if (!crcMatches(image)) return UpdateDecision::RefuseCrc;
    const ImageHeader header = readHeader(image);
    if (header.model != reader.model) return UpdateDecision::RefuseModel;
    switch (compareVersion(header.version, reader.version)) {
        case VersionOrder::Newer:
            return UpdateDecision::Transfer;
        case VersionOrder::Same:
            return UpdateDecision::AskSame;
        case VersionOrder::Older:
            break;
    }
    return forceOlder ? UpdateDecision::AskOlder : UpdateDecision::RefuseOlder;
}

}  // namespace firmware
