// "Загрузить прошивку" through the real window against a simulated Uno: the stand-in arduino-cli
// compiles the program's sketch with avr-g++ and the Arduino core and flashes it with avrdude
// through the port into the board's bootloader; afterwards the program drives the new sketch.

#include "arm_rig.h"
#include "uno_rig.h"

#include "servo_manager/firmware_uploader.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "support/controller_fixture.h"
#include "support/instrumented.h"
#include "support/progress_watch.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {
const int bootloader_start = 0x7E00;
// Long enough for a stray line to show as a pulse: several 20 ms servo frames.
const int settle_ms = 200;
const char* const ioctl_noise = "ioctl(\"TIOCMGET\")";

QList<QStringList> run_arguments(const QList<CliRun>& runs) {
    QList<QStringList> out;
    for (const CliRun& run : runs)
        out << run.arguments;
    return out;
}

QList<QStringList> upload_runs(const QString& port, const QString& fqbn, const QString& sketch) {
    return {{"board", "list"},
            {"core", "install", "arduino:avr"},
            {"lib", "install", "Servo"},
            {"compile", "--fqbn", fqbn, sketch},
            {"upload", "-p", port, "--fqbn", fqbn, sketch}};
}

QString box_list(const QList<BoxRecord>& boxes) {
    QStringList out;
    for (const BoxRecord& box : boxes)
        out << box.title + QStringLiteral(": ") + box.text;
    return out.join(QStringLiteral(" | "));
}

// Where the flash differs from what the hex files put there, or from erased (0xFF) elsewhere;
// empty when it matches.
QString flash_mismatch(const QByteArray& flash, const QMap<int, char>& sketch,
                       const QMap<int, char>& bootloader) {
    if (flash.size() != 32768)
        return QStringLiteral("flash of %1 bytes").arg(flash.size());
    for (int address = 0; address < flash.size(); address++) {
        const QMap<int, char>& image = address >= bootloader_start ? bootloader : sketch;
        const char want = image.value(address, char(0xFF));
        if (flash[address] != want) {
            return QStringLiteral("at 0x%1: 0x%2, the image says 0x%3")
                .arg(address, 4, 16, QLatin1Char('0'))
                .arg(uchar(flash[address]), 2, 16, QLatin1Char('0'))
                .arg(uchar(want), 2, 16, QLatin1Char('0'));
        }
    }
    return {};
}
} // namespace

