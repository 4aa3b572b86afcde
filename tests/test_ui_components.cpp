// The controller window: its grid, menu, about boxes (with the details of "О программе"),
// slider panel and close.

#include "launcher/singleton.h"
#include "servo_manager/arm_view.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/fake_tool.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"
#ifndef Q_OS_WIN
#include "support/pty_pair.h"
#endif

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Relies on the window's layout being a vertical box whose first item is the grid. It gives null
// when the outer layout is of another kind or the first item is not a grid, so callers that check
// the result fail cleanly; an outer box with no items would be dereferenced, so the first item has
// to exist.
QGridLayout* grid_of(ServoControllerApp& window) {
    auto* main_layout = qobject_cast<QVBoxLayout*>(window.layout());
    return main_layout ? qobject_cast<QGridLayout*>(main_layout->itemAt(0)->layout()) : nullptr;
}

// Turns a grid item into text that a list comparison can show. An item that holds a nested layout
// has no widget and becomes "block", which is how the scale-and-slider cells appear in grid_cells;
// a widget of a kind not tested for here falls through to its class name, as ArmView does.
QString describe(QLayoutItem* item) {
    QWidget* widget = item->widget();
    if (!widget)
        return QStringLiteral("block");
    if (auto* label = qobject_cast<QLabel*>(widget))
        return "QLabel:" + label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return "QPushButton:" + button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return "QLineEdit:" + edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return "QComboBox:" + combo->currentText();
    if (qobject_cast<QListWidget*>(widget))
        return QStringLiteral("QListWidget");
    return widget->metaObject()->className();
}

// A BoxAnswerer callback is handed a record of the box, not the box itself, so program_details
// looks the live one up here. Hidden boxes are skipped, the first visible one wins, and null means
// that none is up.
QMessageBox* open_box() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Walks the layout depth first, so the result follows the order in which items were added at each
// level. An empty label still adds an empty string, while a spacer, having neither layout nor
// widget, adds nothing; that is why the blank marks of a scale can be counted in
// scale_rows_above_sliders.
QStringList texts_in(QLayout* layout) {
    QStringList out;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->layout())
            out += texts_in(item->layout());
        else if (auto* label = qobject_cast<QLabel*>(item->widget()))
            out << label->text();
        else if (qobject_cast<QSlider*>(item->widget()))
            out << QStringLiteral("QSlider");
        else if (item->widget())
            out << item->widget()->metaObject()->className();
    }
    return out;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows that its
