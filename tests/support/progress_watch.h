#pragma once
// Watches the firmware upload's progress window from inside its event loop: finds it while it
// is open and acts once, the first time a condition on it holds.

#include <QTimer>

#include <functional>

class UploadProgressWindow;

// The upload's progress window while one is open; null otherwise.
UploadProgressWindow* open_progress_window();

class ProgressWatch {
public:
    // Every 5 ms while it lives: once `ready` holds for the open window, `act` runs on it.
    ProgressWatch(std::function<bool(UploadProgressWindow*)> ready,
                  std::function<void(UploadProgressWindow*)> act);
    bool done = false;

private:
    QTimer timer;
};
