// The platform functions on the system the tests run on (Windows under Wine included): what
// the program assumes about that system must be what the system really does.

#include "servo_manager/platform.h"
#include "support/scratch_dir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
void write_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | mode));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { platform::set_program_dir({}); }

    void text_bytes_are_what_text_mode_writes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("lines") << QByteArray("void setup() {\n}\n");
        QTest::newRow("blank lines and no last line end") << QByteArray("\n\na\n\nb");
        QTest::newRow("no line end") << QByteArray("x");
    }
    void text_bytes_are_what_text_mode_writes() {
        QFETCH(QByteArray, text);
        ScratchDir dir;
        write_file(dir.filePath("text.ino"), text, QIODevice::Text);
        QCOMPARE(read_file(dir.filePath("text.ino")), platform::text_file_bytes(text));
    }

    // The same relative name reaches the working directory's file on Windows, the program
    // directory's elsewhere.
    void resources_resolve_where_the_system_says() {
        ScratchDir working;
        QTemporaryDir program;
        write_file(working.filePath("boards.json"), "working directory");
        write_file(program.filePath("boards.json"), "program directory");
        platform::set_program_dir(program.path());
#ifdef Q_OS_WIN
        const QByteArray expected = "working directory";
#else
        const QByteArray expected = "program directory";
#endif
        QCOMPARE(read_file(platform::resource_path(QStringLiteral("boards.json"))), expected);
    }
};

QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
