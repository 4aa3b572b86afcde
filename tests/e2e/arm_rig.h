#pragma once
// ArmRig: a simulated arm and a controller window connected to it through the window's own
// serial link; every message box is answered and recorded.

#include "simulated_arm.h"
#include "support/box_answerer.h"

#include "servo_manager/servo_controller_app.h"
#include "support/wait_budget.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

class QSlider;

// Fails the test unless `condition` comes true within ArmRig::wait_until's time, the event loop
// served as the program's own loop serves it.
#define VERIFY_SOON(condition)                                                                     \
    QVERIFY2(ArmRig::wait_until([&] { return bool(condition); }), "never came true: " #condition)

using Pose = std::array<int, 4>;

class ArmRig {
public:
    ~ArmRig();

    // Boots the board, builds the window with the board's port listed and connects to it; false
    // with `error` set when any of that fails.
    bool connect();
    // The same with a board whose cable can be pulled and put back (SimulatedArm::unplug, plug):
    // its port is named `link`, and the window lists it while it exists, as a system lists a
    // device while it is plugged in.
    bool connect_pluggable(const QString& link);

    QSlider* angle_slider(int channel) const;
    QSlider* speed_slider(int channel) const;
    // Moves the four angle sliders, channel 0 first.
    void set_pose(const Pose& angles);
    // Whether every servo stands within one degree of its angle in `angles`.
    bool board_at(const Pose& angles) const;
    // The four angle sliders' values.
    Pose slider_pose() const;

    // Serves the event loop as the program's own loop does, waking for every event, until
    // `done` or the time is up (the suite's budget: a loaded machine may run the simulation
    // behind). QtTest's waits sleep 10 ms between passes, which would slow the 1 ms drain timer to
    // a tenth of its pace and hide what a steady stream does to the board.
    static bool wait_until(const std::function<bool()>& done, int timeout_ms = wait_budget::ms());
    static void serve_for(int ms);
    // Serves the loop as wait_until does for `ms`, calling `tick` with the milliseconds elapsed
    // whenever time has moved on; returns the longest command queue seen.
    std::size_t drive(int ms, const std::function<void(qint64)>& tick);

    SimulatedArm arm;
    std::unique_ptr<ServoControllerApp> window;

private:
    // Connects the window built to the board's port.
    bool connect_window();

public:
    BoxAnswerer boxes;
    QString error;
};
