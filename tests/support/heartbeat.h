#pragma once
// A 5 ms timer that keeps the longest the event loop made it wait, from construction on: how
// long the window did not answer.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

struct Heartbeat {
    QTimer timer;
    QElapsedTimer since_beat;
    qint64 longest_ms = 0;
    Heartbeat() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longest_ms = std::max(longest_ms, since_beat.restart()); });
        timer.start(5);
        since_beat.start();
    }
};
