// "Отмена" during each step of "Загрузить прошивку" against a simulated Uno, with the stand-in
// arduino-cli: everything the tool started is gone and the port free before the box, the port is
// opened again where the step had freed it, and the next upload flashes the board whole.

#include "arm_rig.h"
#include "uno_rig.h"

#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "support/progress_watch.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class ArmUploadCancelTest : public QObject {
    Q_OBJECT

private slots:
    void cancel_ends_the_tool_and_frees_the_port_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("hang");
        // What the step's output shows once the moment to cancel has come; empty: at its start.
        QTest::addColumn<QString>("shown");
        // The board listing hangs as it does on a network without internet.
        QTest::newRow("port test") << 1 << "board" << QString();
        QTest::newRow("core install") << 2 << "core" << QString();
        QTest::newRow("library install") << 3 << "lib" << QString();
        // The compiler's own processes are part of the tree.
        QTest::newRow("compile") << 4 << QString() << QString();
        QTest::newRow("upload, before avrdude") << 5 << "upload" << QString();
        QTest::newRow("upload, in the middle of avrdude's write")
            << 5 << QString() << "avrdude: writing ";
    }
    void cancel_ends_the_tool_and_frees_the_port() {
        QFETCH(int, step);
        QFETCH(QString, hang);
        QFETCH(QString, shown);
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))),
                 qPrintable(rig.error));
        const QString port = rig.arm.port;
        rig.cli->set_hang(hang);
        QLabel* label = rig.window->ui->connection_label;
        const QString label_before = label->text();

        const ProgressWatch watch(
            [&](UploadProgressWindow* window) {
                if (!window->step_label->text().startsWith(QStringLiteral("Шаг %1 из 5").arg(step)))
                    return false;
                const QList<qint64> pids = rig.cli->started_pids();
                // The step's own run has begun (and, for a hang, reached its wait).
                if (pids.size() < step + (hang.isEmpty() ? 0 : 1))
                    return false;
                const QString text = window->output_view->toPlainText();
                return shown.isEmpty() ||
                       (text.contains(shown) &&
                        !text.contains(QStringLiteral("bytes of flash written")));
            },
            [](UploadProgressWindow* window) { window->cancel_button->click(); });
        QList<qint64> started;
        QList<qint64> left_running;
        QList<qint64> holding_port;
        bool opened_by_another = false;
        QString label_while_open;
        rig.boxes.while_open = [&](const BoxRecord&) {
            // Looked at once, with no waiting: the cancel waits until the tree is gone.
            started = rig.cli->started_pids();
            for (qint64 pid : started) {
                if (CliStandIn::is_running(pid))
                    left_running << pid;
            }
            holding_port = CliStandIn::holders_of(port);
            const int other =
                ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            opened_by_another = other >= 0;
            if (other >= 0)
                ::close(other);
            label_while_open = label->text();
        };
        rig.press_upload();
        QVERIFY(watch.done);

        QCOMPARE(rig.boxes.boxes.size(), 1);
        const BoxRecord box = rig.boxes.boxes.value(0);
        QCOMPARE(box.title, QStringLiteral("Предупреждение"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.startsWith(QStringLiteral("Загрузка прервана")), qPrintable(box.text));
        QCOMPARE(box.text.contains(QStringLiteral("без рабочего скетча")), step == 5);
        QVERIFY(started.size() >= step);
        QCOMPARE(left_running, QList<qint64>());
        QCOMPARE(holding_port, QList<qint64>());
        QVERIFY(opened_by_another);
        // The runs before it ended on their own, the cancelled one never did, none came after.
        QCOMPARE(rig.cli->runs().size(), step - 1);
        if (step == 1) {
            QCOMPARE(label->text(), label_before);
        } else {
            QVERIFY(label_while_open != QStringLiteral("Подключено к ") + port);
            VERIFY_SOON(label->text() == QStringLiteral("Подключено к ") + port);
        }

        // The next press goes through, and the board holds the whole sketch.
        rig.cli->set_hang({});
        rig.boxes.boxes.clear();
        rig.boxes.while_open = nullptr;
        rig.press_upload();
        QCOMPARE(rig.boxes.texts(), QStringList{QStringLiteral("Прошивка успешно загружена!")});
        const auto sketch = CliStandIn::read_intel_hex(rig.cli->hex_path(rig.sketch_path()));
        QVERIFY(sketch && !sketch->isEmpty());
        const QByteArray flash = rig.arm.flash();
        for (auto it = sketch->constBegin(); it != sketch->constEnd(); ++it) {
            QVERIFY2(it.key() < flash.size() && flash.at(it.key()) == it.value(),
                     qPrintable(QString::number(it.key(), 16)));
        }
        VERIFY_SOON(label->text() == QStringLiteral("Подключено к ") + port);
    }
};

QTEST_MAIN(ArmUploadCancelTest)
#include "test_arm_upload_cancel.moc"
