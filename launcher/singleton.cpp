/*
 * Keeps one guarded pointer to the controller window, which reads as null once that window is
 * destroyed.
 */
#include "launcher/singleton.h"

#include "servo_manager/servo_controller_app.h"

WindowState& WindowState::instance() {
    static WindowState registry;
    return registry;
}

ServoControllerApp* WindowState::get_window_instance() const {
    return window_instance.data();
}

void WindowState::set_window_instance(ServoControllerApp* instance) {
    window_instance = instance;
}