class ArmUploadTest : public QObject {
    Q_OBJECT

private slots:
    void upload_flashes_the_sketch_that_then_answers() {
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))),
                 qPrintable(rig.error));
        const auto bootloader = CliStandIn::read_intel_hex(QStringLiteral(KESTRIUM_OPTIBOOT_HEX));
        QVERIFY(bootloader && !bootloader->isEmpty());
        QCOMPARE(flash_mismatch(rig.arm.flash(), {}, *bootloader), QString());
        const QString port = rig.arm.port;
        QLabel* label = rig.window->ui->connection_label;

        // Twice: onto the blank board, then over the running sketch.
        const int angles[2] = {45, 120};
        for (int press = 0; press < 2; press++) {
            rig.press_upload();
            QCOMPARE(box_list(rig.boxes.boxes),
                     QStringLiteral("Успех: Прошивка успешно загружена!"));
            QCOMPARE(rig.boxes.boxes.value(0).icon, QMessageBox::Information);
            QList<QStringList> expected;
            for (int i = 0; i <= press; i++)
                expected << upload_runs(port, "arduino:avr:uno", rig.sketch_path());
            QCOMPARE(run_arguments(rig.cli->runs()), expected);
            for (const CliRun& run : rig.cli->runs())
                QCOMPARE(run.status, 0);
            VERIFY_SOON(label->text() == QStringLiteral("Подключено к ") + port);

            // What the board now holds is what the compile built, byte for byte.
            const QString hex = rig.cli->hex_path(rig.sketch_path());
            QVERIFY2(!hex.isEmpty(), "the compile left no hex");
            const auto sketch = CliStandIn::read_intel_hex(hex);
            QVERIFY(sketch && !sketch->isEmpty() && sketch->lastKey() < bootloader_start);
            QCOMPARE(flash_mismatch(rig.arm.flash(), *sketch, *bootloader), QString());

            // And it is the servo sketch, listening to the program.
            rig.angle_slider(2)->setValue(angles[press]);
            VERIFY_SOON(rig.arm.at_angle(3, angles[press]));
            ArmRig::serve_for(settle_ms);
            QVERIFY(rig.arm.at_angle(3, angles[press]));
            QVERIFY(rig.arm.at_angle(1, 90) && rig.arm.at_angle(2, 90) && rig.arm.at_angle(4, 90));
            rig.boxes.boxes.clear();
        }
    }

    // The window answers all along: each step shows while it runs, with the tool's own words.
    void progress_window_follows_the_upload() {
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))),
                 qPrintable(rig.error));
        QStringList steps;
        QString output_at_upload;
        QString output_during_upload;
        // A heartbeat: the longest the event loop kept it waiting from the press to the box.
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QElapsedTimer since_beat;
        qint64 longest_wait_ms = 0;
        bool beating = true;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            if (beating)
                longest_wait_ms = std::max(longest_wait_ms, since_beat.restart());
            UploadProgressWindow* window = open_progress_window();
            if (!window)
                return;
            const QString step = window->step_label->text();
            if (steps.isEmpty() || steps.last() != step) {
                steps << step;
                if (step.startsWith(QStringLiteral("Шаг 5")))
                    output_at_upload = window->output_view->toPlainText();
            }
            if (step.startsWith(QStringLiteral("Шаг 5")))
                output_during_upload = window->output_view->toPlainText();
        });
        rig.boxes.while_open = [&](const BoxRecord&) {
            beating = false;
        };
        heartbeat.start(5);
        since_beat.start();
        rig.press_upload();
        heartbeat.stop();

        QCOMPARE(box_list(rig.boxes.boxes), QStringLiteral("Успех: Прошивка успешно загружена!"));
        QCOMPARE(steps, (QStringList{"Шаг 1 из 5: Проверка порта",
                                     "Шаг 2 из 5: Установка платформы arduino:avr",
                                     "Шаг 3 из 5: Установка библиотеки Servo",
                                     "Шаг 4 из 5: Сборка скетча", "Шаг 5 из 5: Загрузка в плату"}));
        QVERIFY2(output_at_upload.contains(QStringLiteral("Sketch uses ")),
                 qPrintable(output_at_upload));
        // avrdude's lines, while its step still runs.
        const QString avrdude_part = output_during_upload.mid(output_at_upload.size());
        QVERIFY2(avrdude_part.contains(QStringLiteral("bytes of flash written")),
                 qPrintable(output_during_upload));
        QVERIFY2(!avrdude_part.contains(QLatin1String(ioctl_noise)), qPrintable(avrdude_part));
#ifdef KESTRIUM_INSTRUMENTED
        // The sanitizers' instrumentation slows every turn of the loop several times over; the
        // bound holds for the program as built, and is only told here.
        qInfo("longest wait of the heartbeat: %lld ms (instrumented build)", longest_wait_ms);
#else
        // The fault is a window frozen for a whole step, seconds of compiling or flashing; a
        // loaded machine alone stalls the loop far less than a second. The fine figure is the
        // upload bench's.
        QVERIFY2(longest_wait_ms < 1000, qPrintable(QString::number(longest_wait_ms)));
