#pragma once
// The servo channels: how many there are and what the window calls each, in channel order
// (index 0 is wire number 1). Another servo is one more name here, plus the sketch.

#include <array>
#include <iterator>

// The window's label of each channel, UTF-8.
constexpr const char* servo_names[] = {"Колонна", "Левое плечо", "Правое плечо", "Захват"};
constexpr int servo_count = int(std::size(servo_names));
// How the command file's reasons name that many numbers: "должно быть четыре числа",
// "массивом из четырёх чисел".
constexpr const char* servo_count_numbers = "четыре числа";
constexpr const char* servo_count_numbers_of = "четырёх чисел";

// One whole number per channel: an angle or a speed of each servo.
using ServoValues = std::array<int, servo_count>;

// Every channel at value.
constexpr ServoValues all_servos(int value) {
    ServoValues values{};
    for (int& v : values)
        v = value;
    return values;
}
