// The serial link: listing, connecting, replacing, closing and re-opening, on real ptys.

#include "servo_manager/platform.h"
#include "servo_manager/port_watcher.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/blocking_open.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/heartbeat.h"
#include "support/instrumented.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"
#include "support/write_gate.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
QString label(ServoControllerApp& window) {
    return window.ui->connection_label->text();
}

QStringList entries(ServoControllerApp& window) {
    QStringList out;
    for (int i = 0; i < window.ui->port_combobox->count(); i++)
        out << window.ui->port_combobox->itemText(i);
    return out;
}

// A machine whose ports the test plugs and unplugs: the window lists `ports` as they are.
struct Cable {
    QStringList ports;
    explicit Cable(QStringList at_start) : ports(std::move(at_start)) {
        use_source_resources();
        SerialHandler::set_settle_ms(0);
        SerialHandler::set_port_source([this] { return ports; });
    }
    ~Cable() { SerialHandler::set_port_source(nullptr); }
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;
};

// A machine whose ports come with the system's details of their devices.
struct Devices {
    QList<PortDescription> ports;
    Devices() {
        use_source_resources();
        SerialHandler::set_settle_ms(0);
        PortWatcher::set_source([this] { return ports; });
    }
    ~Devices() {
        PortWatcher::set_source(nullptr);
        SerialHandler::set_details_wait_ms(SerialHandler::details_wait_ms);
    }
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;
};

// Whether nobody holds the port: the link opens its port exclusively.
bool is_free(const QString& port) {
    QSerialPort again(port);
    return again.open(QIODevice::WriteOnly);
}
} // namespace

