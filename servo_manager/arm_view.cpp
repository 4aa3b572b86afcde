#include "servo_manager/arm_view.h"

#include "servo_manager/arm_geometry.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Both views show the same band of their unit box, where every part and its label fall.
constexpr double band_top = 0.2;
constexpr double band_height = 0.78;
// Beyond this the picture says nothing a smaller one would not.
constexpr int least_side = 60;

QColor blend(const QColor& a, const QColor& b, double share_of_a) {
    const double s = share_of_a;
    return QColor::fromRgbF(a.redF() * s + b.redF() * (1 - s),
                            a.greenF() * s + b.greenF() * (1 - s),
                            a.blueF() * s + b.blueF() * (1 - s));
}

QString degrees(int angle) {
    return QStringLiteral("%1°").arg(angle);
}

QString pose_in_words(const ServoValues& angles) {
    QStringList parts;
    for (int channel = 0; channel < servo_count; ++channel)
        parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(servo_names[channel]).toLower(),
                                             degrees(angles.at(std::size_t(channel))));
    return parts.join(QStringLiteral(", "));
}

QPointF unit_vector(const QPointF& from, const QPointF& to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF(0, -1);
}

// How one pose is drawn: its pen, and whether its angles are written beside it.
struct Stroke {
    QPen pen;
    bool labelled = false;
    QColor text;
    // Which side of a link its labels go: the board's on the other side from the sliders', so
    // that the two sets keep apart.
    double side = 1;
};

// Paints poses into one view, its labels kept within that view's half of the widget.
class PosePainter {
public:
    // `clearance`: how far a label keeps from the middle of the widest stroke.
    PosePainter(QPainter& painter, const QRectF& panel, const QRectF& bounds, double clearance)
        : painter(painter), panel(panel), bounds(bounds), clearance(clearance) {}

    // `labels_differ`: a second pose writes only the angles that differ from the first's.
    void draw_top(const ServoValues& angles, const Stroke& stroke,
                  const ServoValues* labels_differ) {
        const ArmGeometry::TopView above = ArmGeometry::top_view(angles);
        const QPointF centre = ArmView::place(panel, above.centre);
        const QPointF end = ArmView::place(panel, above.direction_end);
        painter.setPen(stroke.pen);
        painter.drawLine(centre, end);
        if (!stroke.labelled)
            return;
        painter.setPen(stroke.text);
        if (shows(0, angles, labels_differ))
            label(end, unit_vector(centre, end), angles[0]);
    }

    void draw_side(const ServoValues& angles, const Stroke& stroke,
                   const ServoValues* labels_differ) {
        const ArmGeometry::SideView beside = ArmGeometry::side_view(angles);
        const QPointF base = ArmView::place(panel, beside.base);
        const QPointF elbow = ArmView::place(panel, beside.elbow);
        const QPointF wrist = ArmView::place(panel, beside.wrist);
        painter.setPen(stroke.pen);
        const QPointF arm[] = {base, elbow, wrist};
        painter.drawPolyline(arm, 3);
        const QPointF jaws[] = {ArmView::place(panel, beside.first_jaw_tip), wrist,
                                ArmView::place(panel, beside.second_jaw_tip)};
        painter.drawPolyline(jaws, 3);
        if (!stroke.labelled)
            return;
        painter.setPen(stroke.text);
        if (shows(1, angles, labels_differ))
            label((base + elbow) / 2, right_of(base, elbow) * stroke.side, angles[1]);
        if (shows(2, angles, labels_differ))
            label((elbow + wrist) / 2, right_of(elbow, wrist) * stroke.side, angles[2]);
        if (shows(3, angles, labels_differ))
            label(wrist + unit_vector(elbow, wrist) * ArmGeometry::jaw_length * panel.width(),
                  unit_vector(elbow, wrist), angles[3]);
    }

private:
    static bool shows(int channel, const ServoValues& angles, const ServoValues* labels_differ) {
        return !labels_differ ||
               labels_differ->at(std::size_t(channel)) != angles.at(std::size_t(channel));
    }

    // Square to a link, to the right of its way.
    static QPointF right_of(const QPointF& from, const QPointF& to) {
        const QPointF along = unit_vector(from, to);
        return QPointF(-along.y(), along.x());
    }

