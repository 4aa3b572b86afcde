#pragma once
// Collects what the program writes to standard output while it lives.

#include <QByteArray>

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What has been written so far.
    QByteArray text();

private:
    int saved = -1;
    int file = -1;
};
