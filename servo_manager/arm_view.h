#pragma once
// ArmView: "Схема руки", the arm drawn from above and from the side in three poses: the sliders',
// the one the board was last told, and the selected command's; paints what ArmGeometry returns
// and repaints only when a pose changes.

#include "servo_manager/servo_channels.h"

#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <optional>

class ArmView : public QWidget {
    Q_OBJECT

public:
    explicit ArmView(QWidget* parent = nullptr);

    // The sliders' targets.
    void set_sliders(const ServoValues& angles);
    // What went out on the wire last, and whether a connection is open to take more.
    void set_board(const ServoValues& angles, bool connected);
    // The selected command's pose and its number counted from 1, or none.
    void set_preview(const std::optional<ServoValues>& angles, int number = 0);

    const ServoValues& sliders() const { return slider_pose; }
    const ServoValues& board() const { return board_pose; }
    bool board_connected() const { return connected; }
    const std::optional<ServoValues>& preview() const { return preview_pose; }

    // Where each view's unit box lies in the widget now, and a unit point's place in it.
    QRectF top_panel() const;
    QRectF side_panel() const;
    static QPointF place(const QRectF& panel, const QPointF& unit);

    // What a change repaints: either view, or the whole picture with its legend.
    struct Views {
        bool top = false;
        bool side = false;
        bool legend = false;
    };

    // The poses in words, as a screen reader says them.
    QString description() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pens {
        QPen slider;
        QPen board;
        QPen preview;
    };
    void changed(const Views& views);
    void paint_backdrop();
    Pens pens() const;
    // The legend's entries: the sliders', the board's and the preview's (empty without one).
    QString legend_text(int entry) const;
    // The left half of the widget above the legend holds the view from above, the right one the
    // view from the side, each with its labels.
    QRect half(int index) const;
    // The two panels share what is left above the legend, a square each.
    QRectF panel(int index) const;
    int legend_height() const;
    // The widget's room for the two views: all but the legend's line.
    QRect views_area() const;

    ServoValues slider_pose = all_servos(90);
    ServoValues board_pose = all_servos(90);
    bool connected = false;
    std::optional<ServoValues> preview_pose;
    int preview_number = 0;
    // The views' scales and titles, kept between repaints.
    QPixmap backdrop;
    QString backdrop_legend;
};
