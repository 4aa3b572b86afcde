// The port watcher: what it tells of a device, and when it says the listing changed.

#include "servo_manager/port_watcher.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"
#include "support/wait_budget.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

// Feeds the port watcher a list the tests can edit, then checks the tooltip text, the window's
// port selector and the change signal against it. A Listing installs itself as the watcher's
// source for its lifetime, so no real device is needed. A test edits its ports in place and waits
// for the next poll to pick the edit up. The source is shared by the whole program, so the Listing
// must be created before the window or watcher that reads it and outlive it.
Q_DECLARE_METATYPE(PortDescription)

namespace {
PortDescription uno(const QString& name = QStringLiteral("/dev/ttyACM0")) {
    return {name,
            QStringLiteral("Arduino Uno"),
            QStringLiteral("Arduino (www.arduino.cc)"),
            QStringLiteral("85736323838351F0E1A0"),
            0x2341,
            0x0043};
}

// The listing the watcher sees while it lives.
struct Listing {
    // Read afresh on each call of the source, so an edit here shows at the next poll.
    QList<PortDescription> ports;
    explicit Listing(QList<PortDescription> at_start) : ports(std::move(at_start)) {
        // The lambda holds this object's address, which is why copying is deleted and the
        // destructor takes the source away again.
        PortWatcher::set_source([this] { return ports; });
    }
    ~Listing() { PortWatcher::set_source(nullptr); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
};
} // namespace

class PortWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void tooltip_names_the_device_data() {
        QTest::addColumn<PortDescription>("port");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("everything known")
            << uno()
            << "Arduino Uno\nПроизводитель: Arduino (www.arduino.cc)\nUSB VID:PID 2341:0043\n"
               "Серийный номер: 85736323838351F0E1A0";
        // An empty serial number drops its whole line, and the ids come out as four upper-case hex
        // digits: 0x1a86 gives 1A86, as 0x0043 gives 0043 above.
        QTest::newRow("a clone without a serial number")
            << PortDescription{"COM4", "USB-SERIAL CH340", "wch.cn", "", 0x1a86, 0x7523}
            << "USB-SERIAL CH340\nПроизводитель: wch.cn\nUSB VID:PID 1A86:7523";
        QTest::newRow("a built-in port") << PortDescription{"/dev/ttyS0", "", "", "", -1, -1}
                                         << "Система не сообщает сведений об устройстве";
        // -1 marks an id the system does not give. With half the pair missing the USB line is left
        // out, and nothing else is known here, so the fallback text stands alone.
        QTest::newRow("a vendor id alone is no pair")
            << PortDescription{"COM9", "", "", "", 0x2341, -1}
            << "Система не сообщает сведений об устройстве";
    }
    void tooltip_names_the_device() {
        QFETCH(PortDescription, port);
        QFETCH(QString, tooltip);
        QCOMPARE(PortWatcher::tooltip(port), tooltip);
    }

    // The entry's text stays the bare port name, which the connect and the upload read.
    void entries_carry_the_tooltip() {
        Listing listing({uno(), {"/dev/ttyS0", "", "", "", -1, -1}});
        use_source_resources();
        ServoControllerApp window;
        QComboBox& selector = *window.ui->port_combobox;
        QCOMPARE(selector.itemText(0), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(selector.itemData(0, Qt::ToolTipRole).toString(), PortWatcher::tooltip(uno()));
        QCOMPARE(selector.itemData(1, Qt::ToolTipRole).toString(),
                 QStringLiteral("Система не сообщает сведений об устройстве"));

        // Another board under the same name: the list is the same, the tooltip is not.
        PortDescription other = uno();
        other.serial_number = QStringLiteral("55739323637351A02161");
        listing.ports[0] = other;
        // Only the serial number differs, so comparing names alone would leave the old tooltip in
        // place.
        TRY_COMPARE(selector.itemData(0, Qt::ToolTipRole).toString(), PortWatcher::tooltip(other));
    }

    void changes_are_told_once() {
        Listing listing({uno()});
        PortWatcher watcher;
        QSignalSpy changed(&watcher, &PortWatcher::ports_changed);
        watcher.poll();
        // The ports present at the start are not told as a change.
        QCOMPARE(changed.count(), 0);
        listing.ports << uno(QStringLiteral("/dev/ttyACM1"));
        // No poll() call here: the watcher has to notice the new port by itself.
        TRY_COMPARE(changed.count(), 1);
        QCOMPARE(watcher.names(), QStringList({"/dev/ttyACM0", "/dev/ttyACM1"}));
        // Two poll intervals leave time for a repeated signal to show up if an unchanged listing
        // were told again.
        QTest::qWait(2 * PortWatcher::poll_ms);
        QCOMPARE(changed.count(), 1);
        listing.ports.removeFirst();
        TRY_COMPARE(changed.count(), 2);
        QVERIFY(!watcher.is_listed(QStringLiteral("/dev/ttyACM0")));
        QVERIFY(watcher.is_listed(QStringLiteral("/dev/ttyACM1")));
    }
};

QTEST_MAIN(PortWatcherTest)
#include "test_port_watcher.moc"
