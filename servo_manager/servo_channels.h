#pragma once
// The servo channels: how many there are and what the window calls each, in channel order
// (index 0 is wire number 1). Another servo is one more name here, plus the sketch.

#include <QCoreApplication>
#include <QString>

#include <array>
#include <iterator>

// The window's label of each channel, UTF-8.
constexpr const char* servo_names[] = {QT_TRANSLATE_NOOP("ServoChannels", "Колонна"),
                                       QT_TRANSLATE_NOOP("ServoChannels", "Левое плечо"),
                                       QT_TRANSLATE_NOOP("ServoChannels", "Правое плечо"),
                                       QT_TRANSLATE_NOOP("ServoChannels", "Захват")};
constexpr int servo_count = int(std::size(servo_names));
// How the command file's reasons name that many numbers: "должно быть четыре числа",
// "массивом из четырёх чисел".
constexpr const char* servo_count_numbers = QT_TRANSLATE_NOOP("ServoChannels", "четыре числа");
constexpr const char* servo_count_numbers_of = QT_TRANSLATE_NOOP("ServoChannels", "четырёх чисел");

// A table entry above in the language chosen.
inline QString servo_text(const char* text) {
    return QCoreApplication::translate("ServoChannels", text);
}

// One whole number per channel: an angle or a speed of each servo.
using ServoValues = std::array<int, servo_count>;

// Every channel at value.
constexpr ServoValues all_servos(int value) {
    ServoValues values{};
    for (int& v : values)
        v = value;
    return values;
}
