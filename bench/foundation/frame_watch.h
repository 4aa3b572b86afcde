#pragma once
// FrameWatch: tells, once per arming, when a chosen top-level window paints for the first time.

#include <QObject>

#include <functional>

class QWidget;

class FrameWatch : public QObject {
public:
    // Watches every widget of the application; `wanted` picks the top-level window.
    explicit FrameWatch(std::function<bool(QWidget*)> wanted);
    ~FrameWatch() override;

    // `on_frame` runs at the next paint of any widget of a wanted window, then the watch rests.
    void arm(std::function<void()> on_frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QWidget*)> wanted;
    std::function<void()> on_frame;
};
