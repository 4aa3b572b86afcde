#pragma once
// ArmView: "Схема руки", the arm drawn from above and from the side in three poses: the sliders',
// the one the board was last told, and the selected command's; paints what ArmGeometry returns
// and repaints only when a pose changes. One layout places the views, their headings, the angles
// beside the parts and the legend so that no text meets another text or a line: where room runs
// short the angles go first, the legend's board entry never.

#include "servo_manager/servo_calibration.h"
#include "servo_manager/servo_channels.h"

#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QPixmap>
#include <QRectF>
#include <QVector>
#include <QWidget>

#include <optional>

class ArmView : public QWidget {
    Q_OBJECT

public:
    explicit ArmView(QWidget* parent = nullptr);

    // The sliders' targets.
    void set_sliders(const ServoValues& angles);
    // What went out on the wire last, in the user's terms, whether a connection is open to take
    // more, and which servos were asked for an angle outside their range and stand at its end.
    void set_board(const ServoValues& angles, bool connected,
                   const std::array<bool, servo_count>& held_at_end = {});
    // Whether the board drawn is the simulated one of "Без платы", as the legend says.
    void set_simulated(bool on);
    // Each servo's range, drawn as an arc where it is narrower than 0..180.
    void set_ranges(const ServoCalibrations& servos);
    // The selected command's pose and its number counted from 1, or none.
    void set_preview(const std::optional<ServoValues>& angles, int number = 0);

    const ServoValues& sliders() const { return slider_pose; }
    const ServoValues& board() const { return board_pose; }
    bool board_connected() const { return connected; }
    bool board_simulated() const { return simulated; }
    const std::array<bool, servo_count>& board_held() const { return held; }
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

    // A text the picture draws: where, and in which colour; `degree_sign` is what its "°" inks,
    // empty for a text without one.
    struct TextBox {
        QString text;
        QRectF box;
        QRectF degree_sign;
        QColor colour;
    };
    // A straight piece of a line the picture draws (a pose's part, a scale's mark, a legend's
    // sample), and its pen's width.
    struct Segment {
        QLineF line;
        double width = 1;
    };
    // The headings, the angles beside the parts and the legend's names, as painted now.
    QVector<TextBox> text_boxes() const;
    QVector<Segment> segments() const;
    // Whether every text lies inside the widget, apart from every other and clear of every line.
    Q_INVOKABLE bool texts_apart() const;

    // The poses in words, as a screen reader says them.
    QString description() const;

    // One line of text tall: the legend in a row beside both views. The list beside the
    // picture's row is taller than that and the message's line together, so the window needs
    // no more room for the picture.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Its accessible texts in the current language, and the picture painted again.
    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    // A switch of "Язык / Language" reaches the picture here.
    void changeEvent(QEvent* event) override;

private:
    struct Layout;
    struct Colours {
        QColor ink;
        QColor paper;
        QColor guide;
        QColor board;
        QColor preview;
    };
    void changed(const Views& views);
    // Where everything goes at the widget's size, font and poses: what paint draws and what
    // text_boxes tells.
    Layout layout() const;
    static QVector<Segment> segments_of(const Layout& plan);
    void paint_backdrop(const Layout& plan, const QByteArray& key);
    Colours colours() const;
    // The legend's entries: the sliders', the board's and the preview's (empty without one).
    QString legend_text(int entry) const;
    static QString legend_text(int entry, bool is_connected, int number, bool is_simulated = false);
    // Each view's part of the widget, with its heading and labels: what a change of it repaints.
    QRect half(int index) const;

    ServoValues slider_pose = all_servos(90);
    ServoValues board_pose = all_servos(90);
    bool connected = false;
    bool simulated = false;
    std::array<bool, servo_count> held{};
    ServoCalibrations ranges{};
    std::optional<ServoValues> preview_pose;
    int preview_number = 0;
    // The views' scales, headings and legend, kept between repaints with all they were painted
    // from, colours and font included: a window in the background has other colours.
    QPixmap backdrop;
    QByteArray backdrop_key;
};
