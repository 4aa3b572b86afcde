#include "servo_manager/servo_slider.h"

#include <QEvent>
#include <QMouseEvent>

ServoSlider::ServoSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

bool ServoSlider::event(QEvent* event) {
    // Sent to every widget of a window that a modal box now blocks.
    if (event->type() == QEvent::WindowBlocked)
        press_lost = true;
    return QSlider::event(event);
}

void ServoSlider::mousePressEvent(QMouseEvent* event) {
    press_lost = false;
    // A page step's first change comes inside the press; its repeat is armed only after that
    // change has returned, so a box it brought up is over by then.
    QSlider::mousePressEvent(event);
    end_press_if_lost();
}

void ServoSlider::mouseMoveEvent(QMouseEvent* event) {
    // A drag's change that brought up a box lets the handle go.
    QSlider::mouseMoveEvent(event);
    end_press_if_lost();
}

void ServoSlider::timerEvent(QTimerEvent* event) {
    // Each repeated step of a held press comes from here.
    QSlider::timerEvent(event);
    end_press_if_lost();
}

void ServoSlider::end_press_if_lost() {
    if (!press_lost)
        return;
    press_lost = false;
    // The release the box took, given to the slider: its repeat stops and a held handle is let
    // go, as after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QSlider::mouseReleaseEvent(&release);
}
