#pragma once

// The reader's serial protocol: CRC-16, the five reply readers and one builder per command.
// Every function takes the port first, runs one exchange (write the frame, read the reply)
// and reports its outcome as a result code:
//   0 damaged reply (and time-out for the word-answer readers), 1 success,
//   2 refused / bad reply, 3 argument above range, 4 argument below range,
//   5 reply time-out, 6 the reader kept talking through the stop probes.
// Only a read time-out is turned into a code; every other port failure (SerialPortError,
// SerialInterruptedError) reaches the caller. Read_Tag lets the time-out through as well.
// Arguments that would not fit the fixed frame and reply buffers throw std::invalid_argument
// before anything is sent. The functions own nothing beyond their call and leave the port
// open. The time-out each reply byte is read with travels with the call: `replyTimeout` where
// the caller chooses it, the function's own where it says so; the port keeps none, so a call
// never inherits the time-out of the one before it.
//
// Thread rules: one exchange at a time on a port (the callers' flags ensure it); s and
// cheakCRCbuff are atomic, so concurrent callers never tear them, but they only describe the
// last exchange of whichever thread ran last.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "protocol/protocol_sizes.h"
#include "protocol/serial_port.h"

namespace rfid {

// Result codes, as the header comment lists them.
inline constexpr int32_t kResultDamaged = 0;
inline constexpr int32_t kResultOk = 1;
inline constexpr int32_t kResultRefused = 2;
inline constexpr int32_t kResultAboveRange = 3;
inline constexpr int32_t kResultBelowRange = 4;
inline constexpr int32_t kResultTimedOut = 5;
inline constexpr int32_t kResultStillTalking = 6;

// Read time-outs and pauses of the reader link, for the protocol and for every caller.
// Each stop probe waits this long for an answer; the workflows' settings commands and
// queries after the handshake read their replies with the same.
inline constexpr std::chrono::milliseconds kStopProbeTimeout{500};
// After the release byte the reader gets this long before the first framed command.
inline constexpr std::chrono::milliseconds kStopReleasePause{1000};
// Update_erase and Update_data read their replies with this.
inline constexpr std::chrono::milliseconds kTransferTimeout{5000};
// How long the tag reading loop waits for a tag line before it counts as no tag in the field.
inline constexpr std::chrono::milliseconds kTagReadTimeout{5000};
// The connection workflow's queries after the stop handshake.
inline constexpr std::chrono::milliseconds kConnectTimeout{1000};
// Read_ID and Read_Version at the start of a firmware update.
inline constexpr std::chrono::milliseconds kFirmwareIdentifyTimeout{4000};
// Set_Match: the reader answers only when the whole matching has run.
inline constexpr std::chrono::milliseconds kMatchRunTimeout{420000};
// single_Match waits (channels + 1) times this.
inline constexpr std::chrono::milliseconds kSingleMatchTimeoutPerChannel{30000};

// How Reader_stop waits its release pause. nullptr (the default) sleeps for real; a test may
// install a function that only records the duration. Change it only while no handshake runs.
using PauseFunction = void (*)(std::chrono::milliseconds);
void setPauseFunction(PauseFunction pause);

// While it lives, Reader_stop on the constructing thread waits its release pause with `wait`
// instead of sleeping (unless a pause function is installed), e.g. a wait that a stop request
// cuts short. Nests; destroy on the same thread, in reverse order.
class ScopedThreadPause {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;
    explicit ScopedThreadPause(Wait wait);
    ~ScopedThreadPause();
    ScopedThreadPause(const ScopedThreadPause&) = delete;
    ScopedThreadPause& operator=(const ScopedThreadPause&) = delete;

private:
    Wait wait_;
    const Wait* previous_;
};

// The CRC of the frame the last builder made. The frame's own CRC bytes come from the value the
// builder computed, so a builder on another thread cannot change them.
extern std::atomic<int32_t> s;
// Result code of the last reply check of receive_data / receive_Reader_data / Reader_stop.
extern std::atomic<int32_t> cheakCRCbuff;

// CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR), 0..65535.
// A size of 0 or less gives 65535.
int32_t crc16(const uint8_t* buffer, int32_t size);

// The five reply readers. Each reads `length` bytes one at a time, each waiting at most
// `replyTimeout`, and owns nothing beyond its call. Bytes after the reply stay in the
// input. A length outside what a reader's buffer holds is never read: nothing is taken from
// the port and the reader answers as for a damaged reply.

// Reads a `length`-byte reply of a setting or action: 0, 1, 2 or 5, also kept in cheakCRCbuff.
// Waits for the output to drain first. A length outside 3..20 gives 0.
int32_t receive_data(SerialPort& serialPort, int32_t length,
                     std::chrono::milliseconds replyTimeout);
// [0] result (1, 2 or 5), [1] reply byte 6. Length 3..20, else [0] = 2.
// The picked bytes of this reader and the next two are 0 unless [0] is 1.
std::array<uint8_t, 2> receive_data_ID(SerialPort& serialPort, int32_t length,
                                       std::chrono::milliseconds replyTimeout);
// [0] result (1, 2 or 5), [1..3] reply bytes 6, 7, 8. Length 3..20, else [0] = 2.
std::array<uint8_t, 4> receive_data_Version(SerialPort& serialPort, int32_t length,
                                            std::chrono::milliseconds replyTimeout);
// [0] result (1, 2 or 5), [1..5] reply bytes 6..10, [6..9] reply bytes 12..15 (0 beyond the
// reply). Length 3..20, else [0] = 2.
std::array<uint8_t, 10> receive_data_Parameter(SerialPort& serialPort, int32_t length,
                                               std::chrono::milliseconds replyTimeout);
// [0] 1 for a good reply else 0 (time-out: also cheakCRCbuff = 5), [1..length] the whole reply,
// all 0 unless [0] is 1. Waits for the output to drain first. Length 3..255, else [0] = 0.
std::array<uint8_t, 256> receive_Reader_data(SerialPort& serialPort, int32_t length,
                                             std::chrono::milliseconds replyTimeout);

namespace write {

// Queries: `data` receives one reply byte per word; words not listed keep their value, the
// listed ones are 0 unless check_flag is 1. A span shorter than the words a query fills
// throws std::invalid_argument before anything is sent.
void Read_ID(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
             std::chrono::milliseconds replyTimeout);
void Read_Version(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                  std::chrono::milliseconds replyTimeout);
void Read_Status(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                 std::chrono::milliseconds replyTimeout);
void Read_Parameter(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
                    std::chrono::milliseconds replyTimeout);
// Fills words 0 .. length + 8 with the whole reply (the requested bytes are words 6 ..
// length + 5). A count above 246 does not fit the reply buffer: std::invalid_argument, nothing
// sent. Only the low 16 bits of `address` are sent.
void Read_Reader_data(SerialPort& serialPort, int32_t& check_flag, uint32_t address,
                      uint32_t length, std::span<uint32_t> data,
                      std::chrono::milliseconds replyTimeout);
void Read_Gen2(SerialPort& serialPort, int32_t& check_flagh, std::span<uint32_t> data,
               std::chrono::milliseconds replyTimeout);
void Read_472_WG(SerialPort& serialPort, int32_t& check_flagh, std::span<uint32_t> data,
                 std::chrono::milliseconds replyTimeout);

// Settings: each payload byte is the low eight bits of the value computed for it.
void Set_Power(SerialPort& serialPort, int32_t Power_value, int32_t& check_flag,
               std::chrono::milliseconds replyTimeout);
void Set_Sensitivity(SerialPort& serialPort, int32_t Db_value, int32_t& check_flag,
                     std::chrono::milliseconds replyTimeout);
void Set_Delay(SerialPort& serialPort, int32_t Delay_value, int32_t& check_flag,
               std::chrono::milliseconds replyTimeout);
void Set_Freq(SerialPort& serialPort, int32_t address, int32_t Freq, int32_t& check_flag,
              std::chrono::milliseconds replyTimeout);
void Set_Area_29(SerialPort& serialPort, int32_t Area_value, int32_t& check_flag,
                 std::chrono::milliseconds replyTimeout);
void Set_Group_Area(SerialPort& serialPort, int32_t Group_value, int32_t Area_value,
                    int32_t& check_flag, std::chrono::milliseconds replyTimeout);
void Set_Output_29(SerialPort& serialPort, int32_t Outputvalue2, int32_t& check_flag,
                   std::chrono::milliseconds replyTimeout);
void Set_Output(SerialPort& serialPort, int32_t Outputvalue1, int32_t Outputvalue2,
                int32_t& check_flag, std::chrono::milliseconds replyTimeout);
void Set_Gen2(SerialPort& serialPort, int32_t Link_Freq, int32_t Miller, int32_t Session,
              int32_t Pilot_tone, int32_t Tari, int32_t Q, int32_t Repeat_time, int32_t& check_flag,
              std::chrono::milliseconds replyTimeout);
void Set_472_WG(SerialPort& serialPort, int32_t En, int32_t tag, int32_t type, int32_t card_time,
                int32_t send_time, int32_t& check_flag, std::chrono::milliseconds replyTimeout);

// Tag stream, stop handshake, matching.
void Inventory(SerialPort& serialPort);
// One tag line into data (needs 51 words, else std::invalid_argument): 1 delivered, 2 no line
// end found. A read time-out is not caught: SerialTimeoutError reaches the caller, with
// check_flag unchanged and data holding any bytes of a line read directly into it.
void Read_Tag(SerialPort& serialPort, int32_t& check_flag, std::span<uint32_t> data,
              std::chrono::milliseconds replyTimeout);
// Each probe waits kStopProbeTimeout for an answer. 1 silent (after the 1000 ms pause),
// 6 still talking after 3000 probes.
void Reader_stop(SerialPort& serialPort, int32_t& check_flag);
// `count` channel bytes from `data`: 3 for a count above 37 and 4 below 1, nothing sent; a null
// `data` with a count in range throws std::invalid_argument.
void single_Match(SerialPort& serialPort, const uint8_t* data, int32_t count, int32_t& check_flag,
                  std::chrono::milliseconds replyTimeout);
// Never throws: any failure while waiting gives 0.
void Set_Match(SerialPort& serialPort, int32_t& check_flag, std::chrono::milliseconds replyTimeout);

// Firmware transfer: both read their reply with kTransferTimeout.
void Update_erase(SerialPort& serialPort, int32_t& check_flag, uint32_t data1, uint32_t data2,
                  uint32_t data3, uint32_t data4);
// `length` 0..250; a longer block, or a null `data` with a length above 0, throws
// std::invalid_argument and nothing is sent.
void Update_data(SerialPort& serialPort, int32_t& check_flag, const uint8_t* data, uint32_t length);

}  // namespace write
}  // namespace rfid
