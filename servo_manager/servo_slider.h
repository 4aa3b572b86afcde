#pragma once
// ServoSlider: an angle or speed slider whose press ends when a modal box takes the mouse, so
// that a page step or a drag that brought up a box does not run on by itself; an angle slider
// also stops at its servo's range, inside the full scale, and shades the groove beyond it.

#include <QSlider>

class ServoSlider : public QSlider {
    Q_OBJECT

public:
    explicit ServoSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The values the user can reach, within the slider's scale; a value outside moves to the
    // nearer end, with its change signalled as any other. The full scale lifts the limits.
    void set_limits(int low, int high);
    int low_limit() const { return low; }
    int high_limit() const { return high; }
    // The value held to the limits.
    int bounded(int value) const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A box came up during the press: the release it took never reaches the slider.
    void end_press_if_lost();

    bool press_lost = false;
    bool limited = false;
    int low = 0;
    int high = 0;
};
