// The upload as it runs on Windows, under Wine: arduino-cli.exe is a real Windows program (the
// stand-in that FakeTool copies), the paths it gets are the system's, the sketch is written as
// Windows text, and a timed-out or cancelled upload must not leave the tool's own children behind.

#include "servo_manager/firmware_uploader.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/fake_tool.h"
#include "support/files.h"
#include "support/progress_watch.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <windows.h>

namespace {
QByteArray listing_naming(const QString& port) {
    return ("Port Protocol Type              Board Name  FQBN            Core\r\n" + port +
            "  serial   Serial Port (USB) Arduino Uno arduino:avr:uno arduino:avr\r\n\r\n")
        .toUtf8();
}

// The runs one per line, their arguments between tabs, so that a difference shows.
QString runs_text(const QList<QStringList>& runs) {
    QStringList lines;
    for (const QStringList& run : runs)
        lines << run.join('\t');
    return lines.join('\n');
}

// A working directory named arm while it lives.
struct Workshop {
    ScratchDir work{"arm"};
    QString sketch() const { return work.filePath("arm.ino"); }
};

// PATH holds only dir while it lives.
struct OnlySearchPath {
    QByteArray saved = qgetenv("PATH");
    explicit OnlySearchPath(const QString& dir) {
        qputenv("PATH", QDir::toNativeSeparators(dir).toLocal8Bit());
    }
    ~OnlySearchPath() { qputenv("PATH", saved); }
};

// Whether some process still holds path open without sharing it, for up to wait_ms.
bool held_open(const QString& path, int wait_ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return false;
        }
        QTest::qWait(50);
    } while (clock.elapsed() < wait_ms);
    return true;
}
} // namespace

class WindowsUploadTest : public QObject {
    Q_OBJECT

    int program_timeout = FirmwareUploader::upload_timeout_ms;

private slots:
    void cleanup() { FirmwareUploader::upload_timeout_ms = program_timeout; }

    void five_runs_with_windows_paths() {
        Workshop shop;
        FakeTool tool;
        tool.answer("board", {0, listing_naming("COM3")});
        auto window = make_window({"COM3"});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{"Прошивка успешно загружена!"});

