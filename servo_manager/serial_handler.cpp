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

#include <algorithm>

namespace {
int& settle_ms() {
    static int ms = SerialHandler::boot_settle_ms;
    return ms;
}

int& details_wait() {
    static int ms = SerialHandler::details_wait_ms;
    return ms;
}
} // namespace

SerialHandler::SerialHandler(ServoControllerApp* parent)
    : parent(parent), watcher(new PortWatcher(this)), thread(new QThread), link(new SerialLink),
      reopen_timer(new QTimer(this)), details_timer(new QTimer(this)) {
    qRegisterMetaType<SerialLink::WriteOutcome>();
    qRegisterMetaType<QIODevice::OpenMode>();
    connect(watcher, &PortWatcher::ports_changed, this, &SerialHandler::follow_ports);
    reopen_timer->setSingleShot(true);
    connect(reopen_timer, &QTimer::timeout, this, &SerialHandler::watch_held);
    details_timer->setSingleShot(true);
    connect(details_timer, &QTimer::timeout, this, [this] {
        // A fresh look: the details may have come without a change the system told of.
        watcher->poll();
        watch_held();
    });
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
    // A link left to end by itself (stuck in the system's open, or in a write the system holds)
    // ends when the system returns, and its thread object goes with the window's next turn of
    // the loop after that, if there is one.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    ask([](SerialLink& worker) {
        worker.close(0, true);
        QThread::currentThread()->quit();
    });
    if (stuck || !thread->wait(QDeadlineTimer(close_wait_ms)))
        return;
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

void SerialHandler::set_details_wait_ms(int ms) {
    details_wait() = ms;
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
    set_status([] { return tr("Список портов обновлен"); });
}

void SerialHandler::follow_ports() {
    watch_held();
    UIComponents* ui = parent->ui.get();
    if (!ui)
        return;
    QComboBox& selector = *ui->port_combobox;
    const QString current_text = selector.currentText();
    if (UIComponents::is_port_chosen(current_text))
        chosen_port = current_text;
    ui->available_ports = listed_ports();
    selector.clear();
    ui->fill_port_combobox();
    if (!chosen_port.isEmpty() && !ui->available_ports.isEmpty())
        selector.setCurrentIndex(selector.findText(chosen_port, Qt::MatchExactly));
}

void SerialHandler::watch_held() {
    const PortDescription* listed = watcher->find(current.port);
    if (current.is_open()) {
        if (current.listed && !listed) {
            lose_held(false);
            return;
        }
        current.listed = listed != nullptr;
        // Details may reach the listing a moment after the node.
        if (listed)
            current.device = *listed;
        return;
    }
    if (current.phase != State::Phase::lost)
        return;
    if (!listed) {
        // Gone again: its return is a new look, with a box of its own for a failure.
        reopen_timer->stop();
        details_timer->stop();
        details_due.reset();
        if (current.boxed || current.replaced) {
            current.boxed = false;
            current.replaced = false;
            emit state_changed();
        }
        return;
    }
    if (current.replaced)
        return;
    switch (match_device(current.device, *listed)) {
    case DeviceMatch::same:
        details_timer->stop();
        details_due.reset();
        reopen_lost();
        return;
    case DeviceMatch::unknown:
        if (!details_due)
            details_due = QDeadlineTimer(details_wait());
        if (!details_due->hasExpired()) {
            details_timer->start(int(std::max<qint64>(details_due->remainingTime(), 1)));
            return;
        }
        lost_to_another();
        return;
    case DeviceMatch::other:
        lost_to_another();
        return;
    }
}

void SerialHandler::lost_to_another() {
    details_timer->stop();
    details_due.reset();
    reopen_timer->stop();
    current.replaced = true;
    set_status([port = current.port] {
        return tr("На %1 теперь другое устройство: подключитесь заново.").arg(port);
    });
    emit state_changed();
}

void SerialHandler::reopen_lost() {
    // The same open as the user's, with its boot hold and the arm put back after it. (A copy:
    // a successful open replaces the state's port.)
    const QString port = current.port;
    open_and_hold(port, QString());
}

void SerialHandler::lose_held(bool line_failed) {
    ask([attempt = current.attempt](SerialLink& worker) { worker.close(attempt, false); });
    current.phase = State::Phase::lost;
    current.attempt = 0;
    // A loss found by a failed line shows that line's box; the quiet reopens of a loss already
    // shown keep it shown.
    current.boxed = current.boxed || line_failed;
    current.replaced = false;
    emit state_changed();
    set_status([port = current.port] { return tr("Соединение потеряно: %1").arg(port); });
    // Nothing of it reaches the board: the playback ends as a stop ends it.
    parent->playback_stop->stop_playback();
    // A port that stays listed (a line that fails) is tried again until it opens.
    if (watcher->is_listed(current.port))
        reopen_timer->start(line_failed ? retry_write_ms : retry_open_ms);
}

