#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk {

// What a form that exports the user's data by e-mail does with a checked address.
struct DataExportSubmit {
    // The form shows its request running, or over.
    std::function<void(bool running)> setRunning;
    // True when the server took the request.
    std::function<QCoro::Task<bool>(QString address)> request;
    // The tip of a refused request.
    QString failed;
};

// The submit of an export form: the typed address trimmed and checked (a tip
// says what is wrong with it), then the request. True when it was accepted and
// the form is still there.
[[nodiscard]] QCoro::Task<bool> submitDataExport(QPointer<QWidget> form, QString typed, DataExportSubmit submit);

} // namespace nolk
