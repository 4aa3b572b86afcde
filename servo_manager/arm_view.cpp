#include "servo_manager/arm_view.h"

#include "servo_manager/arm_geometry.h"

#include <QDataStream>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {
// Both views show the same band of their unit box, where every part and its label fall.
constexpr double band_top = 0.2;
constexpr double band_height = 0.78;
// Between a text and the widget's edge, and between two texts.
constexpr double edge = 2;
constexpr double text_gap = 2;
// A label keeps this far from its view's sides: two views' labels are then text_gap apart.
constexpr double view_edge = 1;
// Between the legend and the views, and between a heading and its view.
constexpr double part_gap = 6;
// A legend's entry: a short stroke of its pose, then its name; the entries of a row are
// entry_gap apart. In lines of text, so that the legend keeps its look in any font, and its
// least width follows the font as the window's columns do.
constexpr double sample_length = 0.9;
constexpr double sample_gap = 0.3;
constexpr double entry_gap = 0.75;
// A view's unit box any smaller would not read: the views are left out, the legend stays.
constexpr double least_scale = 16;
// The command's number the legend keeps room for at the picture's least size.
constexpr int widest_number = 999;
// The scale's half circle in this many straight pieces: under a tenth of a pixel off up to a
// radius of 300 px.
constexpr int arc_pieces = 64;

QColor blend(const QColor& a, const QColor& b, double share_of_a) {
    const double s = share_of_a;
    return QColor::fromRgbF(a.redF() * s + b.redF() * (1 - s),
                            a.greenF() * s + b.greenF() * (1 - s),
                            a.blueF() * s + b.blueF() * (1 - s));
}

QString degrees(int angle) {
    return QStringLiteral("%1°").arg(angle);
}

// A value past the sliders' range, as a file may hold, is drawn where the sketch puts it and
// marked: "!" after it in the picture, words in the description.
QString angle_label(int angle) {
    return ArmGeometry::is_angle(angle) ? degrees(angle) : degrees(angle) + QLatin1Char('!');
}

