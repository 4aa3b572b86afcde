// The serial link: listing, connecting, replacing, closing and re-opening, on real ptys.

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/heartbeat.h"
#include "support/instrumented.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSerialPort>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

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
        SerialHandler::set_open_wait_ms(open_wait_whole_ms);
        SerialHandler::set_port_source([this] { return ports; });
    }
    ~Cable() { SerialHandler::set_port_source(nullptr); }
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;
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
    void the_link_opens_in_the_platform_mode() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QCOMPARE(window->serial_handler->ser->open_mode(), platform::serial_open_mode());
        // Handed to the window's thread once open, unless its I/O is bound to the opener's.
        bool on_window_thread = false;
        window->serial_handler->ser->run_on_port([&](QSerialPort& port) {
            on_window_thread = port.thread() == QCoreApplication::instance()->thread() &&
                               QThread::currentThread() == port.thread();
        });
        QCOMPARE(on_window_thread, !platform::serial_io_stays_with_opener() &&
                                       !qEnvironmentVariableIsSet(port_on_link_thread_variable));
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

    void connect_without_a_port_data() {
        QTest::addColumn<QStringList>("ports");
        QTest::newRow("placeholder") << QStringList();
        QTest::newRow("empty name") << QStringList({""});
    }
    void connect_without_a_port() {
        QFETCH(QStringList, ports);
        auto window = make_window(ports);
        window->serial_handler->connect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт не выбран"));
        QVERIFY(!window->serial_handler->ser);
    }

    void connect_to_missing_port() {
        auto window = make_window({"/dev/kestrium-no-such-port"});
        window->serial_handler->connect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QVERIFY(!window->serial_handler->ser);
    }

    void connect_opens_at_9600_8n1() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QCOMPARE(label(*window), "Подключено к " + pty.slave_name());
        const SerialLink* ser = window->serial_handler->ser.get();
        QVERIFY(ser && ser->is_open());
        QString name;
        QStringList settings;
        ser->run_on_port([&](QSerialPort& port) {
            name = port.portName();
            settings << QString::number(port.baudRate()) << QString::number(port.dataBits())
                     << QString::number(port.parity()) << QString::number(port.stopBits())
                     << QString::number(port.flowControl());
        });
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
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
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
        QCOMPARE(window->serial_handler->opening_port(), pty.slave_name());
        // Meanwhile the window answers a slider as it does with no connection.
        QTest::qWait(100);
        window->ui->angle_sliders.at(0)->setValue(10);
        QCOMPARE(boxes.texts(), QStringList{"Соединение с портом не установлено."});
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
        QCOMPARE(window->serial_handler->opening_port(), QString());
        // The slider moved meanwhile: the board just booted is put where it says.
        QCOMPARE(pty.read(8), QByteArray("1,10,50\n"));
        window->servo_handler->send_servo_angle(3, 45, 60);
        QCOMPARE(pty.read(8), QByteArray("3,45,60\n"));
        QCOMPARE(boxes.texts().size(), 1);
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
            QCOMPARE(link.ser->port_name(), second.slave_name());
            window->servo_handler->send_servo_angle(2, 7, 8);
            QCOMPARE(second.read(6), QByteArray("2,7,8\n"));
            TRY_VERIFY(is_free(first.slave_name()));
            TRY_COMPARE(SerialLink::live_count(), 1);
        } else if (action == "upload") {
            // The port is the upload's now: the open is given up and nothing holds the port.
            link.disconnect_port();
            QTest::qWait(800);
            TRY_COMPARE(SerialLink::live_count(), 0);
            QVERIFY(!link.ser);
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

    // A slow open that fails: the held connection goes on writing meanwhile, and stays.
    void a_slow_failed_open_keeps_the_held_connection() {
        PtyPair pty;
        auto window = make_window({pty.slave_name(), "/dev/kestrium-no-such-port"});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        const SerialLink* held = link.ser.get();
        SlowOpen slow(600);
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
        QCOMPARE(label(*window), QStringLiteral("Подключение к /dev/kestrium-no-such-port…"));
        window->servo_handler->send_servo_angle(2, 30, 40);
        QCOMPARE(pty.read(8), QByteArray("2,30,40\n"));
        TRY_COMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.ser.get(), held);
        QVERIFY(held->is_open());
        window->servo_handler->send_servo_angle(3, 1, 2);
        QCOMPARE(pty.read(6), QByteArray("3,1,2\n"));
    }

    void failed_connect_keeps_open_connection() {
        PtyPair pty;
        auto window = make_window({pty.slave_name(), "/dev/kestrium-no-such-port"});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        const SerialLink* held = link.ser.get();
        window->ui->port_combobox->setCurrentIndex(1);
        link.connect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.ser.get(), held);
        QVERIFY(held->is_open());
        window->servo_handler->send_servo_angle(2, 30, 40);
        QCOMPARE(pty.read(8), QByteArray("2,30,40\n"));
    }

    // The held connection still holds the port while the new open runs, so it is refused.
    void connect_again_to_open_port() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        const SerialLink* held = link.ser.get();
        link.connect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт не доступен"));
        QCOMPARE(link.ser.get(), held);
        QVERIFY(held->is_open());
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
        ports = QStringList({"COM7", "COM8"});
        window.serial_handler->refresh_ports();
        QCOMPARE(label(window), QStringLiteral("Список портов обновлен"));
        QCOMPARE(window.ui->available_ports, ports);
        QCOMPARE(window.ui->port_combobox->count(), 2);
        QCOMPARE(window.ui->port_combobox->currentText(), QStringLiteral("COM7"));
        QVERIFY(window.serial_handler->ser->is_open());
        window.servo_handler->send_servo_angle(3, 1, 2);
        QCOMPARE(pty.read(6), QByteArray("3,1,2\n"));

        ports.clear();
        window.serial_handler->refresh_ports();
        QCOMPARE(window.ui->port_combobox->count(), 1);
        QCOMPARE(window.ui->port_combobox->currentText(), QStringLiteral("Нет доступных портов"));
        window.serial_handler->connect_port();
        QCOMPARE(label(window), QStringLiteral("Порт не выбран"));
        QVERIFY(window.serial_handler->ser->is_open());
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
        QVERIFY(QFile::remove(link));
        cable.ports.clear();
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);

        SlowOpen slow(600);
        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), link));
        cable.ports = QStringList{link};
        TRY_COMPARE(handler.opening_port(), link);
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
        QCOMPARE(handler.opening_port(), other);
        if (other_opens) {
            TRY_COMPARE(label(window), "Подключено к " + other);
            QCOMPARE(handler.awaited_port(), QString());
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
        QCOMPARE(label(window), "Подключено к " + link);
        BoxAnswerer boxes;
        servos.send_servo_angle(1, 10, 50);
        QCOMPARE(first.read(8), QByteArray("1,10,50\n"));

        QVERIFY(QFile::remove(link));
        cable.ports.clear();
        std::deque<QByteArray> backlog;
        if (at_a_write) {
            first.close_master();
            servos.send_servo_angle(2, 20, 50);
            servos.send_servo_angle(3, 30, 50);
            backlog = {"2,20,50\n", "3,30,50\n"};
        }
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);
        QVERIFY(!handler.ser->is_open());
        QCOMPARE(servos.command_queue, backlog);
        QCOMPARE(boxes.texts(), QStringList());
        window.ui->angle_sliders.at(3)->setValue(40);
        QCOMPARE(boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));
        QCOMPARE(handler.awaited_port(), link);

        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), link));
        cable.ports = QStringList{link};
        TRY_COMPARE(label(window), "Подключено к " + link);
        QCOMPARE(handler.awaited_port(), QString());
        const QByteArray expected =
            QByteArray(at_a_write ? "2,20,50\n3,30,50\n" : "") + "4,40,50\n";
        QCOMPARE(second.read(expected.size()), expected);
        QCOMPARE(second.read_for(50), QByteArray());
        QCOMPARE(boxes.boxes.size(), 1);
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
        cable.ports.clear();
        TRY_COMPARE(label(window), "Соединение потеряно: " + link);
        window.serial_handler->disconnect_port();
        QCOMPARE(window.serial_handler->awaited_port(), QString());
        cable.ports = QStringList{link};
        TRY_COMPARE(window.ui->available_ports, cable.ports);
        QTest::qWait(300);
        QVERIFY(!window.serial_handler->ser->is_open());
        QCOMPARE(label(window), "Соединение потеряно: " + link);
    }

    void disconnect_by_state() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.disconnect_port(); // no connection: nothing, label untouched
        QCOMPARE(label(*window), QStringLiteral("Нет соединения"));
        QVERIFY(!link.ser);

        link.connect_port();
        link.disconnect_port();
        QCOMPARE(label(*window), QStringLiteral("Порт отключен"));
        QVERIFY(link.ser);
        QVERIFY(!link.ser->is_open());

        window->ui->connection_label->setText("marker");
        link.disconnect_port(); // closed: nothing
        QCOMPARE(label(*window), QStringLiteral("marker"));

        // A failed connect leaves the link closed, not without a connection.
        window->ui->port_combobox->clear();
        window->ui->port_combobox->addItem("/dev/kestrium-no-such-port");
        link.connect_port();
        QVERIFY(link.ser);
        QVERIFY(!link.ser->is_open());
    }

    void reconnect_opens_whatever_the_state() {
        PtyPair pty, other;
        auto window = make_window({other.slave_name()});
        SerialHandler& link = *window->serial_handler;
        // With no connection held.
        link.reconnect_port(pty.slave_name());
        QCOMPARE(label(*window), "Подключено к " + pty.slave_name());
        QVERIFY(link.ser->is_open());

        link.disconnect_port();
        const SerialLink* closed = link.ser.get();
        link.reconnect_port("/dev/kestrium-no-such-port");
        QCOMPARE(label(*window), QStringLiteral("Не удалось переподключиться к порту"));
        QCOMPARE(link.ser.get(), closed);
        QVERIFY(!closed->is_open());

        link.reconnect_port(pty.slave_name());
        QVERIFY(link.ser->is_open());
        window->servo_handler->send_servo_angle(4, 180, 100);
        QCOMPARE(pty.read(10), QByteArray("4,180,100\n"));
    }

    void a_closed_link_refuses_changes_until_connected() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        window->serial_handler->disconnect_port();
        BoxAnswerer boxes;
        window->ui->port_combobox->setCurrentIndex(0);
        window->servo_handler->update_servo(0, 10, 50);
        QCOMPARE(boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));
        window->serial_handler->connect_port();
        window->servo_handler->update_servo(0, 11, 50);
        QCOMPARE(pty.read(8), QByteArray("1,11,50\n"));
        QCOMPARE(boxes.boxes.size(), 1);
    }
};

QTEST_MAIN(SerialHandlerTest)
#include "test_serial_handler.moc"
