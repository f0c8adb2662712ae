#pragma once

// Firmware images for tests and benchmarks, made independently of the code under test.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace firmware_test {

// CRC-16/CCITT-FALSE bit by bit (poly 0x1021, init 0xFFFF, no reflection, no final XOR).
inline uint16_t referenceCrc(const std::vector<uint8_t>& bytes, std::size_t count) {
    uint16_t crc = 0xFFFF;
    for (std::size_t k = 0; k < count; ++k) {
        crc ^= static_cast<uint16_t>(bytes[k] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline constexpr uint8_t kEraseArguments[4] = {0x00, 0x01, 0x7F, 0xFF};

// An image of `size` bytes (at least 9): erase arguments 00 01 7F FF, the model and version
// bytes, patterned data that differs from block to block, and a correct CRC.
inline std::vector<uint8_t> makeImage(std::size_t size, uint8_t model, uint8_t version) {
    std::vector<uint8_t> image(size);
    for (std::size_t k = 0; k < 4; ++k) image[k] = kEraseArguments[k];
    image[4] = model;
    image[5] = version;
    for (std::size_t k = 6; k + 2 < size; ++k) {
        image[k] = static_cast<uint8_t>(k * 7 + k / 250 + 3);
    }
    const uint16_t crc = referenceCrc(image, size - 2);
    image[size - 2] = static_cast<uint8_t>(crc >> 8);
    image[size - 1] = static_cast<uint8_t>(crc & 0xFF);
    return image;
}

// The data bytes 7 .. N-3 that a whole transfer sends.
inline std::vector<uint8_t> dataBytes(const std::vector<uint8_t>& image) {
    return {image.begin() + 7, image.end() - 2};
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace firmware_test
