#pragma once
// ServoLine: the text of one line of the servo command stream, "servo,angle,speed\n", as the
// sketch reads it; formed here alone, for the servo handler and the motion driver.

#include <QString>

class ServoLine {
public:
    // servo_num is the wire number 1..4; the numbers go out as they are, in decimal.
    static QString format(int servo_num, int angle, int speed);
};
