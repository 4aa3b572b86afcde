#pragma once
// WindowFit: keeps a top-level window's whole frame inside the available area of the screen it
// opens on (taskbar excluded): its own geometry where that fits, else moved, and where still
// needed shrunk, but never below its layout's minimum.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

class WindowFit : public QObject {
    Q_OBJECT

public:
    // From its first show on, window is fitted to its screen once.
    static void keep_on_screen(QWidget* window);
    // Fits window to available, with the frame margins its platform reports, on a screen of the
    // given pixel ratio whose top-left is origin.
    static void fit(QWidget* window, const QRect& available, qreal ratio = 1,
                    const QPoint& origin = QPoint());
    // The client geometry for wanted whose frame (wanted grown by frame) lies inside available.
    // All four are in Qt's scaled pixels, each rounded from the screen's own device pixels
    // (ratio of them to one, counted from origin); the frame is kept inside in device pixels.
    static QRect fitted(const QRect& wanted, const QMargins& frame, const QSize& minimum,
                        const QRect& available, qreal ratio = 1, const QPoint& origin = QPoint());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowFit(QWidget* window);
};
