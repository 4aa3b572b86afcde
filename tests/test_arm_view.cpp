// "Схема руки": the picture painted where the geometry puts each part and in each pose's colour,
// repainted only on a change, its texts apart and clear of its lines at every size it is seen at,
// the board always in its legend, its description in words, the selected command's pose, and
// the board's pose following the lines as they are written on a pty.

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

#include <algorithm>
#include <cmath>
#include <limits>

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

// The colour of a pixel of the widget, on an image of it at any pixel ratio.
QColor colour_at(const QImage& image, const QPoint& point) {
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int((point.x() + 0.5) * ratio), int((point.y() + 0.5) * ratio));
}

// How far two colours are apart, channel by channel.
int distance(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// The sizes the picture is seen at: in the default window, in the window fitted to 1366×768 at
// 125 %, two between, in the window at its least height, and its own least (an empty size).
struct Seen {
    const char* name;
    QSize size;
};
const Seen seen_sizes[] = {{"508x269", {508, 269}}, {"508x127", {508, 127}},
                           {"400x100", {400, 100}}, {"300x80", {300, 80}},
                           {"508x49", {508, 49}},   {"least", {}}};

// Every servo at 0°, 90° and 180°, then each at either end alone.
QList<QPair<QString, ServoValues>> end_poses() {
    QList<QPair<QString, ServoValues>> poses;
    for (const int angle : {0, 90, 180})
        poses.append({QStringLiteral("all at %1").arg(angle), all_servos(angle)});
    const char* const parts[] = {"column", "left shoulder", "right shoulder", "grip"};
    for (int channel = 0; channel < servo_count; ++channel) {
        for (const int angle : {0, 180}) {
            ServoValues angles = all_servos(90);
            angles.at(std::size_t(channel)) = angle;
            poses.append({QStringLiteral("%1 at %2").arg(parts[channel]).arg(angle), angles});
        }
    }
    return poses;
}

const QPalette light = palette_of(Qt::black, QColor(240, 240, 240), QColor(0, 90, 200));

// Three poses with their labels and a legend of three: the sliders at `angles`, the board told
// their mirror image, and the command selected in that pose too, as while it plays; at `size`,
// or the least the picture takes.
void set_up_poses(ArmView& view, const QSize& size, const ServoValues& angles, bool connected) {
    view.setPalette(light);
    view.resize(size.isEmpty() ? view.minimumSizeHint() : size);
    view.set_sliders(angles);
    ServoValues mirrored = angles;
    for (int& angle : mirrored)
        angle = 180 - angle;
    view.set_board(mirrored, connected);
    view.set_preview(mirrored, 12);
}

// How near a straight piece comes to a box, measured along it every quarter pixel.
double nearest(const QLineF& line, const QRectF& box) {
    const int steps = std::max(1, int(std::ceil(line.length() * 4)));
    double least = std::numeric_limits<double>::max();
    for (int step = 0; step <= steps; ++step) {
        const QPointF point = line.pointAt(double(step) / steps);
        const double dx = std::max({box.left() - point.x(), 0.0, point.x() - box.right()});
        const double dy = std::max({box.top() - point.y(), 0.0, point.y() - box.bottom()});
        least = std::min(least, std::hypot(dx, dy));
    }
    return least;
}

// The image's pixels that a box of the widget covers, at the image's pixel ratio.
QVector<QColor> pixels_in(const QImage& image, const QRectF& box) {
    const double ratio = image.devicePixelRatio();
    const QRect covered = QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect();
    QVector<QColor> pixels;
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
        for (int x = covered.left(); x <= covered.right(); ++x)
            pixels << image.pixelColor(x, y);
    }
    return pixels;
}

