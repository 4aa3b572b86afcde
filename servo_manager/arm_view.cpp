#include "servo_manager/arm_view.h"

#include "servo_manager/arm_geometry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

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
};

class PosePainter {
public:
    PosePainter(QPainter& painter, const QRectF& top, const QRectF& side, const QRectF& bounds)
        : painter(painter), top(top), side(side), bounds(bounds) {}

    void draw(const ServoValues& angles, const Stroke& stroke, const ServoValues* labels_differ) {
        const ArmGeometry::TopView above = ArmGeometry::top_view(angles);
        const ArmGeometry::SideView beside = ArmGeometry::side_view(angles);
        const QPointF centre = ArmView::place(top, above.centre);
        const QPointF end = ArmView::place(top, above.direction_end);
        const QPointF base = ArmView::place(side, beside.base);
        const QPointF elbow = ArmView::place(side, beside.elbow);
        const QPointF wrist = ArmView::place(side, beside.wrist);

        painter.setPen(stroke.pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(centre, end);
        QPainterPath arm(base);
        arm.lineTo(elbow);
        arm.lineTo(wrist);
        painter.drawPath(arm);
        QPainterPath jaws(ArmView::place(side, beside.first_jaw_tip));
        jaws.lineTo(wrist);
        jaws.lineTo(ArmView::place(side, beside.second_jaw_tip));
        painter.drawPath(jaws);

        if (!stroke.labelled)
            return;
        // A second pose writes only the angles that differ from the first's.
        const auto shows = [&](int channel) {
            return !labels_differ ||
                   labels_differ->at(std::size_t(channel)) != angles.at(std::size_t(channel));
        };
        const double gap = painter.fontMetrics().height();
        painter.setPen(stroke.text);
        if (shows(0))
            label(end + unit_vector(centre, end) * gap * 0.8, angles[0]);
        if (shows(1))
            label(beside_link(base, elbow, gap), angles[1]);
        if (shows(2))
            label(beside_link(elbow, wrist, gap), angles[2]);
        if (shows(3))
            label(wrist + unit_vector(elbow, wrist) * gap * 1.6, angles[3]);
    }

private:
    // The middle of a link, moved off it to the right of its way.
    static QPointF beside_link(const QPointF& from, const QPointF& to, double gap) {
        const QPointF along = unit_vector(from, to);
        return (from + to) / 2 + QPointF(-along.y(), along.x()) * gap * 0.9;
    }

    void label(const QPointF& at, int angle) {
        const QString text = degrees(angle);
        const QSizeF size = painter.fontMetrics().size(Qt::TextSingleLine, text);
        QRectF box(at - QPointF(size.width() / 2, size.height() / 2), size);
        // Kept whole inside the widget.
        box.moveLeft(std::clamp(box.left(), bounds.left(), bounds.right() - box.width()));
        box.moveTop(std::clamp(box.top(), bounds.top(), bounds.bottom() - box.height()));
        painter.drawText(box, Qt::AlignCenter, text);
    }

    QPainter& painter;
    QRectF top;
    QRectF side;
    QRectF bounds;
};
} // namespace

ArmView::ArmView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Схема руки"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleDescription(description());
}

void ArmView::set_sliders(const ServoValues& angles) {
    if (angles == slider_pose)
        return;
    slider_pose = angles;
    changed();
}

void ArmView::set_board(const ServoValues& angles, bool is_connected) {
    if (angles == board_pose && is_connected == connected)
        return;
    board_pose = angles;
    connected = is_connected;
    changed();
}

void ArmView::set_preview(const std::optional<ServoValues>& angles, int number) {
    if (angles == preview_pose && (!angles || number == preview_number))
        return;
    preview_pose = angles;
    preview_number = angles ? number : 0;
    changed();
}

void ArmView::changed() {
    setAccessibleDescription(description());
    update();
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

int ArmView::legend_height() const {
    return fontMetrics().height() + 6;
}

QRectF ArmView::panel(int index) const {
    QRectF area = contentsRect();
    area.setBottom(area.bottom() - legend_height());
    const double half = area.width() / 2;
    const double scale = std::max(0.0, std::min(half, area.height() / band_height));
    const double left = area.left() + index * half + (half - scale) / 2;
    const double top = area.top() + (area.height() - scale * band_height) / 2;
    return QRectF(left, top, scale, scale * band_height);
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

void ArmView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor ink = colours.color(QPalette::WindowText);
    const QColor paper = colours.color(QPalette::Window);
    const QColor guide = blend(ink, paper, 0.3);
    QColor board_colour = colours.color(QPalette::Highlight);
    if (!connected)
        board_colour = blend(board_colour, paper, 0.35);
    const QColor preview_colour = blend(ink, paper, 0.6);

    const QRectF top = top_panel();
    const QRectF side = side_panel();
    const double scale = top.width();
    if (scale < least_side / 2.0)
        return;
    const double width = std::max(2.0, scale * 0.02);

    // The scale of each view: the column's half circle with its ends and middle, the ground.
    QPen guide_pen(guide, 1);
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

    PosePainter poses(painter, top, side, QRectF(contentsRect()));
    // The board's pose under the sliders', wider, so that where they agree it rims them.
    QPen board_pen(board_colour, width * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    poses.draw(board_pose, {board_pen, true, board_colour}, &slider_pose);
    QPen slider_pen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    poses.draw(slider_pose, {slider_pen, true, ink}, nullptr);
    if (preview_pose) {
        QPen preview_pen(preview_colour, std::max(1.5, width * 0.6), Qt::DashLine, Qt::FlatCap,
                         Qt::RoundJoin);
        poses.draw(*preview_pose, {preview_pen, false, preview_colour}, nullptr);
    }

    // The legend: a short stroke of each pose and its name.
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    double x = area.left() + 4;
    const double y = area.bottom() - legend_height() / 2.0;
    const auto entry = [&](const QPen& pen, const QString& name, const QColor& text_colour) {
        QPen stroke = pen;
        stroke.setWidthF(std::min(pen.widthF(), 4.0));
        painter.setPen(stroke);
        painter.drawLine(QPointF(x, y), QPointF(x + 18, y));
        x += 24;
        painter.setPen(text_colour);
        const double text_width = metrics.horizontalAdvance(name);
        painter.drawText(QRectF(x, y - metrics.height() / 2, text_width + 1, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        x += text_width + 16;
    };
    entry(slider_pen, QStringLiteral("Ползунки"), ink);
    entry(board_pen, connected ? QStringLiteral("Плата") : QStringLiteral("Плата: нет соединения"),
          connected ? ink : board_colour);
    if (preview_pose) {
        QPen preview_pen(preview_colour, 2, Qt::DashLine);
        entry(preview_pen, QStringLiteral("Команда %1").arg(preview_number), ink);
    }
}
