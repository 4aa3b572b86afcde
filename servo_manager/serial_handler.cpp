#include "servo_manager/serial_handler.h"

#include "servo_manager/playback_stop.h"
#include "servo_manager/port_watcher.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QLabel>
#include <QThread>

namespace {
int& settle_ms() {
    static int ms = SerialHandler::boot_settle_ms;
    return ms;
}
} // namespace

SerialHandler::SerialHandler(ServoControllerApp* parent)
    : parent(parent), watcher(new PortWatcher(this)), thread(new QThread), link(new SerialLink),
      reopen_timer(new QTimer(this)) {
    qRegisterMetaType<SerialLink::WriteOutcome>();
    qRegisterMetaType<QIODevice::OpenMode>();
    connect(watcher, &PortWatcher::ports_changed, this, &SerialHandler::follow_ports);
    reopen_timer->setSingleShot(true);
    connect(reopen_timer, &QTimer::timeout, this, &SerialHandler::watch_held);
    // The link lives on its own thread from here on, and is deleted there when it ends.
    thread->setObjectName(QStringLiteral("serial link"));
    link->moveToThread(thread);
    connect(thread, &QThread::finished, link, &QObject::deleteLater);
    connect(link, &SerialLink::opened, this, &SerialHandler::on_opened);
    connect(link, &SerialLink::open_failed, this, &SerialHandler::on_open_failed);
    connect(link, &SerialLink::released, this, &SerialHandler::on_released);
    connect(link, &SerialLink::wrote, this, &SerialHandler::on_wrote);
    thread->start();
}

SerialHandler::~SerialHandler() {
    // Nothing of the window hears from the link again; it closes its port and ends.
    disconnect(link, nullptr, this, nullptr);
    // Given up first, then looked at: either this sees the open under way, or the open sees it
    // given up and never begins. The link may be gone as soon as its last request is posted.
    link->want_only(0);
    const bool stuck = link->in_system_open();
    // Stuck in the system: it ends when the system returns, and its thread object goes with the
    // window's next turn of the loop after that, if there is one.
    if (stuck)
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ask([](SerialLink& worker) {
        worker.close(true);
        QThread::currentThread()->quit();
    });
    if (stuck)
        return;
    thread->wait();
    delete thread;
}

void SerialHandler::ask(std::function<void(SerialLink&)> request) {
    QMetaObject::invokeMethod(
        link, [worker = link, request = std::move(request)] { request(*worker); },
        Qt::QueuedConnection);
}

