#pragma once
// ServoCalibration: one servo's safe range, trim and direction, and how a user's angle becomes the
// angle the board is told; plain numbers, no window, so every line is formed through it alike.

#include "servo_manager/servo_channels.h"

#include <array>

class ServoCalibration {
public:
    static constexpr int lowest = 0;
    static constexpr int highest = 180;
    static constexpr int trim_limit = 15;

    int minimum = lowest;
    int maximum = highest;
    // Degrees added on the way to the board, after the range.
    int trim = 0;
    // The servo is mounted the other way: the board is told 180 − angle.
    bool reversed = false;

    // Nothing set: every value goes to the board as it is, whatever it is.
    bool is_default() const;
    // The minimum is below the maximum, both in 0..180, and the trim within ±15.
    bool is_valid() const;
    // Whether the sketch's 90°, where it puts the servo at a reboot, lies inside the range.
    bool keeps_attach_angle() const;
    // The value held to the range; with the defaults the value itself.
    int clamp(int value) const;
    // Whether clamp changes the value.
    bool clamps(int value) const { return clamp(value) != value; }
    // What the board is told for the user's value: range, then trim held to 0..180, then the
    // direction. With the defaults the value itself.
    int to_board(int value) const;
    // The user's angle for what the board was told: the direction and the trim undone.
    int from_board(int value) const;

    bool operator==(const ServoCalibration& other) const {
        return minimum == other.minimum && maximum == other.maximum && trim == other.trim &&
               reversed == other.reversed;
    }
    bool operator!=(const ServoCalibration& other) const { return !(*this == other); }
};

// One per channel, in channel order.
using ServoCalibrations = std::array<ServoCalibration, servo_count>;
