// The language of the texts: English when chosen, Russian back exactly, the choice remembered.

#include "launcher/kestrium.h"
#include "servo_manager/calibration_dialog.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/guide_window.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/program_language.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QtTest>

using Language = ProgramLanguage::Language;

namespace {
// Sorted so that two calls can be compared as whole lists, whatever order the menus are found in.
// The search goes down through all descendants, so submenus count too.
QStringList menu_titles(const ServoControllerApp& window) {
    QStringList titles;
    for (const QMenu* menu : window.findChildren<QMenu*>())
        titles << menu->title();
    titles.sort();
    return titles;
}
// Every text a reader or a screen reader meets in the window, each named by where it is.
QStringList shown_texts(const QWidget& window) {
    // The title stands bare, while each widget text below gets a prefix saying where it is. A
    // search through this list has to allow for both forms.
    QStringList texts{window.windowTitle()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // A widget with no object name leaves a space before the colon: a plain button reading
        // Launch becomes "QPushButton : Launch". Tests below look for such strings literally, so
        // naming the widget or changing its class changes its entry.
        const QString at = widget->metaObject()->className() + QStringLiteral(" ") +
                           widget->objectName() + QStringLiteral(": ");
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << at + label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << at + button->text();
        if (const auto* menu = qobject_cast<const QMenu*>(widget))
            texts << at + menu->title();
        // Added for every widget even when empty. Comparing two whole lists therefore also shows a
        // widget added, removed or moved to another place, not just a changed text.
        texts << at + widget->toolTip() << at + widget->accessibleName()
              << at + widget->accessibleDescription();
    }
    // Actions are not widgets, so the loop above does not meet them. An action with no tooltip of
    // its own gives one made from its text.
    for (const QAction* action : window.findChildren<QAction*>())
        texts << action->text() << action->toolTip();
    return texts;
}

// Goes through the menu action, as a user would, then delivers the waiting LanguageChange events
// for all receivers. On return the texts can be compared at once, with no turn of the event loop.
void switch_to(ServoControllerApp& window, Language language) {
    (language == Language::english ? window.ui->english_action : window.ui->russian_action)
        ->trigger();
    // Qt posts the change to each window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}
} // namespace

// QtTest runs each private slot as a test, with init and cleanup around every one and around every
// data row. The language belongs to the whole process and not to a window, so each test has to
// start from a known one.
class ProgramLanguageTest : public QObject {
    Q_OBJECT

private slots:
    // Applying a language does not store it: after this the remembered choice is still empty,
    // which the test of the next start relies on.
    void init() {
        forget_settings();
        ProgramLanguage::apply(Language::russian);
    }
    // Runs also after a check has failed and left its test early, so English never outlasts the
    // test that chose it.
    void cleanup() { ProgramLanguage::apply(Language::russian); }

    void a_window_built_in_english_speaks_english() {
        // Applied before the window exists, so the texts must be right from construction, with no
        // LanguageChange event to put them right later.
        QVERIFY(ProgramLanguage::apply(Language::english));
        auto window = make_window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Servo Manager"));
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Not connected"));
        const QStringList titles = menu_titles(*window);
        // The title of the language menu carries both languages even in English, so that a reader
        // of either can find it. A missing title is named in the failure.
        for (const char* title : {"Playback", "Commands", "Examples", "Help", "Язык / Language"})
            QVERIFY2(titles.contains(QString::fromUtf8(title)), title);
        QVERIFY(window->ui->english_action->isChecked());
        QVERIFY(!window->ui->russian_action->isChecked());
    }

