// Fuzzes the board-catalogue reader. An accepted catalogue names each board once and comes back
// the same when written out as JSON and read again; a refused one has a reason.

#include "fuzz_check.h"
#include "servo_manager/board_manager.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    const auto catalogue = BoardManager::parse_boards(bytes, &error);
    if (!catalogue) {
        require(!error.isEmpty(), "a refused catalogue has a reason");
        return 0;
    }

    QSet<QString> names;
    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    for (const auto& [name, fqbn] : *catalogue) {
        require(!names.contains(name), "each display name once");
        names.insert(name);
        written[name.toStdString()] = fqbn.toStdString();
    }
    // Names and values came from valid UTF-8, so they go back out without replacement.
    const std::string text = written.dump();
    QString again_error;
    const auto again = BoardManager::parse_boards(
        QByteArray(text.data(), static_cast<int>(text.size())), &again_error);
    require(again && *again == *catalogue, "the catalogue written out reads back the same");
    return 0;
}
