#include "servo_manager/command_examples.h"

#include "servo_manager/platform.h"

const std::vector<CommandExamples::Example>& CommandExamples::all() {
    static const std::vector<Example> examples{
        {tr("Приветствие"), QStringLiteral("examples/wave.json")},
        {tr("Взять и положить"), QStringLiteral("examples/pick_and_place.json")},
        {tr("Кивок"), QStringLiteral("examples/nod.json")},
    };
    return examples;
}

QString CommandExamples::path(const Example& example) {
    return platform::resource_path(example.file);
}