bool SerialHandler::notice_loss() {
    watcher->poll();
    return !current.is_open();
}

QStringList SerialHandler::listed_ports() const {
    return watcher->names();
}

QString SerialHandler::port_tooltip(const QString& port) const {
    if (const PortDescription* listed = watcher->find(port))
        return PortWatcher::tooltip(*listed);
    return {};
}

void SerialHandler::connect_port() {
    // The button is disabled then; a port is only opened once the simulation has ended.
    if (current.simulated)
        return;
    const QString port = parent->ui->port_combobox->currentText();
    if (!UIComponents::is_port_chosen(port)) {
        set_status([] { return tr("Порт не выбран"); });
        return;
    }
    SettingsManager::remember_choice(port, parent->ui->board_combobox->currentText());
    open_and_hold(port, QString::fromUtf8(QT_TR_NOOP("Порт не доступен")));
}

void SerialHandler::disconnect_port() {
    if (current.simulated)
        return;
    // The port is the caller's now (an upload): it is not opened again behind its back, and an
    // open still under way is given up.
    reopen_timer->stop();
    details_timer->stop();
    details_due.reset();
    give_up_open();
    if (current.is_open()) {
        ask([attempt = current.attempt](SerialLink& worker) { worker.close(attempt, true); });
        current.phase = State::Phase::released;
        current.attempt = 0;
        emit state_changed();
        set_status([] { return tr("Порт отключен"); });
        parent->playback_stop->end_motion();
        return;
    }
    if (current.phase == State::Phase::lost)
        current.phase = State::Phase::released;
    emit state_changed();
}

void SerialHandler::end_opening() {
    current.opening_attempt = 0;
    current.opening_port.clear();
    current.opening_failure_text.clear();
}

void SerialHandler::give_up_open() {
    link->want_only(0);
    end_opening();
}

void SerialHandler::reconnect_port(const QString& port) {
    if (current.simulated)
        return;
    open_and_hold(port, QString::fromUtf8(QT_TR_NOOP("Не удалось переподключиться к порту")));
}

void SerialHandler::open_and_hold(const QString& port, const QString& failure_text) {
    const bool users = !failure_text.isEmpty();
    if (current.opening()) {
        // Pressed again while that very open waits on the system: it goes on. A press on the
        // port of a lost board that is being looked for quietly makes that open the user's.
        if (current.opening_port == port) {
            if (current.opening_failure_text.isEmpty() && users) {
                current.opening_failure_text = failure_text;
                set_status([port] { return tr("Подключение к %1…").arg(port); });
            }
            return;
        }
        // The quiet look for a lost board waits for the user's open of another port.
        if (!users)
            return;
    }
    // The user's press on another port gives up the open under way: the link closes its port
    // once the system returns it. The held connection keeps its port while the new one is
    // tried, and stays on failure.
    current.opening_attempt = ++attempts;
    current.opening_port = port;
    current.opening_failure_text = failure_text;
    current.claimed.insert(current.opening_attempt, port);
    link->want_only(current.opening_attempt);
    ask([port, settle = settle_ms(), attempt = current.opening_attempt](SerialLink& worker) {
        worker.open(port, settle, attempt);
    });
    emit state_changed();
    // A lost board is looked for quietly, as before: its label stays.
    if (users)
        set_status([port] { return tr("Подключение к %1…").arg(port); });
}

void SerialHandler::on_opened(quint64 attempt, const QString& port, QIODevice::OpenMode mode) {
    // Given up after the link last looked. With nothing asked since, it is let go; with a newer
    // open under way, it is the held connection until that one takes its place.
    const bool is_current = attempt == current.opening_attempt;
    if (!is_current && !current.opening()) {
        ask([attempt](SerialLink& worker) { worker.close(attempt, true); });
        return;
    }
    // Only the quiet reopen of the port lost keeps the loss's box shown.
    const bool quiet = is_current && current.opening_failure_text.isEmpty() &&
                       current.phase == State::Phase::lost && current.port == port;
    if (is_current)
        end_opening();
    const PortDescription* listed = watcher->find(port);
    current.phase = State::Phase::holding;
    current.attempt = attempt;
    current.port = port;
    current.mode = mode;
    current.until = QDeadlineTimer(settle_ms());
    current.device = listed ? *listed : PortDescription{port, {}, {}, {}, -1, -1};
    current.listed = listed != nullptr;
    current.boxed = quiet && current.boxed;
    current.replaced = false;
    reopen_timer->stop();
    details_timer->stop();
    details_due.reset();
    emit state_changed();
    if (is_current)
        set_status([port] { return tr("Подключено к %1").arg(port); });
}

