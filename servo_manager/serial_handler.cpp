#include "servo_manager/serial_handler.h"

#include "servo_manager/port_watcher.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QLabel>

namespace {
int& settle_ms() {
    static int ms = SerialHandler::boot_settle_ms;
    return ms;
}

int& open_wait() {
    static int ms = SerialHandler::open_wait_ms;
    return ms;
}
} // namespace

SerialHandler::SerialHandler(ServoControllerApp* parent)
    : parent(parent), watcher(new PortWatcher(this)), reopen_timer(new QTimer(this)) {
    connect(watcher, &PortWatcher::ports_changed, this, &SerialHandler::follow_ports);
    reopen_timer->setSingleShot(true);
    connect(reopen_timer, &QTimer::timeout, this, &SerialHandler::watch_held);
}

void SerialHandler::set_settle_ms(int ms) {
    settle_ms() = ms;
}

void SerialHandler::set_open_wait_ms(int ms) {
    open_wait() = ms;
}

QString SerialHandler::opening_port() const {
    return opening_link ? opening_link->port_name() : QString();
}

QStringList SerialHandler::get_ports() {
    QStringList ports;
    for (const PortDescription& port : PortWatcher::list_ports())
        ports << port.name;
    return ports;
}

void SerialHandler::set_port_source(std::function<QStringList()> source) {
    if (!source) {
        PortWatcher::set_source(nullptr);
        return;
    }
    PortWatcher::set_source([source = std::move(source)] {
        QList<PortDescription> ports;
        for (const QString& name : source())
            ports << PortDescription{name, {}, {}, {}, -1, -1};
        return ports;
    });
}

void SerialHandler::refresh_ports() {
    // The watcher sees the same listing, so the tooltips tell of the ports listed now.
    watcher->poll();
    UIComponents& ui = *parent->ui;
    ui.available_ports = listed_ports();
    ui.port_combobox->clear();
    ui.fill_port_combobox();
    set_status(QStringLiteral("Список портов обновлен"));
}

void SerialHandler::follow_ports() {
    watch_held();
    UIComponents* ui = parent->ui.get();
    if (!ui)
        return;
    QComboBox& selector = *ui->port_combobox;
    const QString current = selector.currentText();
    if (UIComponents::is_port_chosen(current))
        chosen_port = current;
    ui->available_ports = listed_ports();
    selector.clear();
    ui->fill_port_combobox();
    if (!chosen_port.isEmpty() && !ui->available_ports.isEmpty())
        selector.setCurrentIndex(selector.findText(chosen_port, Qt::MatchExactly));
}

void SerialHandler::watch_held() {
    if (ser && ser->is_open()) {
        const bool listed = watcher->is_listed(held_port);
        if (held_listed && !listed) {
            // Nothing more reaches the device; what is queued stays queued, whole.
            ser->close(false);
            lost_port = held_port;
            set_status(QStringLiteral("Соединение потеряно: %1").arg(held_port));
        }
        held_listed = listed;
        return;
    }
    if (!lost_port.isEmpty() && watcher->is_listed(lost_port))
        reopen_lost();
}

void SerialHandler::reopen_lost() {
    // The same open as the user's, with its boot hold and the arm put back after it. (A copy:
    // a successful open clears lost_port.)
    const QString port = lost_port;
    open_and_hold(port, QString());
}

bool SerialHandler::notice_loss() {
    watcher->poll();
    return !ser->is_open();
}

QStringList SerialHandler::listed_ports() const {
    return watcher->names();
}

QString SerialHandler::port_tooltip(const QString& port) const {
    for (const PortDescription& listed : watcher->ports()) {
        if (listed.name == port)
            return PortWatcher::tooltip(listed);
    }
    return {};
}

void SerialHandler::connect_port() {
    const QString port = parent->ui->port_combobox->currentText();
    if (!UIComponents::is_port_chosen(port)) {
        set_status(QStringLiteral("Порт не выбран"));
        return;
    }
    SettingsManager::remember_choice(port, parent->ui->board_combobox->currentText());
    open_and_hold(port, QStringLiteral("Порт не доступен"));
}

