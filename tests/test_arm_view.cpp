// "Схема руки": the picture painted where the geometry puts each part and in each pose's colour,
// repainted only on a change, its description in words, the selected command's pose, and the
// board's pose following the lines as they are written on a pty.

#include "servo_manager/arm_geometry.h"
#include "servo_manager/arm_view.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QSlider>
#include <QtTest>

Q_DECLARE_METATYPE(ServoValues)

namespace {
ServoValues pose(int column, int left_shoulder, int right_shoulder, int grip) {
    return ServoValues{column, left_shoulder, right_shoulder, grip};
}

QPalette palette_of(const QColor& ink, const QColor& paper, const QColor& highlight) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

// Points well inside a link's stroke, away from the joints and the labels: on the column's line
// from above, and on the second link from the side.
struct Marks {
    QPoint top;
    QPoint side;
};

Marks marks_of(const ArmView& view, const ServoValues& angles) {
    const ArmGeometry::TopView above = ArmGeometry::top_view(angles);
    const ArmGeometry::SideView beside = ArmGeometry::side_view(angles);
    const QPointF top =
        ArmView::place(view.top_panel(), above.centre + (above.direction_end - above.centre) * 0.6);
    const QPointF side =
        ArmView::place(view.side_panel(), beside.elbow + (beside.wrist - beside.elbow) * 0.5);
    return {top.toPoint(), side.toPoint()};
}

// A picture of a size where every part is many pixels long, the board's pose away from the
// sliders' poses the tests set, so that only the sliders' stroke can give the text colour.
void set_up(ArmView& view, const QPalette& palette) {
    view.setPalette(palette);
    view.resize(600, 300);
    view.set_board(pose(10, 170, 170, 0), true);
}

QImage picture(ArmView& view) {
    return view.grab().toImage();
}

// How far two colours are apart, channel by channel.
int distance(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

class ArmViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() { forget_settings(); }

    // The sliders' pose in the palette's text colour, at the points the geometry gives, in a
    // light and a dark palette; a new pose moves it there.
    void parts_lie_where_the_geometry_says_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << palette_of(Qt::black, QColor(240, 240, 240), QColor(0, 90, 200));
        QTest::newRow("dark") << palette_of(QColor(230, 230, 230), QColor(40, 40, 44),
                                            QColor(90, 170, 255));
    }
    void parts_lie_where_the_geometry_says() {
        QFETCH(QPalette, palette);
        const QColor ink = palette.color(QPalette::WindowText);
        ArmView view;
        set_up(view, palette);

        const ServoValues first = pose(120, 45, 150, 30);
        const ServoValues second = pose(30, 150, 110, 150);
        view.set_sliders(first);
        const Marks at_first = marks_of(view, first);
        const Marks at_second = marks_of(view, second);
        QImage image = picture(view);
        QCOMPARE(image.pixelColor(at_first.top), ink);
        QCOMPARE(image.pixelColor(at_first.side), ink);
        QVERIFY(image.pixelColor(at_second.top) != ink);
        QVERIFY(image.pixelColor(at_second.side) != ink);

        view.set_sliders(second);
        image = picture(view);
        QCOMPARE(image.pixelColor(at_second.top), ink);
        QCOMPARE(image.pixelColor(at_second.side), ink);
        QVERIFY(image.pixelColor(at_first.top) != ink);
        QVERIFY(image.pixelColor(at_first.side) != ink);
    }

    // What the board was told, in the highlight colour while connected, fainter without a
    // connection.
    void board_pose_in_its_own_colour() {
        const QPalette palette = palette_of(Qt::black, Qt::white, QColor(0, 90, 200));
        ArmView view;
        view.setPalette(palette);
        view.resize(600, 300);
        view.set_sliders(pose(150, 150, 30, 30));
        const ServoValues told = pose(40, 60, 100, 90);
        const Marks board = marks_of(view, told);

        view.set_board(told, true);
        QCOMPARE(picture(view).pixelColor(board.side), palette.color(QPalette::Highlight));
        QCOMPARE(picture(view).pixelColor(board.top), palette.color(QPalette::Highlight));

        view.set_board(told, false);
        const QColor faded = picture(view).pixelColor(board.side);
        QVERIFY2(distance(faded, Qt::white) > 0, "the board's pose is still drawn");
        QVERIFY2(distance(faded, Qt::white) <
                     distance(palette.color(QPalette::Highlight), Qt::white),
                 "the board's pose is fainter without a connection");
    }

