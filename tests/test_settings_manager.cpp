// The remembered port and board: stored on connect and on an upload's start, preselected by the
// next window and the next start of the program where still listed, kept while absent, and a
// store that cannot be read or written changing nothing. "По кругу" and "Плавное движение" are
// remembered with them.

#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/fake_tool.h"
#include "support/files.h"
#include "support/permissions.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

namespace {
const QStringList two_ports{"COM3", "COM7"};

// The second board of the shipped catalogue, so that a preselection shows.
QString second_board(ServoControllerApp& window) {
    return window.ui->board_combobox->itemText(1);
}

QString chosen(ServoControllerApp& window) {
    return window.ui->port_combobox->currentText() + " / " +
           window.ui->board_combobox->currentText();
}

// Chooses `port` and the second board, then presses "Подключиться" or "Загрузить прошивку".
void go_on_with(ServoControllerApp& window, const QString& port, bool upload) {
    window.ui->port_combobox->setCurrentText(port);
    window.ui->board_combobox->setCurrentIndex(1);
    if (upload)
        window.firmware_uploader->upload_firmware();
    else {
        window.serial_handler->connect_port();
        QVERIFY(open_answered(*window.serial_handler));
    }
}

#ifndef Q_OS_WIN
// One start of the program in a process of its own, sharing this test's store: prints what its
// window chose at start, then chooses and connects if asked.
QStringList probe_start(const QStringList& arguments) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRIUM_TEST_SETTINGS"), settings_store_dir());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(KESTRIUM_SETTINGS_PROBE), arguments);
    if (!probe.waitForFinished(wait_budget::ms(20000)) || probe.exitCode() != 0)
        return {QStringLiteral("probe failed: ") + QString::fromUtf8(probe.readAllStandardError())};
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
#endif
} // namespace

class SettingsManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { forget_settings(); }

    void nothing_remembered_starts_as_before() {
        auto window = make_window_remembering(two_ports);
        QCOMPARE(chosen(*window), "COM3 / " + window->ui->board_combobox->itemText(0));
        QCOMPARE(window->ui->delay_entry->text(), QStringLiteral("500"));
        QVERIFY(!window->ui->command_actions.loop->isChecked());
        QVERIFY(!window->command_manager->loop_playback);
        QVERIFY(!window->ui->smooth_motion_action->isChecked());
        QVERIFY(!window->servo_handler->smooth_motion);
        QVERIFY(!window->ui->without_board_action->isChecked());
        QVERIFY(!window->serial_handler->state().simulated);
    }

    // The loop as the user left it, in the next window; the port and board stay as they were.
    void loop_remembered_for_the_next_window() {
        {
            auto first = make_window_remembering(two_ports);
            go_on_with(*first, "COM7", false);
            first->ui->command_actions.loop->setChecked(true);
        }
        {
            auto second = make_window_remembering(two_ports);
            QVERIFY(second->ui->command_actions.loop->isChecked());
            QVERIFY(second->command_manager->loop_playback);
            QCOMPARE(second->ui->port_combobox->currentText(), QStringLiteral("COM7"));
            second->ui->command_actions.loop->setChecked(false);
        }
        auto third = make_window_remembering(two_ports);
        QVERIFY(!third->ui->command_actions.loop->isChecked());
        QVERIFY(!third->command_manager->loop_playback);
        QCOMPARE(third->ui->port_combobox->currentText(), QStringLiteral("COM7"));
    }

    // "Плавное движение" likewise, on its own: the loop and the port are not touched by it.
    void smooth_motion_remembered_for_the_next_window() {
        {
            auto first = make_window_remembering(two_ports);
            go_on_with(*first, "COM7", false);
            first->ui->smooth_motion_action->setChecked(true);
        }
        {
            auto second = make_window_remembering(two_ports);
            QVERIFY(second->ui->smooth_motion_action->isChecked());
            QVERIFY(second->servo_handler->smooth_motion);
            QVERIFY(!second->ui->command_actions.loop->isChecked());
            QCOMPARE(second->ui->port_combobox->currentText(), QStringLiteral("COM7"));
            second->ui->command_actions.loop->setChecked(true);
            second->ui->smooth_motion_action->setChecked(false);
        }
        auto third = make_window_remembering(two_ports);
        QVERIFY(!third->ui->smooth_motion_action->isChecked());
        QVERIFY(!third->servo_handler->smooth_motion);
        QVERIFY(third->ui->command_actions.loop->isChecked());
        QCOMPARE(third->ui->port_combobox->currentText(), QStringLiteral("COM7"));
    }

    void remembered_for_the_next_window_data() {
        QTest::addColumn<bool>("upload");
        QTest::newRow("on connect") << false;
        QTest::newRow("on an upload's start") << true;
    }
    void remembered_for_the_next_window() {
        QFETCH(bool, upload);
        ScratchDir work;
        FakeTool tool;
        tool.answer("board", {0, "COM7 serial Serial Port (USB) Arduino Uno\n"});
        BoxAnswerer boxes;
        QString board;
        {
            auto first = make_window_remembering(two_ports);
            board = second_board(*first);
            QVERIFY(!board.isEmpty());
            // COM7 does not open here: what counts is that the user went on with it.
            go_on_with(*first, "COM7", upload);
            if (upload)
                QCOMPARE(boxes.texts().value(0), QStringLiteral("Прошивка успешно загружена!"));
            else
                QCOMPARE(first->ui->connection_label->text(), QStringLiteral("Порт не доступен"));
        }
        auto second = make_window_remembering(two_ports);
        QCOMPARE(chosen(*second), "COM7 / " + board);
        // Nothing else is remembered; building still sends and says nothing.
        QCOMPARE(second->ui->delay_entry->text(), QStringLiteral("500"));
        QCOMPARE(second->ui->connection_label->text(), QStringLiteral("Нет соединения"));
        QCOMPARE(boxes.boxes.size(), upload ? 1 : 0);
    }

    void absent_port_is_kept_for_later() {
        QString board;
        {
            auto first = make_window_remembering(two_ports);
            board = second_board(*first);
            go_on_with(*first, "COM7", false);
        }
        {
            // The board is listed, the port is not: the list starts at its first port.
            auto unplugged = make_window_remembering({"COM3", "COM4"});
            QCOMPARE(chosen(*unplugged), "COM3 / " + board);
            auto none = make_window_remembering({});
            QCOMPARE(none->ui->port_combobox->currentText(), UIComponents::no_ports_text());
        }
        auto plugged_again = make_window_remembering({"COM4", "COM7"});
        QCOMPARE(chosen(*plugged_again), "COM7 / " + board);
    }

    void placeholder_is_not_remembered() {
        {
            auto first = make_window_remembering(two_ports);
            go_on_with(*first, "COM7", false);
        }
        {
            auto none = make_window_remembering({});
            none->serial_handler->connect_port();
            QVERIFY(open_answered(*none->serial_handler));
            QCOMPARE(none->ui->connection_label->text(), QStringLiteral("Порт не выбран"));
        }
        QCOMPARE(SettingsManager::remembered_port(), QStringLiteral("COM7"));
    }

