// Fuzzes the decoding of arduino-cli's standard error. The text shown is well-formed UTF-16,
// trimmed, never longer than the bytes, and for valid UTF-8 exactly what a UTF-8 decoder gives.

#include "fuzz_check.h"
#include "servo_manager/firmware_uploader.h"

#include <QTextCodec>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString shown = FirmwareUploader::decode_tool_error(bytes);

    require(QStringView(shown).isValidUtf16(), "no lone surrogate");
    require(shown == shown.trimmed(), "no white space at either end");
    require(shown.size() <= bytes.size(), "at most one UTF-16 unit per byte");

    // The reference decoder keeps a leading byte-order mark as text, as the tool's output is.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString reference =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        require(shown == reference.trimmed(), "valid UTF-8 is decoded as UTF-8");
    else
        require(shown.contains(QChar(QChar::ReplacementCharacter)),
                "an invalid sequence shows as U+FFFD");
    return 0;
}
