#include "servo_manager/command_manager.h"

#include "servo_manager/servo_controller_app.h"

#include <QTimer>

CommandManager::CommandManager(ServoControllerApp* parent)
    : parent(parent), auto_play_timer(new QTimer(parent)) {
    connect(auto_play_timer, &QTimer::timeout, this, &CommandManager::play_next_command);
}

// Recording, playback and the command file come with the command list work.
void CommandManager::add_command() {}
void CommandManager::delete_command() {}
void CommandManager::update_command_listbox() {}
void CommandManager::step_play() {}
void CommandManager::play_command(int) {}
void CommandManager::auto_play() {}
void CommandManager::play_next_command() {}
void CommandManager::save_command() {}
void CommandManager::load_command() {}