    // A change repaints only the view it touches, and that view is right on the screen: what
    // the window shows, not a fresh rendering, is read back after each change.
    void each_change_reaches_the_screen_data() {
        QTest::addColumn<ServoValues>("next");
        QTest::newRow("the column, from above") << pose(30, 45, 150, 30);
        QTest::newRow("a shoulder, from the side") << pose(120, 150, 110, 30);
        QTest::newRow("every servo") << pose(30, 150, 110, 150);
    }
    void each_change_reaches_the_screen() {
        QFETCH(ServoValues, next);
        const QPalette palette = palette_of(Qt::black, Qt::white, QColor(0, 90, 200));
        const QColor ink = palette.color(QPalette::WindowText);
        ArmView view;
        set_up(view, palette);
        const ServoValues first = pose(120, 45, 150, 30);
        view.set_sliders(first);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto shown = [&view] {
            return view.screen()->grabWindow(view.winId()).toImage();
        };
        const Marks was = marks_of(view, first);
        const Marks now = marks_of(view, next);
        QVERIFY(QTest::qWaitFor([&] { return shown().pixelColor(was.side) == ink; },
                                wait_budget::ms()));

        PaintCounter counter;
        view.installEventFilter(&counter);
        view.set_sliders(next);
        QVERIFY(QTest::qWaitFor([&counter] { return counter.paints > 0; }, wait_budget::ms()));
        const QImage image = shown();
        QCOMPARE(image.pixelColor(now.top), ink);
        QCOMPARE(image.pixelColor(now.side), ink);
        QCOMPARE(image.pixelColor(was.top) == ink, first[0] == next[0]);
        QCOMPARE(image.pixelColor(was.side) == ink, first[2] == next[2] && first[1] == next[1]);
    }

    // A pose set again as it stands paints nothing; a new one paints once.
    void repaints_only_on_a_change() {
        ArmView view;
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.set_sliders(pose(100, 80, 70, 60));
        view.set_board(pose(90, 90, 90, 90), true);
        view.set_preview(pose(1, 2, 3, 4), 2);
        PaintCounter counter;
        view.installEventFilter(&counter);
        QCoreApplication::processEvents();
        counter.paints = 0;

        view.set_sliders(pose(100, 80, 70, 60));
        view.set_board(pose(90, 90, 90, 90), true);
        view.set_preview(pose(1, 2, 3, 4), 2);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);

