#pragma once
// WindowState: the process-wide registry of the one open servo controller window.

#include <QPointer>

class ServoControllerApp;

class WindowState {
public:
    // The one registry of the process, made on the first request.
    static WindowState& instance();

    ServoControllerApp* get_window_instance() const;
    // Stores the window (or nullptr); the window that was there is left alone.
    void set_window_instance(ServoControllerApp* instance);

    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

private:
    WindowState() = default;
    // Guarded, so a window destroyed some other way never leaves a dangling entry.
    QPointer<ServoControllerApp> window_instance;
};
