#pragma once

#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A shown window of the size, under the light classic theme, that stacks
// what a test adds to its layout.
std::unique_ptr<QWidget> makeSettingsTestWindow(QSize size);

// Waits for the preview releases a closed sound panel queued: they settle on
// a timer, and one still waiting when the executable exits leaks its frames.
void waitForSoundPreviewsReleased();

} // namespace nolk::test
