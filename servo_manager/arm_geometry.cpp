#include "servo_manager/arm_geometry.h"

#include <QtMath>

#include <algorithm>

namespace {
// A slider or a command file may hold any whole number; the servo itself stops at its ends.
double clamped(int angle) {
    return double(std::clamp(angle, 0, 180));
}

// `length` away from `from` at `degrees` above the rightward axis; y grows downwards.
QPointF towards(const QPointF& from, double degrees, double length) {
    const double radians = qDegreesToRadians(degrees);
    return from + QPointF(length * qCos(radians), -length * qSin(radians));
}
} // namespace

ArmGeometry::TopView ArmGeometry::top_view(const ServoValues& angles) {
    const QPointF centre(top_centre_x, top_centre_y);
    return TopView{centre, towards(centre, clamped(angles[0]), top_radius)};
}

ArmGeometry::SideView ArmGeometry::side_view(const ServoValues& angles) {
    const QPointF base(side_base_x, side_base_y);
    const QPointF elbow = towards(base, clamped(angles[1]), link_length);
    const double forearm = clamped(angles[2]);
    const QPointF wrist = towards(elbow, forearm, link_length);
    const double half_opening = clamped(angles[3]) / 2;
    return SideView{base, elbow, wrist, towards(wrist, forearm + half_opening, jaw_length),
                    towards(wrist, forearm - half_opening, jaw_length)};
}