    // Triggers the actions directly instead of calling switch_to, so the posted change arrives
    // while the comparison waits, as it would in a running program.
    void switching_rebuilds_the_open_window_and_back() {
        auto window = make_window();
        const QStringList russian_menus = menu_titles(*window);
        window->command_manager->add_command();
        // The pointer is kept across both switches: the list widget must survive them, and only
        // its items may be written anew.
        QListWidget* list = window->ui->command_listbox;
        list->setCurrentRow(0);
        const QString russian_item = list->item(0)->text();
        QVERIFY(russian_item.startsWith(QStringLiteral("Команда 1: ")));

        window->ui->english_action->trigger();
        // The current language changes within the trigger itself; only the windows' texts wait for
        // the posted event.
        QCOMPARE(ProgramLanguage::current(), Language::english);
        // Qt posts the change to each window.
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Servo Manager"));
        // Only the prefix may change. "Команда 1: " is 11 characters long, so everything from
        // index 11 on must follow "Command 1: " character for character.
        QCOMPARE(list->item(0)->text(), QStringLiteral("Command 1: ") +
                                            russian_item.mid(QStringLiteral("Команда 1: ").size()));
        // Refilling a list drops its current row, so the rebuild has to put the selection back.
        QCOMPARE(list->currentRow(), 0);

        window->ui->russian_action->trigger();
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Менеджер Сервоприводов"));
        QCOMPARE(list->item(0)->text(), russian_item);
        QCOMPARE(menu_titles(*window), russian_menus);
        QVERIFY(window->ui->russian_action->isChecked());
    }

    // One row for each kind of place a text can sit in. Every row gets a window of its own, so a
    // kind that misses the switch fails under its own name.
    void an_open_window_speaks_english_after_the_switch_data() {
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        QTest::newRow("label") << "Выберите плату:"
                               << "Board:";
        QTest::newRow("button") << "Подключиться"
                                << "Connect";
        QTest::newRow("menu") << "Воспроизведение"
                              << "Playback";
        QTest::newRow("submenu") << "Примеры"
                                 << "Examples";
        QTest::newRow("example") << "Приветствие"
                                 << "Wave";
        // The number and the degree sign stay, and only the letter of the unit changes from
        // Cyrillic to Latin.
        QTest::newRow("scale") << "25°/с"
                               << "25°/s";
        QTest::newRow("servo name") << "Захват"
                                    << "Gripper";
        QTest::newRow("accessible name") << "Захват, угол"
                                         << "Gripper, angle";
    }
    void an_open_window_speaks_english_after_the_switch() {
        QFETCH(QString, russian);
        QFETCH(QString, english);
        auto window = make_window();
        // Collects the texts afresh on each call, so the same lambda serves before and after the
        // switch. Equality finds the bare title and action texts, the ending finds prefixed ones:
        // "Connect" matches "QPushButton : Connect". "Захват" does not match an entry ending in
        // "Захват, угол", so the two rows stay apart.
        const auto has = [&window](const QString& text) {
            for (const QString& shown : shown_texts(*window))
                if (shown == text || shown.endsWith(QStringLiteral(": ") + text))
                    return true;
            return false;
        };
        // Without this, a misspelt or vanished Russian text would pass the last check for nothing.
        QVERIFY(has(russian));
        switch_to(*window, Language::english);
        QVERIFY2(has(english), qPrintable(english));
        QVERIFY2(!has(russian), qPrintable(russian));
    }

    void the_state_lines_follow_the_switch() {
        auto window = make_window();
        window->serial_handler->refresh_ports();
        // Not a number, so auto_play refuses to start and leaves its reason in the message label.
        window->ui->delay_entry->setText(QStringLiteral("долго"));
        window->command_manager->add_command();
        window->command_manager->auto_play();
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Список портов обновлен"));
        QCOMPARE(window->ui->message_label->text(),
                 QStringLiteral("Задержка должна быть целым числом миллисекунд."));
        // Nothing is refreshed or played again from here on: the lines already showing must be put
        // into the other language by the switch alone.
        switch_to(*window, Language::english);
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Port list refreshed"));
        QCOMPARE(window->ui->message_label->text(),
                 QStringLiteral("The delay must be a whole number of milliseconds."));
        switch_to(*window, Language::russian);
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Список портов обновлен"));
    }