        const QString sketch = QDir::toNativeSeparators(shop.sketch());
        QVERIFY2(sketch.contains('\\') && !sketch.contains('/'), qPrintable(sketch));
        const QList<QStringList> expected{
            {"board", "list"},
            {"core", "install", "arduino:avr"},
            {"lib", "install", "Servo"},
            {"compile", "--fqbn", "arduino:avr:uno", sketch},
            {"upload", "-p", "COM3", "--fqbn", "arduino:avr:uno", sketch}};
        QCOMPARE(runs_text(tool.runs()), runs_text(expected));
    }

    // Each LF of the sketch is one CR LF on disk, whatever line ends the checkout had.
    void sketch_on_disk_is_windows_text() {
        Workshop shop;
        auto window = make_window({});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{"Выберите COM порт."});
        const QByteArray code = window->firmware_uploader->arduino_code.toUtf8();
        QVERIFY(!code.contains('\r'));
        QByteArray crlf = code;
        crlf.replace("\n", "\r\n");
        QCOMPARE(read_file(shop.sketch()), crlf);
    }

    // The root of a drive names no sketch: the box says so by its path, and nothing is written.
    void sketch_at_the_root_of_a_drive() {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent("C:/"));
        QFile::remove("C:/.ino");
        auto window = make_window({});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QDir::setCurrent(saved);
        QCOMPARE(answerer.texts(),
                 QStringList{"Имя рабочей папки «C:\\» не подходит для скетча: только латинские "
                             "буквы, цифры, «_», «-» и «.»."});
        QVERIFY(!QFile::exists("C:/.ino"));
    }

    void port_test_by_com_name_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("runs");
        const QString unsupported = "Выбранный порт не поддерживает Arduino плату.";
        QTest::newRow("COM1 against a listing of COM10") << "COM1"
                                                         << "COM10" << unsupported << 1;
        QTest::newRow("COM10 against a listing of COM1") << "COM10"
                                                         << "COM1" << unsupported << 1;
        QTest::newRow("COM10 listed") << "COM10"
                                      << "COM10"
                                      << "Прошивка успешно загружена!" << 5;
    }
    void port_test_by_com_name() {
        QFETCH(QString, port);
        QFETCH(QString, listed);
        QFETCH(QString, text);
        QFETCH(int, runs);
        Workshop shop;
        FakeTool tool;
        tool.answer("board", {0, listing_naming(listed)});
        auto window = make_window({port});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{text});
        QCOMPARE(tool.runs().size(), runs);
    }

    // Windows would run a .bat or .cmd through cmd.exe, which parses the arguments itself: only
    // arduino-cli.exe counts as the tool.
    void tool_missing_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("nothing on the search path") << QString();
        QTest::newRow("only arduino-cli.bat") << "arduino-cli.bat";
        QTest::newRow("only arduino-cli.cmd") << "arduino-cli.cmd";
    }
    void tool_missing() {
        QFETCH(QString, planted);
        Workshop shop;
        QTemporaryDir bin;
        const QString marker = bin.filePath("ran");
        if (!planted.isEmpty())
            write_file(bin.filePath(planted),
                       ("@echo off\r\necho ran > \"" + QDir::toNativeSeparators(marker) + "\"\r\n")
                           .toLocal8Bit());
        OnlySearchPath path(bin.path());
        QCOMPARE(FirmwareUploader::find_tool(), QString());
        auto window = make_window({"COM3"});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Неожиданная ошибка"));
        QVERIFY2(answerer.boxes[0].text.startsWith("Не найдена программа arduino-cli"),
                 qPrintable(answerer.boxes[0].text));
        QVERIFY(!QFile::exists(marker));
    }

    // The progress window over a real Windows tool: each step, and the tool's words.
    void progress_window_shows_the_steps() {
        Workshop shop;
        FakeTool tool;
        tool.answer("board", {0, listing_naming("COM3")});
        tool.answer("compile", {0, "Sketch uses 924 bytes (2%) of program storage space.\r\n"});
        tool.answer("upload", {0, {}, {}, 500});
        auto window = make_window({"COM3"});
        BoxAnswerer answerer;
        QStringList steps;
        QString output_at_upload;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            UploadProgressWindow* progress = open_progress_window();
            if (!progress)
                return;
            const QString step = progress->step_label->text();
            if (steps.isEmpty() || steps.last() != step) {
                steps << step;
                output_at_upload = progress->output_view->toPlainText();
            }
        });
        look.start(5);
        window->firmware_uploader->upload_firmware();
        look.stop();
        QCOMPARE(answerer.texts(), QStringList{"Прошивка успешно загружена!"});
        QCOMPARE(steps.size(), 5);
        QCOMPARE(steps.last(), QStringLiteral("Шаг 5 из 5: Загрузка в плату"));
        QVERIFY2(output_at_upload.contains("Sketch uses 924 bytes"), qPrintable(output_at_upload));
        QVERIFY2(!output_at_upload.contains('\r'), qPrintable(output_at_upload));
    }

    // "Отмена" during the upload ends the Job: the tool's child that holds its file goes too,
    // before the box.
    void cancel_ends_the_job() {
        Workshop shop;
        FakeTool tool;
        tool.answer("board", {0, listing_naming("COM3")});
        tool.answer("upload", {0, {}, {}, 30000, false, true});
        const QString held = tool.dir() + "/answers/upload/held";
        auto window = make_window({"COM3"});
        BoxAnswerer answerer;
        const ProgressWatch watch(
            [&](UploadProgressWindow* progress) {
                return progress->step_label->text().startsWith(QStringLiteral("Шаг 5")) &&
                       QFile::exists(held);
            },
            [](UploadProgressWindow* progress) { progress->cancel_button->click(); });
        bool child_left = true;
        bool file_held = true;
        answerer.while_open = [&](const BoxRecord&) {
            child_left = tool.child_running("upload");
            file_held = held_open(held, 0);
        };
        window->firmware_uploader->upload_firmware();
        QVERIFY(watch.done);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Предупреждение"));
        QVERIFY2(answerer.boxes[0].text.startsWith("Загрузка прервана"),
                 qPrintable(answerer.boxes[0].text));
        QVERIFY(!child_left);
        QVERIFY(!file_held);
        QCOMPARE(tool.runs().size(), 5);
    }

    // The tool starts a child that holds a file open, as the uploader holds the port; after
    // the time-out neither may be left running. Wine has Job objects, so this is observed here.
    void timed_out_upload_ends_the_whole_tree() {
        Workshop shop;
        FakeTool tool;
        tool.answer("board", {0, listing_naming("COM3")});
        tool.answer("upload", {0, {}, {}, 30000, false, true});
        FirmwareUploader::upload_timeout_ms = 1500;
        auto window = make_window({"COM3"});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(),
                 QStringList{"Убедитесь, что плата подключена и выбрана правильно."});
        const QString held = tool.dir() + "/answers/upload/held";
        QVERIFY(QFile::exists(held));
        TRY_VERIFY(!tool.child_running("upload"));
        QVERIFY2(!held_open(held, 1000), "the tool's child still holds its file");
    }
};

QTEST_MAIN(WindowsUploadTest)
#include "test_windows_upload.moc"
