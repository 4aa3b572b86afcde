// The upload's progress window: the step and its number, the tool's output as it arrives (split
// characters, redrawn lines), the percentage read from it, and a cancel that never closes it.

#include "servo_manager/upload_progress_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

class UploadProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void percent_in_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("percent"); // -1: none
        QTest::newRow("avrdude bar begun") << "Writing | " << 0;
        QTest::newRow("avrdude bar halfway") << "Writing | " + QString(25, '#') << 50;
        QTest::newRow("avrdude bar done")
            << "Reading | " + QString(50, '#') + " | 100% 0.53s" << 100;
        QTest::newRow("download line")
            << "arduino:avr-gcc@7.3.0 12.34 MiB / 35.21 MiB [====>-------]  35.05% 00m05s" << 35;
        // The compile's figures are no progress.
        QTest::newRow("sketch size")
            << "Sketch uses 2048 bytes (6%) of program storage space." << -1;
        QTest::newRow("plain line") << "Platform arduino:avr@1.8.6 already installed" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void percent_in() {
        QFETCH(QString, line);
        QFETCH(int, percent);
        const std::optional<int> found = UploadProgressWindow::percent_in(line);
        QCOMPARE(found.value_or(-1), percent);
    }

    void output_as_it_arrives() {
        UploadProgressWindow window(nullptr);
        window.begin_step(4, as_given(QStringLiteral("Сборка скетча")));
        QCOMPARE(window.step_label->text(), QStringLiteral("Шаг 4 из 5: Сборка скетча"));
        QCOMPARE(window.bar->maximum(), 0);
        QVERIFY(!window.bar->isTextVisible());
        // "Ш" split between two pieces, a CR LF split between two more, a line redrawn by CR.
        const QByteArray text = "Ш";
        window.show_output("a" + text.left(1), false);
        window.show_output(text.mid(1) + "\r", false);
        window.show_output("\nerror line\n", true);
        window.show_output("Writing | ##########\rWriting | " + QByteArray(25, '#'), true);
        QCOMPARE(window.output_view->toPlainText(),
                 QStringLiteral("aШ\nerror line\nWriting | ") + QString(25, '#'));
        QCOMPARE(window.bar->maximum(), 100);
        QCOMPARE(window.bar->value(), 50);
        QVERIFY(window.bar->isTextVisible());
        QCOMPARE(window.bar->text(), QStringLiteral("50%"));
        // A line without a percentage leaves the bar as it was.
        window.show_output("\navrdude done.  Thank you.\n", true);
        QCOMPARE(window.bar->text(), QStringLiteral("50%"));
        // A new step begins busy again, with no percentage to show.
        window.begin_step(5, as_given(QStringLiteral("Загрузка в плату")));
        QCOMPARE(window.bar->maximum(), 0);
        QVERIFY(!window.bar->isTextVisible());
    }

    void cancel_asks_and_never_closes() {
        UploadProgressWindow window(nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Загрузка прошивки"));
        QCOMPARE(window.windowModality(), Qt::ApplicationModal);
        QSignalSpy asked(&window, &UploadProgressWindow::cancel_requested);
        window.show();
        window.begin_step(1, as_given(QStringLiteral("Проверка порта")));
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(asked.count(), 0);
        window.close();
        QCOMPARE(asked.count(), 1);
        QVERIFY(window.isVisible());
        window.show_cancelling();
        QVERIFY(!window.cancel_button->isEnabled());
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(asked.count(), 1);
        QVERIFY(window.isVisible());
        window.finish();
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(UploadProgressWindowTest)
#include "test_upload_progress_window.moc"