    // A message made of parts from several places: every part follows the switch, and the
    // Russian comes back exactly.
    void formed_messages_follow_the_switch_data() {
        // "how" picks the branch that brings the message about; "file" is read by the "load" rows
        // only and stays empty in the others.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        QTest::newRow("a file's reason, naming the record")
            << "load" << QByteArray(R"([{"angles": [1, 2, 3, 4]}])")
            << "Не удалось загрузить команды: команда 1: нет поля «speeds»"
            << "Could not load the commands: command 1: no “speeds” field";
        QTest::newRow("a file's syntax error")
            << "load" << QByteArray("[{")
            << "Не удалось загрузить команды: файл обрывается (строка 1, столбец 3)"
            << "Could not load the commands: the file ends too early (line 1, column 3)";
        QTest::newRow("a pose outside the sliders")
            << "pose" << QByteArray()
            << "Значения команды 1 вне диапазона ползунков: взяты ближайшие."
            << "Values of command 1 are outside the sliders’ range: the nearest were used.";
        QTest::newRow("a playback stopped")
            << "stop" << QByteArray() << "Воспроизведение остановлено"
            << "Playback stopped";
    }
    void formed_messages_follow_the_switch() {
        QFETCH(QString, how);
        QFETCH(QByteArray, file);
        QFETCH(QString, russian);
        QFETCH(QString, english);
        // Declared before the window and so destroyed after it: the directory outlives the window
        // that works in it.
        const ScratchDir work;
        auto window = make_window();
        // On the picture: no box about a missing board.
        window->ui->without_board_action->trigger();
        CommandManager& commands = *window->command_manager;
        // The last branch takes every word other than "load" and "pose", so a new kind of row
        // needs a branch of its own or it will run the playback.
        if (how == QLatin1String("load")) {
            write_file(QStringLiteral("commands/commands.json"), file);
            commands.load_command();
        } else if (how == QLatin1String("pose")) {
            // The list is filled directly, past add_command, so the list box has to be refreshed
            // before there is a row 0 to select.
            commands.command_list = {{{1000, 90, 90, 90}, {50, 50, 50, 50}}};
            commands.update_command_listbox();
            window->ui->command_listbox->setCurrentRow(0);
            window->command_editor->pose_to_sliders();
        } else {
            commands.add_command();
            // A delay of a whole second, with the stop in the very next statement, so the playback
            // is still under way when it is stopped.
            window->ui->delay_entry->setText(QStringLiteral("1000"));
            commands.auto_play();
            window->playback_stop->stop_playback();
        }
        // Checked before the switch too, so that the English below is known to be this message in
        // translation and not another one.
        QCOMPARE(window->ui->message_label->text(), russian);
        switch_to(*window, Language::english);
        QCOMPARE(window->ui->message_label->text(), english);
        switch_to(*window, Language::russian);
        QCOMPARE(window->ui->message_label->text(), russian);
    }

    void every_text_comes_back_exactly() {
        auto window = make_window();
        MainApp launcher;
        window->show();
        launcher.show();
        // Taken after both windows are shown, so that anything filled in on showing is already
        // part of what must come back.
        const QStringList window_before = shown_texts(*window);
        const QStringList launcher_before = shown_texts(launcher);
        switch_to(*window, Language::english);
        // The action belongs to the other window, yet the launcher follows: the change is posted
        // to every top-level window.
        QCOMPARE(launcher.windowTitle(), QStringLiteral("Kestrium"));
        QVERIFY(shown_texts(launcher).contains(QStringLiteral("QPushButton : Launch")));
        // Guards the comparison below, which would also hold if the switch had done nothing.
        QVERIFY(shown_texts(*window) != window_before);
        switch_to(*window, Language::russian);
        QCOMPARE(shown_texts(*window), window_before);
        QCOMPARE(shown_texts(launcher), launcher_before);
    }

    void the_guide_says_in_english_that_it_is_russian() {
        auto window = make_window();
        GuideWindow* guide = GuideWindow::show_guide();
        // isHidden asks about the note's own state, not whether the guide around it is on the
        // screen.
        QVERIFY(guide->language_note->isHidden());
        switch_to(*window, Language::english);
        QCOMPARE(guide->language_note->text(), QStringLiteral("This guide is in Russian."));
        QVERIFY(!guide->language_note->isHidden());
        QCOMPARE(guide->windowTitle(), QStringLiteral("User Guide"));
        switch_to(*window, Language::russian);
        QVERIFY(guide->language_note->isHidden());
        // show_guide hands out a bare pointer and takes no owner, so the guide is closed here and
        // not left open into the next test.
        guide->close();
    }