#ifndef Q_OS_WIN
    void remembered_across_program_starts() {
        const QStringList first = probe_start({"COM3,COM7", "COM7"});
        QCOMPARE(first.value(0), QStringLiteral("started at COM3 / Arduino Uno"));
        QVERIFY2(first.value(1).startsWith(QStringLiteral("went on with COM7 / ")),
                 qPrintable(first.join('|')));
        const QString board = first.value(1).section(" / ", 1);
        QVERIFY(board != QStringLiteral("Arduino Uno"));
        const QStringList second = probe_start({"COM3,COM7"});
        QCOMPARE(second, QStringList{"started at COM7 / " + board});
    }
#endif

    // The store cannot be read: the window starts as it did before anything was remembered,
    // connecting works as ever, nothing is shown, and the store is left alone.
    void unreadable_store_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder where the file belongs") << true;
        QTest::newRow("a file nobody may read") << false;
    }
    void unreadable_store() {
        QFETCH(bool, folder);
        BindingPermissions permissions;
        if (!folder && !permissions.active())
            QSKIP("file permissions do not bind here");
        const QString store = settings_store_file();
        const QByteArray held = "[General]\nport=COM7\nsmooth_motion=true\n";
        if (folder) {
            QVERIFY(QDir().mkpath(store));
        } else {
            write_file(store, held);
            QVERIFY(QFile::setPermissions(store, QFileDevice::Permissions()));
        }
        BoxAnswerer boxes;
        {
            auto window = make_window_remembering(two_ports);
            QCOMPARE(window->ui->port_combobox->currentText(), QStringLiteral("COM3"));
            QVERIFY(!window->ui->smooth_motion_action->isChecked());
            go_on_with(*window, "COM7", false);
            QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Порт не доступен"));
        }
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(QFileInfo(store).isDir(), folder);
        if (!folder) {
            QVERIFY(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(read_file(store), held);
        }
    }

    // The store can be read but not written: the old choice stays, silently.
    void unwritable_store() {
        BindingPermissions permissions;
        if (!permissions.active())
            QSKIP("file permissions do not bind here");
        {
            auto first = make_window_remembering(two_ports);
            go_on_with(*first, "COM3", false);
        }
        const QString folder = QFileInfo(settings_store_file()).path();
        const QFileDevice::Permissions read_only = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
        QVERIFY(QFile::setPermissions(settings_store_file(), QFileDevice::ReadOwner));
        QVERIFY(QFile::setPermissions(folder, read_only));
        BoxAnswerer boxes;
        {
            auto second = make_window_remembering(two_ports);
            QCOMPARE(second->ui->port_combobox->currentText(), QStringLiteral("COM3"));
            go_on_with(*second, "COM7", false);
        }
        auto third = make_window_remembering(two_ports);
        QCOMPARE(third->ui->port_combobox->currentText(), QStringLiteral("COM3"));
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(QFile::setPermissions(folder, read_only | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(settings_store_file(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
};

QTEST_MAIN(SettingsManagerTest)
#include "test_settings_manager.moc"