    // The angle's text off the part at `at`, towards `away`, clear of the stroke whatever the
    // direction: its box's near edge a little way out.
    void label(const QPointF& at, const QPointF& away, int angle) {
        const QString text = degrees(angle);
        const QSizeF size = painter.fontMetrics().size(Qt::TextSingleLine, text);
        const double reach = std::abs(away.x()) * size.width() / 2 +
                             std::abs(away.y()) * size.height() / 2 + clearance;
        QRectF box(at + away * reach - QPointF(size.width() / 2, size.height() / 2), size);
        box.moveLeft(std::clamp(box.left(), bounds.left(), bounds.right() - box.width()));
        box.moveTop(std::clamp(box.top(), bounds.top(), bounds.bottom() - box.height()));
        painter.drawText(box, Qt::AlignCenter, text);
    }

    QPainter& painter;
    QRectF panel;
    QRectF bounds;
    double clearance;
};
} // namespace

ArmView::ArmView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Схема руки"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The backdrop covers the whole widget: nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleDescription(description());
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

void ArmView::set_board(const ServoValues& angles, bool is_connected) {
    if (angles == board_pose && is_connected == connected)
        return;
    // The connection changes the board's colour in both views and the legend.
    const Views views =
        is_connected != connected ? Views{true, true, true} : touched(board_pose, angles);
    board_pose = angles;
    connected = is_connected;
    changed(views);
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
    QString text = QStringLiteral("Ползунки: %1; ").arg(pose_in_words(slider_pose));
    text += connected ? QStringLiteral("плата: %1").arg(pose_in_words(board_pose))
                      : QStringLiteral("плата, нет соединения: %1").arg(pose_in_words(board_pose));
    if (preview_pose)
        text += QStringLiteral("; команда %1: %2")
                    .arg(preview_number)
                    .arg(pose_in_words(*preview_pose));
    return text;
}

QSize ArmView::minimumSizeHint() const {
    return QSize(2 * least_side, least_side);
}

QSize ArmView::sizeHint() const {
    return QSize(360, 200);
}

QRect ArmView::views_area() const {
    return contentsRect().adjusted(0, 0, 0, -legend_height());
}

int ArmView::legend_height() const {
    return fontMetrics().height() + 6;
}

QRectF ArmView::panel(int index) const {
    const QRectF area = views_area();
    const double half_width = area.width() / 2;
    const double scale = std::max(0.0, std::min(half_width, area.height() / band_height));
    const double left = area.left() + index * half_width + (half_width - scale) / 2;
    const double top = area.top() + (area.height() - scale * band_height) / 2;
    return QRectF(left, top, scale, scale * band_height);
}

QRect ArmView::half(int index) const {
    const QRect area = views_area();
    const int middle = area.left() + area.width() / 2;
    return index == 0 ? QRect(QPoint(area.left(), area.top()), QPoint(middle - 1, area.bottom()))
                      : QRect(QPoint(middle, area.top()), area.bottomRight());
}

QRectF ArmView::top_panel() const {
    return panel(0);
}

QRectF ArmView::side_panel() const {
    return panel(1);
}

QPointF ArmView::place(const QRectF& panel, const QPointF& unit) {
    const double scale = panel.width();
    return QPointF(panel.left() + unit.x() * scale, panel.top() + (unit.y() - band_top) * scale);
}

void ArmView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        backdrop = QPixmap();
    QWidget::changeEvent(event);
}

void ArmView::resizeEvent(QResizeEvent* event) {
    backdrop = QPixmap();
    QWidget::resizeEvent(event);
}

QString ArmView::legend_text(int entry) const {
    switch (entry) {
    case 0:
        return QStringLiteral("Ползунки");
    case 1:
        return connected ? QStringLiteral("Плата") : QStringLiteral("Плата: нет соединения");
    default:
        return preview_pose ? QStringLiteral("Команда %1").arg(preview_number) : QString();
    }
}