void SerialHandler::on_open_failed(quint64 attempt, const QString& port,
                                   const QString& error_text) {
    Q_UNUSED(port)
    Q_UNUSED(error_text)
    current.claimed.remove(attempt);
    if (attempt != current.opening_attempt) {
        emit state_changed();
        return;
    }
    const QString failure_text = current.opening_failure_text;
    end_opening();
    emit state_changed();
    if (!failure_text.isEmpty())
        set_status([failure_text] { return tr(failure_text.toUtf8().constData()); });
    // The lost board is looked for again, also when its look waited for this open.
    if (current.phase == State::Phase::lost)
        reopen_timer->start(retry_open_ms);
}

void SerialHandler::on_released(quint64 attempt, const QString& port) {
    Q_UNUSED(port)
    current.claimed.remove(attempt);
    emit state_changed();
}

bool SerialHandler::take_restore() {
    if (current.phase != State::Phase::holding || current.settling())
        return false;
    current.phase = State::Phase::open;
    emit state_changed();
    return true;
}

void SerialHandler::post_line(quint64 attempt, const QByteArray& line, bool after_carried) {
    // Queued to either board alike, so its answer always comes on a later turn of the loop. A
    // board gone before it runs takes nothing, and the line waits first in the queue.
    unanswered = attempt;
    BoardLink* board = current.simulated && simulated ? static_cast<BoardLink*>(simulated.get())
                                                      : static_cast<BoardLink*>(link);
    QMetaObject::invokeMethod(
        board,
        [board, attempt, line, after_carried] { board->write_line(attempt, line, after_carried); },
        Qt::QueuedConnection);
}

void SerialHandler::use_simulated_board(bool on) {
    SettingsManager::remember_without_board(on);
    if (on == current.simulated)
        return;
    // Nothing reopens by itself on either side of the switch.
    reopen_timer->stop();
    details_timer->stop();
    details_due.reset();
    give_up_open();
    if (current.is_open() && !current.simulated)
        ask([attempt = current.attempt](SerialLink& worker) { worker.close(attempt, true); });
    // The motions end where the servos stand, as at any close; what is queued stays queued.
    // Playback goes on with the simulated board, and stops with no board left to follow it.
    if (!on)
        parent->playback_stop->stop_playback();
    else if (current.is_open())
        parent->playback_stop->end_motion();
    // The simulated board's line that waits for the wire is never answered now.
    if (simulated) {
        simulated->finish();
        if (unanswered == current.attempt)
            unanswered = 0;
    }
    simulated.reset();
    State next;
    next.claimed = current.claimed;
    if (on) {
        simulated = std::make_unique<SimulatedBoard>();
        connect(simulated.get(), &BoardLink::wrote, this, &SerialHandler::on_wrote);
        connect(simulated.get(), &SimulatedBoard::angles_changed, this,
                &SerialHandler::simulated_moved);
        connect(simulated.get(), &SimulatedBoard::stood_still, this,
                &SerialHandler::simulated_stood_still);
        // A board just booted, with no bootloader to wait for: the arm is put back at once.
        next.phase = State::Phase::holding;
        next.attempt = ++attempts;
        next.until = QDeadlineTimer(0);
        next.simulated = true;
    }
    current = next;
    emit state_changed();
    set_status([on] { return on ? tr("Без платы: движения на схеме") : tr("Нет соединения"); });
}

void SerialHandler::run_on_port(std::function<void(QSerialPort&)> fn) {
    ask([fn = std::move(fn)](SerialLink& worker) { worker.run_on_port(fn); });
}

void SerialHandler::on_wrote(quint64 attempt, WriteOutcome outcome, const QString& error_text) {
    // An answer for a connection no longer held tells only whether its line went: written (a
    // close lets the line in hand go out first), it is not sent twice; otherwise it waits first
    // in the queue for the current connection, with no box.
    if (attempt == unanswered)
        unanswered = 0;
    if (attempt != current.attempt || !current.is_open()) {
        parent->servo_handler->line_done(
            attempt, outcome == WriteOutcome::written ? outcome : WriteOutcome::busy, QString());
        return;
    }
    // A write that failed as a vanished device fails is a loss when the listing agrees; a port
    // that stays listed and fails is lost too, after the box for its first failed line.
    if (outcome == WriteOutcome::lost && !notice_loss())
        outcome = WriteOutcome::failed;
    if (outcome == WriteOutcome::failed && current.is_open()) {
        // A reopen of a loss already shown fails the same way: no box, and the line waits.
        const bool shown = current.boxed;
        lose_held(true);
        if (shown)
            outcome = WriteOutcome::lost;
    }
    if (outcome == WriteOutcome::written && current.boxed) {
        current.boxed = false;
        emit state_changed();
    }
    parent->servo_handler->line_done(attempt, outcome, error_text);
}

void SerialHandler::set_status(std::function<QString()> wording) {
    parent->ui->connection.say(std::move(wording));
}
