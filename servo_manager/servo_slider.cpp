#include "servo_manager/servo_slider.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

ServoSlider::ServoSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    // Every move the user makes (a key, the wheel, a drag, a page step) comes through an action
    // whose position is not yet the value: held to the limits there, no value beyond them is
    // ever signalled.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        if (limited)
            setSliderPosition(bounded(sliderPosition()));
    });
}

void ServoSlider::set_limits(int low_value, int high_value) {
    limited = low_value > minimum() || high_value < maximum();
    low = std::max(low_value, minimum());
    high = std::min(high_value, maximum());
    update();
    setValue(bounded(value()));
}

int ServoSlider::bounded(int value) const {
    return limited ? std::clamp(value, low, high) : value;
}

void ServoSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!limited)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Where the handle's middle stands at a value, as the style places it.
    const int span = groove.width() - handle.width();
    const auto x_of = [&](int value) {
        return groove.left() + handle.width() / 2 +
               QStyle::sliderPositionFromValue(minimum(), maximum(), value, span,
                                               option.upsideDown);
    };
    QPainter painter(this);
    QColor shade = palette().color(QPalette::Dark);
    shade.setAlpha(160);
    const QRect band(groove.left(), groove.top(), groove.width(), groove.height());
    if (low > minimum())
        painter.fillRect(QRect(QPoint(band.left(), band.top()), QPoint(x_of(low), band.bottom())),
                         shade);
    if (high < maximum())
        painter.fillRect(QRect(QPoint(x_of(high), band.top()), QPoint(band.right(), band.bottom())),
                         shade);
}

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
