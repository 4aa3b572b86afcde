/*
 * Stores text setters and runs them in the order added.
 */
#include "servo_manager/wordings.h"

void Wordings::add(std::function<void()> set) {
    sets.push_back(std::move(set));
}

void Wordings::apply() const {
    for (const std::function<void()>& set : sets)
        set();
}