// How far a colour lies off every blend of `paper` and `ink`: text in `ink` blends with the
// paper only, a stroke of another colour across it does not.
int off_blend(const QColor& colour, const QColor& paper, const QColor& ink) {
    const double along[3] = {double(ink.red() - paper.red()), double(ink.green() - paper.green()),
                             double(ink.blue() - paper.blue())};
    const double seen[3] = {double(colour.red() - paper.red()),
                            double(colour.green() - paper.green()),
                            double(colour.blue() - paper.blue())};
    double dot = 0;
    double length = 0;
    for (int i = 0; i < 3; ++i) {
        dot += along[i] * seen[i];
        length += along[i] * along[i];
    }
    const double share = length > 0 ? std::clamp(dot / length, 0.0, 1.0) : 0.0;
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off += std::abs(seen[i] - share * along[i]);
    return int(std::lround(off));
}

// Whether some of the pixels are near `ink`: nearer it than the paper by far.
bool inked(const QVector<QColor>& pixels, const QColor& paper, const QColor& ink) {
    return std::any_of(pixels.begin(), pixels.end(), [&](const QColor& pixel) {
        return distance(pixel, ink) * 3 < distance(paper, ink);
    });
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
        QCOMPARE(colour_at(image, at_first.top), ink);
        QCOMPARE(colour_at(image, at_first.side), ink);
        QVERIFY(colour_at(image, at_second.top) != ink);
        QVERIFY(colour_at(image, at_second.side) != ink);

        view.set_sliders(second);
        image = picture(view);
        QCOMPARE(colour_at(image, at_second.top), ink);
        QCOMPARE(colour_at(image, at_second.side), ink);
        QVERIFY(colour_at(image, at_first.top) != ink);
        QVERIFY(colour_at(image, at_first.side) != ink);
    }

    void ranges_show_as_arcs_data() {
        QTest::addColumn<int>("channel");
        for (int channel = 0; channel < servo_count; ++channel)
            QTest::addRow("%s", servo_names[channel]) << channel;
    }
    // A range narrower than the scale shows, about its servo's joint; the whole scale shows
    // nothing of it.
    void ranges_show_as_arcs() {
        QFETCH(int, channel);
        ArmView view;
        set_up_poses(view, {508, 269}, all_servos(90), true);
        const QImage whole = picture(view);
        ServoCalibrations ranges{};
        ranges.at(std::size_t(channel)).minimum = 30;
        ranges.at(std::size_t(channel)).maximum = 150;
        view.set_ranges(ranges);
        const QImage ranged = picture(view);
        int changed = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                changed += whole.pixel(x, y) != ranged.pixel(x, y) ? 1 : 0;
        // An arc of 120°, two pixels wide, even about the grip's short jaw.
        QVERIFY2(changed >= 40, qPrintable(QString::number(changed)));
        QVERIFY(view.texts_apart());
        view.set_ranges(ServoCalibrations{});
        QCOMPARE(picture(view), whole);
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
        QCOMPARE(colour_at(picture(view), board.side), palette.color(QPalette::Highlight));
        QCOMPARE(colour_at(picture(view), board.top), palette.color(QPalette::Highlight));

        view.set_board(told, false);
        const QColor faded = colour_at(picture(view), board.side);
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
        // The offscreen platform grabs a scaled window's size in device pixels from its top left.
        if (shown().size() != (QSizeF(view.size()) * view.devicePixelRatioF()).toSize())
            QSKIP("The platform grabs only part of a scaled window");
        const Marks was = marks_of(view, first);
        const Marks now = marks_of(view, next);
        QVERIFY(QTest::qWaitFor([&] { return colour_at(shown(), was.side) == ink; },
                                wait_budget::ms()));

        PaintCounter counter;
        view.installEventFilter(&counter);
        view.set_sliders(next);
        QVERIFY(QTest::qWaitFor([&counter] { return counter.paints > 0; }, wait_budget::ms()));
        const QImage image = shown();
        QCOMPARE(colour_at(image, now.top), ink);
        QCOMPARE(colour_at(image, now.side), ink);
        QCOMPARE(colour_at(image, was.top) == ink, first[0] == next[0]);
        QCOMPARE(colour_at(image, was.side) == ink, first[2] == next[2] && first[1] == next[1]);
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

    // At every size it is seen at and in every end pose: each text inside the widget and apart
    // from every other, no line across any text (a degree sign included), and on the rendering
    // each degree sign in its own colour only, nothing of another line's over it. Where there is
    // room the headings and all the sliders' angles are there: at the default size in the usual
    // fonts.
    void texts_stay_apart_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<ServoValues>("angles");
        // Every servo's range narrowed, so that its arc is drawn too.
        QTest::addColumn<bool>("ranged");
        for (const Seen& seen : seen_sizes) {
            for (const auto& [name, angles] : end_poses())
                QTest::addRow("%s, %s", seen.name, qPrintable(name))
                    << seen.size << angles << false;
            for (const int angle : {0, 90, 180})
                QTest::addRow("%s, all at %d, ranges 30-150", seen.name, angle)
                    << seen.size << all_servos(angle) << true;
        }
    }
    void texts_stay_apart() {
        QFETCH(QSize, size);
        QFETCH(ServoValues, angles);
        QFETCH(bool, ranged);
        ArmView view;
        set_up_poses(view, size, angles, true);
        if (ranged) {
            ServoCalibrations ranges{};
            for (ServoCalibration& range : ranges) {
                range.minimum = 30;
                range.maximum = 150;
            }
            view.set_ranges(ranges);
        }
        // Room for the headings, and for every angle, in lines of text.
        const double line = QFontMetricsF(view.font()).height();
        const bool headings = size.height() >= 4 * line && size.width() >= 16 * line;
        const bool every_angle = size.height() >= 12 * line && size.width() >= 24 * line;
        const QVector<ArmView::TextBox> texts = view.text_boxes();
        const QVector<ArmView::Segment> lines = view.segments();
        const QRectF widget(view.rect());
        for (int i = 0; i < texts.size(); ++i) {
            const ArmView::TextBox& text = texts[i];
            QVERIFY2(widget.contains(text.box), qPrintable(text.text));
            for (int j = i + 1; j < texts.size(); ++j)
                QVERIFY2(!text.box.adjusted(-1, -1, 1, 1).intersects(texts[j].box),
                         qPrintable(text.text + " and " + texts[j].text));
            for (const ArmView::Segment& line : lines)
                QVERIFY2(nearest(line.line, text.box) > line.width / 2, qPrintable(text.text));
            if (text.text.endsWith(QChar(0x00B0)))
                QVERIFY2(text.box.contains(text.degree_sign), qPrintable(text.text));
        }
        QVERIFY(view.texts_apart());

        const auto shown = [&](const QString& name) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const ArmView::TextBox& text) { return text.text == name; });
        };
        if (headings) {
            QVERIFY(shown(QStringLiteral("Сверху")));
            QVERIFY(shown(QStringLiteral("Сбоку")));
        }
        if (every_angle) {
            QVector<int> written;
            for (const ArmView::TextBox& text : texts) {
                if (text.colour == light.color(QPalette::WindowText) && text.text.endsWith("°"))
                    written << text.text.chopped(1).toInt();
            }
            std::sort(written.begin(), written.end());
            QVector<int> expected(angles.begin(), angles.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(written, expected);
        }

        const QImage image = picture(view);
        QCOMPARE(image.devicePixelRatio(), view.devicePixelRatioF());
        const QColor paper = light.color(QPalette::Window);
        for (const ArmView::TextBox& text : texts) {
            if (text.degree_sign.isEmpty())
                continue;
            const QVector<QColor> pixels = pixels_in(image, text.degree_sign);
            QVERIFY2(inked(pixels, paper, text.colour), qPrintable(text.text));
            for (const QColor& pixel : pixels)
                QVERIFY2(off_blend(pixel, paper, text.colour) < 30,
                         qPrintable(text.text + " " + pixel.name()));
        }
    }

    // The board's entry is in the legend whether connected or not, with a command or without,
    // inside the widget and apart from the other texts, and its name reads in the text's colour;
    // only a picture below its least size cannot keep its texts apart, and says so, also when
    // asked by name.
    void legend_names_the_board_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("room");
        QList<Seen> sizes(std::begin(seen_sizes), std::end(seen_sizes));
        sizes.append({"below the least", {60, 12}});
        for (const Seen& seen : sizes) {
            for (const bool connected : {true, false}) {
                for (const bool command : {false, true}) {
                    QTest::addRow("%s, %s, %s", seen.name,
                                  connected ? "connected" : "not connected",
                                  command ? "a command" : "no command")
                        << seen.size << connected << command << (seen.size.width() != 60);
                }
            }
        }
    }
    void legend_names_the_board() {
        QFETCH(QSize, size);
        QFETCH(bool, connected);
        QFETCH(bool, command);
        QFETCH(bool, room);
        ArmView view;
        set_up_poses(view, size, all_servos(90), connected);
        if (!command)
            view.set_preview(std::nullopt);
        const QString name =
            connected ? QStringLiteral("Плата") : QStringLiteral("Плата: нет соединения");
        const QVector<ArmView::TextBox> texts = view.text_boxes();
        const auto board =
            std::find_if(texts.begin(), texts.end(),
                         [&](const ArmView::TextBox& text) { return text.text == name; });
        QVERIFY(board != texts.end());
        bool apart_by_name = !room;
        QVERIFY(QMetaObject::invokeMethod(&view, "texts_apart", Q_RETURN_ARG(bool, apart_by_name)));
        QCOMPARE(apart_by_name, room);
        if (!room)
            return;
        QVERIFY(QRectF(view.rect()).contains(board->box));
        for (const ArmView::TextBox& other : texts) {
            if (&other != &*board)
                QVERIFY2(!other.box.adjusted(-1, -1, 1, 1).intersects(board->box),
                         qPrintable(other.text));
        }
        const QColor ink = light.color(QPalette::WindowText);
        QCOMPARE(board->colour, ink);
        QVERIFY(inked(pixels_in(picture(view), board->box), light.color(QPalette::Window), ink));
    }

    // On a pty that hangs up during auto-play: the write fails, its box comes, the connection is
    // lost and tried again. Windows gives a window in the background the paper's colour for its
    // highlight, and the picture repaints the loss there behind the box; here another window is
    // in front when the line goes. Back in front, the legend still names the board in the text's
    // colour beside a sample of the board's faded stroke.
    void legend_keeps_the_board_after_a_failed_write() {
        PtyPair pty;
        SerialHandler::set_settle_ms(0);
        auto window = make_window({pty.slave_name()});
        QPalette palette = window->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight,
                         palette.color(QPalette::Inactive, QPalette::Window));
        window->setPalette(palette);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ArmView& view = *window->ui->arm_view;
        SerialHandler& link = *window->serial_handler;
        ServoHandler& servo = *window->servo_handler;
        window->command_editor->add({pose(10, 20, 30, 40), all_servos(50)});
        window->command_editor->add({pose(50, 60, 70, 80), all_servos(50)});
        link.connect_port();
        QVERIFY(open_answered(link));
        TRY_VERIFY(!link.state().restore_due() && servo.command_queue.empty() && !servo.in_flight);

        QWidget in_front;
        in_front.show();
        in_front.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&in_front));
        PaintCounter counter;
        view.installEventFilter(&counter);
        BoxAnswerer boxes;
        pty.close_master();
        window->command_manager->auto_play();
        TRY_VERIFY(!boxes.boxes.isEmpty());
        QVERIFY(boxes.boxes.first().text.startsWith(
            QStringLiteral("Произошла ошибка при отправке данных: ")));
        QVERIFY(!view.board_connected());
        QVERIFY(!window->isActiveWindow());
        TRY_VERIFY(counter.paints > 0);

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const QString name = QStringLiteral("Плата: нет соединения");
        const QVector<ArmView::TextBox> texts = view.text_boxes();
        const auto board =
            std::find_if(texts.begin(), texts.end(),
                         [&](const ArmView::TextBox& text) { return text.text == name; });
        QVERIFY(board != texts.end());
        QVERIFY(view.texts_apart());
        const QImage image = picture(view);
        const QColor paper = palette.color(QPalette::Active, QPalette::Window);
        QVERIFY(inked(pixels_in(image, board->box), paper,
                      palette.color(QPalette::Active, QPalette::WindowText)));
        // The sample: the line level with the name that ends nearest before it.
        const QVector<ArmView::Segment> lines = view.segments();
        const auto sample =
            std::min_element(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
                const auto before = [&](const ArmView::Segment& line) {
                    const bool level = qFuzzyCompare(line.line.y1(), board->box.center().y()) &&
                                       qFuzzyCompare(line.line.y2(), line.line.y1());
                    const double gap = board->box.left() - line.line.x2();
                    return level && gap > 0 ? gap : std::numeric_limits<double>::max();
                };
                return before(a) < before(b);
            });
        QVERIFY(sample != lines.end());
        const QColor seen = colour_at(image, sample->line.center().toPoint());
        QVERIFY2(distance(seen, paper) > 40, qPrintable(seen.name()));
    }

    // The runs registered with QT_SCALE_FACTOR draw at that pixel ratio, or the tables above
    // would not see it.
    void draws_at_the_ratio_asked() {
        const QByteArray asked = qgetenv("QT_SCALE_FACTOR");
        const double ratio = asked.isEmpty() ? 1.0 : asked.toDouble();
        ArmView view;
        view.resize(300, 80);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.devicePixelRatioF(), ratio);
        QCOMPARE(picture(view).devicePixelRatio(), ratio);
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

    // A command file may hold values that are no angles: each part is drawn where the sketch
    // turns its servo (1000 µs is about 44°, 300 stands at 180°, -5 at 0°), its label marked, and
    // the description says the value is out of range.
    void values_past_the_range_are_marked() {
        ArmView view;
        view.resize(508, 269);
        const ServoValues file_pose = pose(1000, 300, -5, 90);
        view.set_preview(file_pose, 2);
        QCOMPARE(view.accessibleDescription(),
                 QStringLiteral("Ползунки: колонна 90°, левое плечо 90°, правое плечо 90°, захват "
                                "90°; плата, нет соединения: колонна 90°, левое плечо 90°, "
                                "правое плечо 90°, захват 90°; команда 2: колонна 1000° (вне "
                                "0–180°), левое плечо 300° (вне 0–180°), правое плечо -5° (вне "
                                "0–180°), захват 90°"));
        // The preview's column line points at about 44° from the right.
        const ArmGeometry::TopView above = ArmGeometry::top_view(file_pose);
        const QPointF way = above.direction_end - above.centre;
        QVERIFY(qAbs(qRadiansToDegrees(std::atan2(-way.y(), way.x())) - 456.0 * 180 / 1856) < 1e-6);
        // The sliders' labels are the values they hold, marked where they are no angle.
        view.set_preview(std::nullopt);
        view.set_sliders(pose(1000, 45, 90, 90));
        QStringList labels;
        for (const ArmView::TextBox& text : view.text_boxes())
            labels << text.text;
        QVERIFY2(labels.contains(QStringLiteral("1000°!")), qPrintable(labels.join(" | ")));
        QVERIFY2(labels.contains(QStringLiteral("45°")), qPrintable(labels.join(" | ")));
        QVERIFY(view.texts_apart());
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

    // The picture takes what room the list's row has; the window needs no more for it, in any
    // font.
    void window_minimum_stays_as_it_was_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("the application's font") << 0;
        QTest::newRow("9 pt") << 9;
        QTest::newRow("16 pt") << 16;
    }
    void window_minimum_stays_as_it_was() {
        QFETCH(int, points);
        auto window = make_window();
        if (points > 0) {
            QFont font = window->font();
            font.setPointSize(points);
            window->setFont(font);
        }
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