    void a_box_shown_in_english_speaks_english() {
        auto window = make_window();
        switch_to(*window, Language::english);
        // Has to exist before the box opens, since it is what answers the box and records its
        // title and text.
        BoxAnswerer boxes;
        window->show_company_info();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("About the Company"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("About the company."));
    }

    void open_dialogs_follow_the_switch() {
        auto window = make_window();
        // Both dialogs are on the stack with the window as parent. Declared after it, they are
        // destroyed first and leave its list of children; in the other order the window would try
        // to delete them itself.
        CalibrationDialog calibration(ServoCalibrations{}, window.get());
        UploadProgressWindow upload(window.get());
        // The step is given as a function and not as finished text, so the window can ask for it
        // again after a switch. The 4 and the translated name together make "Step 4 of 5:
        // Compiling the sketch".
        upload.begin_step(
            4, [] { return QCoreApplication::translate("FirmwareUploader", "Сборка скетча"); });
        calibration.show();
        const QStringList calibration_before = shown_texts(calibration);
        const QStringList upload_before = shown_texts(upload);
        switch_to(*window, Language::english);
        QCOMPARE(calibration.windowTitle(), QStringLiteral("Servo Settings"));
        QVERIFY(shown_texts(calibration).contains(QStringLiteral("QLabel : Minimum")));
        QCOMPARE(calibration.rows.at(0).reversed->text(), QStringLiteral("Reversed"));
        QCOMPARE(upload.windowTitle(), QStringLiteral("Uploading Firmware"));
        QVERIFY(shown_texts(upload).contains(QStringLiteral("QPushButton : Cancel")));
        QCOMPARE(upload.step_label->text(), QStringLiteral("Step 4 of 5: Compiling the sketch"));
        switch_to(*window, Language::russian);
        QCOMPARE(shown_texts(calibration), calibration_before);
        QCOMPARE(shown_texts(upload), upload_before);
    }

    void the_choice_is_remembered_for_the_next_start() {
        // Still empty although init has applied Russian: the choice is stored by the menu action,
        // not by apply.
        QCOMPARE(SettingsManager::remembered_language(), QString());
        {
            auto window = make_window();
            window->ui->english_action->trigger();
        }
        QCOMPARE(SettingsManager::remembered_language(), QStringLiteral("en"));
        // The next start reads it before the first window is built, as main does.
        ProgramLanguage::apply(Language::russian);
        // Russian was applied just before, so the English of the next window can come only from
        // the stored code.
        ProgramLanguage::apply(ProgramLanguage::from_code(SettingsManager::remembered_language()));
        auto next = make_window_remembering();
        QCOMPARE(next->windowTitle(), QStringLiteral("Servo Manager"));
        next->ui->russian_action->trigger();
        // Read with the window still open and no events delivered since the trigger, so the choice
        // is stored at once and does not wait for the window to close.
        QCOMPARE(SettingsManager::remembered_language(), QStringLiteral("ru"));
    }

    // Only the exact word "en" gives English. Everything else, an empty value and "EN" included,
    // falls back to Russian, so a damaged setting still gives a usable language.
    void stored_words_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("english");
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("ru") << "ru" << false;
        QTest::newRow("en") << "en" << true;
        QTest::newRow("another language") << "de" << false;
        QTest::newRow("edited by hand") << "EN" << false;
    }
    void stored_words() {
        QFETCH(QString, code);
        QFETCH(bool, english);
        const Language language = ProgramLanguage::from_code(code);
        QCOMPARE(language == Language::english, english);
        // Only "ru" and "en" survive the way there and back. "de" is read as Russian, whose code
        // is "ru", so comparing it with "de" would fail; the same goes for "EN" and for an empty
        // code.
        if (!code.isEmpty() && code != QLatin1String("de") && code != QLatin1String("EN"))
            QCOMPARE(ProgramLanguage::code(language), code);
    }
};

// Supplies main with the application object that widgets need. The include after it brings in what
// moc generates, needed here because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(ProgramLanguageTest)
#include "test_program_language.moc"
