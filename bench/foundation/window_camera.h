#pragma once
// What the window photographers share: a scratch place for all that the windows write, waits
// that keep the event loop running, and the picture of a window with the frame around it.

#include <QString>
#include <QTemporaryDir>

#include <functional>

class QWidget;

namespace window_camera {

// The settings the windows remember and the working directory they write the command file and
// the sketch into, both scratch ones: never the user's. Made current on construction.
class Scratch {
public:
    Scratch();
    // Leaves the scratch working directory first: Windows cannot remove a current directory.
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // False, after saying why, when either could not be made.
    bool ready() const;

private:
    QString first_dir;
    QTemporaryDir settings_store;
    QTemporaryDir working_dir;
    bool made = false;
};

// Runs the event loop for a while: long enough for the window system and the window to draw.
void settle(int ms);

// Waits until `done` holds, running the event loop; false after `ms`.
bool wait_until(const std::function<bool()>& done, int ms);

// Saves the window as it stands on the screen, with its title bar and border, once something
// has framed it (the window manager of an X server, Windows itself); false, after saying why,
// when nothing did or the file cannot be written.
bool save(QWidget* window, const QString& path);

// Ends the event loop with `ok` false, after saying so, if the pictures are not taken in a minute.
void give_up_in_a_minute(bool& ok);

} // namespace window_camera