void SerialHandler::disconnect_port() {
    // The port is the caller's now (an upload): it is not opened again behind its back, and an
    // open still under way is given up.
    lost_port.clear();
    reopen_timer->stop();
    opening_link.reset();
    if (ser && ser->is_open()) {
        ser->close(true);
        set_status(QStringLiteral("Порт отключен"));
    }
}

void SerialHandler::reconnect_port(const QString& port) {
    open_and_hold(port, QStringLiteral("Не удалось переподключиться к порту"));
}

void SerialHandler::open_and_hold(const QString& port, const QString& failure_text) {
    if (opening_link) {
        // Pressed again while that very open waits on the system: it goes on. A press on the
        // port of a lost board that is being looked for quietly makes that open the user's.
        if (opening_link->port_name() == port) {
            if (opening_failure_text.isEmpty() && !failure_text.isEmpty()) {
                opening_failure_text = failure_text;
                set_status(QStringLiteral("Подключение к %1…").arg(port));
            }
            return;
        }
        // The quiet look for a lost board waits for the user's open of another port.
        if (failure_text.isEmpty())
            return;
        // The user's press on another port: the open under way is given up, and its port closed
        // once it returns.
        opening_link.reset();
    }
    // The held connection keeps its port while the new one is tried, and stays on failure.
    auto link = std::make_unique<SerialLink>(port);
    if (link->open(settle_ms(), open_wait())) {
        hold(std::move(link), failure_text);
        return;
    }
    // From the loop, so that the link is not let go under its own signal.
    connect(link.get(), &SerialLink::open_ended, this, &SerialHandler::end_open,
            Qt::QueuedConnection);
    opening_link = std::move(link);
    opening_failure_text = failure_text;
    // A lost board is looked for quietly, as before: its label stays.
    if (!failure_text.isEmpty())
        set_status(QStringLiteral("Подключение к %1…").arg(port));
}

void SerialHandler::end_open() {
    // The signal may come from an open given up since.
    if (!opening_link || opening_link->opening())
        return;
    hold(std::move(opening_link), opening_failure_text);
}

void SerialHandler::hold(std::unique_ptr<SerialLink> link, const QString& failure_text) {
    const QString port = link->port_name();
    if (!link->is_open()) {
        if (!failure_text.isEmpty())
            set_status(failure_text);
        // The lost board is looked for again, also when its look waited for this open.
        if (!lost_port.isEmpty())
            reopen_timer->start(1000);
        return;
    }
    held_port = port;
    held_listed = watcher->is_listed(port);
    lost_port.clear();
    reopen_timer->stop();
    // The old connection lets its line in flight go out, and closes.
    ser = std::move(link);
    restore_pending = true;
    set_status(QStringLiteral("Подключено к %1").arg(port));
}

bool SerialHandler::take_restore() {
    if (!restore_pending || !ser || !ser->is_open() || settling())
        return false;
    restore_pending = false;
    return true;
}

bool SerialHandler::carrying() const {
    return ser && ser->is_open() && ser->carrying();
}

SerialHandler::WriteOutcome SerialHandler::write_line(const QByteArray& line, QString& error_text) {
    if (!ser || !ser->is_open()) {
        error_text = ser ? ser->error_text() : QString();
        return WriteOutcome::failed;
    }
    // The hold ends by this thread's clock, where the arm's restore is queued: the link's own
    // look at the hold comes a moment later and could let a line through before the restore
    // has seen it waiting, and the restore would then send that servo's line again.
    if (restore_pending)
        return WriteOutcome::busy;
    const WriteOutcome outcome = ser->write_line(line, error_text);
    // A device that has gone is found here rather than at the next change of the listing.
    if (outcome == WriteOutcome::lost && !notice_loss())
        return WriteOutcome::failed;
    return outcome;
}

void SerialHandler::set_status(const QString& text) {
    parent->ui->connection_label->setText(text);
}
