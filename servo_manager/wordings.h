#pragma once
// Wordings: how each text of a window is set, kept so that a switch of language sets them all
// again in the new language. The window sets them only through apply().

#include <functional>
#include <vector>

class Wordings {
public:
    // set puts one text (or several) on a widget, calling tr() itself.
    void add(std::function<void()> set);
    void apply() const;

private:
    std::vector<std::function<void()>> sets;
};
