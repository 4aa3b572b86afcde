#pragma once
// ArmRig: a simulated arm and a controller window connected to it through the window's own
// serial link; every message box is answered and recorded.

#include "simulated_arm.h"
#include "support/box_answerer.h"

#include "servo_manager/servo_controller_app.h"

#include <array>
#include <memory>

class QSlider;

using Pose = std::array<int, 4>;

class ArmRig {
public:
    // Boots the board, builds the window with the board's port listed and connects to it; false
    // with `error` set when any of that fails.
    bool connect();

    QSlider* angle_slider(int channel) const;
    QSlider* speed_slider(int channel) const;
    // Moves the four angle sliders, channel 0 first.
    void set_pose(const Pose& angles);
    // Whether every servo stands within one degree of its angle in `angles`.
    bool board_at(const Pose& angles) const;
    // The four angle sliders' values.
    Pose slider_pose() const;

    SimulatedArm arm;
    std::unique_ptr<ServoControllerApp> window;
    BoxAnswerer boxes;
    QString error;
};
