// The launcher window, its card and the one-window registry.

#include "launcher/kestrium.h"
#include "launcher/qt_translation.h"
#include "launcher/singleton.h"
#include "servo_manager/details_button_words.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"
#include "support/stdout_capture.h"
#include "support/wait_budget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Visible controller windows only. The visibility check matters because topLevelWidgets() also
// lists windows that are hidden, or closed but not yet destroyed, and these would spoil the counts
// the tests compare.
QList<ServoControllerApp*> open_controllers() {
    QList<ServoControllerApp*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<ServoControllerApp*>(widget))
            if (window->isVisible())
                out << window;
    return out;
}

// Closes the registered controller, if there is one, then delivers the pending deferred deletions
// by hand. The test functions run outside an event loop, so without that last step a closed window
// could live on into the next test.
void close_registered_window() {
    if (ServoControllerApp* window = WindowState::instance().get_window_instance())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The card's start button, found by its caption, or null when root has no such button. Tests other
// than window_and_card click the result without checking it, so a changed caption has to be
// changed here too.
QPushButton* card_button(QWidget* root) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Запустить"))
            return button;
    return nullptr;
}
} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row. The tests
// share the process-wide window registry, so each one counts on the previous one having left it
// empty.
class LauncherTest : public QObject {
    Q_OBJECT

private slots:
    // As the entry point does, before any window is made.
    void initTestCase() {
        // Windows draws its own dialogs in its own language: nothing is loaded there.
        QVERIFY2(QtTranslation::install() != platform::is_windows(),
                 qPrintable(
                     QtTranslation::file(QLibraryInfo::location(QLibraryInfo::TranslationsPath))));
    }
    // The port source is replaced by an empty list, so a controller opened here does not depend on
    // the serial ports of the machine.
    void init() {
        use_source_resources();
        SerialHandler::set_port_source([] { return QStringList(); });
    }
    // Runs after a failed test as well, so a check that returns early does not leave its
    // controller registered for the next test.
    void cleanup() { close_registered_window(); }

    void window_and_card() {
        MainApp app;
        QCOMPARE(app.windowTitle(), QStringLiteral("Кестриум"));
        QCOMPARE(app.size(), QSize(800, 400));
        QVERIFY(!app.windowIcon().isNull());
        QCOMPARE(app.logo, platform::resource_path("media/images/logo.svg"));

        QStringList texts;
        // The picture's label has no text and is skipped, which leaves the title and the
        // description in the order they stand in the window.
        for (QLabel* label : app.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        QCOMPARE(texts, QStringList({QStringLiteral("Менеджер Сервоприводов"),
                                     QString::fromUtf8(textManagerServo)}));
        // The indexes follow the order of the labels: 0 is the picture, 1 the title, 2 the
        // description. A label added before them shifts all three.
        auto labels = app.findChildren<QLabel*>();
        QCOMPARE(labels.at(1)->font().family(), QStringLiteral("Arial"));
        QCOMPARE(labels.at(1)->font().pointSize(), 14);
        QCOMPARE(labels.at(1)->font().weight(), int(QFont::Bold));
        QVERIFY(labels.at(2)->wordWrap());
        QVERIFY(!labels.at(0)->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(card_button(&app));
    }

    // The picture is fitted into 200 by 150 with its proportions kept, so the smaller of the two
    // ratios decides. For 400x100 that is min(0.5, 1.5), giving 200x50; for 100x100 it is min(2,
    // 1.5), giving 150x150; for 30x300 the height decides, giving 15x150.
    void card_picture_scaled_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("wide") << QSize(400, 100) << QSize(200, 50);
        QTest::newRow("square, enlarged") << QSize(100, 100) << QSize(150, 150);
        QTest::newRow("exact") << QSize(200, 150) << QSize(200, 150);
        QTest::newRow("tall") << QSize(30, 300) << QSize(15, 150);
    }
    void card_picture_scaled() {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath("picture.png");
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        const MainApp::Card card = MainApp::create_card(path, [] {});
        // The card is put into no window here, so this pointer deletes it when the test ends.
        const std::unique_ptr<QWidget> owned(card.widget);
        QLabel* image_label = card.picture;
        QCOMPARE(image_label->pixmap(Qt::ReturnByValue).size(), shown);
        QCOMPARE(image_label->alignment(), Qt::AlignCenter);
    }

    void missing_pictures_still_work() {
        // Declared before the launcher, so it is in place while the window looks for its pictures
        // and goes away only after the window does.
        ProgramDir empty;
        MainApp app;
        QVERIFY(app.windowIcon().isNull());
        QLabel* image_label = app.findChildren<QLabel*>().at(0);
        QVERIFY(image_label->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(app.findChildren<QLabel*>().at(1)->text(),
                 QStringLiteral("Менеджер Сервоприводов"));
        StdoutCapture out;
        card_button(&app)->click();
        QCOMPARE(open_controllers().size(), 1);
    }

    void first_second_and_after_close() {
        MainApp app;
        QPushButton* button = card_button(&app);
        StdoutCapture out;

        button->click();
        // A QPointer turns null when its window is destroyed, which lets the test check the
        // release below without touching a dead object.
        QPointer<ServoControllerApp> first = WindowState::instance().get_window_instance();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(out.text(), QByteArray("Servo Controller launched.\n"));

        // The second press brings the open window to the front.
        app.show();
        app.activateWindow();
        // The launcher must really be in front first; otherwise the next check could pass merely
        // because the controller had never lost the focus.
        TRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&app));
        button->click();
        TRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(first.data()));
        // Pressed once more with the controller already in front: the window stays the same and a
        // second "already running" line is printed.
        button->click();
        QCOMPARE(WindowState::instance().get_window_instance(), first.data());
        QCOMPARE(open_controllers().size(), 1);
        QCOMPARE(out.text(), QByteArray("Servo Controller launched.\n"
                                        "Servo Controller is already running.\n"
                                        "Servo Controller is already running.\n"));

