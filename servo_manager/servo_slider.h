#pragma once
// ServoSlider: an angle or speed slider whose press ends when a modal box takes the mouse, so
// that a page step or a drag that brought up a box does not run on by itself.

#include <QSlider>

class ServoSlider : public QSlider {
    Q_OBJECT

public:
    explicit ServoSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // A box came up during the press: the release it took never reaches the slider.
    void end_press_if_lost();

    bool press_lost = false;
};
