#include "servo_manager/message_line.h"

#include <QCoreApplication>
#include <QLabel>

void MessageLine::attach(QLabel* shown) {
    label = shown;
    retranslate();
}

void MessageLine::say(Wording formed) {
    wording = std::move(formed);
    retranslate();
}

void MessageLine::say_text(const QString& text) {
    say([text] { return text; });
}

void MessageLine::say_said(const QString& text, const char* context,
                           const std::vector<const char*>& sources) {
    for (const char* source : sources) {
        if (QCoreApplication::translate(context, source) == text) {
            say([context, source] { return QCoreApplication::translate(context, source); });
            return;
        }
    }
    say_text(text);
}

void MessageLine::retranslate() {
    if (label)
        label->setText(wording ? wording() : QString());
}

QString MessageLine::text() const {
    return label ? label->text() : QString();
}
