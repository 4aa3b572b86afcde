#pragma once
// WindowFit: keeps a top-level window's whole frame inside the available area of the screen it
// opens on (taskbar excluded): its own geometry where that fits, else moved, and where still
// needed shrunk, but never below its layout's minimum.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

class WindowFit : public QObject {
    Q_OBJECT

public:
    // From its first show on, window is fitted to its screen once.
    static void keep_on_screen(QWidget* window);
    // Fits window to available, with the frame margins its platform reports.
    static void fit(QWidget* window, const QRect& available);
    // The client geometry for wanted whose frame (wanted grown by frame) lies inside available.
    static QRect fitted(const QRect& wanted, const QMargins& frame, const QSize& minimum,
                        const QRect& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowFit(QWidget* window);
};
