#pragma once

// Firmware image checks and the block plan of a transfer. Plain values in and out; no Qt,
// no port. An image is the whole file:
//   0..3 erase arguments, 4 model code, 5 version byte, 6 unused,
//   7..N-3 data, N-2..N-1 CRC-16 over bytes 0..N-3, high byte first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "protocol/protocol_sizes.h"

namespace firmware {

inline constexpr std::size_t kMinImageSize = 9;
inline constexpr std::size_t kMaxImageSize = 99'999;
inline constexpr std::size_t kBlockSize = rfid::kUpdateBlockMaxBytes;
inline constexpr std::size_t kDataOffset = 7;

enum class ImageFileStatus {
    Ok,
    Unreadable,  // missing, not a regular file, or a read error
    TooShort,    // fewer than kMinImageSize bytes (an empty file included)
    TooLong,     // more than kMaxImageSize bytes
};

struct ImageFile {
    ImageFileStatus status = ImageFileStatus::Unreadable;
    // The whole image when status is Ok; empty otherwise.
    std::vector<uint8_t> bytes;
};

// Only regular files are read, opened without blocking: a FIFO or a device would block or
// never end. A file larger than kMaxImageSize is TooLong without being read.
ImageFile readImageFile(const std::filesystem::path& path);

// Size check alone, for bytes that did not come from a file.
ImageFileStatus checkImageSize(std::size_t size);

struct ImageHeader {
    std::array<uint8_t, 4> eraseArguments{};
    uint8_t model = 0;
    uint8_t version = 0;
};

// The image must hold at least kMinImageSize bytes.
ImageHeader readHeader(std::span<const uint8_t> image);

// CRC over bytes 0..N-3 and the CRC the image carries; the image must hold at least 2 bytes.
uint16_t computedCrc(std::span<const uint8_t> image);
uint16_t storedCrc(std::span<const uint8_t> image);
bool crcMatches(std::span<const uint8_t> image);

// One Update_data block: `length` bytes at image offset `offset`.
struct Block {
    std::size_t offset = 0;
    std::size_t length = 0;
    friend bool operator==(const Block&, const Block&) = default;
};

// D = N - 9 data bytes: F full blocks of 250, then one closing block of R = D mod 250 bytes
// (empty when D is a multiple of 250).
struct BlockPlan {
    std::size_t fullBlocks = 0;
    std::size_t closingLength = 0;
    friend bool operator==(const BlockPlan&, const BlockPlan&) = default;
};

// The image size must lie in kMinImageSize..kMaxImageSize.
BlockPlan planBlocks(std::size_t imageSize);
// Full block k, 0 <= k < fullBlocks.
Block fullBlock(std::size_t k);
// The closing block when the full-block loop ended at index k: k = fullBlocks after a whole
// transfer; after a stop, k is the block just sent, so its first R bytes go again. Always
// lies inside the data bytes.
Block closingBlock(const BlockPlan& plan, std::size_t k);
// Every block of an uninterrupted transfer, in order.
std::vector<Block> wholeTransfer(std::size_t imageSize);

enum class VersionOrder { Newer, Same, Older };
// The image's version byte against the reader's, as numbers.
VersionOrder compareVersion(uint8_t imageVersion, uint32_t readerVersion);

// What the checks of an identified reader decide before any erase.
enum class UpdateDecision {
    RefuseCrc,    // the image's CRC is wrong
    RefuseModel,  // the image is for another model
    Transfer,     // newer image: transfer at once
    AskSame,      // same version: ask whether to update anyway
    RefuseOlder,  // older image and forced update not ticked
    AskOlder,     // older image and forced update ticked: ask whether to go on
};

struct ReaderIdentity {
    uint32_t model = 0;
    uint32_t version = 0;
};

// The image must hold at least kMinImageSize bytes. Checks in order: CRC, model, version.
UpdateDecision decideUpdate(std::span<const uint8_t> image, ReaderIdentity reader, bool forceOlder);

}  // namespace firmware
