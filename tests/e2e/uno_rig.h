#pragma once
// UnoRig: a simulated Uno, the arduino-cli stand-in on PATH naming its port, and a controller
// window in a scratch working directory with that port and "Arduino Uno" chosen; every message
// box is answered and recorded.

#include "cli_stand_in.h"
#include "simulated_arm.h"
#include "support/box_answerer.h"
#include "support/scratch_dir.h"

#include "servo_manager/servo_controller_app.h"

#include <array>
#include <memory>

class QSlider;

class UnoRig {
public:
    // The bridge's arguments for an Uno whose flash holds only the bootloader, written out to
    // `flash_file` on request.
    static QStringList blank_uno(const QString& flash_file);
    // An Uno running the servo sketch with no bootloader: nothing answers the uploader.
    static QStringList without_bootloader();
    // An Uno as it leaves an earlier upload: the servo sketch and the bootloader.
    static QStringList programmed_uno();

    // Starts the board and builds the window; false with `error` set when that fails.
    bool start(const QStringList& bridge_arguments);
    // Clicks "Загрузить прошивку"; returns once the program's handler has.
    void press_upload();
    // The sketch file the program writes: named after the working directory, inside it.
    QString sketch_path() const;
    QSlider* angle_slider(int channel) const;
    // Whether every servo stands within one degree of its angle in `angles`, channel 0 first.
    bool board_at(const std::array<int, 4>& angles) const;

    ScratchDir work;
    SimulatedArm arm;
    std::unique_ptr<CliStandIn> cli;
    std::unique_ptr<ServoControllerApp> window;
    BoxAnswerer boxes;
    QString error;
};
