#include "Servo.h"

#include <Arduino.h>
#include <avr/interrupt.h>
#include <util/atomic.h>

namespace {

const uint8_t MaxSlots = 8;    // 8 x 2400 us still fits in one frame
const uint16_t TicksPerUs = 2; // Timer1 at F_CPU / 8
const uint16_t FrameTicks = 20000 * TicksPerUs;
// The compare interrupt fires this early and then waits for the exact tick, so an edge stays
// on time even when the millis or serial interrupt holds us up for a few microseconds.
const uint16_t LeadTicks = 16 * TicksPerUs;

struct Slot {
    volatile uint8_t* port;
    uint8_t mask;
    volatile uint16_t ticks;
};

Slot slots[MaxSlots];
volatile uint8_t slotCount = 0;
uint8_t event = 0; // event n lowers slot n-1 and raises slot n
uint16_t nextEdge;
uint16_t frameStart;

uint16_t usToTicks(int us) {
    if (us < Servo::MinPulseUs)
        us = Servo::MinPulseUs;
    if (us > Servo::MaxPulseUs)
        us = Servo::MaxPulseUs;
    return static_cast<uint16_t>(us) * TicksPerUs;
}

void startTimer() {
    TCCR1A = 0; // normal mode; the core's init() left it in 8-bit PWM
    TCCR1B = _BV(CS11);
    event = 0;
    nextEdge = TCNT1 + 100 * TicksPerUs;
    frameStart = nextEdge;
    OCR1A = nextEdge - LeadTicks;
    TIFR1 = _BV(OCF1A);
    TIMSK1 |= _BV(OCIE1A);
}

} // namespace

ISR(TIMER1_COMPA_vect) {
    const uint16_t edge = nextEdge;
    const uint8_t count = slotCount;
    uint16_t next;
    if (event < count)
        next = edge + slots[event].ticks;
    else
        next = frameStart = frameStart + FrameTicks;

    while (static_cast<int16_t>(TCNT1 - edge) < 0) {
    }
    if (event > 0)
        *slots[event - 1].port &= ~slots[event - 1].mask;
    if (event < count) {
        *slots[event].port |= slots[event].mask;
        ++event;
    } else {
        event = 0;
    }

    nextEdge = next;
    OCR1A = next - LeadTicks;
}

uint8_t Servo::attach(int pin) {
    if (slot_ != 255)
        return slot_;
    if (slotCount >= MaxSlots)
        return 255;
    pinMode(pin, OUTPUT);
    digitalWrite(pin, LOW);

    const uint8_t index = slotCount;
    Slot& s = slots[index];
    s.port = portOutputRegister(digitalPinToPort(pin));
    s.mask = digitalPinToBitMask(pin);
    s.ticks = usToTicks((MinPulseUs + MaxPulseUs) / 2);
    slot_ = index;

    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        slotCount = index + 1;
        if (index == 0)
            startTimer();
    }
    return slot_;
}

void Servo::write(int value) {
    if (value < MinPulseUs) {
        if (value < 0)
            value = 0;
        if (value > 180)
            value = 180;
        value = MinPulseUs + static_cast<long>(value) * (MaxPulseUs - MinPulseUs) / 180;
    }
    writeMicroseconds(value);
}

void Servo::writeMicroseconds(int us) {
    if (slot_ == 255)
        return;
    const uint16_t ticks = usToTicks(us);
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        slots[slot_].ticks = ticks;
    }
}
