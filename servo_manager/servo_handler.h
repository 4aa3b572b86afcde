#pragma once
// ServoHandler: the servo targets and the command stream; queues one line per servo change and
// hands one queued line at a time to the link's connection, on a tick of the drain timer once the
// link has answered for the one before.

#include "servo_manager/motion_driver.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_calibration.h"
#include "servo_manager/servo_channels.h"

#include <QObject>
#include <QString>

#include <deque>

class QTimer;
class ServoControllerApp;

class ServoHandler : public QObject {
    Q_OBJECT

public:
    explicit ServoHandler(ServoControllerApp* parent);

    // num is the channel 0..3; stores the targets, then sends.
    void update_servo(int num, int angle_value, int speed_value);
    // servo_num is the wire number 1..4; queues "servo,angle,speed\n" while the link is open,
    // and says whether it did. With smooth motion the servo moves there at `speed` instead.
    // An angle outside the servo's range goes as the nearer end.
    bool send_servo_angle(int servo_num, int angle, int speed,
                          LineOrigin origin = LineOrigin::slider);
    // Whether a line of that origin waits in the queue, the one in flight included.
    bool has_waiting(LineOrigin origin) const;
    // Whether the record played last is still on its way to its pose: a motion of it runs, or,
    // with the simulated board, its lines wait or its servos still turn. Auto-play's delay starts
    // once it is not.
    bool pose_pending() const;
    // Drops the waiting lines of that origin; the one in flight leaves when its answer comes.
    void drop_waiting(LineOrigin origin);
    // Ends every motion where the servos stand, and drops what of it waits; says whether any
    // was under way.
    bool stop_motion();
    // A new connection: the board has rebooted and stands at the attach angle.
    void board_rebooted();
    // While held, a send refused for want of an open link keeps its warning instead of showing
    // it; release shows the first one kept, once, so that several changes made as one warn once.
    void hold_warnings();
    void release_warnings();
    // Hands the oldest command to the link when the line can take it; until then it stays first
    // in the queue.
    void process_command_queue();
    // The link's answer for the line in flight: a written or failed line leaves the queue (a
    // failed one with its box), a busy or lost one waits first in it.
    // Answers for another connection than the line's are not this line's.
    void line_done(quint64 attempt, SerialLink::WriteOutcome outcome, const QString& error_text);
    // Starts the drain timer if it is idle: there is a line, a hold or a restore to see to.
    void wake();
    // Queues each servo whose target is not the sketch's attach position (90°), so that a board
    // just rebooted stands as the sliders say; called once the boot hold after an open is over.
    void restore_arm();
    // "Плавное движение" as the user sets it, remembered for the next start.
    void set_smooth_motion(bool on);
    // "Настройка сервоприводов…" as the user sets it, remembered for the next start; says which
    // servos have a new trim or direction, whose board now stands elsewhere for the same target.
    std::array<bool, servo_count> set_calibration(const ServoCalibrations& servos);
    // The servo's target once more, as one line: its trim or direction has changed.
    void resend_target(int num);
    // What the board was told, in the user's terms: the trim and the direction undone.
    ServoValues board_pose() const;
    // Where the simulated board's servos stand now, in the user's terms; the attach pose
    // without one.
    ServoValues simulated_pose() const;

    // The line's text, as ServoLine forms it.
    static QString format_command(int servo_num, int angle, int speed);
    // Where the sketch holds every servo after a reboot, until told otherwise.
    static constexpr int attach_angle = 90;

    ServoControllerApp* parent;
    ServoValues target_angles = all_servos(90);
    ServoValues target_speeds = all_servos(50);
    // Whether the program moves each servo at its speed by sending the angles between; off, every
    // change goes out as one line.
    bool smooth_motion = false;
    ServoCalibrations calibration{};
    // Whether the angle last asked of each servo lay outside its range and went as the nearer end.
    std::array<bool, servo_count> held{};
    std::deque<QueuedLine> command_queue;
    MotionDriver motion;
    // The first line of the queue is with the link, and its answer has not come yet; a stop has
    // dropped it meanwhile, so that it leaves the queue whatever the answer.
    bool in_flight = false;
    bool drop_in_flight = false;
    // The connection the line in flight was handed to.
    quint64 in_flight_attempt = 0;
    QTimer* timer;

signals:
    // What the board was told has changed: a line went out, or it rebooted, or an angle was held
    // to its servo's range; in board_pose and held.
    void board_pose_changed();

private:
    // Follows the link: a new connection is a rebooted board, and a line handed to a connection
    // that has gone waits first in the queue for the next.
    void link_changed();
    void queue_line(int servo_num, int angle, int speed, LineOrigin origin);
    // The line's bytes, the angle as the servo's calibration tells the board.
    QByteArray line_text(int servo_num, int angle, int speed) const;
    const ServoCalibration& calibration_of(int servo_num) const;
    void warn(const QString& text);

    // The simulated board's servos have all stopped.
    void board_stood_still();
    // The record played last is written whole; the simulated board is still to bring its
    // servos there.
    bool awaiting_board = false;
    // The connection last seen open.
    quint64 served_attempt = 0;
    bool warnings_held = false;
    QString held_warning;
};
