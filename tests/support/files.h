#pragma once
// Whole files for tests: written in one go (a failure fails the running test), read back whole.

#include <QByteArray>
#include <QString>

// Writes bytes to path, making the folders on the way; executable for everyone if asked.
void write_file(const QString& path, const QByteArray& bytes, bool executable = false);
// The file's bytes, or "<unreadable>" when it cannot be read.
QByteArray read_file(const QString& path);
