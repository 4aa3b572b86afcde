#include "servo_manager/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {
// At 125 % or 150 % Qt hands out geometry in scaled pixels, each rounded to the nearest from
// the system's device pixels, and rounds the window's scaled geometry back the same way: a fit
// that only adds up scaled pixels can end a pixel or two past the work area. So each axis is
// worked out in device pixels, with every rounding taken toward the inside.

int to_device(int scaled, qreal ratio) {
    return qRound(scaled * ratio);
}

// As Qt scales a device value down: times the inverse, rounded half up.
int to_scaled(int device, qreal ratio) {
    return qRound(device * (1 / ratio));
}

// The least and the greatest device value that Qt shows as scaled.
int least_device(int scaled, qreal ratio) {
    int device = int(std::floor((scaled - 0.5) * ratio)) - 1;
    while (to_scaled(device, ratio) < scaled)
        ++device;
    return device;
}

int greatest_device(int scaled, qreal ratio) {
    int device = int(std::ceil((scaled + 0.5) * ratio)) + 1;
    while (to_scaled(device, ratio) > scaled)
        --device;
    return device;
}

// The least scaled value that Qt puts at device or above, and the greatest at device or below.
int least_scaled_from(int device, qreal ratio) {
    int scaled = int(std::floor(device / ratio)) - 1;
    while (to_device(scaled, ratio) < device)
        ++scaled;
    return scaled;
}

int greatest_scaled_to(int device, qreal ratio) {
    int scaled = int(std::ceil(device / ratio)) + 1;
    while (to_device(scaled, ratio) > device)
        --scaled;
    return scaled;
}

struct Span {
    int start;
    int length;
};

// One axis: the client span, its minimum length, the frame before and after it, and the
// available span, all scaled; origin is where the screen's device and scaled pixels meet.
Span fit_axis(Span wanted, int minimum, int before, int after, Span available, int origin,
              qreal ratio) {
    // The work area may be up to a pixel smaller, and the frame larger, than Qt shows them.
    const int area_start = origin + greatest_device(available.start - origin, ratio);
    const int area_end = origin + least_device(available.start - origin, ratio) +
                         least_device(available.length, ratio);
    const int frame_before = greatest_device(before, ratio);
    const int frame_after = greatest_device(after, ratio);

    const int room = area_end - area_start - frame_before - frame_after;
    int length = wanted.length;
    if (to_device(length, ratio) > room)
        length = qMax(minimum, greatest_scaled_to(room, ratio));
    const int device_length = to_device(length, ratio);
    const int lowest = origin + least_scaled_from(area_start + frame_before - origin, ratio);
    const int highest =
        origin + greatest_scaled_to(area_end - frame_after - device_length - origin, ratio);
    // Where even the minimum is too large, the title bar stays on the screen.
    const int start = qMax(lowest, qMin(wanted.start, highest));
    return {start, length};
}
} // namespace

WindowFit::WindowFit(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

void WindowFit::keep_on_screen(QWidget* window) {
    new WindowFit(window);
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes once the native window exists, so its frame is known, and before it
    // appears, so a move does not show.
    if (event->type() == QEvent::Show) {
        auto* window = static_cast<QWidget*>(watched);
        QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
        if (!screen)
            screen = window->screen();
        // The screen's pixel ratio is Qt's scale factor wherever the system itself does not
        // scale; where it does (macOS), the fit only errs toward the inside.
        if (screen)
            fit(window, screen->availableGeometry(), screen->devicePixelRatio(),
                screen->geometry().topLeft());
        window->removeEventFilter(this);
        deleteLater();
    }
    return false;
}

void WindowFit::fit(QWidget* window, const QRect& available, qreal ratio, const QPoint& origin) {
    const QMargins frame =
        window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QRect wanted = window->geometry();
    const QRect place = fitted(wanted, frame, minimum, available, ratio, origin);
    if (place != wanted)
        window->setGeometry(place);
}

QRect WindowFit::fitted(const QRect& wanted, const QMargins& frame, const QSize& minimum,
                        const QRect& available, qreal ratio, const QPoint& origin) {
    const Span x = fit_axis({wanted.x(), wanted.width()}, minimum.width(), frame.left(),
                            frame.right(), {available.x(), available.width()}, origin.x(), ratio);
    const Span y = fit_axis({wanted.y(), wanted.height()}, minimum.height(), frame.top(),
                            frame.bottom(), {available.y(), available.height()}, origin.y(), ratio);
    return {x.start, y.start, x.length, y.length};
}
