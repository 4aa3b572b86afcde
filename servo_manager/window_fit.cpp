#include "servo_manager/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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
        if (screen)
            fit(window, screen->availableGeometry());
        window->removeEventFilter(this);
        deleteLater();
    }
    return false;
}

void WindowFit::fit(QWidget* window, const QRect& available) {
    const QMargins frame =
        window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QRect wanted = window->geometry();
    const QRect place = fitted(wanted, frame, minimum, available);
    if (place != wanted)
        window->setGeometry(place);
}

QRect WindowFit::fitted(const QRect& wanted, const QMargins& frame, const QSize& minimum,
                        const QRect& available) {
    const QRect outer = wanted.marginsAdded(frame);
    if (available.contains(outer))
        return wanted;
    QSize size = wanted.size();
    const int widest = available.width() - frame.left() - frame.right();
    const int tallest = available.height() - frame.top() - frame.bottom();
    if (size.width() > widest)
        size.setWidth(qMax(minimum.width(), widest));
    if (size.height() > tallest)
        size.setHeight(qMax(minimum.height(), tallest));
    const int outer_width = size.width() + frame.left() + frame.right();
    const int outer_height = size.height() + frame.top() + frame.bottom();
    // Where even the minimum is too large, the title bar stays on the screen.
    const int x = qMax(available.left(), qMin(outer.left(), available.right() + 1 - outer_width));
    const int y = qMax(available.top(), qMin(outer.top(), available.bottom() + 1 - outer_height));
    return {QPoint(x + frame.left(), y + frame.top()), size};
}