#endif
        VERIFY_SOON(rig.window->ui->connection_label->text() ==
                    QStringLiteral("Подключено к ") + rig.arm.port);
    }

    void uploader_failure_reaches_the_box_data() {
        QTest::addColumn<QStringList>("board");
        QTest::addColumn<bool>("port_held");
        QTest::newRow("no bootloader on the board") << UnoRig::without_bootloader() << false;
        // The other program keeps the port open, so the uploader's open resets nothing and the
        // sketch, not the bootloader, reads what avrdude sends. A holder that locks the port
        // (TIOCEXCL, as a serial monitor does) would make avrdude fail at once with "Device or
        // resource busy"; root, as tests often run, passes that lock, so the holder shares.
        QTest::newRow("port held by another program") << UnoRig::programmed_uno() << true;
    }
    void uploader_failure_reaches_the_box() {
        QFETCH(QStringList, board);
        QFETCH(bool, port_held);
        UnoRig rig;
        QVERIFY2(rig.start(board), qPrintable(rig.error));
        const QString port = rig.arm.port;
        // One attempt instead of avrdude's ten keeps the failure inside the upload's time-out.
        rig.cli->set_sync_attempts(1);
        int holder = -1;
        if (port_held) {
            const int starts = rig.arm.sketch_starts;
            holder = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(holder >= 0);
            // Past the bootloader's wait after the reset this open causes.
            VERIFY_SOON(rig.arm.sketch_starts > starts);
        }
        QString label_while_open;
        rig.boxes.while_open = [&](const BoxRecord&) {
            label_while_open = rig.window->ui->connection_label->text();
            if (holder >= 0)
                ::close(holder);
            holder = -1;
        };

        rig.press_upload();
        QCOMPARE(rig.boxes.boxes.size(), 1);
        const BoxRecord box = rig.boxes.boxes.value(0);
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        const QString head = QStringLiteral("Не удалось загрузить прошивку:\n");
        QVERIFY2(box.text.startsWith(head + QStringLiteral("avrdude")), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("not in sync")), qPrintable(box.text));
        QVERIFY2(
            box.text.contains(QStringLiteral("unable to open programmer arduino on port ") + port),
            qPrintable(box.text));
        QVERIFY2(!box.text.contains(QLatin1String(ioctl_noise)), qPrintable(box.text));
        QVERIFY2(!box.text.endsWith(QLatin1Char('\n')), qPrintable(box.text));

        const QList<CliRun> runs = rig.cli->runs();
        QCOMPARE(run_arguments(runs), upload_runs(port, "arduino:avr:uno", rig.sketch_path()));
        QCOMPARE(runs.last().status, 1);
        QVERIFY(label_while_open != QStringLiteral("Подключено к ") + port);
        VERIFY_SOON(rig.window->ui->connection_label->text() ==
                    QStringLiteral("Подключено к ") + port);
    }

    void upload_time_out_ends_the_whole_tool() {
        // avrdude's ten sync attempts against a board that never answers take about a minute.
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::without_bootloader()), qPrintable(rig.error));
        const QString port = rig.arm.port;
        QList<qint64> started;
        QList<qint64> left_running;
        QList<qint64> holding_port;
        rig.boxes.while_open = [&](const BoxRecord&) {
            started = rig.cli->started_pids();
            // A killed process is a moment in dying; one that lives on is left behind.
            const auto running = [&] {
                QList<qint64> out;
                for (qint64 pid : started) {
                    if (CliStandIn::is_running(pid))
                        out << pid;
                }
                return out;
            };
            ArmRig::wait_until([&] { return running().isEmpty(); }, wait_budget::ms(2000));
            left_running = running();
            holding_port = CliStandIn::holders_of(port);
        };

        rig.press_upload();
        QCOMPARE(box_list(rig.boxes.boxes),
                 QStringLiteral("Предупреждение: Убедитесь, что плата подключена и выбрана "
                                "правильно."));
        QCOMPARE(rig.boxes.boxes.value(0).icon, QMessageBox::Critical);
        // Five runs of the tool and the avrdude of the last; the upload never logged its end.
        QCOMPARE(started.size(), 6);
        QCOMPARE(run_arguments(rig.cli->runs()),
                 upload_runs(port, "arduino:avr:uno", rig.sketch_path()).mid(0, 4));
        QCOMPARE(left_running, QList<qint64>());
        QCOMPARE(holding_port, QList<qint64>());
        VERIFY_SOON(rig.window->ui->connection_label->text() ==
                    QStringLiteral("Подключено к ") + port);
    }

    void queued_commands_reach_the_new_sketch() {
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))),
                 qPrintable(rig.error));
        ServoHandler& servo = *rig.window->servo_handler;
        rig.window->serial_handler->connect_port();
        QVERIFY(open_answered(*rig.window->serial_handler));
        VERIFY_SOON(rig.window->ui->connection_label->text() ==
                    QStringLiteral("Подключено к ") + rig.arm.port);

        // Moved just before the press: nothing has left the queue yet. Servo 1 twice, so the
        // order shows on the board; the lines in between hold its first angle past a frame.
        rig.angle_slider(0)->setValue(30);
        rig.angle_slider(1)->setValue(160);
        rig.angle_slider(2)->setValue(45);
        rig.angle_slider(0)->setValue(150);
        QCOMPARE(servo.command_queue.size(), std::size_t(4));
        rig.press_upload();
        QCOMPARE(box_list(rig.boxes.boxes), QStringLiteral("Успех: Прошивка успешно загружена!"));

        VERIFY_SOON(rig.board_at({150, 160, 45, 90}));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at({150, 160, 45, 90}));
        QVERIFY2(rig.arm.passed_through(1, {30, 150}), "servo 1 did not take 30 before 150");
        // The new sketch's UART took the four lines whole and nothing else.
        QCOMPARE(rig.arm.received,
                 (QList<QByteArray>{"1,30,50", "2,160,50", "3,45,50", "1,150,50"}));
        QCOMPARE(servo.command_queue.size(), std::size_t(0));
        QCOMPARE(rig.boxes.boxes.size(), 1);
    }

    // Every open reboots the board, whose sketch then holds each servo at 90 degrees; once the
    // boot hold is over the program puts the arm back where the sliders stand.
    void upload_puts_the_arm_back_where_the_sliders_stand() {
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::programmed_uno()), qPrintable(rig.error));
        ServoHandler& servo = *rig.window->servo_handler;
        rig.window->serial_handler->connect_port();
        QVERIFY(open_answered(*rig.window->serial_handler));
        rig.angle_slider(0)->setValue(30);
        rig.window->ui->speed_sliders.at(3)->setValue(20);
        rig.angle_slider(3)->setValue(150);
        VERIFY_SOON(rig.board_at({30, 90, 90, 150}) && servo.command_queue.empty());

        int resets_at_box = -1;
        rig.boxes.while_open = [&](const BoxRecord&) {
            resets_at_box = rig.arm.resets;
            // The program reopens the port once the box is closed. The bridge sees an open only
            // after it has seen the port free, which takes it up to a few milliseconds: a quick
            // box would let the tool's close and the reopen pass as one. Hold the gap.
            ArmRig::serve_for(50);
        };
        const qint64 pressed_ns = rig.arm.clock.nsecsElapsed();
        rig.press_upload();
        QCOMPARE(box_list(rig.boxes.boxes), QStringLiteral("Успех: Прошивка успешно загружена!"));
        VERIFY_SOON(rig.arm.resets == resets_at_box + 1);
        const qint64 reset_ns = rig.arm.reset_ns;

        // Only these two lines, after the reboot: nothing else was moved or waiting.
        VERIFY_SOON(rig.arm.received.size() == 2 && rig.board_at({30, 90, 90, 150}));
        ArmRig::serve_for(settle_ms);
        QCOMPARE(rig.arm.received, (QList<QByteArray>{"1,30,50", "4,150,20"}));
        QVERIFY(rig.board_at({30, 90, 90, 150}));
        // It did stand at 90 in between, as the rebooted sketch holds it (the flashed sketch may
        // have started before the reopen's reboot, which then leaves it at 90), and was put back
        // only after that reboot.
        int from = 0;
        while (from < rig.arm.changes.size() && rig.arm.changes[from].seen_ns < pressed_ns)
            from++;
        const int at_rest = rig.arm.find(1, 90, from);
        const int column = rig.arm.find(1, 30, from);
        const int grip = rig.arm.find(4, 150, from);
        QVERIFY(at_rest >= 0 && column > at_rest && grip > at_rest);
        QVERIFY(rig.arm.changes[column].seen_ns > reset_ns &&
                rig.arm.changes[grip].seen_ns > reset_ns);
        qInfo(
            "arm restored %.0f ms after the reboot (2000 ms hold, then two lines)",
            (std::max(rig.arm.changes[column].seen_ns, rig.arm.changes[grip].seen_ns) - reset_ns) /
                1e6);
        QCOMPARE(rig.boxes.boxes.size(), 1);
    }

    void compile_failure_reaches_the_box_data() {
        QTest::addColumn<QString>("sketch");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("compiler error")
            << "#include <Servo.h>\nvoid setup() {}\nvoid loop() { undeclared(); }\n"
            << "Arduino Uno"
            << QStringList{"error:", "'undeclared' was not declared in this scope",
                           "Compilation error: exit status 1"};
        QTest::newRow("board the tool does not know")
            << QString() << "Arduino Mega 2560"
            << QStringList{"Error during build: Invalid FQBN: board arduino:avr:mega not found"};
    }
    void compile_failure_reaches_the_box() {
        QFETCH(QString, sketch);
        QFETCH(QString, board);
        QFETCH(QStringList, shown);
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::without_bootloader()), qPrintable(rig.error));
        rig.window->ui->board_combobox->setCurrentText(board);
        QCOMPARE(rig.window->ui->board_combobox->currentText(), board);
        if (!sketch.isEmpty())
            rig.window->firmware_uploader->arduino_code = sketch;

        rig.press_upload();
        QCOMPARE(rig.boxes.boxes.size(), 1);
        const BoxRecord box = rig.boxes.boxes.value(0);
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Не удалось загрузить прошивку:\n")),
                 qPrintable(box.text));
        // gcc quotes names with U+2018/U+2019 under a UTF-8 locale.
        QString text = box.text;
        text.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
        for (const QString& part : shown)
            QVERIFY2(text.contains(part), qPrintable(box.text));
        const QList<CliRun> runs = rig.cli->runs();
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs.last().arguments.value(0), QStringLiteral("compile"));
        QCOMPARE(runs.last().status, 1);
        VERIFY_SOON(rig.window->ui->connection_label->text() ==
                    QStringLiteral("Подключено к ") + rig.arm.port);
    }
};

QTEST_MAIN(ArmUploadTest)
#include "test_arm_upload.moc"