QString pose_in_words(const ServoValues& angles, const std::array<bool, servo_count>& held = {}) {
    QStringList parts;
    for (int channel = 0; channel < servo_count; ++channel) {
        const int angle = angles.at(std::size_t(channel));
        QString part =
            QStringLiteral("%1 %2").arg(servo_text(servo_names[channel]).toLower(), degrees(angle));
        if (!ArmGeometry::is_angle(angle))
            part += ArmView::tr(" (вне 0–180°)");
        if (held.at(std::size_t(channel)))
            part += ArmView::tr(" (ограничено настройкой)");
        parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

QPointF unit_vector(const QPointF& from, const QPointF& to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF(0, -1);
}

// Square to a link, to the right of its way.
QPointF right_of(const QPointF& from, const QPointF& to) {
    const QPointF along = unit_vector(from, to);
    return QPointF(-along.y(), along.x());
}

double distance_to_box(const QPointF& point, const QRectF& box) {
    const double dx = std::max({box.left() - point.x(), 0.0, point.x() - box.right()});
    const double dy = std::max({box.top() - point.y(), 0.0, point.y() - box.bottom()});
    return std::hypot(dx, dy);
}

double distance_to_line(const QPointF& point, const QLineF& line) {
    const QPointF d = line.p2() - line.p1();
    const double length_squared = QPointF::dotProduct(d, d);
    const double t =
        length_squared > 0
            ? std::clamp(QPointF::dotProduct(point - line.p1(), d) / length_squared, 0.0, 1.0)
            : 0.0;
    const QPointF nearest = line.p1() + d * t;
    return std::hypot(point.x() - nearest.x(), point.y() - nearest.y());
}

// How near a straight piece comes to a box: 0 where it enters it.
double distance(const QLineF& line, const QRectF& box) {
    if (box.contains(line.p1()) || box.contains(line.p2()))
        return 0;
    const QPointF corners[] = {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    double nearest = std::min(distance_to_box(line.p1(), box), distance_to_box(line.p2(), box));
    for (int i = 0; i < 4; ++i) {
        if (line.intersects(QLineF(corners[i], corners[(i + 1) % 4]), nullptr) ==
            QLineF::BoundedIntersection)
            return 0;
        nearest = std::min(nearest, distance_to_line(corners[i], line));
    }
    return nearest;
}

// Boxes at least `gap` apart, across or along.
bool apart(const QRectF& a, const QRectF& b, double gap) {
    return !a.adjusted(-gap, -gap, gap, gap).intersects(b);
}

// The legend's entries in rows, left to right, each row a line of text.
struct Rows {
    QVector<QVector<int>> rows;
    double width = 0;
};

// Rows no wider than `room` where the entries allow: each entry goes on the row before when it
// still fits there.
Rows flow(const QVector<double>& widths, double room, double gap) {
    Rows out;
    double row_width = 0;
    for (int i = 0; i < widths.size(); ++i) {
        if (out.rows.isEmpty() || row_width + gap + widths[i] > room) {
            out.rows.append(QVector<int>{i});
            row_width = widths[i];
        } else {
            out.rows.last().append(i);
            row_width += gap + widths[i];
        }
        out.width = std::max(out.width, row_width);
    }
    return out;
}

// The narrowest rows in no more than `most` lines: the widest row is then some run of entries,
// so the runs' widths are all there is to try.
std::optional<Rows> narrowest(const QVector<double>& widths, int most, double gap) {
    QVector<double> runs;
    for (int first = 0; first < widths.size(); ++first) {
        double run = 0;
        for (int last = first; last < widths.size(); ++last) {
            run += (last > first ? gap : 0) + widths[last];
            runs << run;
        }
    }
    std::sort(runs.begin(), runs.end());
    for (const double run : runs) {
        const Rows rows = flow(widths, run, gap);
        if (rows.rows.size() <= most && rows.width <= run)
            return rows;
    }
    return std::nullopt;
}

// How each view sits in its half: the scale of its unit box, and its heading above it, beside
// it (to the left), or left out.
struct ViewsPlan {
    double scale = 0;
    bool headings = false;
    bool beside = false;
    // Room kept round the unit box for the strokes' width.
    double margin = 0;

    double worth() const { return headings ? scale : scale / 2; }
};

// The sliders' stroke at a view's scale; the board's is 2.2 times as wide.
double line_width(double scale) {
    return std::max(2.0, scale * 0.02);
}

// How far a part's stroke reaches past the part: half the board's, the widest, and a pixel of
// its smoothing.
double stroke_reach(double scale) {
    return 1.1 * line_width(scale) + 1;
}

ViewsPlan plan_views(const QRectF& area, const double (&heading_widths)[2], double line) {
    const double half = area.width() / 2;
    const auto plan = [&](double margin) {
        const double height = area.height() - 2 * margin;
        const double inner = half - 2 * margin;
        double above = std::min(inner, (height - line - part_gap) / band_height);
        double beside = height / band_height;
        for (const double width : heading_widths) {
            if (width > half - text_gap)
                above = 0;
            beside = std::min(beside, inner - width - part_gap);
        }
        const double with = std::max(above, beside);
        const double without = std::min(inner, height / band_height);
        ViewsPlan chosen;
        chosen.margin = margin;
        // A heading is worth half its view's size: the views go without them only where that
        // leaves them more than twice as large.
        if (with >= least_scale && 2 * with >= without) {
            chosen.scale = with;
            chosen.headings = true;
            chosen.beside = beside > above;
        } else {
            chosen.scale = without;
        }
        return chosen;
    };
    // The strokes' reach grows with the scale: the scale found with the least reach bounds it.
    return plan(stroke_reach(plan(stroke_reach(0)).scale));
}

QPolygonF points(std::initializer_list<QPointF> list) {
    return QPolygonF(QVector<QPointF>(list));
}

// The box of a text of one line whose top left is at `at`.
QRectF text_box(const QFontMetricsF& metrics, const QPointF& at, const QString& text) {
    return QRectF(at, QSizeF(metrics.horizontalAdvance(text), metrics.height()));
}

QRectF degree_sign(const QFontMetricsF& metrics, const QRectF& box, const QString& text) {
    const QChar sign(0x00B0);
    const int at = text.indexOf(sign);
    if (at < 0)
        return {};
    return metrics.boundingRect(sign).translated(
        box.left() + metrics.horizontalAdvance(text.left(at)), box.top() + metrics.ascent());
}

// How one pose is drawn: its pen, and the colour its angles are written in.
struct Stroke {
    QPen pen;
    QColor text;
    // Which side of a link its labels go: the board's on the other side from the sliders', so
    // that the two sets keep apart.
    double side = 1;
};
} // namespace

struct ArmView::Layout {
    struct Text {
        TextBox text;
        // The view it belongs to, or -1 for the legend's.
        int view = -1;
        // A pose's, painted over the backdrop at each repaint.
        bool moves = false;
    };
    struct Line {
        QPolygonF points;
        QPen pen;
        int view = -1;
        bool moves = false;
    };
    QRectF halves[2];
    QRectF panels[2];
    bool views_shown = false;
    QVector<Text> texts;
    QVector<Line> lines;

    // Whether a label's box may go where it is: inside its view's half, apart from the texts
    // of its view and of the legend, clear of their lines. Nothing of the other view counts,
    // so that a change of one view leaves the other as it was.
    QRectF label_bounds(int view) const {
        return halves[view].adjusted(view_edge, 0, -view_edge, 0);
    }

    bool free(const QRectF& box, int view) const {
        if (!label_bounds(view).contains(box))
            return false;
        for (const Text& other : texts) {
            if ((other.view == view || other.view < 0) && !apart(other.text.box, box, text_gap))
                return false;
        }
        for (const Line& line : lines) {
            if (line.view != view && line.view >= 0)
                continue;
            const double clear = line.pen.widthF() / 2 + 1;
            for (int i = 1; i < line.points.size(); ++i) {
                if (distance(QLineF(line.points[i - 1], line.points[i]), box) <= clear)
                    return false;
            }
        }
        return true;
    }

    // A place for an angle's text: off the point `at` towards `away`.
    struct Spot {
        QPointF at;
        QPointF away;
    };
    // The angle's text at the first of `spots` where it fits, its box's near edge `clearance`
    // out whatever the direction; where none fits, it is left out.
    void label(const QFontMetricsF& metrics, int view, std::initializer_list<Spot> spots, int angle,
               const QColor& colour, double clearance) {
        const QString text = angle_label(angle);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        const QRectF bounds = label_bounds(view);
        // Close to its part first; where another pose's line or the ground is in the way there,
        // a line's height further out.
        for (const double further : {0.0, size.height()}) {
            for (const Spot& spot : spots) {
                const QPointF& way = spot.away;
                const double reach = std::abs(way.x()) * size.width() / 2 +
                                     std::abs(way.y()) * size.height() / 2 + clearance + further;
                QRectF box(spot.at + way * reach - QPointF(size.width() / 2, size.height() / 2),
                           size);
                // Kept inside the half where it would pass its edge: the check below still sees
                // the parts it may have been moved onto.
                box.moveLeft(
                    std::max(bounds.left(), std::min(box.left(), bounds.right() - box.width())));
                box.moveTop(
                    std::max(bounds.top(), std::min(box.top(), bounds.bottom() - box.height())));
                if (free(box, view)) {
                    texts.append(
                        Text{{text, box, degree_sign(metrics, box, text), colour}, view, true});
                    return;
                }
            }
        }
    }
};

ArmView::ArmView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The backdrop covers the whole widget: nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    retranslate();
}

void ArmView::retranslate() {
    setAccessibleName(tr("Схема руки"));
    setAccessibleDescription(description());
    // The headings and the legend are painted with tr().
    update();
}

void ArmView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

namespace {
// Which views a change of pose from `was` to `now` touches: the column is drawn from above, the
// rest from the side.
ArmView::Views touched(const ServoValues& was, const ServoValues& now) {
    ArmView::Views views;
    views.top = was[0] != now[0];
    views.side = !std::equal(was.begin() + 1, was.end(), now.begin() + 1);
    return views;
}
} // namespace

void ArmView::set_sliders(const ServoValues& angles) {
    if (angles == slider_pose)
        return;
    const Views views = touched(slider_pose, angles);
    slider_pose = angles;
    changed(views);
}

void ArmView::set_board(const ServoValues& angles, bool is_connected,
                        const std::array<bool, servo_count>& held_at_end) {
    if (angles == board_pose && is_connected == connected && held_at_end == held)
        return;
    // The connection changes the board's colour in both views and the legend.
    const Views views = is_connected != connected || held_at_end != held
                            ? Views{true, true, true}
                            : touched(board_pose, angles);
    board_pose = angles;
    connected = is_connected;
    held = held_at_end;
    changed(views);
}

void ArmView::set_simulated(bool on) {
    if (on == simulated)
        return;
    simulated = on;
    changed(Views{true, true, true});
}

void ArmView::set_ranges(const ServoCalibrations& servos) {
    if (servos == ranges)
        return;
    ranges = servos;
    changed(Views{true, true, true});
}

void ArmView::set_preview(const std::optional<ServoValues>& angles, int number) {
    if (angles == preview_pose && (!angles || number == preview_number))
        return;
    const Views views = angles && preview_pose && number == preview_number
                            ? touched(*preview_pose, *angles)
                            : Views{true, true, true};
    preview_pose = angles;
    preview_number = angles ? number : 0;
    changed(views);
}

void ArmView::changed(const Views& views) {
    setAccessibleDescription(description());
    // Only the views that change are painted again: a slider step moves one part.
    if (views.legend) {
        update();
        return;
    }
    if (views.top)
        update(half(0));
    if (views.side)
        update(half(1));
}

QString ArmView::description() const {
    QString text = tr("Ползунки: %1; ").arg(pose_in_words(slider_pose));
    text += simulated ? tr("плата (на схеме): %1").arg(pose_in_words(board_pose, held))
            : connected ? tr("плата: %1").arg(pose_in_words(board_pose, held))
                        : tr("плата, нет соединения: %1").arg(pose_in_words(board_pose, held));
    if (preview_pose)
        text += tr("; команда %1: %2").arg(preview_number).arg(pose_in_words(*preview_pose));
    return text;
}

QSize ArmView::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    const double line = metrics.height();
    double row = -entry_gap * line;
    for (const QString& name :
         {legend_text(0, true, 0), legend_text(1, false, 0), legend_text(2, true, widest_number)})
        row += (entry_gap + sample_length + sample_gap) * line + metrics.horizontalAdvance(name);
    // The views beside the row are as tall as it, or as their least scale needs.
    const double margin = stroke_reach(0);
    const double height = std::max(line, least_scale * band_height + 2 * margin);
    const double view_width = (height - 2 * margin) / band_height + 2 * margin;
    const QMargins frame = contentsMargins();
    return QSize(int(std::ceil(2 * edge + row + part_gap + 2 * view_width)) + frame.left() +
                     frame.right(),
                 int(std::ceil(2 * edge + height)) + frame.top() + frame.bottom());
}