// namesake reads with QFETCH. Tests build a window of their own, but the application font, PATH,
// the uploader's version limit and the WindowState registry outlive a window. A failed QVERIFY or
// QCOMPARE returns from the slot at once, so clean-up has to sit in destructors or scope guards,
// never in lines at the end of a test.
class UIComponentsTest : public QObject {
    Q_OBJECT

private slots:
    // The starting state before any user action, with two port names handed in. Both the combo box
    // and available_ports must hold them in the given order, and the first one is preselected.
    void window_fields_at_start() {
        auto window = make_window({"COM3", "COM5"});
        UIComponents& ui = *window->ui;
        QCOMPARE(window->windowTitle(), QStringLiteral("Менеджер Сервоприводов"));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->geometry(), QRect(100, 100, 910, 700));
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Нет соединения"));
        QCOMPARE(ui.message_label->text(), QString());
        QCOMPARE(ui.command_listbox->count(), 0);
        QCOMPARE(ui.delay_entry->text(), QStringLiteral("500"));
        // With no validator the field accepts text that is not a number, so whoever reads the
        // delay has to cope with such text.
        QVERIFY(!ui.delay_entry->validator());
        QCOMPARE(ui.angel_label->text(), QStringLiteral("Угол поворота"));
        QCOMPARE(ui.speed_label->text(), QStringLiteral("Скорость"));
        QCOMPARE(ui.available_ports, QStringList({"COM3", "COM5"}));
        QCOMPARE(ui.port_combobox->count(), 2);
        QCOMPARE(ui.port_combobox->itemText(0), QStringLiteral("COM3"));
        QCOMPARE(ui.port_combobox->itemText(1), QStringLiteral("COM5"));
        QCOMPARE(ui.port_combobox->currentIndex(), 0);
    }

    // The placeholder is an entry of the combo box only. The box therefore counts 1 while
    // available_ports is empty, so whether there is a port to use has to be judged by the list and
    // not by the box's count.
    void no_ports_gives_placeholder() {
        auto window = make_window({});
        QCOMPARE(window->ui->port_combobox->count(), 1);
        QCOMPARE(window->ui->port_combobox->currentText(), QStringLiteral("Нет доступных портов"));
        QVERIFY(window->ui->available_ports.isEmpty());
    }

    // Pins the position, the span and the content of each grid item. The items are read by index,
    // which follows the order they were added, so swapping two add calls fails this test even when
    // the window looks the same: "1,3" is expected before "0,3", for example.
    void grid_cells() {
        auto window = make_window({"COM3"});
        QGridLayout* grid = grid_of(*window);
        QVERIFY(grid);
        QStringList cells;
        for (int i = 0; i < grid->count(); ++i) {
            // getItemPosition fills these four for a valid index, and the loop keeps the index
            // below count(), so they need no starting values.
            int row, column, rows, columns;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            cells << QStringLiteral("%1,%2 %3x%4 %5")
                         .arg(row)
                         .arg(column)
                         .arg(rows)
                         .arg(columns)
                         .arg(describe(grid->itemAt(i)));
        }
        // Which board comes first is not what is tested here, so its name is taken from the window
        // and put into the expected cell.
        const QString first_board = window->ui->board_combobox->currentText();
        const QStringList expected = {
            "0,0 1x1 QLabel:Выберите плату:",
            "0,1 1x1 QComboBox:" + first_board,
            "1,0 1x1 QLabel:Выберите COM порт:",
            "1,1 1x1 QComboBox:COM3",
            "1,3 1x1 QPushButton:Подключиться",
            "0,3 1x1 QPushButton:Загрузить прошивку",
            "1,2 1x1 QPushButton:Обновить порты",
            "2,0 1x4 QLabel:Нет соединения",
            "3,1 1x1 QLabel:Угол поворота",
            "3,2 1x1 QLabel:Скорость",
            "9,0 1x1 QLabel:Задержка (мс):",
            "9,1 1x1 QLineEdit:500",
            "4,0 1x1 QLabel:Колонна",
            "4,1 1x1 block",
            "4,2 1x1 block",
            "5,0 1x1 QLabel:Левое плечо",
            "5,1 1x1 block",
            "5,2 1x1 block",
            "6,0 1x1 QLabel:Правое плечо",
            "6,1 1x1 block",
            "6,2 1x1 block",
            "7,0 1x1 QLabel:Захват",
            "7,1 1x1 block",
            "7,2 1x1 block",
            "10,0 1x1 QPushButton:Добавить команду",
            "10,1 1x1 QPushButton:Удалить команду",
            "11,0 2x2 QListWidget",
            "10,2 1x1 QPushButton:Пошаговое воспроизведение",
            "10,3 1x1 QPushButton:Автоматическое воспроизведение",
            "4,3 1x1 QPushButton:Сохранить команды в файл",
            "5,3 1x1 QPushButton:Загрузить команды из файла",
            "11,2 1x3 QLabel:",
            "12,2 1x3 ArmView",
        };
        QCOMPARE(cells, expected);
        // The text list cannot tell one label from another when the text is empty, as it is for
        // the message line at 11,2. Comparing pointers ties the members the rest of the program
        // writes to with the cells the user sees.
        QCOMPARE(grid->itemAtPosition(11, 2)->widget(), window->ui->message_label);
        QCOMPARE(grid->itemAtPosition(2, 0)->widget(), window->ui->connection_label);
        QCOMPARE(grid->itemAtPosition(11, 0)->widget(), window->ui->command_listbox);
    }

    // The message line is seen after each action that writes it: nothing lies over it, and its
    // text's pixels reach the screen.
    void message_line_is_seen_data() {
        // Each row names the button pressed last and the message it must leave. The button is
        // found by its caption, so a caption changed in the window has to be changed here too.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("save") << "Сохранить команды в файл"
                              << "Команды сохранены в commands.json";
        QTest::newRow("step play") << "Пошаговое воспроизведение"
                                   << "Воспроизведена команда 1";
        QTest::newRow("load") << "Загрузить команды из файла"
                              << "Команды загружены из commands.json";
    }
    // Adds one command, saves it, then presses the button of the row and checks the message in
    // three ways: as the label's text, as geometry that nothing covers, and as drawn pixels. The
    // text alone would pass even if another widget hid the label.
    void message_line_is_seen() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        ScratchDir work;
        auto window = make_window();
        BoxAnswerer boxes; // step play without a connection warns
        // The window has to be shown and exposed first: an unshown label is not visible and its
        // visible region is empty, so the geometry checks below would fail for the wrong reason.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        UIComponents& ui = *window->ui;
        // Clicks the buttons whose caption equals the text. When none matches, nothing is clicked
        // and nothing is reported here; the mistake shows up only later, as a wrong message text.
        const auto press = [&](const QString& text) {
            for (QPushButton* each : window->findChildren<QPushButton*>())
                if (each->text() == text)
                    QTest::mouseClick(each, Qt::LeftButton);
        };
        // A record must exist and be current before the row's button is pressed, since step play
        // reports "Воспроизведена команда 1" for it and the save needs something to write.
        press(QStringLiteral("Добавить команду"));
        ui.command_listbox->setCurrentRow(0);
        // A file to load.
        press(QStringLiteral("Сохранить команды в файл"));
        // In the "save" row this is a second save over the file just written, and in the "load"
        // row it reads that file back. In both cases the message of this press replaces the one
        // left by the save above.
        press(button);
        QCOMPARE(ui.message_label->text(), message);

        QLabel* label = ui.message_label;
        QVERIFY(label->isVisible());
        // visibleRegion leaves out what is clipped by a parent or covered by other widgets, so
        // equality with the full rectangle means that no part of the label is cut off.
        QCOMPARE(label->visibleRegion(), QRegion(label->rect()));
        // The label's geometry is in its parent's coordinates, as is that of its siblings, so the
        // rectangles can be compared directly. That is also why only direct children of the parent
        // are looked at: deeper widgets use other coordinates.
        const QRect place = label->geometry();
        for (QWidget* sibling :
             label->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A hidden sibling may keep a stale rectangle over the label without covering it, so
            // only visible ones count. Rectangles that merely touch along an edge share no pixel
            // and do not intersect.
            if (sibling != label && sibling->isVisible())
                QVERIFY2(!sibling->geometry().intersects(place),
                         qPrintable(QStringLiteral("%1 lies over the message line")
                                        .arg(sibling->metaObject()->className())));
        }
        // The text is drawn where the window shows the label: some pixels of its rectangle
        // have the text colour's darkness, not only the background.
        const QImage shown = window->grab(place).toImage();
        const QColor paper = label->palette().color(QPalette::Window);
        // Counts pixels whose lightness, on a scale of 0 to 255, is more than 80 away from the
        // background. On a background of 255, a faint edge pixel of 200 differs by 55 and is
        // ignored, while one of 100 differs by 155 and counts. The absolute value makes it work
        // for light text on a dark background as well.
        int inked = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                inked += qAbs(shown.pixelColor(x, y).lightness() - paper.lightness()) > 80;
        // At least 21 such pixels are asked for, so a few stray dark ones at the border do not
        // pass for text.
        QVERIFY2(inked > 20, "the message's text is not on the screen");
    }

    // At the window's own size, with the desktop's usual font, every record reads whole: a text
    // wider than the list wraps within it, and there is nothing to scroll sideways.
    void list_shows_whole_records() {
        // The font belongs to the whole application. The guard puts the old one back even when a
        // check below returns early, so later tests do not measure with this one.
        const QFont saved = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
        // Set before the window is built, so that sizes taken from the font during construction
        // already use it.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        auto window = make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The second record has the largest angles and speeds, three digits throughout, and so
        // gives the longest text. The third mixes one, two and three digits, so that wrapping is
        // tried at different places in the line.
        const std::vector<CommandRecord> records = {
            {all_servos(90), all_servos(50)},
            {all_servos(180), all_servos(100)},
            {ServoValues{0, 5, 180, 99}, ServoValues{1, 100, 7, 100}},
        };
        window->command_editor->replace_list(records);
        QListWidget* listbox = window->ui->command_listbox;
        QTRY_COMPARE_WITH_TIMEOUT(listbox->count(), 3, wait_budget::ms());
        // Lets pending layout and resize events run, so that the item rectangles read below belong
        // to the final layout.
        QCoreApplication::processEvents();
        // The viewport is the list's area without its frame and scroll bars, and visualItemRect
        // answers in the viewport's coordinates, so the two can be compared without any mapping.
        const QRect viewport = listbox->viewport()->rect();
        const QFontMetrics metrics(listbox->font());
        // Remembers whether some record really was too wide for one line. Without that, the test
        // would also pass with short texts or a wide list, where wrapping never comes into play.
        bool any_wrapped = false;
        for (int row = 0; row < listbox->count(); ++row) {
            const QString text = listbox->item(row)->text();
            const QRect place = listbox->visualItemRect(listbox->item(row));
            QVERIFY2(place.left() >= viewport.left() && place.right() <= viewport.right(),
                     qPrintable(text));
            // The lines the text needs at that width, margins aside, fit the item's height.
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, place.width() - 8, 10000), Qt::TextWordWrap, text);
            // Both sides are needed. Too little height means that a wrapped line is cut off; too
            // much width means that a single word is longer than the line and cannot be broken.
            // The limit of 10000 px passed above leaves the height free, so it grows with the
            // number of lines.
            QVERIFY2(needed.width() <= place.width() && needed.height() <= place.height(),
                     qPrintable(QStringLiteral("%1 needs %2 × %3 px, has %4 × %5")
                                    .arg(text)
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(place.width())
                                    .arg(place.height())));
            // horizontalAdvance measures the text as one unbroken line, so a result above the
            // item's width means that this record had to wrap.
            any_wrapped = any_wrapped || metrics.horizontalAdvance(text) > place.width();
            QCOMPARE(listbox->item(row)->toolTip(), text);
        }
        QVERIFY2(any_wrapped, "no record is wider than the list: the case is not shown");
        QVERIFY(!listbox->horizontalScrollBar()->isVisible());
        // A scroll bar can be hidden and still have a range when the content is too wide, so the
        // range is checked as well: a maximum of 0 means there is nowhere to scroll.
        QCOMPARE(listbox->horizontalScrollBar()->maximum(), 0);
    }

    void zz_sizes() {
        QApplication::setFont(QFont("DejaVu Sans", qEnvironmentVariableIntValue("PTS")));
        auto window = make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        qDebug() << "min" << window->minimumSizeHint() << window->layout()->minimumSize()
                 << QApplication::font() << QFontInfo(QApplication::font()).pixelSize()
                 << window->logicalDpiX();
        QGridLayout* g = grid_of(*window);
        for (int c = 0; c < g->columnCount(); ++c)
            qDebug() << "col" << c << g->cellRect(0, c);
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->minimumSizeHint().width() > 200)
                qDebug() << w->metaObject()->className() << w->minimumSizeHint() << w->sizeHint();
        for (QSize size : {QSize(910, 700), QSize(910, 558), QSize(896, 448), QSize(839, 456)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            window->layout()->activate();
            qDebug() << size << "view" << window->ui->arm_view->geometry() << "list"
                     << window->ui->command_listbox->geometry() << "label"
                     << window->ui->message_label->geometry()
                     << window->ui->command_listbox->viewport()->width();
        }
        const QString widest = CommandManager::item_text(
            998, CommandRecord{{180, 180, 180, 180}, {100, 100, 100, 100}});
        qDebug() << "text" << window->ui->command_listbox->fontMetrics().horizontalAdvance(widest);
    }

    // Rows 4 to 7 belong to the four servos, with the angle in column 1 and the speed in column 2.
    // The slider must come last in each cell, after its scale. The named marks fall on the
    // sliders' tick intervals of 60 and 25, except that the speed scale begins at 1, the lowest
    // speed.
    void scale_rows_above_sliders() {
        auto window = make_window();
        QGridLayout* grid = grid_of(*window);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(texts_in(grid->itemAtPosition(4 + i, 1)->layout()),
                     QStringList({"0°", "", "", "60°", "", "", "120°", "", "", "180°", "QSlider"}));
            QCOMPARE(texts_in(grid->itemAtPosition(4 + i, 2)->layout()),
                     QStringList(
                         {"1°/с", "", "25°/с", "", "50°/с", "", "75°/с", "", "100°/с", "QSlider"}));
        }
        // The unit letter is the Cyrillic es.
        QVERIFY(QStringLiteral("1°/с").contains(QChar(0x0441)));
    }

    void menu_and_about_boxes_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("company") << "О компании"
                                 << "Информация о компании.";
        QTest::newRow("program") << "О программе"
                                 << "Информация о программе.";
    }
    // Finds the action in the last menu by its text, triggers it and compares the box that came
    // up. The action's text doubles as the expected title, so the two have to be changed together.
    void menu_and_about_boxes() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        auto window = make_window();
        auto* bar = window->findChild<QMenuBar*>();
        QVERIFY(bar);
        // A bar that is registered with the layout gets its own room above the content; one that
        // is merely a child of the window would lie over the first grid row.
        QCOMPARE(window->layout()->menuBar(), bar);
        // "Воспроизведение" and "Команды" come first.
        QCOMPARE(bar->actions().size(), 3);
        QCOMPARE(bar->actions().at(2)->text(), QStringLiteral("Справка"));
        QMenu* menu = bar->actions().at(2)->menu();
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == action)
                found = a;
        QVERIFY(found);
        // Has to exist before the action is triggered: the checks right after the trigger expect
        // the box to have been answered and recorded already.
        BoxAnswerer boxes;
        found->trigger();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, action);
        QCOMPARE(boxes.boxes.at(0).text, text);
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Information);
    }

    // The details of "О программе": the program, Qt, the working folder and the settings file,
    // then the arduino-cli an upload would run, whose version is asked while the box is up.
    // "%1" in the arduino-cli lines stands for the tool's path.
    void program_details_data() {
        // A row gives the tool's behaviour, the lines expected when the box opens and the lines
        // expected once the question for the version is settled. The path line keeps its "%1" here
        // because the fake tool's folder is known only when the test runs.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("at_open");
        QTest::addColumn<QStringList>("answered");
        const QString path = QStringLiteral("Программа arduino-cli: %1");
        const QString asking = QStringLiteral("Версия arduino-cli: определяется…");
        const QString unknown = QStringLiteral("Версия arduino-cli: не удалось определить");
        const QString not_found = QStringLiteral("Программа arduino-cli: не найдена");
        // The fake's output ends in a line break and the expected line does not, while the two
        // spaces after the first word are kept. So the output is trimmed at its end but not
        // otherwise tidied.
        QTest::newRow("found, tells its version")
            << "answers" << QStringList{path, asking}
            << QStringList{path, "Версия arduino-cli: arduino-cli  Version: 1.1.1 Commit: "
                                 "fa6eafcb Date: 2024-11-22T09:31:36Z"};
        QTest::newRow("found, fails")
            << "fails" << QStringList{path, asking} << QStringList{path, unknown};
        // The box is up and answers while the tool says nothing, until the wait is over.
        QTest::newRow("found, never answers")
            << "hangs" << QStringList{path, asking} << QStringList{path, unknown};
        // The file is found, so the box opens with its path; only the failed start shows that it
        // cannot be used, and a single "не найдена" line then replaces both the path and the
        // version line.
        QTest::newRow("found, cannot be started")
            << "broken" << QStringList{path, asking} << QStringList{not_found};
        QTest::newRow("not on PATH")
            << "absent" << QStringList{not_found} << QStringList{not_found};
    }
    // Prepares a tool that behaves as the row says, opens the box and, from a callback that runs
    // while the box is up, waits for the final details and measures them. The callback only stores
    // what it saw, and the comparisons follow once the box is closed.
    void program_details() {
        QFETCH(QString, tool);
        QFETCH(QStringList, at_open);
        QFETCH(QStringList, answered);
        // The desktop's usual font: the longest line fits the offscreen screen's 800 px.
        const QFont saved_font = QApplication::font();
        const auto restore_font = qScopeGuard([&] { QApplication::setFont(saved_font); });
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        auto window = make_window();
        std::unique_ptr<FakeTool> fake;
        QTemporaryDir empty;
        // PATH and the static version limit are shared by the whole process. The guard restores
        // both when a check returns early too; otherwise the 200 ms limit of the "hangs" row would
        // stay in force for the rows and tests that follow.
        const QByteArray saved_path = qgetenv("PATH");
        const int saved_limit = FirmwareUploader::version_timeout_ms;
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", saved_path);
            FirmwareUploader::version_timeout_ms = saved_limit;
        });
        // A tool that answers has the suite's budget to do it in, and the test waits longer.
        FirmwareUploader::version_timeout_ms = wait_budget::ms() / 2;
        QString tool_path;
        // PATH is pointed at an empty folder, so a tool installed on the machine cannot be found.
        // tool_path stays empty, which does no harm, as the expected lines of this row contain no
        // "%1".
        if (tool == "absent") {
            qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(empty.path())));
        } else {
            fake = std::make_unique<FakeTool>();
            // The search has to come after the fake is created. The check below then proves that
            // the uploader found the fake and not a real arduino-cli elsewhere on PATH, which
            // would make the rest depend on the machine.
            tool_path = platform::native_path(FirmwareUploader::find_tool());
            QVERIFY(tool_path.startsWith(QDir::toNativeSeparators(fake->dir())));
        }
        if (tool == "answers") {
            fake->answer("version", ToolAnswer(0, "arduino-cli  Version: 1.1.1 Commit: "
                                                  "fa6eafcb Date: 2024-11-22T09:31:36Z\n"));
        } else if (tool == "fails") {
            fake->answer("version", ToolAnswer(1, {}, "Error: no config\n"));
        } else if (tool == "hangs") {
            // The answer's 60000 is far above the limit of 200 set on the next line, so the limit
            // ends the wait. That line replaces the longer limit set earlier, which would only
            // make this row slower.
            fake->answer("version", ToolAnswer(0, "too late\n", {}, 60000));
            FirmwareUploader::version_timeout_ms = 200;
        } else if (tool == "broken") {
            // Broken only now, after the search above has found it, because this row needs a tool
            // that can be found but not started.
            fake->break_now();
        }
        // These four lines do not depend on the tool and open the details in each row. The paths
        // are shown with the platform's own separators, so the expected text is built in the same
        // way.
        const QStringList program = {
            QStringLiteral("Версия программы: " KESTRIUM_VERSION),
            QStringLiteral("Версия Qt: ") + QString::fromLatin1(qVersion()),
            QStringLiteral("Рабочая папка: ") + QDir::toNativeSeparators(QDir::currentPath()),
            QStringLiteral("Файл настроек: ") + QDir::toNativeSeparators(settings_store_file())};
        // Builds the full expected text from the common lines and the row's own. Only lines with a
        // "%1" go through arg(), because Qt prints a warning when arg() finds no place to fill.
        const auto with_path = [&](const QStringList& lines) {
            QStringList out = program;
            for (const QString& line : lines)
                out << (line.contains("%1") ? line.arg(tool_path) : line);
            return out.join('\n');
        };

        BoxAnswerer boxes;
        // Filled in by the callback and checked after the box has closed. A failed QCOMPARE inside
        // the lambda would leave only the lambda, and the test itself would go on.
        QString details_fault;
        QString details_answered;
        QString text_answered;
        boxes.while_open = [&](const BoxRecord&) {
            QMessageBox* box = open_box();
            // Without a box, details_answered stays empty and the comparison after the box reports
            // the failure.
            if (!box)
                return;
            // The version arrives while the box is open, so the text has to be waited for. When it
            // does not come in time the callback warns and carries on, so that the final
            // comparison shows the text that was really there.
            if (!QTest::qWaitFor([&] { return box->detailedText() == with_path(answered); },
                                 wait_budget::ms()))
                qWarning("the details were not filled in while the box was up");
            details_answered = box->detailedText();
            text_answered = box->text();
            // Opened, the details show every line whole: nothing to scroll either way, and the
            // longest line fits the width.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click();
            // Opening the details resizes the box; the pending events have to run before the sizes
            // of the text field mean anything.
            QCoreApplication::processEvents();
            auto* edit = box->findChild<QTextEdit*>();
            if (!edit || !edit->isVisible()) {
                details_fault = QStringLiteral("the details are not shown");
                return;
            }
            // The width of the longest line in the field's own font, to be compared with the width
            // that the field really offers.
            int widest = 0;
            for (const QString& line : details_answered.split('\n'))
                widest = std::max(widest, edit->fontMetrics().horizontalAdvance(line));
            // The document counts lines as laid out, so a wrapped line raises the number. With a
            // tool found there are 4 common and 2 tool lines, which is 5 line breaks plus 1, or 6;
            // one line broken in two would make it 7 and be reported even though nothing scrolls.
            if (edit->verticalScrollBar()->maximum() != 0 ||
                edit->horizontalScrollBar()->maximum() != 0 || edit->viewport()->width() < widest ||
                edit->document()->lineCount() != details_answered.count('\n') + 1)
                details_fault = QStringLiteral("details %1 × %2 px for lines up to %3 px wide, "
                                               "%4 lines shown of %5, scrolls %6 × %7")
                                    .arg(edit->viewport()->width())
                                    .arg(edit->viewport()->height())
                                    .arg(widest)
                                    .arg(edit->document()->lineCount())
                                    .arg(details_answered.count('\n') + 1)
                                    .arg(edit->horizontalScrollBar()->maximum())
                                    .arg(edit->verticalScrollBar()->maximum());
        };
        window->show_program_info();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("О программе"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("Информация о программе."));
        // The record holds the details as they were when the box opened, so this compares the
        // lines before the answer, and the next check those after it.
        QCOMPARE(boxes.boxes.at(0).details, with_path(at_open));
        QCOMPARE(details_answered, with_path(answered));
        QCOMPARE(text_answered, QStringLiteral("Информация о программе."));
        QVERIFY2(details_fault.isEmpty(), qPrintable(details_fault));
        // The tool must be asked exactly once, with the single argument "version". A second run
        // for the same box would add a second entry and fail the comparison.
        if (tool == "answers")
            QCOMPARE(fake->runs(), QList<QStringList>{{"version"}});
    }

    // Menus are identified by position elsewhere, as in menu_and_about_boxes, which takes the one
    // at index 2. The pointer check makes sure that commands_menu is the menu shown on the bar and
    // not a separate one.
    void menu_bar_order() {
        auto window = make_window();
        auto* bar = window->findChild<QMenuBar*>();
        QStringList titles;
        for (QAction* menu : bar->actions())
            titles << menu->text();
        QCOMPARE(titles, (QStringList{"Воспроизведение", "Команды", "Справка"}));
        QCOMPARE(bar->actions().at(1)->menu(), window->ui->commands_menu);
    }

    // Each action of the new menus, where it stands, and its keys.
    void menu_actions_data() {
        // One row per action: the menu it must be in, its text and its keys in the order they are
        // registered. An empty list of keys states that the action has none, so giving it one
        // later means changing the row.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        const QString playback = QStringLiteral("Воспроизведение");
        const QString commands = QStringLiteral("Команды");
        QTest::newRow("stop") << playback << "Остановить воспроизведение" << QStringList{"Esc"};
        QTest::newRow("play from")
            << playback << "Воспроизвести с выбранной" << QStringList{"Ctrl+P"};
        QTest::newRow("loop") << playback << "По кругу" << QStringList{};
        QTest::newRow("smooth motion") << playback << "Плавное движение" << QStringList{};
        QTest::newRow("open") << commands << "Открыть…" << QStringList{"Ctrl+O"};
        QTest::newRow("save") << commands << "Сохранить" << QStringList{"Ctrl+S"};
        QTest::newRow("save as") << commands << "Сохранить как…" << QStringList{"Ctrl+Shift+S"};
        QTest::newRow("insert") << commands << "Вставить после выбранной" << QStringList{"Ins"};
        QTest::newRow("replace") << commands << "Заменить выбранную" << QStringList{"Ctrl+R"};
        QTest::newRow("duplicate") << commands << "Дублировать" << QStringList{"Ctrl+D"};
        QTest::newRow("up") << commands << "Переместить вверх" << QStringList{"Ctrl+Up"};
        QTest::newRow("down") << commands << "Переместить вниз" << QStringList{"Ctrl+Down"};
        // Two keys because Qt tells them apart: Return is the main key and Enter the one on the
        // keypad.
        QTest::newRow("pose") << commands << "Позу в ползунки" << QStringList{"Enter", "Return"};
        QTest::newRow("undo") << commands << "Отменить" << QStringList{"Ctrl+Z"};
        QTest::newRow("redo") << commands << "Повторить" << QStringList{"Ctrl+Y", "Ctrl+Shift+Z"};
        QTest::newRow("guide") << "Справка"
                               << "Руководство пользователя" << QStringList{"F1"};
    }
    // Looks the action up inside the named menu only, so an action that moved to another menu
    // counts as missing.
    void menu_actions() {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        auto window = make_window();
        QMenu* found_menu = nullptr;
        for (QAction* entry : window->findChild<QMenuBar*>()->actions())
            if (entry->text() == menu)
                found_menu = entry->menu();
        QVERIFY(found_menu);
        QAction* found = nullptr;
        for (QAction* a : found_menu->actions())
            if (a->text() == text)
                found = a;
        QVERIFY(found);
        QStringList shortcuts;
        // PortableText gives the same names on each platform and in each language, which keeps the
        // expected strings fixed.
        for (const QKeySequence& key : found->shortcuts())
            shortcuts << key.toString(QKeySequence::PortableText);
        QCOMPARE(shortcuts, keys);
        // Only the two options that stay switched on can be checked, and both begin unchecked.
        // Another checkable action needs its text added to this condition.
        QCOMPARE(found->isCheckable(),
                 text == QStringLiteral("По кругу") || text == QStringLiteral("Плавное движение"));
        QVERIFY(!found->isChecked());
    }

    // The files come first in "Команды", the examples by their names after them.
    void commands_menu_starts_with_files() {
        auto window = make_window();
        QStringList top;
        // The first five entries are enough: the actions after the separator are covered by
        // menu_actions, and new ones there do not disturb this test. A separator has no text, so a
        // dash stands for it.
        for (QAction* action : window->ui->commands_menu->actions().mid(0, 5))
            top << (action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(top, (QStringList{"Открыть…", "Сохранить", "Сохранить как…", "Примеры", "—"}));
        QStringList examples;
        for (QAction* action : window->ui->examples_menu->actions())
            examples << action->text();
        QCOMPARE(examples, (QStringList{"Приветствие", "Взять и положить", "Кивок"}));
    }

    // A key that two actions of the window share does neither: Qt calls it ambiguous.
    void no_two_actions_share_a_key() {
        // Collects the shortcuts of the actions found under the window, at whatever depth, and
        // remembers which action had each one first. The failure message names the key and both
        // actions. An action that lists the same key twice fails too.
        auto window = make_window();
        QMap<QString, QString> owner;
        for (QAction* action : window->findChildren<QAction*>()) {
            for (const QKeySequence& key : action->shortcuts()) {
                const QString name = key.toString(QKeySequence::PortableText);
                QVERIFY2(!owner.contains(name),
                         qPrintable(name + ": " + owner.value(name) + ", " + action->text()));
                owner.insert(name, action->text());
            }
        }
        // Proves that the search found real shortcuts. With no actions found, the loop above would
        // have nothing to compare and would pass.
        QVERIFY(owner.contains(QStringLiteral("Ctrl+S")));
    }

    // Drag and drop moves an item within the list and takes nothing from outside.
    void list_moves_by_drag() {
        auto window = make_window();
        QListWidget* listbox = window->ui->command_listbox;
        QCOMPARE(listbox->dragDropMode(), QAbstractItemView::InternalMove);
        QCOMPARE(listbox->defaultDropAction(), Qt::MoveAction);
        QCOMPARE(listbox->selectionMode(), QAbstractItemView::SingleSelection);
    }

    // Checks the limits, the starting values and the ticks of the four slider pairs. Speed begins
    // at 1 and not 0, so a slider cannot ask for a speed of zero.
    void sliders_ranges_and_start() {
        auto window = make_window();
        BoxAnswerer boxes; // moving a slider without a connection warns
        UIComponents& ui = *window->ui;
        QCOMPARE(ui.angle_sliders.size(), 4);
        QCOMPARE(ui.speed_sliders.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QSlider* angle = ui.angle_sliders.at(i);
            QSlider* speed = ui.speed_sliders.at(i);
            QCOMPARE(angle->orientation(), Qt::Horizontal);
            QCOMPARE(angle->minimum(), 0);
            QCOMPARE(angle->maximum(), 180);
            QCOMPARE(angle->value(), 90);
            QCOMPARE(angle->tickPosition(), QSlider::TicksBelow);
            QCOMPARE(angle->tickInterval(), 60);
            QCOMPARE(speed->minimum(), 1);
            QCOMPARE(speed->maximum(), 100);
            QCOMPARE(speed->value(), 50);
            QCOMPARE(speed->tickPosition(), QSlider::TicksBelow);
            QCOMPARE(speed->tickInterval(), 25);
            // With tracking on, the value changes while the handle is still being dragged and not
            // only on its release, so the servo can follow the drag.
            QVERIFY(angle->hasTracking());
            // Stops at the ends.
            angle->setValue(500);
            QCOMPARE(angle->value(), 180);
        }
    }

    // Without a connection a change brings up its box; the box takes the press's release, and
    // the slider must not go on by itself: one press, one change, one box. A page step in the
    // groove and a drag of the handle, the box answered a while after it came up.
    void press_under_a_box_is_one_change_data() {
        // From the starting value of 90, one page step of 10 leads to 100, and the drag goes
        // straight to 120.
        QTest::addColumn<bool>("drag");
        QTest::addColumn<int>("expected");
        QTest::newRow("page step") << false << 100;
        QTest::newRow("drag") << true << 120;
    }
    // Sends a press, and for the drag one move, but never a release, just as when the box swallows
    // it. The slider must still end up released, with one change and one box.
    void press_under_a_box_is_one_change() {
        QFETCH(bool, drag);
        QFETCH(int, expected);
        auto window = make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSlider* slider = window->ui->angle_sliders.at(0);
        QList<int> changes;
        connect(slider, &QSlider::valueChanged, this, [&changes](int value) { changes << value; });
        // The box is answered after 700 ms, later than the 500 ms at which a held press starts to
        // repeat, so a repeat still running under the box would have time to show itself.
        BoxAnswerer boxes(700);
        // The slider's own method for filling this option is protected, so the fields that decide
        // where the handle lies are copied by hand. A wrong value here would put the press beside
        // the handle.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->value();
        option.sliderValue = slider->value();
        option.tickPosition = slider->tickPosition();
        option.tickInterval = slider->tickInterval();
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                             QStyle::SC_SliderHandle, slider);
        const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                             QStyle::SC_SliderGroove, slider);
        // The handle's left edge can travel the slider's width less the handle's own. x_of turns a
        // value into the middle of the handle: with a travel of 180 px and a handle 20 px wide,
        // 120 gives 120 + 10 = 130.
        const int span = slider->width() - handle.width();
        const auto x_of = [&](int value) {
            return QStyle::sliderPositionFromValue(0, 180, value, span) + handle.width() / 2;
        };
        if (drag) {
            QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
            // The event is built by hand so that it carries the left button as held, which is what
            // makes a move a drag. The button that changed is none, as is proper for a move.
            QMouseEvent move(QEvent::MouseMove, QPointF(x_of(120), handle.center().y()),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
        } else {
            // Right of the handle, in the groove: a page step up, repeated while held.
            QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier,
                              QPoint(x_of(170), groove.center().y()));
        }
        // Time enough for the repeat to step again had it gone on (it starts 500 ms on).
        QTest::qWait(1500);
        QCOMPARE(boxes.texts(), QStringList{"Соединение с портом не установлено."});
        // The whole history is compared and not just the last value: a repeated page step would
        // give 100 and then 110.
        QCOMPARE(changes, QList<int>{expected});
        QCOMPARE(slider->value(), expected);
        QVERIFY(!slider->isSliderDown());
        QCOMPARE(window->servo_handler->target_angles.at(0), expected);
    }

    // Building sends nothing and shows nothing, with or without a connection.
    void building_is_silent() {
        // Created before the window, so that a box raised by the constructor itself is recorded as
        // well. The short wait below gives timers and queued calls started during construction a
        // chance to run.
        BoxAnswerer boxes;
        auto window = make_window();
        QTest::qWait(30);
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(window->servo_handler->command_queue.empty());
        QCOMPARE(window->servo_handler->target_angles, (std::array<int, 4>{{90, 90, 90, 90}}));
    }

    // A change passes the full angle-and-speed pair of its own channel.
    void slider_change_passes_pair_data() {
        // The line is the channel plus one, then the angle, then the speed: channel 1 moved to 30
        // with its speed at 75 gives "2,30,75". The "other" column is the half of the pair that is
        // not under test.
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("move_angle");
        QTest::addColumn<int>("other");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("left shoulder angle") << 1 << true << 75 << 30 << QByteArray("2,30,75\n");
        QTest::newRow("grip speed") << 3 << false << 90 << 10 << QByteArray("4,90,10\n");
        QTest::newRow("column angle to 0") << 0 << true << 50 << 0 << QByteArray("1,0,50\n");
        QTest::newRow("right speed to 100") << 2 << false << 90 << 100 << QByteArray("3,90,100\n");
    }
    // Connects to a pseudo-terminal, sets one slider of a pair, then moves the other and reads
    // what reaches the far end. The line must carry both values of the channel although only one
    // has just changed.
    void slider_change_passes_pair() {
#ifdef Q_OS_WIN
        QSKIP("needs a pseudo-terminal; under Wine the serial harness reads these lines");
#else
        QFETCH(int, channel);
        QFETCH(bool, move_angle);
        QFETCH(int, other);
        QFETCH(int, value);
        QFETCH(QByteArray, line);
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        UIComponents& ui = *window->ui;
        window->serial_handler->connect_port();
        // The sliders may be moved only once the port is open; before that a change brings up a
        // box instead of sending a line.
        QVERIFY(open_answered(*window->serial_handler));
        QVERIFY(window->serial_handler->state().is_open());
        // Set the other slider of the pair first, then move the one under test.
        QSlider* first = move_angle ? ui.speed_sliders.at(channel) : ui.angle_sliders.at(channel);
        QSlider* second = move_angle ? ui.angle_sliders.at(channel) : ui.speed_sliders.at(channel);
        first->setValue(other);
        // Empties the line of what the first slider sent, or the read below would get that
        // instead. With speed 75 a line goes out here; where "other" equals the starting value, 50
        // or 90, the slider does not change and there is nothing to read.
        pty.read_for(30);
        second->setValue(value);
        QCOMPARE(pty.read(line.size()), line);
        const int angle = move_angle ? value : other;
        const int speed = move_angle ? other : value;
        // The moved channel holds the new pair and the other three keep 90 and 50, which shows
        // that the change did not spill over to a neighbour.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(window->servo_handler->target_angles.at(i), i == channel ? angle : 90);
            QCOMPARE(window->servo_handler->target_speeds.at(i), i == channel ? speed : 50);
        }
