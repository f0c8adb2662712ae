/*
 * Turns received bytes into command frames, applies them to a 64 KiB memory image and a few mode
 * flags, and collects the answers as delayed emissions. While listening, bytes gather in a buffer
 * from which parsePending() cuts frames; in the other modes they are looked at singly for the stop
 * handshake. A frame with a correct CRC passes through decode(), handleFrame() and, for most
 * commands, reply(), while a damaged one is only recorded. One CoreOutput is handed down the whole
 * chain, so a later step can still withdraw what an earlier one queued. Buffer, mode and counters
 * outlive a call, so bytes must come in order of arrival, with lineIdle() settling what stays
 * incomplete.
 */
#include "sim/reader_core.h"

#include <algorithm>
#include <utility>

#include "protocol/rfid.h"

namespace sim {

namespace {

constexpr uint8_t kProbe = 0xFA;
constexpr uint8_t kRelease = 0xF8;
// What a reader that never falls silent answers to a probe.
constexpr uint8_t kChatter = 0x30;
constexpr uint8_t kStatusRefused = 2;

// Anything that claims to be longer than the longest frame the tool sends is not a frame.
constexpr size_t kLongestFrame = rfid::kLongestFrameBytes;
constexpr size_t kShortestFrame = rfid::kShortestFrameBytes;
constexpr size_t kFullBlock = rfid::kUpdateBlockMaxBytes;

constexpr uint16_t kParameterRecord = 0xF80B;
constexpr uint16_t kStatusWords = 0xF9FE;
constexpr uint16_t kMatchValues = 0xF400;
// The pattern fills 0xF400 to 0xF607, which ends below the parameter record at 0xF80B, so a
// matching leaves the settings alone.
constexpr size_t kMatchValueBytes = 520;  // 52 channels of 10 bytes

// The CRC is the last two bytes, high byte first, over everything before them. The frame must hold
// at least two bytes, or the subtraction wraps.
bool crcMatches(std::span<const uint8_t> frame) {
    const auto crc = rfid::crc16(frame.data(), static_cast<int32_t>(frame.size() - 2));
    return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}

bool isStartPair(uint8_t first, uint8_t second) {
    return (first == 0xFA && second == 0xF8) || (first == 0xF8 && second == 0xFA);
}

bool hasVerb(std::span<const uint8_t> frame, std::string_view verb) {
    return frame.size() >= 6 + verb.size() &&
           std::equal(verb.begin(), verb.end(), frame.begin() + 6,
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// The sum is cut to its low byte: index 40 after 2 matchings gives 280 + 6 = 286, stored as 30.
uint8_t matchPattern(size_t index, uint64_t matchings) {
    return static_cast<uint8_t>((index * 7 + 3 * matchings) & 0xFF);
}

}  // namespace

// The generator is seeded from the member, as the parameter has been moved from by then. This
// relies on scenario_ being declared before random_ in the class.
ReaderCore::ReaderCore(ReaderScenario scenario)
    : scenario_(std::move(scenario)), random_(scenario_.tags.seed) {
    writeMemory(kParameterRecord, scenario_.parameterRecord);
    writeMemory(kStatusWords, scenario_.statusWords);
    for (size_t i = 0; i < kMatchValueBytes; ++i) {
        memory_[kMatchValues + i] = matchPattern(i, 0);
    }
}

// Memory is rewritten only where the new scenario differs from the old one, not from memory: after
// a Set_Power, passing the same parameterRecord again keeps the client's value. Gen2 and Wiegand
// options live in the scenario itself, so the caller's values replace what the client set.
void ReaderCore::setScenario(ReaderScenario scenario) {
    if (scenario.parameterRecord != scenario_.parameterRecord) {
        writeMemory(kParameterRecord, scenario.parameterRecord);
    }
    if (scenario.statusWords != scenario_.statusWords) {
        writeMemory(kStatusWords, scenario.statusWords);
    }
    // Limits set while running count from now on.
    if (scenario.hangUpAfterFrames != scenario_.hangUpAfterFrames) framesReceived_ = 0;
    if (scenario.hangUpAfterBytesReceived != scenario_.hangUpAfterBytesReceived) {
        bytesReceived_ = 0;
    }
    // Compared before the move below overwrites the old scenario. A change of interval or raw
    // alone keeps the place in the list.
    const bool newTags = scenario.tags.lines != scenario_.tags.lines ||
                         scenario.tags.seed != scenario_.tags.seed ||
                         scenario.tags.random != scenario_.tags.random;
    scenario_ = std::move(scenario);
    if (newTags) {
        nextTag_ = 0;
        random_.seed(scenario_.tags.seed);
    }
}

void ReaderCore::writeMemory(uint16_t address, std::span<const uint8_t> bytes) {
    const size_t room = memory_.size() - address;
    std::copy_n(bytes.begin(), std::min(room, bytes.size()), memory_.begin() + address);
}

bool ReaderCore::oldStyle() const {
    return scenario_.model == 3 && scenario_.version == 41;
}

// The empty check must come first: the index range and the modulo below both need at least one
// line. Random picks leave nextTag_ where it was.
std::vector<uint8_t> ReaderCore::nextTagLine() {
    const auto& lines = scenario_.tags.lines;
    if (lines.empty()) return {};
    size_t index = 0;
    if (scenario_.tags.random) {
        index = std::uniform_int_distribution<size_t>(0, lines.size() - 1)(random_);
    } else {
        index = nextTag_ % lines.size();
        nextTag_ = (nextTag_ + 1) % lines.size();
    }
    std::vector<uint8_t> line(lines[index].begin(), lines[index].end());
    if (!scenario_.tags.raw) {
        line.push_back(0x0D);
        line.push_back(0x0A);
    }
    return line;
}

// Bytes are taken one at a time because a frame can change the mode for the byte right behind it:
// an FA following an Inventory frame in the same span already counts as a probe and silences the
// reader.
CoreOutput ReaderCore::receive(std::span<const uint8_t> bytes) {
    CoreOutput out;
    for (uint8_t byte : bytes) {
        if (hungUp_) break;
        ++bytesReceived_;
        // Queued before the byte is parsed, so an FA that opens a command, or lies inside one,
        // also draws this byte, ahead of the command's reply.
        if (byte == kProbe && scenario_.neverSilent) {
            out.emissions.push_back({std::chrono::milliseconds{0}, {kChatter}});
        }
        if (mode_ == Mode::Listening) {
            pending_.push_back(byte);
            parsePending(out, false);
        } else {
            takeByteSingly(byte, out);
        }
        // Checked after the byte has been handled: a frame completed by the last permitted byte is
        // still recorded and applied, but hangUp() discards its reply.
        if (scenario_.hangUpAfterBytesReceived &&
            bytesReceived_ >= *scenario_.hangUpAfterBytesReceived) {
            hangUp(out);
        }
    }
    return out;
}

CoreOutput ReaderCore::lineIdle() {
    CoreOutput out;
    if (!hungUp_) parsePending(out, true);
    return out;
}

// Drops the emissions of this output but keeps its frames, so the caller still learns what
// arrived. Emptying pending_ also ends a parse loop further up the call chain.
void ReaderCore::hangUp(CoreOutput& out) {
    hungUp_ = true;
    out.hangUp = true;
    out.emissions.clear();
    pending_.clear();
}

// The handshake works in one order only: FA moves Reporting to Silenced, then F8 moves Silenced to
// Listening. An F8 while reporting is recorded without effect, and other bytes vanish unrecorded.
void ReaderCore::takeByteSingly(uint8_t byte, CoreOutput& out) {
    if (byte == kProbe) {
        if (mode_ == Mode::Reporting && !scenario_.neverSilent) mode_ = Mode::Silenced;
        record("probe", std::span<const uint8_t>(&byte, 1), true, out);
    } else if (byte == kRelease) {
        if (mode_ == Mode::Silenced) mode_ = Mode::Listening;
        record("release", std::span<const uint8_t>(&byte, 1), true, out);
    }
}

// Removes one byte only, so the search for a start pair resumes at the very next one. The byte is
// copied first because record() needs it after the erase.
void ReaderCore::skipPendingByte(CoreOutput& out) {
    const uint8_t byte = pending_.front();
    pending_.erase(pending_.begin());
    if (byte == kProbe) {
        record("probe", std::span<const uint8_t>(&byte, 1), true, out);
    } else if (byte == kRelease) {
        record("release", std::span<const uint8_t>(&byte, 1), true, out);
    }
}

// Needs six buffered bytes. The order matters: the first size is tried first, and it is also how
// much parsePending() discards when none fits.
std::vector<size_t> ReaderCore::candidateSizes() const {
    const bool verb = pending_[0] == 0xF8;
    const uint8_t code = pending_[3];
    const size_t nominal = 6 + ((static_cast<size_t>(pending_[4]) << 8) | pending_[5]);
    // The "read" verb and the old-style region and output frames carry a length field
    // that counts one (or three) bytes too many.
    if (verb && code == 0x13) return {12, nominal};
    // With length 00 07 the nominal size is 13. An old-style reader tries 12 first, which decode()
    // names Set_Area_29 for code 09; others try 13 first, Set_Group_Area.
    if (!verb && (code == 0x09 || code == 0x12)) {
        if (oldStyle()) return {nominal - 1, nominal};
        return {nominal, nominal - 1};
    }
    return {nominal};
}

// Each pass either removes at least one byte or returns, so the loop ends. Mode and hungUp_ are
// tested again each time because handling a frame can change both.
void ReaderCore::parsePending(CoreOutput& out, bool idle) {
    while (!pending_.empty() && mode_ == Mode::Listening && !hungUp_) {
        // A single FA or F8 may be half of a start pair, so it is held until another byte or an
        // idle line decides. A lone probe is therefore recorded late while listening.
        if (pending_.size() < 2) {
            if (pending_[0] != kProbe && pending_[0] != kRelease) {
                skipPendingByte(out);
                continue;
            }
            if (idle) skipPendingByte(out);
            return;
        }
        if (!isStartPair(pending_[0], pending_[1]) || (pending_.size() >= 3 && pending_[2] != 0)) {
            skipPendingByte(out);
            continue;
        }
        if (pending_.size() < 6) {
            if (!idle) return;
            skipPendingByte(out);
            continue;
        }
        const size_t nominal = 6 + ((static_cast<size_t>(pending_[4]) << 8) | pending_[5]);
        // A length outside the range is not believed, so only the first byte goes; a real frame
        // may begin among the bytes behind it.
        if (nominal < kShortestFrame || nominal > kLongestFrame) {
            skipPendingByte(out);
            continue;
        }
        const std::vector<size_t> candidates = candidateSizes();
        bool waiting = false;
        bool taken = false;
        for (size_t size : candidates) {
            // Waiting here, rather than trying the next size, keeps a shorter candidate from
            // winning just because the rest has yet to arrive. On an idle line nothing more is
            // expected, so the next size gets its turn.
            if (size > pending_.size()) {
                if (!idle) {
                    waiting = true;
                    break;
                }
                continue;
            }
            const std::span<const uint8_t> frame(pending_.data(), size);
            if (crcMatches(frame)) {
                // Copied because the span points into pending_, which the erase shifts and a
                // hang-up clears. Erasing before handling leaves the buffer consistent whatever
                // the command does.
                const std::vector<uint8_t> bytes(frame.begin(), frame.end());
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
                handleFrame(decode(bytes), bytes, out);
                taken = true;
                break;
            }
        }
        if (taken) continue;
        if (waiting) return;
        // No candidate size has a correct CRC: a damaged frame, or one cut short.
        const size_t size = std::min(candidates.front(), pending_.size());
        const std::vector<uint8_t> bytes(pending_.begin(),
                                         pending_.begin() + static_cast<long>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        record(decode(bytes), bytes, false, out);
    }
}

// The name depends on updateMode_ and on the blocks taken so far, so it must be settled before
// handleFrame() changes them. For a damaged frame it is only what the unverified bytes suggest.
std::string ReaderCore::decode(std::span<const uint8_t> frame) const {
    if (frame.size() < kShortestFrame) return "unknown";
    const uint8_t code = frame[3];
    if (frame[0] == 0xF8) {
        if (code == 0x13 && frame.size() == 12 && hasVerb(frame, "read")) return "Read_472_WG";
        if (code == 0x0B && frame.size() == 17 && hasVerb(frame, "set")) return "Set_472_WG";
        return "unknown";
    }
    const uint8_t command = frame[7];
    const uint8_t access = frame[8];
    if (code == 0x00) {
        // Set_Power, Update_erase and Update_data share the frame code. Once erased the
        // reader takes every such frame as a block, but an erase sent again before the
        // first block (the tool repeats an unanswered erase) is still an erase.
        const bool looksLikeErase = frame.size() == 15 && command == 0x16 && access == 0x01;
        // Block contents are arbitrary, so in update mode even a frame shaped like Set_Power is
        // data: its 12 bytes carry a 3-byte block, which ends the transfer.
        if (updateMode_) {
            return looksLikeErase && firmware_.blockSizes.empty() ? "Update_erase" : "Update_data";
        }
        if (frame.size() == 12 && command == 0x01 && access == 0x01) return "Set_Power";
        if (looksLikeErase) return "Update_erase";
        return "Update_data";
    }
    if (frame[6] != 0xFF) return "unknown";
    // Each command comes in one size only (single_Match: its channel count + 13), so that a
    // frame without its payload is never taken as the command and read beyond its end.
    struct Entry {
        uint8_t code;
        uint8_t command;
        uint8_t access;
        size_t size;
        const char* name;
    };
    static constexpr Entry kTable[] = {
        {0x11, 0x1B, 0x00, 11, "Read_ID"},         {0x06, 0x05, 0x00, 11, "Read_Version"},
        {0x13, 0x1F, 0x01, 16, "Set_Freq"},        {0x13, 0x25, 0x00, 11, "Read_Gen2"},
        {0x01, 0x02, 0x01, 12, "Set_Sensitivity"}, {0x03, 0x03, 0x01, 13, "Set_Delay"},
        {0x0B, 0x25, 0x01, 18, "Set_Gen2"},        {0x0B, 0x08, 0x01, 12, "Set_Match"},
        {0x05, 0x1D, 0x01, 12, "Inventory"},
    };
    // The three names stand for the same memory read and are served alike; the distinction lets
    // faults and delays target one of them. Two bytes at 0xF9FE are Read_Status, one byte there is
    // Read_Reader_data.
    if (code == 0x13 && command == 0x1F && access == 0x00 && frame.size() == 15) {
        const uint16_t address = static_cast<uint16_t>((frame[9] << 8) | frame[10]);
        if (address == kStatusWords && frame[12] == 2) return "Read_Status";
        if (address == kParameterRecord && frame[12] == 10) return "Read_Parameter";
        return "Read_Reader_data";
    }
    if (code == 0x09 && command == 0x07 && access == 0x01) {
        if (frame.size() == 12) return "Set_Area_29";
        if (frame.size() == 13) return "Set_Group_Area";
        return "unknown";
    }
    if (code == 0x12 && command == 0x20 && access == 0x01) {
        if (frame.size() == 13) return "Set_Output_29";
        if (frame.size() == 14) return "Set_Output";
        return "unknown";
    }
    if (code == 0x0B && command == 0x21 && access == 0x01) {
        // The count at offset 9 fixes the size: 4 channels need 17 bytes. The size test in front
        // guards that read.
        return frame.size() >= 10 && frame.size() == size_t{frame[9]} + 13 ? "single_Match"
                                                                           : "unknown";
    }
    for (const Entry& entry : kTable) {
        if (entry.code == code && entry.command == command && entry.access == access) {
            return entry.size == frame.size() ? entry.name : "unknown";
        }
    }
    return "unknown";
}

// Lone stop bytes, damaged frames and unknown ones all pass through here, so they all count
// towards hangUpAfterFrames. It can hang up, so callers must check hungUp_ before going on.
void ReaderCore::record(const std::string& command, std::span<const uint8_t> bytes, bool crcOk,
                        CoreOutput& out) {
    out.frames.push_back({command, std::vector<uint8_t>(bytes.begin(), bytes.end()), crcOk,
                          std::chrono::steady_clock::now()});
    ++framesReceived_;
    if (command == "probe" && !scenario_.neverSilent) {
        out.emissions.clear();
        out.dropWaitingReplies = true;
    }
    if (scenario_.hangUpAfterFrames && framesReceived_ >= *scenario_.hangUpAfterFrames) {
        hangUp(out);
    }
}

// Relies on decode() having matched each name to its frame size, so settings are read at fixed
// offsets without further checks. Changes are stored before reply() runs: a fault such as NoReply
// or Refuse spoils the answer, not the setting.
void ReaderCore::handleFrame(const std::string& command, std::span<const uint8_t> frame,
                             CoreOutput& out) {
    record(command, frame, true, out);
    if (hungUp_ || command == "unknown") return;
    // Holds for whichever command is listed, and skips all its effects: with Update_erase listed,
    // update mode is not entered and the next block is refused.
    if (std::find(scenario_.unkeptSettings.begin(), scenario_.unkeptSettings.end(), command) !=
        scenario_.unkeptSettings.end()) {
        reply(command, frame, {}, out);
        return;
    }
    using std::chrono::milliseconds;
    const auto payload = [&](size_t index) { return frame[9 + index]; };
    if (command == "Read_ID") {
        reply(command, frame, std::array{scenario_.rs485Address}, out);
    } else if (command == "Read_Version") {
        reply(command, frame,
              std::array{scenario_.model, scenario_.version, scenario_.identityByte3}, out);
    } else if (command == "Read_Status" || command == "Read_Parameter" ||
               command == "Read_Reader_data") {
        const size_t address = static_cast<size_t>((frame[9] << 8) | frame[10]);
        const size_t count = frame[12];
        // The answer has the requested length even at the top of memory: four bytes from 0xFFFE
        // yield two stored bytes and two zeros.
        std::vector<uint8_t> data(count, 0);
        for (size_t i = 0; i < count && address + i < memory_.size(); ++i) {
            data[i] = memory_[address + i];
        }
        reply(command, frame, data, out);
    } else if (command == "Set_Freq") {
        const uint16_t address = static_cast<uint16_t>((frame[9] << 8) | frame[10]);
        // Eleven bytes precede the data and two CRC bytes follow, so the 16-byte frame writes
        // three bytes.
        writeMemory(address, frame.subspan(11, frame.size() - 13));
        reply(command, frame, {}, out);
    } else if (command == "Read_Gen2") {
        reply(command, frame, scenario_.gen2Options, out);
    } else if (command == "Set_Gen2") {
        std::copy_n(frame.begin() + 9, scenario_.gen2Options.size(), scenario_.gen2Options.begin());
        reply(command, frame, {}, out);
    } else if (command == "Read_472_WG") {
        reply(command, frame, scenario_.wiegandReport, out);
    } else if (command == "Set_472_WG") {
        std::copy_n(frame.begin() + 9, scenario_.wiegandReport.size(),
                    scenario_.wiegandReport.begin());
        reply(command, frame, {}, out);
    } else if (command == "Set_Power") {
        // Written into the parameter record in memory, so Read_Parameter returns it, while
        // scenario_.parameterRecord keeps its old value.
        memory_[0xF80B] = payload(0);
        reply(command, frame, {}, out);
    } else if (command == "Set_Sensitivity") {
        memory_[0xF80C] = payload(0);
        reply(command, frame, {}, out);
    } else if (command == "Set_Delay") {
        memory_[0xF80D] = payload(0);
        memory_[0xF80E] = payload(1);
        reply(command, frame, {}, out);
    } else if (command == "Set_Area_29") {
        memory_[0xF80F] = payload(0);
        reply(command, frame, {}, out);
    } else if (command == "Set_Group_Area") {
        // The frame carries the group before the region, the reverse of their order in memory.
        memory_[0xF814] = payload(0);
        memory_[0xF80F] = payload(1);
        reply(command, frame, {}, out);
    } else if (command == "Set_Output_29") {
        memory_[0xF811] = payload(0);
        reply(command, frame, {}, out);
    } else if (command == "Set_Output") {
        memory_[0xF811] = payload(0);
        memory_[0xF812] = payload(1);
        reply(command, frame, {}, out);
    } else if (command == "Inventory") {
        // Not acknowledged: the tag lines are the answer. From the next byte on, input is no
        // longer parsed as frames until the stop handshake is through.
        mode_ = Mode::Reporting;
    } else if (command == "Set_Match") {
        // The values are in memory at once; only the acknowledgement waits for the duration. A
        // probe that cancels it does not undo them.
        finishMatching();
        reply(command, frame, {}, out, scenario_.matchDuration);
    } else if (command == "single_Match") {
        finishMatching();
        reply(command, frame, {}, out, scenario_.singleMatchDuration);
    } else if (command == "Update_erase") {
        firmware_.erases.push_back({payload(0), payload(1), payload(2), payload(3)});
        firmware_.blockSizes.clear();
        firmware_.image.clear();
        firmware_.complete = false;
        updateMode_ = true;
        reply(command, frame, {}, out);
    } else if (command == "Update_data") {
        if (!updateMode_) {
            // A block without an erase before it has nowhere to go.
            reply(command, frame, {}, out, milliseconds{0}, kStatusRefused);
            return;
        }
        // The block starts at offset 7, where other commands have their command byte. A length
        // field of 253 makes a 259-byte frame with a 250-byte block.
        const auto block = frame.subspan(7, frame.size() - 9);
        firmware_.blockSizes.push_back(block.size());
        firmware_.image.insert(firmware_.image.end(), block.begin(), block.end());
        // Only a short block ends the transfer: after two full blocks, 500 bytes, update mode
        // stays on until a shorter one comes.
        if (block.size() < kFullBlock) {
            firmware_.complete = true;
            updateMode_ = false;
            if (scenario_.versionAfterUpdate) scenario_.version = *scenario_.versionAfterUpdate;
        }
        reply(command, frame, {}, out);
    }
}

// Counts first, so the m-th matching uses m. A scenario table shorter than the area leaves the
// earlier bytes behind it in place.
void ReaderCore::finishMatching() {
    ++matchings_;
    if (!scenario_.matchValues.empty()) {
        writeMemory(kMatchValues, scenario_.matchValues);
        return;
    }
    for (size_t i = 0; i < kMatchValueBytes; ++i) {
        memory_[kMatchValues + i] = matchPattern(i, matchings_);
    }
}

void ReaderCore::reply(const std::string& command, std::span<const uint8_t> request,
                       std::span<const uint8_t> data, CoreOutput& out,
                       std::chrono::milliseconds work, uint8_t status) {
    // Six header bytes, the data, one status byte and two CRC bytes; the length field leaves out
    // the header. Three data bytes give size 12 and length 6.
    const size_t size = data.size() + 9;
    std::vector<uint8_t> bytes{0xFA,
                               0xF8,
                               0x00,
                               request[3],
                               static_cast<uint8_t>((size - 6) >> 8),
                               static_cast<uint8_t>((size - 6) & 0xFF)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(status);
    // Points into the scenario so that the countdown lasts between replies. A count of 0 means
    // used up; a negative one is left untouched and does not run out.
    ReplyFault* fault = nullptr;
    if (auto found = scenario_.faults.find(command); found != scenario_.faults.end()) {
        if (found->second.times != 0) {
            fault = &found->second;
            if (fault->times > 0) --fault->times;
        }
    }
    // Must precede the CRC, which has to match the changed status. The other faults act on the
    // finished frame, after the CRC.
    if (fault && fault->kind == ReplyFault::Kind::Refuse) bytes.back() = kStatusRefused;
    const auto crc = rfid::crc16(bytes.data(), static_cast<int32_t>(bytes.size()));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    if (fault) {
        switch (fault->kind) {
            case ReplyFault::Kind::NoReply:
                return;
            case ReplyFault::Kind::ShortReply:
                // A negative shortBytes counts as 0, and one beyond the reply's size leaves it
                // whole.
                bytes.resize(
                    std::min(bytes.size(), static_cast<size_t>(std::max(0, fault->shortBytes))));
                break;
            case ReplyFault::Kind::BadCrc:
                bytes.back() ^= 0xFF;
                break;
            case ReplyFault::Kind::Refuse:
                break;
        }
    }
    // Both waits add up: a matching of 200 ms with a delay of 50 ms is acknowledged after 250 ms.
    std::chrono::milliseconds delay = work;
    if (auto found = scenario_.delays.find(command); found != scenario_.delays.end()) {
        delay += found->second;
    }
    out.emissions.push_back({delay, std::move(bytes)});
}

}  // namespace sim