QSize ArmView::sizeHint() const {
    return QSize(360, 200);
}

QString ArmView::legend_text(int entry, bool is_connected, int number, bool is_simulated) {
    switch (entry) {
    case 0:
        return tr("Ползунки");
    case 1:
        if (is_simulated)
            return tr("Плата (на схеме)");
        return is_connected ? tr("Плата") : tr("Плата: нет соединения");
    default:
        return tr("Команда %1").arg(number);
    }
}

QString ArmView::legend_text(int entry) const {
    if (entry == 2 && !preview_pose)
        return QString();
    return legend_text(entry, connected, preview_number, simulated);
}

ArmView::Colours ArmView::colours() const {
    const QPalette& colours = palette();
    Colours out;
    out.ink = colours.color(QPalette::WindowText);
    out.paper = colours.color(QPalette::Window);
    out.guide = blend(out.ink, out.paper, 0.3);
    // The active window's highlight in any window: Windows gives a window in the background
    // its paper's colour there, which would take the board off the picture while a box is up.
    out.board = colours.color(QPalette::Active, QPalette::Highlight);
    if (!connected)
        out.board = blend(out.board, out.paper, 0.35);
    out.preview = blend(out.ink, out.paper, 0.6);
    return out;
}

QPointF ArmView::place(const QRectF& panel, const QPointF& unit) {
    const double scale = panel.width();
    return QPointF(panel.left() + unit.x() * scale, panel.top() + (unit.y() - band_top) * scale);
}