        view.set_board(pose(90, 90, 90, 90), false);
        QVERIFY(QTest::qWaitFor([&counter] { return counter.paints > 0; }, wait_budget::ms()));
        QCOMPARE(counter.paints, 1);
    }

    void description_reads_the_poses_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("description");
        const QString sliders = "Ползунки: колонна 120°, левое плечо 45°, правое плечо 150°, "
                                "захват 30°; ";
        QTest::newRow("connected")
            << true << false
            << sliders + "плата: колонна 90°, левое плечо 90°, правое плечо 100°, захват 90°";
        QTest::newRow("no connection")
            << false << false
            << sliders + "плата, нет соединения: колонна 90°, левое плечо 90°, правое плечо 100°, "
                         "захват 90°";
        QTest::newRow("a command selected")
            << true << true
            << sliders + "плата: колонна 90°, левое плечо 90°, правое плечо 100°, захват 90°; "
                         "команда 3: колонна 0°, левое плечо 180°, правое плечо 5°, захват 60°";
    }
    void description_reads_the_poses() {
        QFETCH(bool, connected);
        QFETCH(bool, preview);
        QFETCH(QString, description);
        ArmView view;
        QCOMPARE(view.accessibleName(), QStringLiteral("Схема руки"));
        view.set_sliders(pose(120, 45, 150, 30));
        view.set_board(pose(90, 90, 100, 90), connected);
        if (preview)
            view.set_preview(pose(0, 180, 5, 60), 3);
        QCOMPARE(view.accessibleDescription(), description);
    }

    // In the window: the sliders' pose follows the sliders, and the preview the selected record,
    // through a change of the record and a removal, until nothing is selected.
    void preview_follows_the_selection() {
        BoxAnswerer boxes;
        auto window = make_window();
        ArmView& view = *window->ui->arm_view;
        QListWidget& list = *window->ui->command_listbox;
        CommandEditor& editor = *window->command_editor;
        editor.add({pose(10, 20, 30, 40), all_servos(50)});
        editor.add({pose(50, 60, 70, 80), all_servos(50)});
        editor.add({pose(1, 2, 3, 4), all_servos(50)});
        QCOMPARE(view.preview(), std::optional<ServoValues>());

        list.setCurrentRow(1);
        QCOMPARE(view.preview(), std::optional<ServoValues>(pose(50, 60, 70, 80)));
        QVERIFY(view.description().contains(QStringLiteral("команда 2: колонна 50°")));

        // Not connected: each slider's move warns, and the picture follows it all the same.
        window->ui->angle_sliders.at(0)->setValue(130);
        QCOMPARE(view.sliders(), pose(130, 90, 90, 90));
        editor.replace_selected();
        QCOMPARE(view.preview(), std::optional<ServoValues>(pose(130, 90, 90, 90)));
        editor.undo();
        QCOMPARE(view.preview(), std::optional<ServoValues>(pose(50, 60, 70, 80)));

        list.setCurrentRow(2);
        QCOMPARE(view.preview(), std::optional<ServoValues>(pose(1, 2, 3, 4)));
        editor.move_up();
        QCOMPARE(view.preview(), std::optional<ServoValues>(pose(1, 2, 3, 4)));
        QVERIFY(view.description().contains(QStringLiteral("команда 2: колонна 1°")));

        list.clearSelection();
        QCOMPARE(view.preview(), std::optional<ServoValues>());
        list.setCurrentRow(0);
        window->command_manager->delete_command();
        QCOMPARE(view.preview(), std::optional<ServoValues>());
    }

    // The picture takes what room the list's row has; the window needs no more for it.
    void window_minimum_stays_as_it_was() {
        auto window = make_window();
        const QSize with_picture = window->minimumSizeHint();
        window->ui->arm_view->hide();
        window->layout()->activate();
        QCOMPARE(window->minimumSizeHint(), with_picture);
    }

    // On a pty: the attach pose through the boot hold, the restore once it is over, each written
    // line, the last pose kept but faded when the port closes, and the attach pose again on
    // the next open.
    void board_pose_follows_the_lines_written() {
        PtyPair pty;
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms * wait_budget::scale());
        auto window = make_window({pty.slave_name()});
        ArmView& view = *window->ui->arm_view;
        SerialHandler& link = *window->serial_handler;
        ServoHandler& servo = *window->servo_handler;
        const ServoValues targets = pose(120, 45, 150, 30);
        servo.target_angles = targets;
        QCOMPARE(view.board(), all_servos(90));
        QVERIFY(!view.board_connected());

        const auto open_and_restore = [&] {
            link.connect_port();
            QVERIFY(open_answered(link));
            QVERIFY(link.state().is_open());
            QVERIFY(link.state().restore_due());
            QCOMPARE(view.board(), all_servos(90));
            QVERIFY(view.board_connected());
            // A change during the hold waits with the rest.
            servo.update_servo(3, 60, 50);
            QCoreApplication::processEvents();
            QCOMPARE(view.board(), all_servos(90));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !link.state().restore_due() && servo.command_queue.empty() &&
                           !servo.in_flight;
                },
                wait_budget::ms()));
            QCOMPARE(view.board(), pose(120, 45, 150, 60));
        };
        open_and_restore();
        if (QTest::currentTestFailed())
            return;
        pty.read_for(50);

        servo.update_servo(0, 20, 50);
        QVERIFY(QTest::qWaitFor([&] { return view.board().at(0) == 20; }, wait_budget::ms()));
        QCOMPARE(pty.read(8, wait_budget::ms()), QByteArray("1,20,50\n"));

        link.disconnect_port();
        QVERIFY(!view.board_connected());
        QCOMPARE(view.board(), pose(20, 45, 150, 60));

        servo.target_angles = targets;
        open_and_restore();
        SerialHandler::set_settle_ms(0);
    }
};

QTEST_MAIN(ArmViewTest)
#include "test_arm_view.moc"
