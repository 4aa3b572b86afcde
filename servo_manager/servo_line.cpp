/*
 * Joins three integers with commas: 2, 90, 30 give "2,90,30" plus newline.
 */
#include "servo_manager/servo_line.h"

QString ServoLine::format(int servo_num, int angle, int speed) {
    return QStringLiteral("%1,%2,%3\n").arg(servo_num).arg(angle).arg(speed);
}