ArmView::Layout ArmView::layout() const {
    const QFontMetricsF metrics(font());
    const double line = metrics.height();
    const double pitch = line + text_gap;
    const Colours colour = colours();
    const QRectF room = QRectF(contentsRect()).adjusted(edge, edge, -edge, -edge);
    const QString headings[2] = {tr("Сверху"), tr("Сбоку")};
    const double heading_widths[2] = {metrics.horizontalAdvance(headings[0]),
                                      metrics.horizontalAdvance(headings[1])};

    // The legend goes below the views or beside them on the right, whichever leaves them the
    // larger scale, a heading worth half of it; where it fits neither way with all its entries, the
    // command's and then the sliders' are left out, never the board's.
    struct Arrangement {
        Rows rows;
        QRectF legend;
        QRectF views;
        ViewsPlan plan;
        auto rank() const { return std::make_tuple(plan.scale >= least_scale, plan.worth()); }
    };
    QVector<int> entries{0, 1};
    if (preview_pose)
        entries << 2;
    std::optional<Arrangement> chosen;
    while (!chosen) {
        QVector<double> widths;
        for (const int entry : entries)
            widths << (sample_length + sample_gap) * line +
                          metrics.horizontalAdvance(legend_text(entry));
        const auto consider = [&](const Rows& rows, bool beside) {
            const double height = rows.rows.size() * pitch - text_gap;
            if (rows.width > room.width() || height > room.height())
                return;
            Arrangement option;
            option.rows = rows;
            if (beside) {
                option.legend = QRectF(room.right() - rows.width, room.center().y() - height / 2,
                                       rows.width, height);
                option.views =
                    QRectF(room.left(), room.top(),
                           std::max(0.0, room.width() - rows.width - part_gap), room.height());
            } else {
                option.legend = QRectF(room.left(), room.bottom() - height, rows.width, height);
                option.views = QRectF(room.left(), room.top(), room.width(),
                                      std::max(0.0, room.height() - height - part_gap));
            }
            option.plan = plan_views(option.views, heading_widths, line);
            if (!chosen || option.rank() > chosen->rank())
                chosen = option;
        };
        consider(flow(widths, room.width(), entry_gap * line), false);
        if (const std::optional<Rows> rows =
                narrowest(widths, int((room.height() + text_gap) / pitch), entry_gap * line))
            consider(*rows, true);
        if (chosen)
            break;
        if (entries.size() == 1) {
            // Not even the board's name fits: it goes where the legend starts, all the same.
            Arrangement squeezed;
            squeezed.rows.rows = {{0}};
            squeezed.legend = QRectF(room.topLeft(), QSizeF(widths[0], line));
            chosen = squeezed;
            break;
        }
        entries.removeAt(entries.size() == 3 ? 2 : 0);
    }

    Layout out;
    const QRectF area = chosen->views;
    const ViewsPlan& plan = chosen->plan;
    for (int index = 0; index < 2; ++index)
        out.halves[index] = QRectF(area.left() + index * area.width() / 2, area.top(),
                                   area.width() / 2, area.height());
    out.views_shown = plan.scale >= least_scale;

    // The pens of the poses, and of their samples in the legend, no wider there than a line of
    // text needs.
    const double width = line_width(plan.scale);
    const QPen slider_pen(colour.ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Wider, under the sliders', so that where the two agree it rims them.
    const QPen board_pen(colour.board, width * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen preview_pen(colour.preview, std::max(1.5, width * 0.6), Qt::DashLine, Qt::FlatCap,
                           Qt::RoundJoin);
    const QPen* entry_pens[] = {&slider_pen, &board_pen, &preview_pen};

    for (int row = 0; row < chosen->rows.rows.size(); ++row) {
        double x = chosen->legend.left();
        const double top = chosen->legend.top() + row * pitch;
        for (const int index : chosen->rows.rows[row]) {
            const int entry = entries[index];
            QPen pen = *entry_pens[entry];
            pen.setWidthF(std::min(pen.widthF(), 4.0));
            const double middle = top + line / 2;
            out.lines.append(Layout::Line{
                points({QPointF(x, middle), QPointF(x + sample_length * line, middle)}), pen});
            x += (sample_length + sample_gap) * line;
            const QString name = legend_text(entry);
            out.texts.append(
                Layout::Text{{name, text_box(metrics, QPointF(x, top), name), {}, colour.ink}});
            x += metrics.horizontalAdvance(name) + entry_gap * line;
        }
    }
    if (!out.views_shown)
        return out;

    const double scale = plan.scale;
    for (int index = 0; index < 2; ++index) {
        QRectF inner = out.halves[index];
        if (plan.headings) {
            const QRectF box = text_box(metrics, inner.topLeft(), headings[index]);
            out.texts.append(Layout::Text{{headings[index], box, {}, colour.ink}, index});
            if (plan.beside)
                inner.setLeft(box.right() + part_gap);
            else
                inner.setTop(box.bottom() + part_gap);
        }
        inner.adjust(plan.margin, plan.margin, -plan.margin, -plan.margin);
        out.panels[index] =
            QRectF(inner.center().x() - scale / 2, inner.center().y() - scale * band_height / 2,
                   scale, scale * band_height);
    }

    // The scale of each view: the column's half circle with its ends and middle, the ground.
    QPen guide_pen(colour.guide, 1);
    guide_pen.setCosmetic(true);
    const QRectF& top = out.panels[0];
    const QRectF& side = out.panels[1];
    const QPointF centre = place(top, {ArmGeometry::top_centre_x, ArmGeometry::top_centre_y});
    const double radius = ArmGeometry::top_radius * scale;
    QPolygonF arc;
    for (int piece = 0; piece <= arc_pieces; ++piece) {
        const double angle = M_PI * piece / arc_pieces;
        arc << centre + QPointF(radius * std::cos(angle), -radius * std::sin(angle));
    }
    out.lines.append(Layout::Line{arc, guide_pen, 0});
    out.lines.append(Layout::Line{
        points({centre - QPointF(radius, 0), centre + QPointF(radius, 0)}), guide_pen, 0});
    out.lines.append(Layout::Line{points({centre, centre - QPointF(0, radius)}), guide_pen, 0});
    const QPointF base = place(side, {ArmGeometry::side_base_x, ArmGeometry::side_base_y});
    out.lines.append(Layout::Line{
        points({QPointF(side.left(), base.y()), QPointF(side.right(), base.y())}), guide_pen, 1});

    // Each range narrower than the scale, as an arc about the servo's joint in the sliders' pose,
    // under the poses.
    QPen range_pen(colour.guide, std::max(2.0, width * 1.5), Qt::SolidLine, Qt::FlatCap,
                   Qt::RoundJoin);
    for (int channel = 0; channel < servo_count; ++channel) {
        const ServoCalibration& range = ranges.at(std::size_t(channel));
        if (range.minimum <= ServoCalibration::lowest && range.maximum >= ServoCalibration::highest)
            continue;
        QPolygonF range_arc;
        const int step = std::max(1, (range.maximum - range.minimum) / 24);
        for (int angle = range.minimum;; angle = std::min(angle + step, range.maximum)) {
            ServoValues turned = slider_pose;
            turned.at(std::size_t(channel)) = angle;
            QPointF joint;
            QPointF towards;
            double reach = ArmGeometry::link_length * scale / 2;
            if (channel == 0) {
                const ArmGeometry::TopView above = ArmGeometry::top_view(turned);
                joint = place(top, above.centre);
                towards = place(top, above.direction_end);
                reach = radius;
            } else {
                const ArmGeometry::SideView beside = ArmGeometry::side_view(turned);
                const QPointF from[] = {beside.base, beside.elbow, beside.wrist};
                const QPointF to[] = {beside.elbow, beside.wrist, beside.first_jaw_tip};
                joint = place(side, from[channel - 1]);
                towards = place(side, to[channel - 1]);
                if (channel == 3)
                    reach = ArmGeometry::jaw_length * scale;
            }
            range_arc << joint + unit_vector(joint, towards) * reach;
            if (angle >= range.maximum)
                break;
        }
        out.lines.append(Layout::Line{range_arc, range_pen, channel == 0 ? 0 : 1, channel != 0});
    }

    // The poses, the board's under the sliders' and the command's over both; then the angles,
    // the sliders' first, and the board's only where they differ from them.
    const Stroke board_stroke{board_pen, colour.board, -1};
    const Stroke slider_stroke{slider_pen, colour.ink};
    const Stroke preview_stroke{preview_pen, colour.preview};
    struct Drawn {
        const ServoValues* angles;
        const Stroke* stroke;
    };
    QVector<Drawn> poses{{&board_pose, &board_stroke}, {&slider_pose, &slider_stroke}};
    if (preview_pose)
        poses.append({&*preview_pose, &preview_stroke});
    for (const Drawn& pose : poses) {
        const ArmGeometry::TopView above = ArmGeometry::top_view(*pose.angles);
        out.lines.append(
            Layout::Line{points({place(top, above.centre), place(top, above.direction_end)}),
                         pose.stroke->pen, 0, true});
        const ArmGeometry::SideView beside = ArmGeometry::side_view(*pose.angles);
        const QPointF wrist = place(side, beside.wrist);
        out.lines.append(
            Layout::Line{points({place(side, beside.base), place(side, beside.elbow), wrist}),
                         pose.stroke->pen, 1, true});
        out.lines.append(Layout::Line{
            points({place(side, beside.first_jaw_tip), wrist, place(side, beside.second_jaw_tip)}),
            pose.stroke->pen, 1, true});
    }
    // A servo held at its range's end: a bar across the end of the board's part.
    {
        const ArmGeometry::TopView above = ArmGeometry::top_view(board_pose);
        const ArmGeometry::SideView beside = ArmGeometry::side_view(board_pose);
        const QPointF from[] = {place(top, above.centre), place(side, beside.base),
                                place(side, beside.elbow), place(side, beside.wrist)};
        const QPointF to[] = {place(top, above.direction_end), place(side, beside.elbow),
                              place(side, beside.wrist), place(side, beside.first_jaw_tip)};
        QPen bar_pen(colour.board, board_pen.widthF() / 2, Qt::SolidLine, Qt::FlatCap);
        const double half_bar = board_pen.widthF() * 1.5;
        for (int channel = 0; channel < servo_count; ++channel) {
            if (!held.at(std::size_t(channel)))
                continue;
            const QPointF across = right_of(from[channel], to[channel]) * half_bar;
            out.lines.append(Layout::Line{points({to[channel] - across, to[channel] + across}),
                                          bar_pen, channel == 0 ? 0 : 1, true});
        }
    }
    const double clearance = board_pen.widthF() / 2 + 3;
    for (const Drawn& pose : {poses[1], poses[0]}) {
        const ServoValues& angles = *pose.angles;
        const Stroke& stroke = *pose.stroke;
        const auto shows = [&](int channel) {
            return pose.angles == &slider_pose ||
                   slider_pose.at(std::size_t(channel)) != angles.at(std::size_t(channel));
        };
        // The column's beyond its end, else beside the end or beside the middle of its line;
        // the grip's beyond its jaws, else beyond either jaw's tip or beside the jaws; a link's
        // beside its middle, on its pose's side or else the other, else a third of the way
        // along from either end.
        const ArmGeometry::TopView above = ArmGeometry::top_view(angles);
        const QPointF centre_point = place(top, above.centre);
        const QPointF end = place(top, above.direction_end);
        const QPointF column = right_of(centre_point, end);
        const QPointF column_middle = (centre_point + end) / 2;
        if (shows(0))
            out.label(metrics, 0,
                      {{end, unit_vector(centre_point, end)},
                       {end, column},
                       {end, -column},
                       {column_middle, column * stroke.side},
                       {column_middle, -column * stroke.side}},
                      angles[0], stroke.text, clearance);
        const ArmGeometry::SideView beside = ArmGeometry::side_view(angles);
        const QPointF shoulder = place(side, beside.base);
        const QPointF elbow = place(side, beside.elbow);
        const QPointF wrist = place(side, beside.wrist);
        // The grip's first: it has the fewest places, the links can take the other side.
        const QPointF forearm = unit_vector(elbow, wrist);
        const QPointF jaws = wrist + forearm * ArmGeometry::jaw_length * scale;
        const QPointF first_tip = place(side, beside.first_jaw_tip);
        const QPointF second_tip = place(side, beside.second_jaw_tip);
        if (shows(3))
            out.label(metrics, 1,
                      {{jaws, forearm},
                       {first_tip, unit_vector(wrist, first_tip)},
                       {second_tip, unit_vector(wrist, second_tip)},
                       {jaws, right_of(elbow, wrist) * stroke.side},
                       {jaws, -right_of(elbow, wrist) * stroke.side}},
                      angles[3], stroke.text, clearance);
        const QPointF links[][2] = {{shoulder, elbow}, {elbow, wrist}};
        for (int link = 0; link < 2; ++link) {
            const QPointF from = links[link][0];
            const QPointF to = links[link][1];
            const QPointF middle = (from + to) / 2;
            const QPointF nearer = from + (to - from) / 3;
            const QPointF farther = from + (to - from) * 2 / 3;
            const QPointF away = right_of(from, to) * stroke.side;
            if (shows(link + 1))
                out.label(metrics, 1,
                          {{middle, away},
                           {middle, -away},
                           {nearer, away},
                           {farther, away},
                           {nearer, -away},
                           {farther, -away}},
                          angles[link + 1], stroke.text, clearance);
        }
    }
    return out;
}

QRect ArmView::half(int index) const {
    return layout().halves[index].toAlignedRect();
}

QRectF ArmView::top_panel() const {
    return layout().panels[0];
}

QRectF ArmView::side_panel() const {
    return layout().panels[1];
}

QVector<ArmView::TextBox> ArmView::text_boxes() const {
    QVector<TextBox> out;
    for (const Layout::Text& text : layout().texts)
        out << text.text;
    return out;
}

QVector<ArmView::Segment> ArmView::segments() const {
    return segments_of(layout());
}

QVector<ArmView::Segment> ArmView::segments_of(const Layout& plan) {
    QVector<Segment> out;
    for (const Layout::Line& line : plan.lines) {
        // A cosmetic pen is as wide in device pixels, never wider in the widget's.
        const double width = line.pen.isCosmetic() ? 1 : line.pen.widthF();
        for (int i = 1; i < line.points.size(); ++i)
            out << Segment{QLineF(line.points[i - 1], line.points[i]), width};
    }
    return out;
}

bool ArmView::texts_apart() const {
    const Layout plan = layout();
    const QVector<Segment> pieces = segments_of(plan);
    const QRectF widget(rect());
    for (int i = 0; i < plan.texts.size(); ++i) {
        const QRectF& box = plan.texts[i].text.box;
        if (!widget.contains(box))
            return false;
        for (int j = i + 1; j < plan.texts.size(); ++j) {
            if (!apart(box, plan.texts[j].text.box, 1))
                return false;
        }
        for (const Segment& piece : pieces) {
            if (distance(piece.line, box) <= piece.width / 2)
                return false;
        }
    }
    return true;
}

void ArmView::paint_backdrop(const Layout& plan, const QByteArray& key) {
    const double ratio = devicePixelRatioF();
    backdrop = QPixmap(size() * ratio);
    backdrop.setDevicePixelRatio(ratio);
    backdrop_key = key;
    backdrop.fill(palette().color(QPalette::Window));
    QPainter painter(&backdrop);
    // A pixmap's painter starts with the application's font, not the widget's.
    painter.setFont(font());
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    for (const Layout::Line& line : plan.lines) {
        if (line.moves)
            continue;
        painter.setPen(line.pen);
        painter.drawPolyline(line.points);
    }
    for (const Layout::Text& text : plan.texts) {
        if (text.moves)
            continue;
        painter.setPen(text.text.colour);
        painter.drawText(text.text.box.topLeft() + QPointF(0, metrics.ascent()), text.text.text);
    }
}

void ArmView::paintEvent(QPaintEvent* event) {
    const Layout plan = layout();
    // What does not move with the poses is drawn once for all it is drawn from: most of a
    // repaint's cost otherwise, and a repaint comes with every slider step.
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << size() << devicePixelRatioF() << font().toString()
            << palette().color(QPalette::Window).rgba();
        for (const Layout::Line& line : plan.lines) {
            if (!line.moves)
                out << line.points << line.pen;
        }
        for (const Layout::Text& text : plan.texts) {
            if (!text.moves)
                out << text.text.text << text.text.box << text.text.colour.rgba();
        }
    }
    if (backdrop.isNull() || key != backdrop_key)
        paint_backdrop(plan, key);
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawPixmap(dirty, backdrop,
                       QRectF(QPointF(dirty.topLeft()) * backdrop.devicePixelRatio(),
                              QSizeF(dirty.size()) * backdrop.devicePixelRatio()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const auto seen = [&](int view) {
        return view >= 0 && dirty.intersects(plan.halves[view].toAlignedRect());
    };
    for (const Layout::Line& line : plan.lines) {
        if (line.moves && seen(line.view)) {
            painter.setPen(line.pen);
            painter.drawPolyline(line.points);
        }
    }
    for (const Layout::Text& text : plan.texts) {
        if (text.moves && seen(text.view)) {
            painter.setPen(text.text.colour);
            painter.drawText(text.text.box.topLeft() + QPointF(0, metrics.ascent()),
                             text.text.text);
        }
    }
}
