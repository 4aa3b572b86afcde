// The language of the texts: English when chosen, Russian back exactly, the choice remembered.

#include "servo_manager/command_manager.h"
#include "servo_manager/program_language.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QtTest>

using Language = ProgramLanguage::Language;

namespace {
QStringList menu_titles(const ServoControllerApp& window) {
    QStringList titles;
    for (const QMenu* menu : window.findChildren<QMenu*>())
        titles << menu->title();
    titles.sort();
    return titles;
}
} // namespace

class ProgramLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        forget_settings();
        ProgramLanguage::apply(Language::russian);
    }
    void cleanup() { ProgramLanguage::apply(Language::russian); }

    void a_window_built_in_english_speaks_english() {
        QVERIFY(ProgramLanguage::apply(Language::english));
        auto window = make_window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Servo Manager"));
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Not connected"));
        const QStringList titles = menu_titles(*window);
        for (const char* title : {"Playback", "Commands", "Examples", "Help", "Язык / Language"})
            QVERIFY2(titles.contains(QString::fromUtf8(title)), title);
        QVERIFY(window->ui->english_action->isChecked());
        QVERIFY(!window->ui->russian_action->isChecked());
    }

    void switching_rebuilds_the_open_window_and_back() {
        auto window = make_window();
        const QStringList russian_menus = menu_titles(*window);
        window->command_manager->add_command();
        QListWidget* list = window->ui->command_listbox;
        list->setCurrentRow(0);
        const QString russian_item = list->item(0)->text();
        QVERIFY(russian_item.startsWith(QStringLiteral("Команда 1: ")));

        window->ui->english_action->trigger();
        QCOMPARE(ProgramLanguage::current(), Language::english);
        // Qt posts the change to each window.
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Servo Manager"));
        QCOMPARE(list->item(0)->text(), QStringLiteral("Command 1: ") +
                                            russian_item.mid(QStringLiteral("Команда 1: ").size()));
        QCOMPARE(list->currentRow(), 0);

        window->ui->russian_action->trigger();
        TRY_COMPARE(window->windowTitle(), QStringLiteral("Менеджер Сервоприводов"));
        QCOMPARE(list->item(0)->text(), russian_item);
        QCOMPARE(menu_titles(*window), russian_menus);
        QVERIFY(window->ui->russian_action->isChecked());
    }

    void the_choice_is_remembered_for_the_next_start() {
        QCOMPARE(SettingsManager::remembered_language(), QString());
        {
            auto window = make_window();
            window->ui->english_action->trigger();
        }
        QCOMPARE(SettingsManager::remembered_language(), QStringLiteral("en"));
        // The next start reads it before the first window is built, as main does.
        ProgramLanguage::apply(Language::russian);
        ProgramLanguage::apply(ProgramLanguage::from_code(SettingsManager::remembered_language()));
        auto next = make_window_remembering();
        QCOMPARE(next->windowTitle(), QStringLiteral("Servo Manager"));
        next->ui->russian_action->trigger();
        QCOMPARE(SettingsManager::remembered_language(), QStringLiteral("ru"));
    }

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
        if (!code.isEmpty() && code != QLatin1String("de") && code != QLatin1String("EN"))
            QCOMPARE(ProgramLanguage::code(language), code);
    }
};

QTEST_MAIN(ProgramLanguageTest)
#include "test_program_language.moc"
