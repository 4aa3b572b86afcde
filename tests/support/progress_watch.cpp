/*
 * Looks for the progress window among the application's top-level widgets, polling from a timer so
 * that the check runs inside whichever event loop is turning, a modal one included.
 */
#include "support/progress_watch.h"

#include "servo_manager/upload_progress_window.h"

#include <QApplication>

UploadProgressWindow* open_progress_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<UploadProgressWindow*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

ProgressWatch::ProgressWatch(std::function<bool(UploadProgressWindow*)> ready,
                             std::function<void(UploadProgressWindow*)> act) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this, ready, act] {
        UploadProgressWindow* window = open_progress_window();
        if (!window || !ready(window))
            return;
        // Stopped before act runs: act may turn the event loop itself, and a live timer could then
        // call it again.
        timer.stop();
        done = true;
        act(window);
    });
    timer.start();
}
