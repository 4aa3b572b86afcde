// Prints how long the catalogue reader, the error decoder and the port match take on inputs far
// larger than real ones, so a slow path shows up as a figure rather than a hang.

#include "servo_manager/board_manager.h"
#include "servo_manager/firmware_uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

namespace {
// Best of five runs, in milliseconds.
double best_ms(const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

void report(const char* what, double ms, double megabytes) {
    std::printf("%-44s %9.3f ms  %8.1f MB/s\n", what, ms, megabytes / (ms / 1000.0));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The reader keeps file order by searching the members it has so far for each new name.
    std::size_t boards = 0;
    for (const int count : {20, 2000, 20000}) {
        QByteArray catalogue = "{";
        for (int i = 0; i < count; ++i) {
            if (i)
                catalogue += ",\n";
            catalogue += "\"Плата номер " + QByteArray::number(i) + "\": \"arduino:avr:board" +
                         QByteArray::number(i % 500) + "\"";
        }
        catalogue += "}";
        const double parse_ms = best_ms([&] {
            QString error;
            boards += BoardManager::parse_boards(catalogue, &error)->size();
        });
        const QByteArray what = "parse_boards, " + QByteArray::number(count) + " boards";
        report(what.constData(), parse_ms, catalogue.size() / 1e6);
    }

    QByteArray noise(4 << 20, '\0');
    QRandomGenerator random(7);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    int decoded = 0;
    const double noise_ms =
        best_ms([&] { decoded = FirmwareUploader::decode_tool_error(noise).size(); });
    report("decode_tool_error, 4 MiB random bytes", noise_ms, noise.size() / 1e6);

    QByteArray text;
    while (text.size() < (4 << 20))
        text += "arm.ino:12:5: ошибка: 'Servo' не объявлен в этой области видимости\n";
    const double text_ms =
        best_ms([&] { decoded += FirmwareUploader::decode_tool_error(text).size(); });
    report("decode_tool_error, 4 MiB valid UTF-8", text_ms, text.size() / 1e6);

    QString listing;
    for (int i = 0; i < 100000; ++i)
        listing += QStringLiteral("COM%1 serial Serial Port (USB) Unknown\n").arg(i + 10);
    bool named = true;
    const double match_ms =
        best_ms([&] { named = FirmwareUploader::listing_names_port(listing, "COM1"); });
    report("listing_names_port, 100000 lines, no match", match_ms, listing.size() * 2 / 1e6);

    std::printf("(%zu boards, %d characters, named %d)\n", boards, decoded, named);
    return 0;
}
