/*
 * Builds the reader's command frames, sends them over a serial port and turns the replies into
 * result flags and data words. The functions in the write namespace assemble a Frame, whose send()
 * adds the CRC, then a receive function reads a reply of fixed size and checks its CRC and status
 * byte. Setting commands share sendSetting() and report just a flag, while most reading commands
 * also copy reply bytes into the caller's words. Inventory, Read_Tag and Reader_stop stand apart:
 * the first reads nothing back, the second parses lines ended by CR LF, the third probes until the
 * line is silent. Two process-wide atomics hold the last CRC sent and the last recorded outcome,
 * so with several ports or threads they show whichever wrote last.
 */
#include "protocol/rfid.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace rfid {

std::atomic<int32_t> s{0};
// Written by receive_data() and Reader_stop(), and by receive_Reader_data() on a time-out. The
// readers built on receivePicked() leave it as it was, so after those the caller's flag is the one
// to look at.
std::atomic<int32_t> cheakCRCbuff{0};

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kStopProbe = 0xFA;
constexpr uint8_t kStopRelease = 0xF8;
constexpr int kStopProbeLimit = 3000;

// Reply sizes the readers accept: status and CRC at least, and no more than their buffers.
constexpr int32_t kShortestReply = 3;
constexpr int32_t kReplyBufferSize = 20;
constexpr int32_t kReaderDataBufferSize = 256;
// One less than the buffer, because receive_Reader_data() returns the reply behind a flag in an
// array of 256 bytes: 1 + 255 fills it exactly.
constexpr int32_t kLongestReaderDataReply = kReaderDataBufferSize - 1;

constexpr int32_t kAckSize = 9;
constexpr int32_t kIdReplySize = 10;
constexpr int32_t kVersionReplySize = 12;
constexpr int32_t kStatusReplySize = 11;
constexpr int32_t kParameterReplySize = 19;
constexpr int32_t kGen2ReplySize = 16;
constexpr int32_t kWiegandReplySize = 15;
// Six head bytes, the status byte and two CRC bytes surround the data. The fixed sizes above
// follow the same sum: the version reply carries 3 bytes, so 3 + 9 = 12.
constexpr int32_t kReaderDataReplyOverhead = 9;
constexpr uint32_t kReaderDataMaxCount = kLongestReaderDataReply - kReaderDataReplyOverhead;

constexpr int32_t kMaxMatchChannels = 37;
constexpr uint32_t kMaxUpdateBlock = kUpdateBlockMaxBytes;
// A full block must fit with its CRC.
constexpr size_t kFrameCapacity = kLongestFrameBytes;
constexpr size_t kTagLineBufferSize = 200;

// Table for a CRC taken high bit first. The register is wider than 16 bits, but the test looks at
// bit 15 alone and the final cast drops what was shifted beyond it. For i = 1, seven shifts turn
// 0x0100 into 0x8000, the eighth gives 0x11021, and the entry is 0x1021.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
        }
        table[i] = static_cast<uint16_t>(reg);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

std::atomic<PauseFunction> pauseFunction{nullptr};
// Points into the innermost living ScopedThreadPause of this thread, or is null; it owns nothing.
thread_local const ScopedThreadPause::Wait* threadPause = nullptr;

