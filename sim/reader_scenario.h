#pragma once

// What a simulated reader is and how it misbehaves: plain values, copied freely.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// ReaderScenario::paceBaud: pace at the baud rate the client has set on the line.
inline constexpr int32_t kPaceAtLineRate = -1;

// Command names as the reader decodes them and as ReceivedFrame::command reports them:
// "Read_ID", "Read_Version", "Read_Status", "Read_Parameter", "Read_Reader_data",
// "Read_Gen2", "Read_472_WG", "Set_Power", "Set_Sensitivity", "Set_Delay", "Set_Freq"
// (every memory write), "Set_Area_29", "Set_Group_Area", "Set_Output_29", "Set_Output",
// "Set_Gen2", "Set_472_WG", "Inventory", "single_Match", "Set_Match", "Update_erase",
// "Update_data", and for the unframed bytes "probe" (0xFA) and "release" (0xF8).
// A well-formed frame with a frame or command code the reader does not know is "unknown".

// A fault applied to the reply of one command.
struct ReplyFault {
    enum class Kind {
        NoReply,     // the frame is taken, nothing is answered
        ShortReply,  // only the first `shortBytes` bytes of the reply are sent
        BadCrc,      // the reply's CRC is wrong (its low byte flipped)
        Refuse,      // reply status 2, correct CRC
    };
    Kind kind = Kind::NoReply;
    int32_t shortBytes = 0;
    // How many replies the fault spoils; below 0: all of them.
    int32_t times = -1;
};

// The tags in the reader's field and how their lines are sent after Inventory.
struct TagPopulation {
    // One entry per tag: normally 24 (EPC) or 48 (EPC+TID) upper-case hex digits; the
    // reader appends CR LF unless `raw` is set, in which case each entry is sent byte for
    // byte as given (malformed lines, missing line ends, lines cut in two).
    std::vector<std::string> lines;
    bool raw = false;
    // false: the lines in order, cycled; true: a random line each time, from `seed`.
    bool random = false;
    uint32_t seed = 1;
    // Gap between the start of two lines; 0 = as fast as the client reads them.
    std::chrono::milliseconds interval{50};
};

// The whole configuration of a simulated reader. Defaults: a new-style model 19
// ("R260", version 3.0), set up for region 2 (USA), group A, EPC+TID on RS485.
struct ReaderScenario {
    // Identity (Read_Version: model, version byte, third byte; Read_ID: RS485 address).
    uint8_t model = 19;
    uint8_t version = 48;
    // The version byte the reader reports once a whole firmware transfer has ended; empty:
    // it keeps `version` (the image's own version byte never reaches the reader).
    std::optional<uint8_t> versionAfterUpdate;
    uint8_t identityByte3 = 0;
    uint8_t rs485Address = 1;

    // Reader memory 0xF80B .. 0xF814 (0xF810 included): power, sensitivity, delay high,
    // delay low, region, (0xF810), output format, Wiegand offset, reserved, group.
    std::array<uint8_t, 10> parameterRecord{30, 181, 0x01, 0xF4, 2, 0xAA, 0x61, 8, 0xFF, 0};
    // Reader memory 0xF9FE, 0xF9FF; both 255 = a reader that was never set up.
    std::array<uint8_t, 2> statusWords{0, 0};
    // Read_Gen2 / Set_Gen2: Link_Freq, Miller, Session, Pilot_tone, Tari, Q, Repeat_time.
    std::array<uint8_t, 7> gen2Options{8, 2, 1, 1, 2, 4, 3};
    // Read_472_WG / Set_472_WG, frame order: En, tag, type, send_time high, low, card_time.
    std::array<uint8_t, 6> wiegandReport{1, 0, 1, 0x01, 0x2C, 3};

    TagPopulation tags{{"E2003412B802011517701234E28011052000745A0D1B0AFE",
                        "300833B2DDD9014000000001E2801105200074560D1B0B01"},
                       false,
                       false,
                       1,
                       std::chrono::milliseconds{50}};

    // How long Set_Match and single_Match work before they acknowledge.
    std::chrono::milliseconds matchDuration{0};
    std::chrono::milliseconds singleMatchDuration{0};
    // Written to reader memory from 0xF400 when a matching is taken (its acknowledgement
    // follows after the duration above). Empty: 520 bytes of a fixed pattern,
    // byte i = (i * 7 + 3 * m) mod 256 after the m-th matching (m = 0 before any), so that
    // two matchings leave different values.
    std::vector<uint8_t> matchValues;

    // Fault "never falls silent": every 0xFA received is answered with one byte at once,
    // and the probes never end the tag reporting.
    bool neverSilent = false;
    // Reply faults and reply delays by command name (names above).
    std::map<std::string, ReplyFault> faults;
    std::map<std::string, std::chrono::milliseconds> delays;
    // Setting commands (names above) acknowledged with status 1 but not kept: a reader that
    // says yes and forgets.
    std::vector<std::string> unkeptSettings;

    // Hang-up: the reader closes its side of the line once it has received this many
    // frames (the last one is not answered) or bytes, or has sent this many bytes, counted
    // from its start or from the moment the limit was last changed.
    std::optional<uint64_t> hangUpAfterFrames;
    std::optional<uint64_t> hangUpAfterBytesReceived;
    std::optional<uint64_t> hangUpAfterBytesSent;

    // Baud rate at which every sent byte is paced (10 bits a byte); 0 = unpaced;
    // kPaceAtLineRate = the rate the client has set the line to.
    int32_t paceBaud = 0;

    // A USB serial adapter's latency timer between the reader and the client: what the reader
    // sends is held until this long after the first byte held, or until
    // kAdapterPacketBytes are waiting, then handed over at once; 0 = no adapter.
    std::chrono::milliseconds latencyTimer{0};
};

// The payload of an FTDI-type adapter's 64-byte packet (two bytes are its status).
inline constexpr size_t kAdapterPacketBytes = 62;

// The erase and block frames the reader has taken since it was created.
struct FirmwareTransfer {
    // Erase arguments, one entry per Update_erase received.
    std::vector<std::array<uint8_t, 4>> erases;
    // Sizes of the data blocks, in order, since the last erase.
    std::vector<size_t> blockSizes;
    // The blocks of the transfer since the last erase, joined.
    std::vector<uint8_t> image;
    // A block shorter than 250 bytes has ended the transfer.
    bool complete = false;
};

// One frame (or unframed stop byte) as the reader took it.
struct ReceivedFrame {
    std::string command;
    std::vector<uint8_t> bytes;
    bool crcOk = true;
    // When the reader took it (steady clock).
    std::chrono::steady_clock::time_point taken{};
};

}  // namespace sim
