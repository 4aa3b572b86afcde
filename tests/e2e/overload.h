#pragma once
// The overload of the servo stream: auto-play of 200 poses at 5 ms while sliders 1 and 4 are
// dragged at 200 changes a second each for 10 s, ten-byte lines throughout (angles of three
// digits, speed 100).

#include "arm_rig.h"

#include <array>
#include <functional>

class Overload {
public:
    static constexpr std::array<int, 2> dragged{0, 3};
    static constexpr int poses = 200;
    static constexpr int drag_ms = 10000;

    explicit Overload(ArmRig& rig) : rig(rig) {}

    // Sets the dragged sliders' speed to 100 and lists the poses, not yet playing.
    void set_up();
    // Starts the poses' auto-play at 5 ms.
    void play();
    // Makes every change of the dragged sliders due `now` ms into the drag, calling `moved` with
    // the channel after each slider has moved.
    void drag_to(qint64 now, const std::function<void(int channel)>& moved);

    // Changes made so far to each dragged slider.
    int changes = 0;

private:
    ArmRig& rig;
};