// Takes a wide argument so that signed and unsigned 32-bit values both arrive unchanged. Negative
// values give their two's complement byte: -1 becomes 0xFF.
uint8_t lowByte(int64_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// One frame being built. Its CRC is taken from the value computed here, not read back from
// rfid::s, so a builder running on another thread cannot put its CRC into this frame.
class Frame {
public:
    Frame(std::initializer_list<uint8_t> head) {
        for (uint8_t b : head) push(b);
    }
    // There is no bounds check here or in append(): callers must keep head and payload within
    // kFrameCapacity and leave two bytes for the CRC.
    void push(uint8_t b) { bytes_[size_++] = b; }
    void append(const uint8_t* data, size_t count) {
        std::copy_n(data, count, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += count;
    }
    // Call it once per frame: the CRC is appended to the stored bytes, so a second call would
    // compute a new CRC over the old one and send both. The high byte goes first, the order
    // checkReply() expects in replies too.
    void send(SerialPort& port) {
        const int32_t crc = crc16(bytes_.data(), static_cast<int32_t>(size_));
        s = crc;
        push(static_cast<uint8_t>(crc >> 8));
        push(static_cast<uint8_t>(crc & 0xFF));
        port.write(std::span<const uint8_t>(bytes_.data(), size_));
    }

private:
    std::array<uint8_t, kFrameCapacity> bytes_{};
    size_t size_ = 0;
};

// Command frame: FA F8, frame code, length (bytes after it, CRC included), FF, command, access.
Frame commandFrame(uint8_t frameCode, uint16_t length, uint8_t command, uint8_t access) {
    // A command without payload has length 5: marker, command, access and two CRC bytes. Each
    // payload byte adds one, so Set_Power with its single value passes 6.
    return Frame{0xFA,
                 0xF8,
                 0x00,
                 frameCode,
                 static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length & 0xFF),
                 0xFF,
                 command,
                 access};
}

enum class ReplyCheck { Done, Refused, Damaged };

// Needs at least three bytes, which validLength() ensures beforehand. The status byte sits just
// before the CRC and is covered by it. A good CRC with a status other than 1 or 2 still counts as
// Damaged.
ReplyCheck checkReply(const uint8_t* reply, int32_t length) {
    const int32_t crc = crc16(reply, length - 2);
    const bool crcGood = reply[length - 2] == (crc >> 8) && reply[length - 1] == (crc & 0xFF);
    if (crcGood && reply[length - 3] == 1) return ReplyCheck::Done;
    if (crcGood && reply[length - 3] == 2) return ReplyCheck::Refused;
    return ReplyCheck::Damaged;
}

// Reads `length` bytes one at a time into `reply`, each waiting at most `timeout`; false when
// a byte did not come in time.
bool readReply(SerialPort& port, uint8_t* reply, int32_t length,
               std::chrono::milliseconds timeout) {
    // The time-out starts anew for each byte, so a slow reply may take up to length times timeout.
    // Only a time-out becomes false; other port errors pass through to the caller.
    for (int32_t i = 0; i < length; ++i) {
        try {
            reply[i] = port.readByte(timeout);
        } catch (const SerialTimeoutError&) {
            return false;
        }
    }
    return true;
}

bool validLength(int32_t length, int32_t bufferSize) {
    return length >= kShortestReply && length <= bufferSize;
}

// The readers that hand back selected bytes: [0] 1, 2 or 5; the picked bytes only after a
// good reply, zeros otherwise.
template <size_t N>
std::array<uint8_t, N> receivePicked(SerialPort& port, int32_t length,
                                     const std::array<uint8_t, N - 1>& positions,
                                     std::chrono::milliseconds replyTimeout) {
    // Starts as zeros so that each early return hands back no reply bytes.
    std::array<uint8_t, N> result{};
    if (!validLength(length, kReplyBufferSize)) {
        result[0] = kResultRefused;
        return result;
    }
    std::array<uint8_t, kReplyBufferSize> reply{};
    if (!readReply(port, reply.data(), length, replyTimeout)) {
        result[0] = kResultTimedOut;
        return result;
    }
    // A damaged reply is reported as refused here; receive_data() is the one that tells the two
    // apart.
    if (checkReply(reply.data(), length) != ReplyCheck::Done) {
        result[0] = kResultRefused;
        return result;
    }
    result[0] = kResultOk;
    for (size_t i = 0; i + 1 < N; ++i) result[i + 1] = reply[positions[i]];
    return result;
}

// Called before a frame is sent, so a span that is too small throws without putting anything on
// the line.
void requireWords(std::span<uint32_t> data, size_t needed, const char* command) {
    if (data.size() < needed) {
        throw std::invalid_argument(std::string(command) + ": needs " + std::to_string(needed) +
                                    " data words, got " + std::to_string(data.size()));
    }
}

template <size_t N>
void copyWords(const std::array<uint8_t, N>& result, std::span<uint32_t> data, size_t words) {
    // Skips the flag in result[0]. After a failed reply the rest of the result is zeros, so the
    // caller's words are overwritten with zeros and not left at their old values.
    for (size_t i = 0; i < words; ++i) data[i] = result[i + 1];
}

// The frame is taken by value because send() appends the CRC to it.
void sendSetting(SerialPort& port, Frame frame, int32_t& check_flag,
                 std::chrono::milliseconds replyTimeout) {
    frame.send(port);
    check_flag = receive_data(port, kAckSize, replyTimeout);
}

void pause(std::chrono::milliseconds duration) {
    // The process-wide function wins over the thread's own wait. It is loaded once, so a
    // concurrent setPauseFunction(nullptr) cannot turn it null between the test and the call.
    if (PauseFunction custom = pauseFunction.load()) {
        custom(duration);
    } else if (threadPause != nullptr) {
        (*threadPause)(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace

// Passing nullptr gives the choice back to the thread's wait, or to a plain sleep when there is
// none.
void setPauseFunction(PauseFunction pause) {
    pauseFunction = pause;
}

// Remembers the wait that was active so that scopes can nest. threadPause then points into this
// object, which must therefore stay where it is until it is destroyed.
ScopedThreadPause::ScopedThreadPause(Wait wait) : wait_(std::move(wait)), previous_(threadPause) {
    threadPause = &wait_;
}

// Correct only on the thread that created the object, and with nested scopes ending in reverse
// order; otherwise a pointer to a dead wait could be put back.
ScopedThreadPause::~ScopedThreadPause() {
    threadPause = previous_;
}

// Starts from 0xFFFF, which is also the result for an empty buffer. The register's high byte,
// mixed with the next input byte, selects the table entry. For the single byte 0xFF the index is
// 0, the entry is 0, and the result is 0xFF00.
int32_t crc16(const uint8_t* buffer, int32_t size) {
    uint16_t reg = 0xFFFF;
    for (int32_t i = 0; i < size; ++i) {
        reg = static_cast<uint16_t>(kCrcTable[(buffer[i] ^ (reg >> 8)) & 0xFF] ^ (reg << 8));
    }
    return reg;
}

int32_t receive_data(SerialPort& serialPort, int32_t length,
                     std::chrono::milliseconds replyTimeout) {
    // Checked before anything is read: the length must fit the local buffer and be long enough for
    // checkReply() to index back from its end.
    if (!validLength(length, kReplyBufferSize)) {
        cheakCRCbuff = kResultDamaged;
        return kResultDamaged;
    }
    serialPort.discardOutput();
    std::array<uint8_t, kReplyBufferSize> reply{};
    // Stays in place when readReply() gives up, so the switch need only cover complete replies.
    int32_t result = kResultTimedOut;
    if (readReply(serialPort, reply.data(), length, replyTimeout)) {
        switch (checkReply(reply.data(), length)) {
            case ReplyCheck::Done:
                result = kResultOk;
                break;
            case ReplyCheck::Refused:
                result = kResultRefused;
                break;
            case ReplyCheck::Damaged:
                result = kResultDamaged;
                break;
        }
    }
    cheakCRCbuff = result;
    return result;
}

std::array<uint8_t, 2> receive_data_ID(SerialPort& serialPort, int32_t length,
                                       std::chrono::milliseconds replyTimeout) {
    return receivePicked<2>(serialPort, length, {6}, replyTimeout);
}

std::array<uint8_t, 4> receive_data_Version(SerialPort& serialPort, int32_t length,
                                            std::chrono::milliseconds replyTimeout) {
    return receivePicked<4>(serialPort, length, {6, 7, 8}, replyTimeout);
}

// Serves two reply sizes. The 19 bytes of Read_Parameter hold data in bytes 6 to 15. The 11 bytes
// of Read_Status hold data in bytes 6 and 7 only; the later picks then take its status, its CRC
// and zeros from the unfilled buffer, and Read_Status copies just the first two words.
std::array<uint8_t, 10> receive_data_Parameter(SerialPort& serialPort, int32_t length,
                                               std::chrono::milliseconds replyTimeout) {
    // Reply byte 11 (reader address 0xF810) is not passed on.
    return receivePicked<10>(serialPort, length, {6, 7, 8, 9, 10, 12, 13, 14, 15}, replyTimeout);
}

std::array<uint8_t, 256> receive_Reader_data(SerialPort& serialPort, int32_t length,
                                             std::chrono::milliseconds replyTimeout) {
    // Element 0 stays 0 for every failure, be it a bad length, a time-out, a refusal or damage; 1
    // marks a good reply.
    std::array<uint8_t, 256> result{};
    if (!validLength(length, kLongestReaderDataReply)) return result;
    serialPort.discardOutput();
    std::array<uint8_t, kReaderDataBufferSize> reply{};
    if (!readReply(serialPort, reply.data(), length, replyTimeout)) {
        cheakCRCbuff = kResultTimedOut;
        return result;
    }
    if (checkReply(reply.data(), length) != ReplyCheck::Done) return result;
    result[0] = 1;
    // The whole reply is handed over, head, status and CRC included, so reply byte k lands in
    // result[k + 1].
    std::copy_n(reply.begin(), length, result.begin() + 1);
    return result;
}

namespace write {

void Read_ID(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
             std::chrono::milliseconds replyTimeout) {
    requireWords(data, 1, "Read_ID");
    commandFrame(0x11, 5, 0x1B, 0x00).send(serialPort);
    const auto result = receive_data_ID(serialPort, kIdReplySize, replyTimeout);
    check_flag = result[0];
    copyWords(result, data, 1);
}

void Read_Version(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                  std::chrono::milliseconds replyTimeout) {
    requireWords(data, 3, "Read_Version");
    commandFrame(0x06, 5, 0x05, 0x00).send(serialPort);
    const auto result = receive_data_Version(serialPort, kVersionReplySize, replyTimeout);
    check_flag = result[0];
    copyWords(result, data, 3);
}

void Read_Status(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                 std::chrono::milliseconds replyTimeout) {
    requireWords(data, 2, "Read_Status");
    Frame frame = commandFrame(0x13, 9, 0x1F, 0x00);
    // The same layout as in Read_Reader_data: address 0xF9FE, a zero, then a count of 2 bytes.
    for (uint8_t b : {0xF9, 0xFE, 0x00, 0x02}) frame.push(b);
    frame.send(serialPort);
    const auto result = receive_data_Parameter(serialPort, kStatusReplySize, replyTimeout);
    check_flag = result[0];
    copyWords(result, data, 2);
}

void Read_Parameter(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                    std::chrono::milliseconds replyTimeout) {
    requireWords(data, 9, "Read_Parameter");
    Frame frame = commandFrame(0x13, 9, 0x1F, 0x00);
    for (uint8_t b : {0xF8, 0x0B, 0x00, 0x0A}) frame.push(b);
    frame.send(serialPort);
    const auto result = receive_data_Parameter(serialPort, kParameterReplySize, replyTimeout);
    check_flag = result[0];
    copyWords(result, data, 9);
}

// Fills length + 9 words, since the reply's frame bytes are passed on too. For a length of 4 that
// is 13 words: the requested bytes are in data[6] to data[9], the status in data[10] and the CRC
// in the last two.
void Read_Reader_data(SerialPort& serialPort, int32_t& check_flag, uint32_t address,
                      uint32_t length, std::span<uint32_t> data,
                      std::chrono::milliseconds replyTimeout) {
    // This limit must come before the cast below. It also keeps the count within the single byte
    // the frame has for it, and the reply within 246 + 9 = 255 bytes.
    if (length > kReaderDataMaxCount) {
        throw std::invalid_argument("Read_Reader_data: count " + std::to_string(length) +
                                    " is above " + std::to_string(kReaderDataMaxCount));
    }
    const int32_t replySize = static_cast<int32_t>(length) + kReaderDataReplyOverhead;
    requireWords(data, static_cast<size_t>(replySize), "Read_Reader_data");
    Frame frame = commandFrame(0x13, 9, 0x1F, 0x00);
    frame.push(lowByte(address >> 8));
    frame.push(lowByte(address));
    frame.push(0x00);
    frame.push(lowByte(length));
    frame.send(serialPort);
    const auto result = receive_Reader_data(serialPort, replySize, replyTimeout);
    check_flag = result[0];
    copyWords(result, data, static_cast<size_t>(replySize));
}

void Read_Gen2(SerialPort& serialPort, int32_t& check_flagh, std::span<uint32_t> data,
               std::chrono::milliseconds replyTimeout) {
    requireWords(data, 7, "Read_Gen2");
    commandFrame(0x13, 5, 0x25, 0x00).send(serialPort);
    const auto result = receive_Reader_data(serialPort, kGen2ReplySize, replyTimeout);
    check_flagh = result[0];
    // result[k + 1] is reply byte k; the options are reply bytes 6 to 12.
    for (size_t i = 0; i < 7; ++i) data[i] = result[i + 7];
}

void Read_472_WG(SerialPort& serialPort, int32_t& check_flagh, std::span<uint32_t> data,
                 std::chrono::milliseconds replyTimeout) {
    requireWords(data, 6, "Read_472_WG");
    // The length field says 9 although 6 bytes follow it; the reader expects it so.
    Frame{0xF8, 0xFA, 0x00, 0x13, 0x00, 0x09, 'r', 'e', 'a', 'd'}.send(serialPort);
    const auto result = receive_Reader_data(serialPort, kWiegandReplySize, replyTimeout);
    check_flagh = result[0];
    for (size_t i = 0; i < 6; ++i) data[i] = result[i + 7];
}

void Set_Power(SerialPort& serialPort, int32_t Power_value, int32_t& check_flag,
               std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x00, 6, 0x01, 0x01);
    // Only the low byte travels and the range is not checked: 300 would go out as 0x2C.
    frame.push(lowByte(Power_value));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Sensitivity(SerialPort& serialPort, int32_t Db_value, int32_t& check_flag,
                     std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x01, 6, 0x02, 0x01);
    // Adding 256 leaves the low byte as it is, so -70 is sent as 186 (0xBA). The sum is made in 64
    // bits so that it cannot overflow.
    frame.push(lowByte(int64_t{Db_value} + 256));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Delay(SerialPort& serialPort, int32_t Delay_value, int32_t& check_flag,
               std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x03, 7, 0x03, 0x01);
    // High byte first: 1000 is sent as 0x03 0xE8.
    frame.push(lowByte(Delay_value / 256));
    frame.push(lowByte(Delay_value % 256));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Freq(SerialPort& serialPort, int32_t address, int32_t Freq, int32_t& check_flag,
              std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x13, 10, 0x1F, 0x01);
    frame.push(0xF9);
    // The register's high byte is fixed at 0xF9, so only the low byte of address has an effect.
    frame.push(lowByte(address));
    // Three bytes, highest first: 915250 becomes 0x0D 0xF7 0x32.
    frame.push(lowByte(Freq / 65536));
    frame.push(lowByte((Freq % 65536) / 256));
    frame.push(lowByte(Freq % 256));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Area_29(SerialPort& serialPort, int32_t Area_value, int32_t& check_flag,
                 std::chrono::milliseconds replyTimeout) {
    // Old-style reader: the length field of Set_Group_Area, one payload byte fewer.
    Frame frame = commandFrame(0x09, 7, 0x07, 0x01);
    frame.push(lowByte(Area_value));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Group_Area(SerialPort& serialPort, int32_t Group_value, int32_t Area_value,
                    int32_t& check_flag, std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x09, 7, 0x07, 0x01);
    frame.push(lowByte(Group_value));
    frame.push(lowByte(Area_value));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Output_29(SerialPort& serialPort, int32_t Outputvalue2, int32_t& check_flag,
                   std::chrono::milliseconds replyTimeout) {
    // Old-style reader: the length field of Set_Output, one payload byte fewer.
    Frame frame = commandFrame(0x12, 8, 0x20, 0x01);
    frame.push(lowByte(Outputvalue2));
    frame.push(0xFF);
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Output(SerialPort& serialPort, int32_t Outputvalue1, int32_t Outputvalue2,
                int32_t& check_flag, std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x12, 8, 0x20, 0x01);
    frame.push(lowByte(Outputvalue1));
    frame.push(lowByte(Outputvalue2));
    frame.push(0xFF);
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Gen2(SerialPort& serialPort, int32_t Link_Freq, int32_t Miller, int32_t Session,
              int32_t Pilot_tone, int32_t Tari, int32_t Q, int32_t Repeat_time, int32_t& check_flag,
              std::chrono::milliseconds replyTimeout) {
    Frame frame = commandFrame(0x0B, 12, 0x25, 0x01);
    // The list's order is the order on the line, and each option takes one byte. With the seven
    // options the length is 3 + 7 + 2 = 12.
    for (int32_t option : {Link_Freq, Miller, Session, Pilot_tone, Tari, Q, Repeat_time}) {
        frame.push(lowByte(option % 256));
    }
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_472_WG(SerialPort& serialPort, int32_t En, int32_t tag, int32_t type, int32_t card_time,
                int32_t send_time, int32_t& check_flag, std::chrono::milliseconds replyTimeout) {
    Frame frame{0xF8, 0xFA, 0x00, 0x0B, 0x00, 0x0B, 's', 'e', 't'};
    frame.push(lowByte(En));
    frame.push(lowByte(tag));
    frame.push(lowByte(type));
    // send_time goes out before card_time, the reverse of the parameter list, and takes two bytes
    // where card_time has one. The length of 11 counts the three letters, these six bytes and the
    // CRC.
    frame.push(lowByte(send_time / 256));
    frame.push(lowByte(send_time % 256));
    frame.push(lowByte(card_time));
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

// Returns as soon as the frame is written; with no reply read there is no flag to set.
void Inventory(SerialPort& serialPort) {
    Frame frame = commandFrame(0x05, 6, 0x1D, 0x01);
    frame.push(0x01);
    frame.send(serialPort);
}

// Accepts a first line of 26 or 50 bytes, CR LF included. If the first line is a leftover or has
// another length, the next one is read straight into data. A time-out is not caught here: it
// reaches the caller with check_flag unchanged, possibly after some words of the second line were
// stored.
void Read_Tag(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
              std::chrono::milliseconds replyTimeout) {
    requireWords(data, kTagLineWords, "Read_Tag");
    std::array<uint8_t, kTagLineBufferSize> line{};
    bool readDirectLine = false;
    for (size_t pos = 0; pos + 1 < kTagLineBufferSize; ++pos) {
        line[pos] = serialPort.readByte(replyTimeout);
        if (line[pos] != kLf) continue;
        if (pos == 0) {
            readDirectLine = true;  // the tail of a line cut in two
            break;
        }
        // A lone LF is taken as an ordinary byte of the line; only CR followed by LF ends it.
        if (line[pos - 1] != kCr) continue;
        if (pos == 25 || pos == 49) {
            // Words beyond the line's end keep what the caller had in them.
            std::copy_n(line.begin(), pos + 1, data.begin());
            check_flag = kResultOk;
            return;
        }
        readDirectLine = true;  // a line of unexpected length: skipped
        break;
    }
    if (!readDirectLine) {
        check_flag = kResultRefused;
        return;
    }
    // Here the length is not compared with 26 or 50: whatever ends in CR LF within 51 bytes is
    // accepted. Without that ending the result is refused, though the words have been overwritten.
    for (size_t k = 0; k < kTagLineWords; ++k) {
        data[k] = serialPort.readByte(replyTimeout);
        if (k > 0 && data[k] == kLf && data[k - 1] == kCr) {
            check_flag = kResultOk;
            return;
        }
    }
    check_flag = kResultRefused;
}

void Reader_stop(SerialPort& serialPort, int32_t& check_flag) {
    // Stands until the outcome is known, so it also remains if the port throws something other
    // than a time-out.
    cheakCRCbuff = kResultDamaged;
    serialPort.discardOutput();
    serialPort.discardInput();
    const uint8_t probe[] = {kStopProbe};
    // Silence is the success here. Each byte that arrives, whether an answer or left over from a
    // running transmission, costs one probe, and after 3000 of them the reader is reported as
    // still talking.
    for (int answered = 0; answered < kStopProbeLimit; ++answered) {
        serialPort.write(probe);
        try {
            serialPort.readByte(kStopProbeTimeout);
        } catch (const SerialTimeoutError&) {
            const uint8_t release[] = {kStopRelease};
            serialPort.write(release);
            pause(kStopReleasePause);
            cheakCRCbuff = kResultOk;
            check_flag = kResultOk;
            return;
        }
    }
    cheakCRCbuff = kResultStillTalking;
    check_flag = kResultStillTalking;
}

void single_Match(SerialPort& serialPort, const uint8_t* data, int32_t count, int32_t& check_flag,
                  std::chrono::milliseconds replyTimeout) {
    check_flag = kResultDamaged;
    // Both range checks come before the null check, so a null list with a count of 0 gets a flag
    // and no exception.
    if (count > kMaxMatchChannels) {
        check_flag = kResultAboveRange;
        return;
    }
    if (count < 1) {
        check_flag = kResultBelowRange;
        return;
    }
    if (data == nullptr) throw std::invalid_argument("single_Match: no channel list");
    // The 7 covers marker, command, access, the count byte, the closing 0x01 and the CRC. Four
    // channels give a length of 11.
    Frame frame = commandFrame(0x0B, static_cast<uint16_t>(count + 7), 0x21, 0x01);
    frame.push(static_cast<uint8_t>(count));
    frame.append(data, static_cast<size_t>(count));
    frame.push(0x01);
    sendSetting(serialPort, frame, check_flag, replyTimeout);
}

void Set_Match(SerialPort& serialPort, int32_t& check_flag,
               std::chrono::milliseconds replyTimeout) {
    // Time-outs do not reach the catch, because receive_data() already reports them as
    // kResultTimedOut.
    try {
        Frame frame = commandFrame(0x0B, 6, 0x08, 0x01);
        frame.push(0x01);
        sendSetting(serialPort, frame, check_flag, replyTimeout);
    } catch (...) {
        // Closing the port is how the supervision cancels a matching; it is not an error here.
        check_flag = kResultDamaged;
    }
}

// Each argument supplies one byte, its lowest. Like Update_data, it waits kTransferTimeout per
// reply byte and gives the caller no choice of time-out.
void Update_erase(SerialPort& serialPort, int32_t& check_flag, uint32_t data1, uint32_t data2,
                  uint32_t data3, uint32_t data4) {
    Frame frame = commandFrame(0x00, 9, 0x16, 0x01);
    for (uint32_t b : {data1, data2, data3, data4}) frame.push(lowByte(b));
    sendSetting(serialPort, frame, check_flag, kTransferTimeout);
}

void Update_data(SerialPort& serialPort, int32_t& check_flag, const uint8_t* data,
                 uint32_t length) {
    // Keeps the length field within its one byte (250 + 3 = 253) and the frame within its buffer:
    // 7 + 250 + 2 = 259 bytes.
    if (length > kMaxUpdateBlock) {
        throw std::invalid_argument("Update_data: block of " + std::to_string(length) +
                                    " bytes is above " + std::to_string(kMaxUpdateBlock));
    }
    if (data == nullptr && length > 0) throw std::invalid_argument("Update_data: no block");
    // No command code or access byte: the block follows the marker directly.
    Frame frame{0xFA, 0xF8, 0x00, 0x00, 0x00, static_cast<uint8_t>(length + 3), 0xFF};
    // An empty block is allowed, even with a null pointer, and goes out as a frame with length 3.
    if (length > 0) frame.append(data, length);
    sendSetting(serialPort, frame, check_flag, kTransferTimeout);
}

}  // namespace write
}  // namespace rfid
