// The parameter-set reader over arbitrary bytes, and the writer's output read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/big5.h"
#include "data/parameter_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto values = parameter_set::readValues(bytes);
    if (values.size() > parameter_set::kFieldCount) std::abort();
    for (const auto& value : values) {
        if (value.size() > parameter_set::kMaxValueBytes) std::abort();
    }
    for (auto source : {parameter_set::Source::Custom, parameter_set::Source::Factory}) {
        const auto loaded = parameter_set::interpret(values, source);
        if (loaded.power && (*loaded.power < parameter_set::kPowerMin ||
                             *loaded.power > parameter_set::kPowerMax)) {
            std::abort();
        }
    }
    // Whatever text the page holds, a saved set reads back with all nine fields.
    const std::string text = big5::toUtf8(bytes);
    const parameter_set::SavedValues saved{
        parameter_set::leadingInteger(bytes), 85, text, text, text, text, text, text, text};
    if (parameter_set::readValues(parameter_set::format(saved)).size() !=
        parameter_set::kFieldCount) {
        std::abort();
    }
    return 0;
}
