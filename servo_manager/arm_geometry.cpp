/*
 * Turns servo values into the points of the schematic. Both views pass each value they use through
 * sketch_angle, then step from point to point with towards. In the side view the order matters:
 * the wrist starts from the elbow, and both jaw tips from the wrist.
 */
#include "servo_manager/arm_geometry.h"

#include <QtMath>

#include <algorithm>
#include <cstdint>

namespace {
constexpr int min_pulse_us = 544;
constexpr int max_pulse_us = 2400;

// `length` away from `from` at `degrees` above the rightward axis; y grows downwards.
QPointF towards(const QPointF& from, double degrees, double length) {
    const double radians = qDegreesToRadians(degrees);
    return from + QPointF(length * qCos(radians), -length * qSin(radians));
}
} // namespace

double ArmGeometry::sketch_angle(int value) {
    // The sketch reads the line with String::toInt into an AVR int of 16 bits.
    const int on_board = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xffff));
    // 543 still counts as degrees and gives 180, while 544 is the shortest pulse and gives 0;
    // 40000 wraps to -25536 and is held to 0.
    if (on_board < min_pulse_us)
        return double(std::clamp(on_board, 0, 180));
    const int pulse = std::min(on_board, max_pulse_us);
    // A value of 1472 gives 928 * 180 / 1856 = 90.
    return double(pulse - min_pulse_us) * 180.0 / double(max_pulse_us - min_pulse_us);
}

ArmGeometry::TopView ArmGeometry::top_view(const ServoValues& angles) {
    const QPointF centre(top_centre_x, top_centre_y);
    return TopView{centre, towards(centre, sketch_angle(angles[0]), top_radius)};
}

ArmGeometry::SideView ArmGeometry::side_view(const ServoValues& angles) {
    const QPointF base(side_base_x, side_base_y);
    const QPointF elbow = towards(base, sketch_angle(angles[1]), link_length);
    const double forearm = sketch_angle(angles[2]);
    const QPointF wrist = towards(elbow, forearm, link_length);
    // A grip of 60 on a forearm at 90 puts the jaws at 120 and 60.
    const double half_opening = sketch_angle(angles[3]) / 2;
    return SideView{base, elbow, wrist, towards(wrist, forearm + half_opening, jaw_length),
                    towards(wrist, forearm - half_opening, jaw_length)};
}
