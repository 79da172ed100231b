#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// The picked path, nothing when the dialog closed without one, or an error.
using DesktopSaveFileAnswer = Result<std::optional<QString>, QString>;

// Stands in for the file picker's save dialog until the file picker has one.
class DesktopSaveFilePicker {
public:
    virtual ~DesktopSaveFilePicker() = default;
    [[nodiscard]] virtual QCoro::Task<DesktopSaveFileAnswer> saveFile(QString dialogTitle, QString fileName,
                                                                      QStringList allowedExtensions)
        = 0;
};

} // namespace nolk
