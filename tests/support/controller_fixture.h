#pragma once
// Builds controller windows for tests: resources from the source tree, a chosen port listing.

#include "servo_manager/servo_controller_app.h"

#include <QStringList>

#include <memory>

// Resources (pictures, boards.json) are taken from dir, as if the program were installed there.
// On Windows the program resolves them against the working directory, so that becomes dir too.
void use_resources_from(const QString& dir);
// The same with the source tree.
void use_source_resources();

// A controller window whose port selector lists exactly `ports`.
std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports = {});