class SerialHandlerTest : public QObject {
    Q_OBJECT

private slots:
    // The port lives on the link's thread, never the window's, on every system.
    void the_link_opens_in_the_platform_mode() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        QCOMPARE(window->serial_handler->state().mode, platform::serial_open_mode());
        bool on_window_thread = true;
        QVERIFY(on_port(*window->serial_handler, [&](QSerialPort& port) {
            on_window_thread = port.thread() == QCoreApplication::instance()->thread() ||
                               QThread::currentThread() != port.thread();
        }));
        QVERIFY(!on_window_thread);
    }

    // The driver's queue as the link sees it: a pty tells 0 on TIOCOUTQ however full it is, so
    // one that takes no byte must read as full, and a hung-up one as empty so that the next
    // write meets the failure.
    void driver_queue_of_a_pty() {
        PtyPair pty;
        QSerialPort port(pty.slave_name());
        QVERIFY(port.open(QIODevice::WriteOnly));
        QCOMPARE(platform::serial_output_queue(port), qint64(0));
        const QByteArray chunk(1024, 'x');
        while (port.write(chunk) == chunk.size() && port.flush() &&
               platform::serial_output_queue(port) < platform::serial_output_full) {
        }
        QCOMPARE(platform::serial_output_queue(port), platform::serial_output_full);
        pty.close_master();
        QCOMPARE(platform::serial_output_queue(port), qint64(0));
    }

    // What the tests of a stuck open stand on: QtSerialPort's open is held inside the system's
    // call, with the port's lock file already taken, and only the armed port's.
    void a_held_open_holds_the_lock_file() {
        PtyPair pty;
        PtyPair other;
        BlockingOpen block(pty.slave_name());
        std::atomic<int> opened{-1};
        std::unique_ptr<QThread> opener(QThread::create([&] {
            QSerialPort port(pty.slave_name());
            opened = port.open(QIODevice::WriteOnly);
        }));
        opener->start();
        auto finish = qScopeGuard([&] {
            block.release();
            opener->wait();
        });
        TRY_VERIFY(block.blocked());
        QSerialPort again(pty.slave_name());
        QVERIFY(!again.open(QIODevice::WriteOnly));
        QCOMPARE(again.error(), QSerialPort::PermissionError);
        QVERIFY(is_free(other.slave_name()));
        QVERIFY(block.blocked());
        QCOMPARE(opened.load(), -1);

        block.release();
        TRY_VERIFY(opener->isFinished());
        QCOMPARE(opened.load(), 1);
        QVERIFY(!block.blocked());
        QVERIFY(is_free(pty.slave_name()));
    }

    void connect_without_a_port_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::newRow("placeholder") << QStringList();
        QTest::newRow("empty name") << QStringList({""});
    }
    void connect_without_a_port() {
        QFETCH(QStringList, ports);
        auto window = make_window(ports);
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        QCOMPARE(label(*window), QStringLiteral("Порт не выбран"));
        QCOMPARE(window->serial_handler->state().phase, SerialHandler::State::Phase::none);
    }

    void connect_to_missing_port() {
        auto window = make_window({"/dev/kestrium-no-such-port"});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(window->serial_handler->state().phase, SerialHandler::State::Phase::none);
    }

    void connect_opens_at_9600_8n1() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        QCOMPARE(label(*window), "Подключено к " + pty.slave_name());
        QVERIFY(window->serial_handler->state().is_open());
        QString name;
        QStringList settings;
        QVERIFY(on_port(*window->serial_handler, [&](QSerialPort& port) {
            name = port.portName();
            settings << QString::number(port.baudRate()) << QString::number(port.dataBits())
                     << QString::number(port.parity()) << QString::number(port.stopBits())
                     << QString::number(port.flowControl());
        }));
        QCOMPARE("/dev/" + name, pty.slave_name());
        QCOMPARE(settings, QStringList({"9600", QString::number(QSerialPort::Data8),
                                        QString::number(QSerialPort::NoParity),
                                        QString::number(QSerialPort::OneStop),
                                        QString::number(QSerialPort::NoFlowControl)}));
    }

    void second_connect_replaces_first() {
        PtyPair first, second;
        auto window = make_window({first.slave_name(), second.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
        QVERIFY(open_answered(link));
        QCOMPARE(label(*window), "Подключено к " + second.slave_name());
        window->servo_handler->send_servo_angle(1, 10, 20);
        QCOMPARE(second.read(8), QByteArray("1,10,20\n"));
        QCOMPARE(first.read_for(20), QByteArray());
        // The first port was released: it can be opened again.
        QVERIFY(is_free(first.slave_name()));
    }

    // An open that blocks for 3 s: the window answers all along and says what it waits for;
    // then the usual outcome, and the link works as ever.
    void a_slow_open_keeps_the_window_answering() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SlowOpen slow(3000);
        BoxAnswerer boxes;
        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        window->serial_handler->connect_port();
        QCOMPARE(label(*window), "Подключение к " + pty.slave_name() + "…");
        QCOMPARE(window->serial_handler->state().opening_port, pty.slave_name());
        // Meanwhile the window answers a slider: its value is kept for the board, with no box.
        QTest::qWait(100);
        window->ui->angle_sliders.at(0)->setValue(10);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(window->servo_handler->target_angles.at(0), 10);
        TRY_COMPARE(label(*window), "Подключено к " + pty.slave_name());
        heartbeat.timer.stop();
        QVERIFY2(clock.elapsed() >= 3000, "the open was held");
#ifdef KESTRIUM_INSTRUMENTED
        qInfo("longest wait of the heartbeat: %lld ms (instrumented build)", heartbeat.longest_ms);
#else
        // The fault is a window frozen for the whole 3 s open; a loaded machine alone stalls the
        // loop far less than a second. The fine figure is the ports bench's.
        QVERIFY2(heartbeat.longest_ms < 1000, qPrintable(QString::number(heartbeat.longest_ms)));
#endif
        QCOMPARE(window->serial_handler->state().opening_port, QString());
        // The slider moved meanwhile: the board just booted is put where it says.
        QCOMPARE(pty.read(8), QByteArray("1,10,50\n"));
        window->servo_handler->send_servo_angle(3, 45, 60);
        QCOMPARE(pty.read(8), QByteArray("3,45,60\n"));
        QCOMPARE(boxes.texts(), QStringList());
    }

    // What a press, an upload or a close does while an open still waits on the system.
    void presses_during_a_slow_open_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("the same port again") << "same port";
        QTest::newRow("another port") << "another port";
        QTest::newRow("an upload takes the port") << "upload";
        QTest::newRow("the window closes") << "close";
    }
    void presses_during_a_slow_open() {
        QFETCH(QString, action);
        PtyPair first;
        PtyPair second;
        auto window = make_window({first.slave_name(), second.slave_name()});
        SerialHandler& link = *window->serial_handler;
        SlowOpen slow(600);
        link.connect_port();
        QCOMPARE(label(*window), "Подключение к " + first.slave_name() + "…");

        if (action == "same port") {
            // That open goes on; it is not begun again.
            link.connect_port();
            QCOMPARE(label(*window), "Подключение к " + first.slave_name() + "…");
            QCOMPARE(SerialLink::live_count(), 1);
            TRY_COMPARE(label(*window), "Подключено к " + first.slave_name());
            window->servo_handler->send_servo_angle(1, 5, 6);
            QCOMPARE(first.read(6), QByteArray("1,5,6\n"));
        } else if (action == "another port") {
            // The first open is given up for the second: once the system returns the first
            // port, it is closed with nothing written to it.
            window->ui->port_combobox->setCurrentIndex(1);
            link.connect_port();
            QCOMPARE(label(*window), "Подключение к " + second.slave_name() + "…");
            TRY_COMPARE(label(*window), "Подключено к " + second.slave_name());
            QCOMPARE(link.state().port, second.slave_name());
            window->servo_handler->send_servo_angle(2, 7, 8);
            QCOMPARE(second.read(6), QByteArray("2,7,8\n"));
            TRY_VERIFY(is_free(first.slave_name()));
            TRY_COMPARE(SerialLink::live_count(), 1);
        } else if (action == "upload") {
            // The port is the upload's now: the open is given up and nothing holds the port.
            link.disconnect_port();
            QVERIFY(link.state().claims(first.slave_name()));
            TRY_VERIFY(!link.state().claims(first.slave_name()));
            QCOMPARE(link.state().phase, SerialHandler::State::Phase::none);
            QVERIFY(label(*window) != "Подключено к " + first.slave_name());
            QVERIFY(is_free(first.slave_name()));
        } else {
            // The window goes at once; the open ends on its own thread, which then closes the
            // port and ends too.
            window.reset();
            TRY_COMPARE(SerialLink::live_count(), 0);
            QVERIFY(is_free(first.slave_name()));
        }
        QCOMPARE(first.read_available() + second.read_available(), QByteArray());
    }

    // An open held inside the system's call (the port's lock file taken) is given up, and the
    // user opens that port again before the system returns it: once it does, the port opens, and
    // is not refused for the open given up. The open of another port asked for meanwhile waits
    // behind the stuck one, and is given up in its turn without ever opening.
    void a_port_given_up_in_its_open_opens_again_data() {
        QTest::addColumn<bool>("for_an_upload");
        QTest::addColumn<QString>("failure");
        QTest::newRow("given up for another port") << false << QStringLiteral("Порт не доступен");
        QTest::newRow("given up for an upload")
            << true << QStringLiteral("Не удалось переподключиться к порту");
    }
    void a_port_given_up_in_its_open_opens_again() {
        QFETCH(bool, for_an_upload);
        QFETCH(QString, failure);
        PtyPair first;
        PtyPair second;
        auto window = make_window({first.slave_name(), second.slave_name()});
        SerialHandler& link = *window->serial_handler;
        BlockingOpen block(first.slave_name());
        link.connect_port();
        TRY_VERIFY(block.blocked());
        QCOMPARE(label(*window), "Подключение к " + first.slave_name() + "…");

        if (for_an_upload) {
            link.disconnect_port();
            QVERIFY(link.state().claims(first.slave_name()));
            link.reconnect_port(first.slave_name());
        } else {
            window->ui->port_combobox->setCurrentIndex(1);
            link.connect_port();
            QCOMPARE(label(*window), "Подключение к " + second.slave_name() + "…");
            window->ui->port_combobox->setCurrentIndex(0);
            link.connect_port();
        }
        QCOMPARE(label(*window), "Подключение к " + first.slave_name() + "…");
        // The given-up open still holds the port.
        QTest::qWait(100);
        QVERIFY(block.blocked());
        QVERIFY2(label(*window) != failure, qPrintable(label(*window)));

        block.release();
        const QString connected = "Подключено к " + first.slave_name();
        TRY_VERIFY(label(*window) == connected || label(*window) == failure);
        QCOMPARE(label(*window), connected);
        window->servo_handler->send_servo_angle(1, 5, 6);
        QCOMPARE(first.read(6), QByteArray("1,5,6\n"));
        QCOMPARE(second.read_available(), QByteArray());
        QVERIFY(is_free(second.slave_name()));
        TRY_VERIFY(!link.state().claims(second.slave_name()));
    }

    // The window closes while its open is stuck in the system. Once the system returns, the
    // link's own thread closes the port and ends, with no further turn of the window's loop.
    void a_window_closed_during_a_stuck_open_lets_the_port_go() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        BlockingOpen block(pty.slave_name());
        window->serial_handler->connect_port();
        TRY_VERIFY(block.blocked());
        const int links = SerialLink::live_count();
        window.reset();
        block.release();
        QDeadlineTimer deadline(wait_budget::ms());
        while (SerialLink::live_count() == links && !deadline.hasExpired())
            QThread::msleep(10);
        QCOMPARE(SerialLink::live_count(), links - 1);
        QVERIFY(is_free(pty.slave_name()));
    }

    // Closing the window while the link is inside a write the system holds: the window goes
    // without it, and the link ends by itself once the write returns.
    void a_window_closed_during_a_held_write_lets_the_port_go() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        const int links = SerialLink::live_count();
        WriteGate gate(pty.slave_name(), WriteGate::Mode::hold);
        window->servo_handler->send_servo_angle(1, 10, 50);
        TRY_VERIFY(gate.blocked());
        // A window that waited for the write would wait for ever: the write is let go after
        // the budget, so that the test fails instead.
        std::atomic<bool> window_gone{false};
        std::unique_ptr<QThread> releaser(QThread::create([&] {
            QDeadlineTimer budget(wait_budget::ms());
            while (!window_gone && !budget.hasExpired())
                QThread::msleep(10);
            if (!window_gone)
                gate.release();
        }));
        releaser->start();
        window.reset();
        window_gone = true;
        releaser->wait();
        QVERIFY(gate.blocked());
        gate.release();
        TRY_COMPARE(SerialLink::live_count(), links - 1);
        QVERIFY(is_free(pty.slave_name()));
    }

    // A call to the port while the open is stuck in the system returns at once, and runs with
    // the port once the open is through.
    void a_call_to_the_port_during_a_stuck_open_waits_its_turn() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        BlockingOpen block(pty.slave_name());
        link.connect_port();
        TRY_VERIFY(block.blocked());
        auto baud = std::make_shared<std::atomic<int>>(0);
        link.run_on_port([baud](QSerialPort& port) { *baud = port.baudRate(); });
        QCOMPARE(baud->load(), 0);
        QCOMPARE(label(*window), "Подключение к " + pty.slave_name() + "…");
        block.release();
        TRY_COMPARE(baud->load(), 9600);
        TRY_COMPARE(label(*window), "Подключено к " + pty.slave_name());
    }

    // A slow open that fails: the held connection stays, and a line sent meanwhile reaches it
    // once the link is through with the open.
    void a_slow_failed_open_keeps_the_held_connection() {
        PtyPair pty;
        auto window = make_window({pty.slave_name(), "/dev/kestrium-no-such-port"});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        const quint64 held = link.state().attempt;
        SlowOpen slow(600);
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
        QCOMPARE(label(*window), QStringLiteral("Подключение к /dev/kestrium-no-such-port…"));
        window->servo_handler->send_servo_angle(2, 30, 40);
        QCOMPARE(pty.read(8), QByteArray("2,30,40\n"));
        TRY_COMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.state().attempt, held);
        QVERIFY(link.state().is_open());
        window->servo_handler->send_servo_angle(3, 1, 2);
        QCOMPARE(pty.read(6), QByteArray("3,1,2\n"));
    }

    void failed_connect_keeps_open_connection() {
        PtyPair pty;
        auto window = make_window({pty.slave_name(), "/dev/kestrium-no-such-port"});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        const quint64 held = link.state().attempt;
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
        QVERIFY(open_answered(link));
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.state().attempt, held);
        QVERIFY(link.state().is_open());
        window->servo_handler->send_servo_angle(2, 30, 40);
        QCOMPARE(pty.read(8), QByteArray("2,30,40\n"));
    }

    // The held connection still holds the port while the new open runs, so it is refused.
    void connect_again_to_open_port() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        const quint64 held = link.state().attempt;
        link.connect_port();
        QVERIFY(open_answered(link));
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.state().attempt, held);
        QVERIFY(link.state().is_open());
    }

    // The held port is one no listing names (as the system lists no pty), so that only the
    // refresh is at work here, not a device gone from the listing.
    void refresh_keeps_connection() {
        PtyPair pty;
        QStringList ports = {"COM3"};
        use_source_resources();
        SerialHandler::set_port_source([&ports] { return ports; });
        ServoControllerApp window;
        window.serial_handler->reconnect_port(pty.slave_name());
        QVERIFY(open_answered(*window.serial_handler));
        ports = QStringList({"COM7", "COM8"});
        window.serial_handler->refresh_ports();
        QCOMPARE(label(window), QStringLiteral("Список портов обновлен"));
        QCOMPARE(window.ui->available_ports, ports);
        QCOMPARE(window.ui->port_combobox->count(), 2);
        QCOMPARE(window.ui->port_combobox->currentText(), QStringLiteral("COM7"));
        QVERIFY(window.serial_handler->state().is_open());
        window.servo_handler->send_servo_angle(3, 1, 2);
        QCOMPARE(pty.read(6), QByteArray("3,1,2\n"));

        ports.clear();
        window.serial_handler->refresh_ports();
        QCOMPARE(window.ui->port_combobox->count(), 1);
        QCOMPARE(window.ui->port_combobox->currentText(), QStringLiteral("Нет доступных портов"));
        window.serial_handler->connect_port();
        QVERIFY(open_answered(*window.serial_handler));
        QCOMPARE(label(window), QStringLiteral("Порт не выбран"));
        QVERIFY(window.serial_handler->state().is_open());
    }

    void the_list_follows_the_cable_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("current");
        const QString none = QStringLiteral("Нет доступных портов");
        QTest::newRow("plugged after the chosen")
            << QStringList{"A", "B"} << 1 << QStringList{"A", "B", "C"} << "B";
        QTest::newRow("plugged before the chosen")
            << QStringList{"B"} << 0 << QStringList{"A", "B"} << "B";
        QTest::newRow("another pulled out")
            << QStringList{"A", "B"} << 1 << QStringList{"B"} << "B";
        // No other board's port is taken for it.
        QTest::newRow("the chosen pulled out")
            << QStringList{"A", "B"} << 1 << QStringList{"A"} << "";
        QTest::newRow("the last pulled out") << QStringList{"A"} << 0 << QStringList{} << none;
        QTest::newRow("the first plugged in") << QStringList{} << 0 << QStringList{"A"} << "A";
    }
    // The list follows by itself, keeps the choice, and says nothing in the label.
    void the_list_follows_the_cable() {
        QFETCH(QStringList, before);
        QFETCH(int, chosen);
        QFETCH(QStringList, after);
        QFETCH(QString, current);
        Cable cable(before);
        ServoControllerApp window;
        window.ui->port_combobox->setCurrentIndex(chosen);
        cable.ports = after;
        TRY_COMPARE(window.ui->available_ports, after);
        QCOMPARE(entries(window), after.isEmpty() ? QStringList{"Нет доступных портов"} : after);
        QCOMPARE(window.ui->port_combobox->currentText(), current);
        QCOMPARE(label(window), QStringLiteral("Нет соединения"));
    }

    // A board pulled out and put back is chosen again, also after the list was empty, and not
    // when the user has chosen another meanwhile.
    void a_chosen_board_is_chosen_again() {
        Cable cable({"A", "B"});
        ServoControllerApp window;
        QComboBox& selector = *window.ui->port_combobox;
        selector.setCurrentIndex(1);
        cable.ports = QStringList{"A"};
        TRY_COMPARE(selector.currentText(), QString());
        cable.ports = QStringList{};
        TRY_COMPARE(selector.currentText(), QStringLiteral("Нет доступных портов"));
        cable.ports = QStringList{"A", "B"};
        TRY_COMPARE(selector.currentText(), QStringLiteral("B"));

        selector.setCurrentIndex(0);
        cable.ports = QStringList{"A", "B", "C"};
        TRY_COMPARE(selector.count(), 3);
        QCOMPARE(selector.currentText(), QStringLiteral("A"));
        // The button works as before: the first port, and its word in the label.
        selector.setCurrentIndex(2);
        window.serial_handler->refresh_ports();
        QCOMPARE(selector.currentText(), QStringLiteral("A"));
        QCOMPARE(label(window), QStringLiteral("Список портов обновлен"));
    }

    // The lost board's port is back and its open is slow: the quiet look for it leaves the label
    // as it was; a press on that port meanwhile makes the open the user's, and says so.
    void a_slow_reopen_of_a_lost_board() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyACM0");
        PtyPair first;
        QVERIFY(QFile::link(first.slave_name(), link));
        Cable cable({link});
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        handler.connect_port();
        QVERIFY(open_answered(handler));
        QVERIFY(QFile::remove(link));
        cable.ports.clear();
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);

        SlowOpen slow(600);
        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), link));
        cable.ports = QStringList{link};
        TRY_COMPARE(handler.state().opening_port, link);
        QCOMPARE(label(window), "Соединение потеряно: " + link);
        handler.connect_port();
        QCOMPARE(label(window), "Подключение к " + link + "…");
        TRY_COMPARE(label(window), "Подключено к " + link);
        window.servo_handler->send_servo_angle(1, 2, 3);
        QCOMPARE(second.read(6), QByteArray("1,2,3\n"));
    }

    // The user's slow open of another port goes on when the lost board comes back meanwhile:
    // the quiet look for it does not take the open's place. If that open holds, the user's
    // choice stands; if it fails, the lost board is looked for again.
    void a_lost_board_back_during_a_slow_open_of_another_data() {
        QTest::addColumn<bool>("other_opens");
        QTest::newRow("the other port opens") << true;
        QTest::newRow("the other port fails") << false;
    }
    void a_lost_board_back_during_a_slow_open_of_another() {
        QFETCH(bool, other_opens);
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyACM0");
        PtyPair first;
        QVERIFY(QFile::link(first.slave_name(), link));
        PtyPair pty;
        const QString other =
            other_opens ? pty.slave_name() : QStringLiteral("/dev/kestrium-no-such-port");
        Cable cable({link, other});
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        window.ui->port_combobox->setCurrentText(link);
        handler.connect_port();
        QVERIFY(open_answered(handler));
        QVERIFY(QFile::remove(link));
        cable.ports = QStringList{other};
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);

        SlowOpen slow(600);
        window.ui->port_combobox->setCurrentText(other);
        handler.connect_port();
        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), link));
        cable.ports = QStringList{link, other};
        TRY_VERIFY(handler.listed_ports().contains(link));
        QCOMPARE(handler.state().opening_port, other);
        if (other_opens) {
            TRY_COMPARE(label(window), "Подключено к " + other);
            QCOMPARE(handler.state().awaited_port(), QString());
            window.servo_handler->send_servo_angle(4, 3, 2);
            QCOMPARE(pty.read(6), QByteArray("4,3,2\n"));
            QCOMPARE(second.read_for(50), QByteArray());
        } else {
            TRY_COMPARE(label(window), QStringLiteral("Порт не доступен"));
            TRY_COMPARE(label(window), "Подключено к " + link);
            window.servo_handler->send_servo_angle(4, 3, 2);
            QCOMPARE(second.read(6), QByteArray("4,3,2\n"));
        }
    }

    void a_lost_board_is_found_again_data() {
        QTest::addColumn<bool>("at_a_write");
        QTest::newRow("seen in the listing") << false;
        QTest::newRow("seen at a failed write") << true;
    }
    // The held port's name leaves the listing: the link closes at once and says so, the queue
    // keeps its lines, a change meanwhile is refused as for a closed link; when the name comes
    // back (a new pty behind it) the link opens it by itself, sends the backlog in order and puts
    // the arm back.
    void a_lost_board_is_found_again() {
        QFETCH(bool, at_a_write);
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyACM0");
        PtyPair first;
        QVERIFY(QFile::link(first.slave_name(), link));
        Cable cable({link});
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        ServoHandler& servos = *window.servo_handler;
        handler.connect_port();
        QVERIFY(open_answered(handler));
        QCOMPARE(label(window), "Подключено к " + link);
        BoxAnswerer boxes;
        servos.send_servo_angle(1, 10, 50);
        QCOMPARE(first.read(8), QByteArray("1,10,50\n"));

        QVERIFY(QFile::remove(link));
        cable.ports.clear();
        QList<QByteArray> backlog;
        if (at_a_write) {
            first.close_master();
            servos.send_servo_angle(2, 20, 50);
            servos.send_servo_angle(3, 30, 50);
            backlog = {"2,20,50\n", "3,30,50\n"};
        }
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);
        QVERIFY(!handler.state().is_open());
        QList<QByteArray> kept;
        for (const QueuedLine& line : servos.command_queue)
            kept << line.text;
        QCOMPARE(kept, backlog);
        QCOMPARE(boxes.texts(), QStringList());
        window.ui->angle_sliders.at(3)->setValue(40);
        QCOMPARE(boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));
        QCOMPARE(handler.state().awaited_port(), link);

        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), link));
        cable.ports = QStringList{link};
        TRY_COMPARE(label(window), "Подключено к " + link);
        QCOMPARE(handler.state().awaited_port(), QString());
        const QByteArray expected =
            QByteArray(at_a_write ? "2,20,50\n3,30,50\n" : "") + "4,40,50\n";
        QCOMPARE(second.read(expected.size()), expected);
        QCOMPARE(second.read_for(50), QByteArray());
        QCOMPARE(boxes.boxes.size(), 1);
    }

    // A close lets the line in the link's hands go out first; its answer then comes for a
    // connection already closed, and the line must count as sent, not go again on the next.
    void a_line_written_as_its_port_closes_goes_once() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        TRY_VERIFY(!link.state().restore_due() && !window->servo_handler->in_flight);
        QByteArray wire = pty.read_for(100);
        {
            WriteGate gate(pty.slave_name(), WriteGate::Mode::hold);
            window->servo_handler->send_servo_angle(1, 10, 50);
            TRY_VERIFY(gate.blocked());
            link.disconnect_port();
        }
        link.connect_port();
        QVERIFY(open_answered(link));
        TRY_VERIFY(!link.state().restore_due() && !window->servo_handler->in_flight &&
                   window->servo_handler->command_queue.empty());
        wire += pty.read_for(300);
        QCOMPARE(wire.count("1,10,50\n"), 1);
    }

    // The held port leaves the listing while another one opens: its close is for its own
    // connection only, and the port that opens takes the lines.
    void a_lost_port_closed_while_another_opens() {
        PtyPair first;
        PtyPair second;
        Cable cable({first.slave_name(), second.slave_name()});
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        window.ui->port_combobox->setCurrentText(first.slave_name());
        handler.connect_port();
        QVERIFY(open_answered(handler));
        BoxAnswerer boxes;
        {
            BlockingOpen block(second.slave_name());
            window.ui->port_combobox->setCurrentText(second.slave_name());
            handler.connect_port();
            TRY_VERIFY(block.blocked());
            cable.ports = QStringList{second.slave_name()};
            TRY_COMPARE(label(window), "Соединение потеряно: " + first.slave_name());
        }
        TRY_COMPARE(label(window), "Подключено к " + second.slave_name());
        window.servo_handler->send_servo_angle(1, 10, 50);
        QCOMPARE(second.read(8), QByteArray("1,10,50\n"));
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(label(window), "Подключено к " + second.slave_name());
    }

    // A port that opens but takes no line: its loss shows one box, not one per reopen, and it
    // is still tried again; the user's press is a new try, with a box of its own.
    void a_port_whose_writes_fail_shows_one_box() {
        PtyPair pty;
        Cable cable({pty.slave_name()});
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        handler.connect_port();
        QVERIFY(open_answered(handler));
        int opens = 0;
        int losses = 0;
        connect(&handler, &SerialHandler::state_changed, this,
                [&] { ++(handler.state().is_open() ? opens : losses); });
        BoxAnswerer boxes;
        WriteGate failing(pty.slave_name(), WriteGate::Mode::fail);
        window.servo_handler->update_servo(0, 10, 50);
        TRY_COMPARE(boxes.boxes.size(), 1);
        const QString box =
            QStringLiteral("Произошла ошибка при отправке данных: Input/output error");
        QCOMPARE(boxes.texts(), QStringList({box}));
        TRY_COMPARE(label(window), "Соединение потеряно: " + pty.slave_name());
        // Opened again, the arm's pose sent, and failed the same way.
        TRY_VERIFY(opens >= 1 && losses >= 2);
        QCOMPARE(label(window), "Соединение потеряно: " + pty.slave_name());
        QCOMPARE(boxes.texts(), QStringList({box}));

        handler.connect_port();
        TRY_COMPARE(boxes.texts(), QStringList({box, box}));
    }

    void a_lost_port_reopens_only_on_its_device_data() {
        QTest::addColumn<QString>("serial_before");
        QTest::addColumn<int>("vendor_before");
        QTest::addColumn<QString>("serial_after");
        QTest::addColumn<int>("vendor_after");
        // The details first come without serial number and ids, as a system may fill them late.
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("reopens");
        // The wait for details shortened, where what follows it is tested.
        QTest::addColumn<int>("wait_ms");
        const int wait = SerialHandler::details_wait_ms;
        QTest::newRow("the same board")
            << "A1" << 0x2341 << "A1" << 0x2341 << false << true << wait;
        QTest::newRow("its details late")
            << "A1" << 0x2341 << "A1" << 0x2341 << true << true << wait;
        QTest::newRow("no details") << "" << -1 << "" << -1 << false << true << wait;
        QTest::newRow("another board")
            << "A1" << 0x2341 << "B2" << 0x2341 << false << false << wait;
        QTest::newRow("another maker")
            << "A1" << 0x2341 << "A1" << 0x1a86 << false << false << wait;
        QTest::newRow("details never come") << "A1" << 0x2341 << "" << -1 << false << false << 300;
        QTest::newRow("details of a device now")
            << "" << -1 << "A1" << 0x2341 << false << false << 300;
    }
    // A lost port whose name is listed again is opened again only when the device behind it is
    // the one lost, as far as the system tells; another one is left to the user's press.
    void a_lost_port_reopens_only_on_its_device() {
        QFETCH(QString, serial_before);
        QFETCH(int, vendor_before);
        QFETCH(QString, serial_after);
        QFETCH(int, vendor_after);
        QFETCH(bool, late);
        QFETCH(bool, reopens);
        QFETCH(int, wait_ms);
        PtyPair pty;
        const QString port = pty.slave_name();
        const auto device = [&port](const QString& serial, int vendor) {
            return PortDescription{port, {}, {}, serial, vendor, vendor < 0 ? -1 : 0x0043};
        };
        Devices devices;
        SerialHandler::set_details_wait_ms(wait_ms);
        devices.ports = {device(serial_before, vendor_before)};
        ServoControllerApp window;
        SerialHandler& handler = *window.serial_handler;
        handler.connect_port();
        QVERIFY(open_answered(handler));
        QCOMPARE(label(window), "Подключено к " + port);
        window.servo_handler->update_servo(0, 10, 50);
        QCOMPARE(pty.read(8), QByteArray("1,10,50\n"));

        devices.ports.clear();
        TRY_COMPARE(label(window), "Соединение потеряно: " + port);
        TRY_VERIFY(is_free(port));
        if (late) {
            devices.ports = {device(QString(), -1)};
            TRY_COMPARE(handler.listed_ports(), QStringList{port});
            QTest::qWait(300);
            QVERIFY(is_free(port));
        }
        devices.ports = {device(serial_after, vendor_after)};
        if (reopens) {
            TRY_COMPARE(label(window), "Подключено к " + port);
            QCOMPARE(pty.read(8), QByteArray("1,10,50\n"));
            return;
        }
        TRY_COMPARE(label(window),
                    "На " + port + " теперь другое устройство: подключитесь заново.");
        QVERIFY(is_free(port));
        QCOMPARE(pty.read_for(50), QByteArray());
        handler.connect_port();
        QVERIFY(open_answered(handler));
        QCOMPARE(label(window), "Подключено к " + port);
        QCOMPARE(pty.read(8), QByteArray("1,10,50\n"));
    }

    // A port the user closes (an upload) is not opened again when its name comes back.
    void a_disconnect_ends_the_wait() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyUSB0");
        PtyPair pty;
        QVERIFY(QFile::link(pty.slave_name(), link));
        Cable cable({link});
        ServoControllerApp window;
        window.serial_handler->connect_port();
        QVERIFY(open_answered(*window.serial_handler));
        cable.ports.clear();
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);
        window.serial_handler->disconnect_port();
        QCOMPARE(window.serial_handler->state().awaited_port(), QString());
        cable.ports = QStringList{link};
        TRY_COMPARE(window.ui->available_ports, cable.ports);
        QTest::qWait(300);
        QVERIFY(!window.serial_handler->state().is_open());
        QCOMPARE(label(window), "Соединение потеряно: " + link);
    }

    void disconnect_by_state() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.disconnect_port(); // no connection: nothing, label untouched
        QCOMPARE(label(*window), QStringLiteral("Нет соединения"));
        QCOMPARE(link.state().phase, SerialHandler::State::Phase::none);

        link.connect_port();
        QVERIFY(open_answered(link));
        link.disconnect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт отключен"));
        QVERIFY(link.state().phase != SerialHandler::State::Phase::none);
        QVERIFY(!link.state().is_open());

        window->ui->connection_label->setText("marker");
        link.disconnect_port(); // closed: nothing
        QCOMPARE(label(*window), QStringLiteral("marker"));

        // A failed connect leaves the link closed, not without a connection.
        window->ui->port_combobox->clear();
        window->ui->port_combobox->addItem("/dev/kestrium-no-such-port");
        link.connect_port();
        QVERIFY(open_answered(link));
        QVERIFY(link.state().phase != SerialHandler::State::Phase::none);
        QVERIFY(!link.state().is_open());
    }

    void reconnect_opens_whatever_the_state() {
        PtyPair pty, other;
        auto window = make_window({other.slave_name()});
        SerialHandler& link = *window->serial_handler;
        // With no connection held.
        link.reconnect_port(pty.slave_name());
        QVERIFY(open_answered(link));
        QCOMPARE(label(*window), "Подключено к " + pty.slave_name());
        QVERIFY(link.state().is_open());

        link.disconnect_port();
        QCOMPARE(link.state().phase, SerialHandler::State::Phase::released);
        link.reconnect_port("/dev/kestrium-no-such-port");
        QVERIFY(open_answered(link));
        QCOMPARE(label(*window), QStringLiteral("Не удалось переподключиться к порту"));
        QCOMPARE(link.state().phase, SerialHandler::State::Phase::released);

        link.reconnect_port(pty.slave_name());
        QVERIFY(open_answered(link));
        QVERIFY(link.state().is_open());
        window->servo_handler->send_servo_angle(4, 180, 100);
        QCOMPARE(pty.read(10), QByteArray("4,180,100\n"));
    }

    void a_closed_link_refuses_changes_until_connected() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        window->serial_handler->disconnect_port();
        BoxAnswerer boxes;
        window->ui->port_combobox->setCurrentIndex(0);
        window->servo_handler->update_servo(0, 10, 50);
        QCOMPARE(boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        // The board rebooted at the open: it is put where the slider stood, then moved on.
        TRY_VERIFY(!window->serial_handler->state().restore_due());
        window->servo_handler->update_servo(0, 11, 50);
        QCOMPARE(pty.read(16), QByteArray("1,10,50\n1,11,50\n"));
        QCOMPARE(boxes.boxes.size(), 1);
    }
};

QTEST_MAIN(SerialHandlerTest)
#include "test_serial_handler.moc"