ArmView::Pens ArmView::pens() const {
    const QPalette& colours = palette();
    const QColor ink = colours.color(QPalette::WindowText);
    const QColor paper = colours.color(QPalette::Window);
    QColor board_colour = colours.color(QPalette::Highlight);
    if (!connected)
        board_colour = blend(board_colour, paper, 0.35);
    const QColor preview_colour = blend(ink, paper, 0.6);
    const double width = std::max(2.0, top_panel().width() * 0.02);
    Pens pens;
    pens.slider = QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Wider, under the sliders', so that where the two agree it rims them.
    pens.board = QPen(board_colour, width * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pens.preview =
        QPen(preview_colour, std::max(1.5, width * 0.6), Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
    return pens;
}

void ArmView::paint_backdrop() {
    const double ratio = devicePixelRatioF();
    backdrop = QPixmap(size() * ratio);
    backdrop.setDevicePixelRatio(ratio);
    backdrop_legend = legend_text(1) + QLatin1Char('\n') + legend_text(2);
    const QPalette& colours = palette();
    const QColor ink = colours.color(QPalette::WindowText);
    backdrop.fill(colours.color(QPalette::Window));
    QPainter painter(&backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF top = top_panel();
    const QRectF side = side_panel();
    const double scale = top.width();
    if (scale < least_side / 2.0)
        return;

    // The scale of each view: the column's half circle with its ends and middle, the ground.
    QPen guide_pen(blend(ink, colours.color(QPalette::Window), 0.3), 1);
    guide_pen.setCosmetic(true);
    painter.setPen(guide_pen);
    const QPointF centre = place(top, {ArmGeometry::top_centre_x, ArmGeometry::top_centre_y});
    const double radius = ArmGeometry::top_radius * scale;
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0,
                    180 * 16);
    painter.drawLine(centre - QPointF(radius, 0), centre + QPointF(radius, 0));
    painter.drawLine(centre, centre - QPointF(0, radius));
    const QPointF base = place(side, {ArmGeometry::side_base_x, ArmGeometry::side_base_y});
    painter.drawLine(QPointF(side.left(), base.y()), QPointF(side.right(), base.y()));
    painter.setPen(ink);
    painter.drawText(top, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Сверху"));
    painter.drawText(side, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Сбоку"));

    // The legend: a short stroke of each pose and its name.
    const Pens pen = pens();
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    double x = area.left() + 4;
    const double y = area.bottom() - legend_height() / 2.0;
    const QPen* strokes[] = {&pen.slider, &pen.board, &pen.preview};
    for (int entry = 0; entry < 3; ++entry) {
        const QString name = legend_text(entry);
        if (name.isEmpty())
            continue;
        QPen stroke = *strokes[entry];
        stroke.setWidthF(std::min(stroke.widthF(), 4.0));
        painter.setPen(stroke);
        painter.drawLine(QPointF(x, y), QPointF(x + 18, y));
        x += 24;
        painter.setPen(entry == 1 && !connected ? pen.board.color() : ink);
        const double text_width = metrics.horizontalAdvance(name);
        painter.drawText(QRectF(x, y - metrics.height() / 2, text_width + 1, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        x += text_width + 16;
    }
}

void ArmView::paintEvent(QPaintEvent* event) {
    // What does not move with the poses is drawn once per size, scale, palette and legend: most
    // of a repaint's cost otherwise, and a repaint comes with every slider step.
    if (backdrop.isNull() || backdrop.devicePixelRatio() != devicePixelRatioF() ||
        backdrop_legend != legend_text(1) + QLatin1Char('\n') + legend_text(2))
        paint_backdrop();
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawPixmap(dirty, backdrop,
                       QRectF(QPointF(dirty.topLeft()) * backdrop.devicePixelRatio(),
                              QSizeF(dirty.size()) * backdrop.devicePixelRatio()));
    if (top_panel().width() < least_side / 2.0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const Pens pen = pens();
    const double clearance = pen.board.widthF() / 2 + 3;
    const Stroke board_stroke{pen.board, true, pen.board.color(), -1};
    const Stroke slider_stroke{pen.slider, true, pen.slider.color()};
    const Stroke preview_stroke{pen.preview, false, pen.preview.color()};

    if (dirty.intersects(half(0))) {
        PosePainter view(painter, top_panel(), half(0), clearance);
        view.draw_top(board_pose, board_stroke, &slider_pose);
        view.draw_top(slider_pose, slider_stroke, nullptr);
        if (preview_pose)
            view.draw_top(*preview_pose, preview_stroke, nullptr);
    }
    if (dirty.intersects(half(1))) {
        PosePainter view(painter, side_panel(), half(1), clearance);
        view.draw_side(board_pose, board_stroke, &slider_pose);
        view.draw_side(slider_pose, slider_stroke, nullptr);
        if (preview_pose)
            view.draw_side(*preview_pose, preview_stroke, nullptr);
    }
}
