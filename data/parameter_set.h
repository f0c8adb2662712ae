#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parameter-set files ("[Setting]" and nine key=value lines, Big5, CR LF): the custom sets the
// operator saves and loads, and the factory set ini.ini. Nothing here but save() writes a file.
namespace parameter_set {

inline constexpr std::size_t kFieldCount = 9;
// The value buffer's size in Big5 bytes. A longer value does not fit and is not applied (the
// field is left out, the other fields still apply).
inline constexpr std::size_t kMaxValueBytes = 49;

// The settings page's scroll-bar ranges. A loaded power or sensitivity outside them is not
// applied (the field is left out, the other fields still apply).
inline constexpr int kPowerMin = 0;
inline constexpr int kPowerMax = 34;
inline constexpr int kSensitivityMin = 49;
inline constexpr int kSensitivityMax = 90;

// The raw values of the file, in field order: the value of the k-th line that holds "=" is
// field k, whatever its key; the value is the text after the first "=" to the end of the line
// (without a CR). At most kFieldCount values, whole, however long; Big5 bytes as stored.
std::vector<std::string> readValues(std::string_view fileBytes);

// The same values with the line each stands on (the first line is 1), for a refusal to name.
struct ValueLine {
    std::string value;
    int line = 0;
};
std::vector<ValueLine> readValueLines(std::string_view fileBytes);

// The leading decimal integer of a text: optional leading blanks (space, tab) and one sign,
// then digits up to the first other character; 0 when there are none. Saturates at the limits
// of int instead of overflowing.
int leadingInteger(std::string_view text);

enum class Source {
    Custom,   // a file the operator chose: the interval is applied as written
    Factory,  // ini.ini: the interval is applied as its leading integer ("0.5" -> "0")
};

// What loading applies to the page, as UTF-8 texts; a field the file does not reach, a value
// longer than kMaxValueBytes, or a power or sensitivity outside its range is nullopt and
// leaves its control as it is.
struct LoadedValues {
    std::optional<int> power;               // PowerBar and Powerlabel
    std::optional<int> sensitivity;         // DbBar, and Dblabel as "-" and the number
    std::optional<std::string> region;      // AreacomboBox
    std::optional<std::string> group;       // GroupcomboBox
    std::optional<std::string> interval;    // comboBox7
    std::optional<std::string> wiegand;     // comboBox5
    std::optional<std::string> rs485;       // comboBox2
    std::optional<std::string> byteOffset;  // comboBox3
    std::optional<std::string> bitOffset;   // comboBox1
};

LoadedValues interpret(const std::vector<std::string>& values, Source source);

// Reads and interprets a parameter-set file. nullopt when it cannot be read as
// side_file::readBytes() reads (the load then does nothing and says nothing).
std::optional<LoadedValues> load(const std::filesystem::path& file, Source source);

// What saving writes, from the page: the two scroll-bar values and the controls' texts (UTF-8).
struct SavedValues {
    int power = 0;
    int sensitivity = 0;
    std::string region;
    std::string group;
    std::string interval;
    std::string wiegand;
    std::string rs485;
    std::string byteOffset;
    std::string bitOffset;
};

// The file's bytes: header and the nine key=value lines in fixed order, each ended by CR LF,
// texts converted to Big5 (a character Big5 lacks becomes "?"). A CR or LF inside a text is
// written as a space, so a value can never shift the fields after it.
std::string format(const SavedValues& values);

enum class SaveResult {
    Saved,
    CannotCreate,  // nothing could be created beside the file; it is unchanged or absent
    WriteFailed,   // writing failed (a full disk); the file is unchanged or absent
};

// Replaces the content of `file` with format(values) as atomic_file::write() does: a failed
// save never damages the set already there. Anything but Saved means the set was not saved,
// which the caller reports (message 47).
SaveResult save(const std::filesystem::path& file, const SavedValues& values);

}  // namespace parameter_set
