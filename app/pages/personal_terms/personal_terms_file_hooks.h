#pragma once

#include "app/services/personal_terms/term_file_extraction_controller.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace nolk {

class AuthService;
class ProviderContainer;

// Whether a document extraction may start: a paid plan and at least 50
// points. Otherwise it says why in a toast, opens the purchase entry or the
// points top-up, and answers no. No while the context went during a wait.
[[nodiscard]] QCoro::Task<bool> ensurePersonalTermsExtractAccess(QWidget *context, ProviderContainer *container);

// The file tab's hooks for the signed-in user: the object-store upload under
// the terms prefix (one upload service for the dialog), the access gate above
// and the points top-up. The dialog sets the toasts itself.
TermFileExtractionController::Hooks personalTermsFileHooks(QWidget *context, ProviderContainer *container,
                                                           std::shared_ptr<AuthService> auth);

} // namespace nolk