        // A used window: a moved slider and a changed label must not reach the next one.
        first->ui->delay_entry->setText("7");
        first->ui->connection_label->setText("x");
        first->close();
        // The registry is empty as soon as the window closes, while the object itself goes only
        // with the deferred deletion delivered next.
        QCOMPARE(WindowState::instance().get_window_instance(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first); // released

        button->click();
        ServoControllerApp* second = WindowState::instance().get_window_instance();
        QVERIFY(second);
        QVERIFY(out.text().endsWith("Servo Controller is already running.\n"
                                    "Servo Controller launched.\n"));
        QCOMPARE(second->ui->connection_label->text(), QStringLiteral("Нет соединения"));
        QCOMPARE(second->ui->command_listbox->count(), 0);
        QCOMPARE(second->ui->delay_entry->text(), QStringLiteral("500"));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(second->ui->angle_sliders.at(i)->value(), 90);
            QCOMPARE(second->ui->speed_sliders.at(i)->value(), 50);
        }
    }

    // Qt's own dialogs, as the file dialog of "Открыть…" is drawn on Linux, speak Russian; the
    // program's own words for the details button still win over Qt's.
    void qt_dialogs_speak_russian() {
        if (platform::is_windows())
            QSKIP("the system's own dialogs speak the system's language");
        QFileDialog dialog(nullptr, QStringLiteral("Сохранить команды"));
        // A native dialog would have no Qt buttons and labels to read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList texts;
        for (const QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
            for (const QAbstractButton* button : box->buttons())
                texts << button->text();
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        for (const QString& text : QStringList{"&Сохранить", "Отмена", "&Имя файла:"})
            QVERIFY2(texts.contains(text), qPrintable(texts.join(" | ")));

        // As a box of the program is made: its words are installed first.
        DetailsButtonWords::install();
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral("текст"),
                        QMessageBox::Ok);
        // The details button exists only once the box has a detailed text.
        box.setDetailedText(QStringLiteral("подробности"));
        QStringList buttons;
        for (const QAbstractButton* button : box.buttons())
            buttons << button->text();
        QVERIFY2(buttons.contains(QStringLiteral("Подробнее…")), qPrintable(buttons.join(" | ")));
    }

    void registry_is_one_object() {
        QCOMPARE(&WindowState::instance(), &WindowState::instance());
        QCOMPARE(WindowState::instance().get_window_instance(), nullptr);
    }

    // Closing the launcher first leaves the controller working; the loop ends with 0 when the
    // controller closes too.
    void exit_status_when_closed_in_either_order() {
        auto* app = new MainApp;
        app->show();
        StdoutCapture out;
        card_button(app)->click();
        QPointer<ServoControllerApp> controller = WindowState::instance().get_window_instance();
        // Recorded inside the event loop, since the controller is closed by the time exec()
        // returns.
        bool controller_alive_after_launcher = false;
        QTimer::singleShot(20, app, [app] { app->close(); });
        // Fires 40 ms after the launcher is told to close, so the controller is by then the only
        // one of the two left. Closing it lets the loop end.
        QTimer::singleShot(60, [&] {
            controller_alive_after_launcher = controller && controller->isVisible();
            if (controller)
                controller->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        // If the loop does not end by itself within ten seconds, it exits with 99, so the
        // comparison with 0 fails instead of the test hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(controller_alive_after_launcher);
        delete app;
    }
};

QTEST_MAIN(LauncherTest)
#include "test_launcher.moc"
