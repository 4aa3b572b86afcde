/*
 * Filters the events of the whole application and hands the next paint in a wanted window to the
 * callback that arm() stored, which is used up by that one call.
 */
#include "frame_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FrameWatch::FrameWatch(std::function<bool(QWidget*)> wanted) : wanted(std::move(wanted)) {
    QCoreApplication::instance()->installEventFilter(this);
}

FrameWatch::~FrameWatch() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void FrameWatch::arm(std::function<void()> on_frame) {
    this->on_frame = std::move(on_frame);
}

bool FrameWatch::eventFilter(QObject* watched, QEvent* event) {
    if (on_frame && event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (wanted(widget->window())) {
            // Cleared first: the callback may arm the watch again.
            auto done = std::move(on_frame);
            on_frame = nullptr;
            done();
        }
    }
    // False lets the event go on to its widget, so the callback runs just before the paint is
    // delivered, not after it.
    return false;
}
