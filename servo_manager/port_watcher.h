#pragma once
// PortWatcher: lists the system's serial ports when the system says its devices changed and
// tells when the listing has, so that the port selector and the link follow boards plugged in
// and pulled out.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// One serial port as the system describes it.
struct PortDescription {
    QString name; // the device name the selector shows and the link opens
    QString description;
    QString manufacturer;
    QString serial_number;
    int vendor_id = -1; // USB ids, -1 where the system gives none
    int product_id = -1;
};
bool operator==(const PortDescription& a, const PortDescription& b);

// Whether two listings of one port name are of one device, by the serial number and USB ids.
enum class DeviceMatch {
    same,    // the same details, or none on either side (a pty, a plain COM port)
    unknown, // details on one side only: the system may still be filling them in
    other,
};
DeviceMatch match_device(const PortDescription& was, const PortDescription& now);
bool operator!=(const PortDescription& a, const PortDescription& b);

namespace platform {
class PortChangeNotifier;
}

class PortWatcher : public QObject {
    Q_OBJECT

public:
    // A listing of the system's ports can take tens of milliseconds (bench/ports), far too much
    // to repeat at idle; so it is listed when the system says its devices have changed, once
    // the burst of changes is over, and once more when the device's details are in.
    static constexpr int settle_ms = 200;
    static constexpr int second_look_ms = 1500;
    // A test's listing has no system to tell of its changes: it is looked at this often.
    static constexpr int poll_ms = 250;

    explicit PortWatcher(QObject* parent = nullptr);

    // The ports present now, in the platform's order.
    static QList<PortDescription> list_ports();
    // Replaces the system's listing (tests plug and unplug through it); empty restores it.
    static void set_source(std::function<QList<PortDescription>()> source);
    // What the entry's tooltip says of the device: description, maker, USB ids, serial number.
    static QString tooltip(const PortDescription& port);

    // The listing as last taken.
    const QList<PortDescription>& ports() const { return listed; }
    QStringList names() const;
    bool is_listed(const QString& name) const;
    // The port of that name as last listed; null when it is not.
    const PortDescription* find(const QString& name) const;
    // Lists now; ports_changed when the listing differs from the last one.
    void poll();

signals:
    void ports_changed();

private:
    void device_change();

    platform::PortChangeNotifier* notifier = nullptr;
    QTimer settle;
    QTimer second_look;
    QTimer source_poll;
    QList<PortDescription> listed;
};
