#pragma once
// ArmGeometry: where each part of the arm's schematic stands for four servo angles, in two views;
// pure functions of the angles, so that the picture only paints what they return.

#include "servo_manager/servo_channels.h"

#include <QPointF>

// Each view lies in the unit box [0, 1] × [0, 1] with y pointing down, as Qt paints; the widget
// scales it to its own rectangle. Every angle is in degrees, taken as the sketch takes the value
// it is sent (sketch_angle), and is measured
// from the view's rightward axis towards the top of the box, so that 90° stands upright, as the
// sketch attaches every servo. The schematic is not one particular arm: its lengths are chosen to
// keep every pose inside the box.
class ArmGeometry {
public:
    // From above: the column turns the arm over a half circle around the base, 0° to the right,
    // 90° straight up the box, 180° to the left.
    struct TopView {
        QPointF centre;
        QPointF direction_end;
    };
    // From the side: the left shoulder tilts the first link from the base to the elbow, the right
    // shoulder the second from the elbow to the wrist, each at its own angle against the ground so
    // that each link reads its own servo. The grip opens two jaws from the wrist, on either side
    // of the second link, with the grip's angle between them: shut at 0°, a straight line at 180°.
    struct SideView {
        QPointF base;
        QPointF elbow;
        QPointF wrist;
        // The first jaw is turned anticlockwise on screen from the second link by half the
        // grip's angle, the second clockwise by as much.
        QPointF first_jaw_tip;
        QPointF second_jaw_tip;
    };

    // The half circle of the top view: its centre and radius, the line's length at every angle.
    static constexpr double top_centre_x = 0.5;
    static constexpr double top_centre_y = 0.7;
    static constexpr double top_radius = 0.4;
    // The side view's base, on the ground line, and its lengths: two links and a jaw fit the box
    // beside the base at any angle, as the links only rise above the ground.
    static constexpr double side_base_x = 0.5;
    static constexpr double side_base_y = 0.9;
    static constexpr double link_length = 0.2;
    static constexpr double jaw_length = 0.07;

    // Where the sketch turns a servo for a value on the wire. A command file may hold any whole
    // number: the board's `int` keeps its low 16 bits, `Servo::write` reads 544 and above as a
    // pulse width (544–2400 µs over 0–180°, longer ones as 2400) and anything else as degrees,
    // held to 0..180.
    static double sketch_angle(int value);
    // Whether the value is an angle as the sliders give it, 0..180.
    static bool is_angle(int value) { return value >= 0 && value <= 180; }

    // `angles` in channel order: column, left shoulder, right shoulder, grip.
    static TopView top_view(const ServoValues& angles);
    static SideView side_view(const ServoValues& angles);
};
