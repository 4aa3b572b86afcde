#include "window_camera.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace window_camera {

Scratch::Scratch() : first_dir(QDir::currentPath()) {
    if (!settings_store.isValid() || !working_dir.isValid()) {
        std::fputs("cannot make scratch folders\n", stderr);
        return;
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
    if (!QDir::setCurrent(working_dir.path())) {
        std::fputs("cannot make a scratch working directory\n", stderr);
        return;
    }
    made = true;
}

Scratch::~Scratch() {
    QDir::setCurrent(first_dir);
}

bool Scratch::ready() const {
    return made;
}

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        settle(20);
    }
    return true;
}

// A window manager puts a frame around a window some time after it is shown, so this waits for
// one; then the window is raised, so that no other window covers it, and focused, so that its
// title bar is drawn as the active window's (a request sent before the frame is there would be
// lost).
bool save(QWidget* window, const QString& path) {
    if (!wait_until([window] { return window->frameGeometry() != window->geometry(); }, 10000)) {
        std::fprintf(stderr, "nothing framed the window for %s\n", qPrintable(path));
        return false;
    }
    window->raise();
    window->activateWindow();
    // The manager may take a moment to hand the focus over, or keep it from the program's first
    // window; a picture of an unfocused window still serves.
    wait_until([window] { return window->isActiveWindow(); }, 2000);
    settle(300);
    const QRect frame = window->frameGeometry();
    const QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

void give_up_in_a_minute(bool& ok) {
    QTimer::singleShot(60000, qApp, [&ok] {
        std::fputs("the windows did not come up in time\n", stderr);
        ok = false;
        qApp->quit();
    });
}

} // namespace window_camera