#endif
    }

    // What a screen reader says for each control, through Qt's accessibility interface.
    void accessible_names() {
        auto window = make_window({"COM3"});
        UIComponents& ui = *window->ui;
        const auto name_of = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
        };
        const QStringList servos{"Колонна", "Левое плечо", "Правое плечо", "Захват"};
        // The name joins the servo with the quantity, because two sliders stand in each row and
        // the servo's name alone would not tell them apart.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(name_of(ui.angle_sliders.at(i)), servos[i] + QStringLiteral(", угол"));
            QCOMPARE(name_of(ui.speed_sliders.at(i)), servos[i] + QStringLiteral(", скорость"));
            QCOMPARE(QAccessible::queryAccessibleInterface(ui.angle_sliders.at(i))->role(),
                     QAccessible::Slider);
        }
        const QList<QPair<QComboBox*, QString>> selectors{{ui.port_combobox, "Порт"},
                                                          {ui.board_combobox, "Плата"}};
        for (const auto& selector : selectors) {
            // The property is checked on each platform, while what is spoken differs: the branches
            // below check the label relation on Unix and the name itself elsewhere.
            QCOMPARE(selector.first->accessibleName(), selector.second);
#ifdef Q_OS_UNIX
            // Qt on Linux gives a selector's current entry as its name and the label as its
            // relation.
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(selector.first);
            const auto labels = accessible->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QVERIFY(
                labels.at(0).first->text(QAccessible::Name).startsWith(QStringLiteral("Выберите")));
#else
            QCOMPARE(name_of(selector.first), selector.second);
#endif
        }
        QCOMPARE(name_of(ui.delay_entry), QStringLiteral("Задержка (мс)"));
        QCOMPARE(name_of(ui.command_listbox), QStringLiteral("Команды"));
        // The value is still said beside the name.
        QAccessibleValueInterface* value =
            QAccessible::queryAccessibleInterface(ui.angle_sliders.at(0))->valueInterface();
        // A widget that reports no value has no such interface, so it must be checked before it is
        // read.
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 90);
    }

    // Tab goes through the grid as it reads: row by row, left to right.
    void tab_order_follows_the_grid() {
        // Walks Qt's focus chain once round from the board selector and writes down the widgets
        // that Tab stops at.
        auto window = make_window({"COM3"});
        UIComponents& ui = *window->ui;
        // Names the known controls by their role, and buttons by their caption. Any other widget
        // gives its class name, so an unexpected Tab stop shows up readably in the comparison.
        const auto describe_focus = [&](QWidget* widget) -> QString {
            for (int i = 0; i < 4; ++i) {
                if (widget == ui.angle_sliders.at(i))
                    return QStringLiteral("angle %1").arg(i);
                if (widget == ui.speed_sliders.at(i))
                    return QStringLiteral("speed %1").arg(i);
            }
            if (widget == ui.board_combobox)
                return QStringLiteral("board");
            if (widget == ui.port_combobox)
                return QStringLiteral("port");
            if (widget == ui.delay_entry)
                return QStringLiteral("delay");
            if (widget == ui.command_listbox)
                return QStringLiteral("list");
            if (auto* button = qobject_cast<QPushButton*>(widget))
                return button->text();
            return widget->metaObject()->className();
        };
        QStringList order;
        QWidget* widget = ui.board_combobox;
        // The chain is a ring that also holds widgets Tab does not stop at, such as labels, which
        // the focus policy filters out. The walk ends on coming back to the start; the limit of
        // 100 entries ends it should the chain keep yielding Tab stops without returning there.
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                order << describe_focus(widget);
            widget = widget->nextInFocusChain();
        } while (widget != ui.board_combobox && order.size() < 100);
        // This order is independent of the order in which the grid was filled: grid_cells expects
        // "Подключиться" at 1,3 before "Обновить порты" at 1,2, while Tab has to reach them the
        // other way round, from left to right.
        const QStringList expected{"board",
                                   "Загрузить прошивку",
                                   "port",
                                   "Обновить порты",
                                   "Подключиться",
                                   "angle 0",
                                   "speed 0",
                                   "Сохранить команды в файл",
                                   "angle 1",
                                   "speed 1",
                                   "Загрузить команды из файла",
                                   "angle 2",
                                   "speed 2",
                                   "angle 3",
                                   "speed 3",
                                   "delay",
                                   "Добавить команду",
                                   "Удалить команду",
                                   "Пошаговое воспроизведение",
                                   "Автоматическое воспроизведение",
                                   "list"};
        QCOMPARE(order, expected);
    }

    // Closing has to do two things: clear the registered window at once, so that nobody is handed
    // a window on its way out, and delete the window later. The window is made with plain new
    // because it frees itself; an owning pointer would delete it a second time.
    void close_clears_registry_and_releases() {
        use_source_resources();
        QPointer<ServoControllerApp> window = new ServoControllerApp;
        window->show();
        // Registered by hand so that the null expected after the close shows a real change.
        WindowState::instance().set_window_instance(window);
        BoxAnswerer boxes;
        window->close();
        QCOMPARE(WindowState::instance().get_window_instance(), nullptr);
        // No event loop runs here to carry out a deferred deletion, and processEvents alone leaves
        // such events waiting, so they are delivered explicitly. The QPointer then turns null by
        // itself, which is what the next check reads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(boxes.boxes.isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// generated meta-object code, required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(UIComponentsTest)
#include "test_ui_components.moc"