void SerialHandler::set_settle_ms(int ms) {
    settle_ms() = ms;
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
    if (is_open()) {
        const bool listed = watcher->is_listed(held_port);
        if (held_listed && !listed)
            lose_held();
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

void SerialHandler::lose_held() {
    ask([](SerialLink& worker) { worker.close(false); });
    ser->open = false;
    emit open_changed();
    lost_port = held_port;
    set_status(QStringLiteral("Соединение потеряно: %1").arg(held_port));
    // Nothing of it reaches the board: the playback ends as a stop ends it.
    parent->playback_stop->stop_playback();
    // A port that stays listed (a line that fails) is tried again until it opens.
    if (watcher->is_listed(lost_port))
        reopen_timer->start(1000);
}

bool SerialHandler::notice_loss() {
    watcher->poll();
    return !is_open();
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
    give_up_open();
    if (is_open()) {
        ask([](SerialLink& worker) { worker.close(true); });
        ser->open = false;
        emit open_changed();
        set_status(QStringLiteral("Порт отключен"));
        parent->playback_stop->end_motion();
    }
}

void SerialHandler::give_up_open() {
    link->want_only(0);
    opening_name.clear();
    opening_attempt = 0;
}

void SerialHandler::reconnect_port(const QString& port) {
    open_and_hold(port, QStringLiteral("Не удалось переподключиться к порту"));
}

void SerialHandler::open_and_hold(const QString& port, const QString& failure_text) {
    if (!opening_name.isEmpty()) {
        // Pressed again while that very open waits on the system: it goes on. A press on the
        // port of a lost board that is being looked for quietly makes that open the user's.
        if (opening_name == port) {
            if (opening_failure_text.isEmpty() && !failure_text.isEmpty()) {
                opening_failure_text = failure_text;
                set_status(QStringLiteral("Подключение к %1…").arg(port));
            }
            return;
        }
        // The quiet look for a lost board waits for the user's open of another port.
        if (failure_text.isEmpty())
            return;
    }
    // The user's press on another port gives up the open under way: the link closes its port
    // once the system returns it. The held connection keeps its port while the new one is
    // tried, and stays on failure.
    opening_attempt = ++attempts;
    opening_name = port;
    opening_failure_text = failure_text;
    link->want_only(opening_attempt);
    claimed << port;
    ask([port, settle = settle_ms(), attempt = opening_attempt](SerialLink& worker) {
        worker.open(port, settle, attempt);
    });
    // A lost board is looked for quietly, as before: its label stays.
    if (!failure_text.isEmpty())
        set_status(QStringLiteral("Подключение к %1…").arg(port));
}

void SerialHandler::on_opened(quint64 attempt, const QString& port, QIODevice::OpenMode mode) {
    // Given up after the link last looked. With nothing asked since, it is let go; with a newer
    // open under way, it is the held connection until that one takes its place.
    const bool current = attempt == opening_attempt;
    if (!current && opening_name.isEmpty()) {
        ask([attempt](SerialLink& worker) { worker.close_opened(attempt); });
        return;
    }
    if (current) {
        opening_name.clear();
        opening_attempt = 0;
    }
    auto held = std::make_unique<Connection>();
    held->port = port;
    held->open = true;
    held->mode = mode;
    held->settled = QDeadlineTimer(settle_ms());
    ser = std::move(held);
    held_port = port;
    held_listed = watcher->is_listed(port);
    lost_port.clear();
    reopen_timer->stop();
    restore_pending = true;
    emit open_changed();
    parent->servo_handler->board_rebooted();
    parent->servo_handler->wake();
    if (!current)
        return;
    set_status(QStringLiteral("Подключено к %1").arg(port));
    emit open_ended();
}

void SerialHandler::on_open_failed(quint64 attempt, const QString& port,
                                   const QString& error_text) {
    Q_UNUSED(error_text)
    claimed.removeOne(port);
    emit port_released(port);
    if (attempt != opening_attempt)
        return;
    opening_name.clear();
    opening_attempt = 0;
    if (!opening_failure_text.isEmpty())
        set_status(opening_failure_text);
    // The lost board is looked for again, also when its look waited for this open.
    if (!lost_port.isEmpty())
        reopen_timer->start(1000);
    emit open_ended();
}

void SerialHandler::on_released(const QString& port) {
    claimed.removeOne(port);
    emit port_released(port);
}

bool SerialHandler::take_restore() {
    if (!restore_pending || !is_open() || settling())
        return false;
    restore_pending = false;
    return true;
}

void SerialHandler::post_line(const QByteArray& line, bool after_carried) {
    ask([line, after_carried](SerialLink& worker) { worker.write_line(line, after_carried); });
}

void SerialHandler::run_on_port(std::function<void(QSerialPort&)> fn) {
    ask([fn = std::move(fn)](SerialLink& worker) { worker.run_on_port(fn); });
}

void SerialHandler::on_wrote(WriteOutcome outcome, const QString& error_text) {
    // A write that failed as a vanished device fails is a loss when the listing agrees; a port
    // that stays listed and fails is lost too, after the box for its first failed line.
    if (outcome == WriteOutcome::lost && is_open() && !notice_loss())
        outcome = WriteOutcome::failed;
    if (outcome == WriteOutcome::failed && is_open())
        lose_held();
    parent->servo_handler->line_done(outcome, error_text);
}

void SerialHandler::set_status(const QString& text) {
    parent->ui->connection_label->setText(text);
}
