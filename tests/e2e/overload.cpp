/*
 * Loads the command list and two sliders with steady traffic, paced by the elapsed time the caller
 * passes in; set_up must come before play, which starts whatever the list holds.
 */
#include "overload.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/ui_components.h"

#include <QLineEdit>
#include <QSlider>

void Overload::set_up() {
    for (int channel : dragged)
        rig.speed_slider(channel)->setValue(100);
    CommandManager& commands = *rig.window->command_manager;
    for (int i = 0; i < poses; i++) {
        CommandRecord pose;
        for (int channel = 0; channel < 4; channel++) {
            // Stays within 100..180, so each angle has three digits: pose 12 on channel 0 gives 84
            // % 81 = 3, so 103.
            pose.angles[channel] = 100 + (i * (7 + 4 * channel)) % 81;
            pose.speeds[channel] = 100;
        }
        commands.command_list.push_back(pose);
    }
}

void Overload::play() {
    rig.window->ui->delay_entry->setText(QStringLiteral("5"));
    rig.window->command_manager->auto_play();
}

void Overload::drag_to(qint64 now, const std::function<void(int channel)>& moved) {
    // Catches up after a late call: at 23 ms the loop runs until four changes are made.
    while (changes < now / 5) {
        for (int channel : dragged) {
            QSlider* slider = rig.angle_slider(channel);
            const int angle = 100 + (changes + 40 * channel) % 81;
            // A slider set to the value it already has signals no change.
            slider->setValue(angle == slider->value() ? 101 : angle);
            moved(channel);
        }
        changes++;
    }
}
