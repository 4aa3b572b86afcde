#pragma once
// MessageLine: a label that says a state or what just happened. It keeps how its text was
// formed, so that a switch of language says the same again in the new language.

#include "servo_manager/wording.h"

class QLabel;

class MessageLine {
public:
    void attach(QLabel* shown);
    void say(Wording formed);
    void retranslate();
    QString text() const;

private:
    QLabel* label = nullptr;
    Wording wording;
};
