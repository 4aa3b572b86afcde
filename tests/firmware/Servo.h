// Minimal hobby-servo driver for the ATmega328P, enough for the arm sketch: up to eight servos
// share Timer1 and get one pulse each, one after another, in every 20 ms frame.
#pragma once

#include <stdint.h>

class Servo {
public:
    static const int MinPulseUs = 544;
    static const int MaxPulseUs = 2400;

    // Takes the next free slot and starts pulsing the pin at 90 degrees.
    // Returns the slot number, or 255 when all slots are taken.
    uint8_t attach(int pin);
    // Angles are clamped to 0..180. Values from MinPulseUs up are taken as microseconds,
    // as the usual Arduino library does, so the board reacts the same to odd input.
    void write(int value);
    void writeMicroseconds(int us);

private:
    uint8_t slot_ = 255;
};
