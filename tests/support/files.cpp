/*
 * Puts whole files on disk for tests and reads them back; a failed check in the writer leaves only
 * the writer, so the calling test runs on unless it asks QTest::currentTestFailed().
 */
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

void write_file(const QString& path, const QByteArray& bytes, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    // Adds to the bits the file already has, so it stays readable and writable.
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner |
                                    QFileDevice::ExeUser | QFileDevice::ExeGroup |
                                    QFileDevice::ExeOther));
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
