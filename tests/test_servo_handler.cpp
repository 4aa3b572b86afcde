// The servo command stream: line format, one command per tick, the link tests and the boxes,
// and what survives a close or a failed write.

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSerialPort>
#include <QSlider>
#include <QTimer>
#include <QtTest>

class ServoHandlerTest : public QObject {
    Q_OBJECT

private slots:
    // The drain timer ticks only while there is work (a hold, a restore, a line): an idle window
    // is never woken by it, and a hold only at its end.
    void drain_timer() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        QTimer* timer = window->servo_handler->timer;
        QCOMPARE(timer->parent(), window.get());
        QCOMPARE(timer->interval(), 1);
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(!timer->isActive());
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        SerialHandler::set_settle_ms(0);
        QVERIFY(timer->isActive());
        // The hold is waited out in one tick, not in a thousand.
        TRY_VERIFY(timer->interval() > 100 || !window->serial_handler->state().restore_due());
        QVERIFY(window->serial_handler->state().restore_due());
        TRY_VERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 1);
        window->servo_handler->send_servo_angle(1, 10, 20);
        QVERIFY(timer->isActive());
        QCOMPARE(pty.read(8), QByteArray("1,10,20\n"));
        TRY_VERIFY(!timer->isActive());
        // With the port closed the backlog waits, and so does the timer.
        window->serial_handler->disconnect_port();
        window->servo_handler->command_queue.push_back({"2,20,20\n", LineOrigin::slider, 2, 20});
        window->servo_handler->wake();
        TRY_VERIFY(!timer->isActive());
        QCOMPARE(window->servo_handler->command_queue.size(), std::size_t(1));
    }

    void line_on_the_wire_data() {
        QTest::addColumn<int>("servo");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("channel 1 at rest")
            << 1 << 90 << 50 << QByteArray::fromHex("312C39302C35300A");
        QTest::newRow("longest") << 4 << 180 << 100 << QByteArray("4,180,100\n");
        QTest::newRow("shortest") << 2 << 0 << 1 << QByteArray("2,0,1\n");
        QTest::newRow("no clamping") << 7 << -5 << 1000 << QByteArray("7,-5,1000\n");
    }
    void line_on_the_wire() {
        QFETCH(int, servo);
        QFETCH(int, angle);
        QFETCH(int, speed);
        QFETCH(QByteArray, bytes);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        window->servo_handler->send_servo_angle(servo, angle, speed);
        QCOMPARE(pty.read(bytes.size()), bytes);
        QCOMPARE(pty.read_for(20), QByteArray());
    }

    void one_command_per_tick_in_order() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        ServoHandler& servo = *window->servo_handler;
        servo.timer->blockSignals(true);
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        servo.send_servo_angle(1, 10, 50);
        servo.send_servo_angle(1, 10, 50); // a repeat is sent again
        servo.send_servo_angle(2, 20, 60);
        QCOMPARE(servo.command_queue.size(), std::size_t(3));
        // One line with the link at a time: a tick before its answer sends nothing more.
        servo.process_command_queue();
        servo.process_command_queue();
        QCOMPARE(pty.read_for(20), QByteArray("1,10,50\n"));
        QCOMPARE(servo.command_queue.size(), std::size_t(2));
        servo.process_command_queue();
        TRY_COMPARE(servo.command_queue.size(), std::size_t(1));
        servo.process_command_queue();
        TRY_VERIFY(servo.command_queue.empty());
        QCOMPARE(pty.read(16), QByteArray("1,10,50\n2,20,60\n"));
        servo.process_command_queue(); // empty queue: nothing
        QCOMPARE(pty.read_for(20), QByteArray());
    }

    void drag_reaches_the_wire_in_order() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        QSlider* slider = window->ui->angle_sliders.at(0);
        QByteArray expected;
        for (int v = 91; v <= 180; ++v) {
            slider->setValue(v);
            expected += QByteArray::number(1) + ',' + QByteArray::number(v) + ",50\n";
        }
        QCOMPARE(pty.read(expected.size()), expected);
    }

    void a_slow_line_holds_the_queue_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("unread_ms");
        // At 9600 the link keeps pace with the line (a pty never tells its queue), so the
        // backlog waits in the queue and not in the driver.
        QTest::newRow("9600 baud") << 9600 << 500 << 1000;
        // Paced for a fast line, the program outruns the reader: past about 20 KB the pty refuses
        // more (EAGAIN), which is back-pressure, not a failed write.
        QTest::newRow("driver buffer full") << 921600 << 4000 << 3000;
    }
    // Nothing is lost, cut, flushed or reported while the line is slower than the program.
    void a_slow_line_holds_the_queue() {
        QFETCH(int, baud);
        QFETCH(int, commands);
        QFETCH(int, unread_ms);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        ServoHandler& servo = *window->servo_handler;
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        bool baud_set = false;
        QVERIFY(on_port(*window->serial_handler,
                        [&](QSerialPort& port) { baud_set = port.setBaudRate(baud); }));
        QVERIFY(baud_set);
        BoxAnswerer boxes;
        QByteArray expected;
        for (int i = 0; i < commands; i++) {
            servo.send_servo_angle(1 + i % 4, i % 181, 50);
            expected += ServoHandler::format_command(1 + i % 4, i % 181, 50).toUtf8();
        }
        // Nobody reads yet.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < unread_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QVERIFY(!servo.command_queue.empty());
        QCOMPARE(boxes.texts(), QStringList());

        // The reader takes everything: it arrives whole and in order. At 9600 the port holds no
        // more than the line could have carried since the writing began, and a short bound.
        QByteArray wire = pty.read(expected.size(), 1);
        const qint64 line_bytes = (clock.elapsed() + 10) * baud / 10000;
        if (baud == 9600)
            QVERIFY2(wire.size() <= line_bytes + SerialHandler::driver_queue_bound + 10,
                     qPrintable(QString::number(wire.size())));
        wire += pty.read(expected.size() - wire.size(), wait_budget::ms(60000));
        QCOMPARE(wire.size(), expected.size());
        QVERIFY(wire == expected);
        // The last line leaves the queue once the link has answered for it.
        TRY_VERIFY(servo.command_queue.empty());
        QCOMPARE(boxes.texts(), QStringList());
    }

    void the_drain_waits_for_the_board_to_boot_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("connect") << false;
        QTest::newRow("reconnect after an upload") << true;
    }
    // Opening the port restarts the board into its bootloader: what is queued meanwhile waits,
    // then goes in order.
    void the_drain_waits_for_the_board_to_boot() {
        QFETCH(bool, reconnect);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        ServoHandler& servo = *window->servo_handler;
        SerialHandler& link = *window->serial_handler;
        if (reconnect) {
            link.connect_port();
            QVERIFY(open_answered(link));
            link.disconnect_port();
        }
        SerialHandler::set_settle_ms(1000);
        if (reconnect) {
            link.reconnect_port(pty.slave_name());
            QVERIFY(open_answered(link));
        } else {
            link.connect_port();
            QVERIFY(open_answered(link));
        }
        QCOMPARE(window->ui->connection_label->text(), "Подключено к " + pty.slave_name());
        servo.send_servo_angle(1, 10, 50);
        servo.send_servo_angle(2, 20, 60);
        QCOMPARE(pty.read_for(300), QByteArray());
        QCOMPARE(servo.command_queue.size(), std::size_t(2));
        QCOMPARE(pty.read(16), QByteArray("1,10,50\n2,20,60\n"));
        TRY_VERIFY(servo.command_queue.empty());
    }

    void refused_changes_data() {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("text");
        QTest::newRow("no connection") << false << "Соединение с портом не установлено.";
        QTest::newRow("closed") << true << "Порт закрыт для передачи сигнала.";
    }
    // One box per change, nothing queued, the target still follows the slider.
    void refused_changes() {
        QFETCH(bool, closed);
        QFETCH(QString, text);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        if (closed) {
            window->serial_handler->connect_port();
            QVERIFY(open_answered(*window->serial_handler));
            window->serial_handler->disconnect_port();
        }
        BoxAnswerer boxes;
        QSlider* slider = window->ui->angle_sliders.at(2);
        slider->setValue(100);
        slider->setValue(101);
        window->ui->speed_sliders.at(2)->setValue(70);
        QCOMPARE(boxes.boxes.size(), 3);
        for (const BoxRecord& box : boxes.boxes) {
            QCOMPARE(box.title, QStringLiteral("Предупреждение"));
            QCOMPARE(box.text, text);
            QCOMPARE(box.icon, QMessageBox::Critical);
        }
        QVERIFY(window->servo_handler->command_queue.empty());
        QCOMPARE(window->servo_handler->target_angles.at(2), 101);
        QCOMPARE(window->servo_handler->target_speeds.at(2), 70);
        QCOMPARE(window->servo_handler->target_angles.at(0), 90);
    }

    void queued_before_close_go_first_after_reconnect_data() {
        QTest::addColumn<bool>("by_button");
        QTest::newRow("reconnect_port, after an upload") << false;
        QTest::newRow("connect_port, the button") << true;
    }
    void queued_before_close_go_first_after_reconnect() {
        QFETCH(bool, by_button);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        ServoHandler& servo = *window->servo_handler;
        SerialHandler& link = *window->serial_handler;
        servo.timer->blockSignals(true);
        link.connect_port();
        QVERIFY(open_answered(link));
        servo.send_servo_angle(1, 1, 1);
        servo.send_servo_angle(2, 2, 2);
        link.disconnect_port();
        {
            BoxAnswerer boxes;
            servo.send_servo_angle(3, 3, 3);
            QCOMPARE(boxes.boxes.size(), 1);
        }
        servo.timer->blockSignals(false);
        servo.wake();
        QCOMPARE(pty.read_for(20), QByteArray()); // closed: the ticks write nothing
        QCOMPARE(servo.command_queue.size(), std::size_t(2));
        if (by_button) {
            link.connect_port();
            QVERIFY(open_answered(link));
        } else {
            link.reconnect_port(pty.slave_name());
            QVERIFY(open_answered(link));
        }
        servo.send_servo_angle(4, 4, 4);
        QCOMPARE(pty.read(18), QByteArray("1,1,1\n2,2,2\n4,4,4\n"));
    }

    // A line that hangs up on a port that stays listed: the first failed write shows its box
    // with the port's own text and loses only that command; then the port counts as lost, the
    // rest waits whole for its return, and nothing spins.
    void failed_write_drops_one_command() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        ServoHandler& servo = *window->servo_handler;
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        servo.timer->blockSignals(true);
        servo.send_servo_angle(1, 1, 1);
        servo.send_servo_angle(2, 2, 2);
        servo.send_servo_angle(3, 3, 3);
        pty.close_master();

        std::vector<std::size_t> queue_while_open;
        BoxAnswerer boxes(30);
        boxes.while_open = [&](const BoxRecord&) {
            queue_while_open.push_back(servo.command_queue.size());
        };
        servo.timer->blockSignals(false);
        servo.wake();
        TRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(queue_while_open, (std::vector<std::size_t>{2}));
        const BoxRecord& box = boxes.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QVERIFY2(box.text.startsWith("Произошла ошибка при отправке данных: "),
                 qPrintable(box.text));
        QVERIFY2(box.text.size() > 38, "the port's own text follows");
        QCOMPARE(window->ui->connection_label->text(), "Соединение потеряно: " + pty.slave_name());
        QVERIFY(!window->serial_handler->state().is_open());
        QCOMPARE(window->serial_handler->state().awaited_port(), pty.slave_name());

        // Idle after the failure: nothing more is tried, shown or spun.
        QTest::qWait(300);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(servo.command_queue.size(), std::size_t(2));
        QVERIFY(!servo.timer->isActive());
    }

    void the_drain_stops_when_a_hold_is_cut_short_data() {
        QTest::addColumn<bool>("pulled");
        QTest::newRow("closed for an upload") << false;
        QTest::newRow("cable pulled") << true;
    }
    // The port goes during the hold after its open: no restore is due any more, and an idle
    // window gets no tick of the drain timer.
    void the_drain_stops_when_a_hold_is_cut_short() {
        QFETCH(bool, pulled);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
        link.connect_port();
        QVERIFY(open_answered(link));
        SerialHandler::set_settle_ms(0);
        if (pulled) {
            SerialHandler::set_port_source([] { return QStringList(); });
            TRY_COMPARE(window->ui->connection_label->text(),
                        "Соединение потеряно: " + pty.slave_name());
        } else {
            link.disconnect_port();
        }
        // Past where the hold would have ended.
        QTest::qWait(SerialHandler::boot_settle_ms);
        int ticks = 0;
        connect(window->servo_handler->timer, &QTimer::timeout, [&ticks] { ++ticks; });
        QTest::qWait(1000);
        QCOMPARE(ticks, 0);
    }
};

QTEST_MAIN(ServoHandlerTest)
#include "test_servo_handler.moc"
