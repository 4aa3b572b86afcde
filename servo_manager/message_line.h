#pragma once
// MessageLine: a label that says a state or what just happened. It keeps how its text was
// formed, so that a switch of language says the same again in the new language.

#include <QString>

#include <functional>
#include <vector>

class QLabel;

class MessageLine {
public:
    using Wording = std::function<QString()>;

    void attach(QLabel* shown);
    // formed calls tr() itself, with the values it captured.
    void say(Wording formed);
    // A text formed elsewhere: shown as it came, in the language it came in.
    void say_text(const QString& text);
    // text as formed from one of sources in context: said again from its source in a new
    // language; any other text as it came.
    void say_said(const QString& text, const char* context,
                  const std::vector<const char*>& sources);
    void retranslate();
    QString text() const;

private:
    QLabel* label = nullptr;
    Wording wording;
};
