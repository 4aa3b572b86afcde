/*
 * Keeps the last port listing and signals when a new one differs from it. Device notifications
 * start two single-shot timers, while a replacement source is polled at a fixed interval; either
 * way the timers end in poll(), which takes the listing, compares and stores it. Listing goes
 * through one process-wide source, so the static calls and every watcher see the same ports. The
 * lookups read the stored listing and never ask the system.
 */
#include "servo_manager/port_watcher.h"

#include "servo_manager/platform.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace {
std::function<QList<PortDescription>()>& listing_source() {
    static std::function<QList<PortDescription>()> listing;
    return listing;
}
} // namespace

bool operator==(const PortDescription& a, const PortDescription& b) {
    return a.name == b.name && a.description == b.description && a.manufacturer == b.manufacturer &&
           a.serial_number == b.serial_number && a.vendor_id == b.vendor_id &&
           a.product_id == b.product_id;
}

// Manufacturer and description play no part. With serial number A1 before and B2 now the answer is
// other; with A1 before and no details now it is unknown.
DeviceMatch match_device(const PortDescription& was, const PortDescription& now) {
    const auto has_details = [](const PortDescription& port) {
        return !port.serial_number.isEmpty() || port.vendor_id >= 0 || port.product_id >= 0;
    };
    if (has_details(was) != has_details(now))
        return DeviceMatch::unknown;
    return was.serial_number == now.serial_number && was.vendor_id == now.vendor_id &&
                   was.product_id == now.product_id
               ? DeviceMatch::same
               : DeviceMatch::other;
}

bool operator!=(const PortDescription& a, const PortDescription& b) {
    return !(a == b);
}

PortWatcher::PortWatcher(QObject* parent) : QObject(parent), listed(list_ports()) {
    for (QTimer* timer : {&settle, &second_look, &source_poll})
        connect(timer, &QTimer::timeout, this, &PortWatcher::poll);
    // Looked at only here: a source set later changes what list_ports() returns, but not which
    // timers this watcher runs.
    if (listing_source()) {
        source_poll.start(poll_ms);
        return;
    }
    settle.setSingleShot(true);
    second_look.setSingleShot(true);
    notifier = new platform::PortChangeNotifier(this);
    connect(notifier, &platform::PortChangeNotifier::maybe_changed, this,
            &PortWatcher::device_change);
}

void PortWatcher::device_change() {
    // A device comes as a burst of nodes and links; on Linux its details (maker, serial number)
    // reach the listing a moment after its node.
    settle.start(settle_ms);
    if (!second_look.isActive())
        second_look.start(second_look_ms);
}

QList<PortDescription> PortWatcher::list_ports() {
    if (listing_source())
        return listing_source()();
    QList<PortDescription> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortDescription port;
        port.name = platform::port_device_name(info.systemLocation(), info.portName());
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serial_number = info.serialNumber();
        // Without an identifier the field keeps its -1, which match_device() and tooltip() take as
        // absent; 0 counts as a real id.
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        found << port;
    }
    return found;
}

void PortWatcher::set_source(std::function<QList<PortDescription>()> source) {
    listing_source() = std::move(source);
}

QString PortWatcher::tooltip(const PortDescription& port) {
    const auto hex = [](int id) {
        // Pads to four digits, so 1027 becomes 0403.
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
    };
    QStringList lines;
    if (!port.description.isEmpty())
        lines << port.description;
    if (!port.manufacturer.isEmpty())
        lines << tr("Производитель: %1").arg(port.manufacturer);
    if (port.vendor_id >= 0 && port.product_id >= 0)
        lines << QStringLiteral("USB VID:PID %1:%2").arg(hex(port.vendor_id), hex(port.product_id));
    if (!port.serial_number.isEmpty())
        lines << tr("Серийный номер: %1").arg(port.serial_number);
    if (lines.isEmpty())
        return tr("Система не сообщает сведений об устройстве");
    return lines.join(QLatin1Char('\n'));
}

QStringList PortWatcher::names() const {
    QStringList out;
    for (const PortDescription& port : listed)
        out << port.name;
    return out;
}

bool PortWatcher::is_listed(const QString& name) const {
    return std::any_of(listed.begin(), listed.end(),
                       [&name](const PortDescription& port) { return port.name == name; });
}

// The pointer leads into the stored listing, so it holds only until a poll replaces that listing;
// copy the port to keep it longer.
const PortDescription* PortWatcher::find(const QString& name) const {
    for (const PortDescription& port : listed) {
        if (port.name == name)
            return &port;
    }
    return nullptr;
}

void PortWatcher::poll() {
    QList<PortDescription> now = list_ports();
    // Compares order and every field, so a serial number that arrives late counts as a change even
    // when the names are the same.
    if (now == listed)
        return;
    // Stored before the signal, so that slots calling names() or find() see the new listing.
    listed = std::move(now);
    emit ports_changed();
}
