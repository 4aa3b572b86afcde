// Fuzzes the command-file reader. Whatever it accepts must be valid JSON holding the same
// numbers, and must come back unchanged through the writer; whatever it refuses has a reason.

#include "fuzz_check.h"
#include "servo_manager/command_manager.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace {
bool same_numbers(const nlohmann::json& numbers, const ServoValues& values) {
    if (!numbers.is_array() || numbers.size() != values.size())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!numbers[i].is_number() || numbers[i].get<double>() != values[i])
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Wording error;
    const auto records = CommandFile::parse(bytes, &error);
    if (!records) {
        require(error && !error().isEmpty(), "a refused file has a reason");
        return 0;
    }

    // Parsed only once the reader has accepted it: then it is shallow and small.
    const auto document =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + size, nullptr, false);
    require(!document.is_discarded(), "only valid JSON is accepted");
    require(document.is_array() && document.size() == records->size(),
            "one record per element of the top-level array");
    for (std::size_t i = 0; i < records->size(); ++i) {
        const auto& element = document[i];
        require(element.is_object() && element.size() == 2, "a record has two members");
        require(element.contains("angles") && same_numbers(element["angles"], (*records)[i].angles),
                "angles as in the file");
        require(element.contains("speeds") && same_numbers(element["speeds"], (*records)[i].speeds),
                "speeds as in the file");
    }

    const QByteArray written = CommandFile::format(*records);
    require(!written.contains('\n'), "the written file is one line");
    for (const char c : written)
        require(static_cast<unsigned char>(c) < 0x80, "the written file is ASCII");
    const auto again = CommandFile::parse(written, nullptr);
    require(again && *again == *records, "what is written reads back the same");
    return 0;
}
