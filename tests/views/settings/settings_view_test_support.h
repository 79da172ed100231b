#pragma once

#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A shown window of the size, under the light classic theme, that stacks
// what a test adds to its layout.
std::unique_ptr<QWidget> makeSettingsTestWindow(QSize size);

} // namespace nolk::test
