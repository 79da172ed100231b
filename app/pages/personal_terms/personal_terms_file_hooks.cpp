/*
 * Decides whether a document extraction may start, and packs that gate, the upload and the points
 * top-up into the hooks the extraction controller takes. The gate settles the subscription first
 * and the points second, and suspends while each is refreshed. Guarded pointers to the widget and
 * the container are tested again after each wait, because either may be destroyed in the meantime.
 */
#include "app/pages/personal_terms/personal_terms_file_hooks.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/media/upload_service.h"
#include "app/services/personal_terms/term_file_extraction.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

void dangerToast(QWidget *context, const QString &text)
{
    showNolkToast(context, text, {.tone = NolkTone::danger});
}

} // namespace

QCoro::Task<bool> ensurePersonalTermsExtractAccess(QWidget *context, ProviderContainer *container)
{
    const QPointer<QWidget> view(context);
    const QPointer<ProviderContainer> live(container);
    std::optional<SubscriptionStatus> status;
    if (live) {
        QCoro::Task<> refreshing = live->notifier(subscriptionStatusProvider)->refreshSilently();
        co_await std::move(refreshing);
        if (view && live)
            status = live->notifier(subscriptionStatusProvider)->currentValue();
    }
    if (!view)
        co_return false;
    // A missing status counts as unpaid, so the points are not even requested in that case.
    if (!status || !status->isPaid()) {
        dangerToast(view, S::of(view).settingsTranscriptionSubscriptionRequired());
        openFirstPayCashierOrUpgradeDialog(view);
        co_return false;
    }
    // Stays false when the container is gone, which leads to the failure toast and not to a
    // verdict on the points.
    bool refreshed = false;
    if (live) {
        QCoro::Task<bool> refreshing = live->notifier(pointsSummaryProvider)->refreshWithStatus();
        refreshed = co_await std::move(refreshing);
    }
    if (!view)
        co_return false;
    if (!refreshed || !live) {
        dangerToast(view, S::of(view).settingsTranscriptionUploadFailed());
        co_return false;
    }
    // A missing summary falls back to a default PointsSummary. The minimum itself is enough: if it
    // is 50, a balance of 50 passes and 49 leads to the top-up.
    const std::optional<PointsSummary> points = live->read(pointsSummaryProvider).value();
    if (points.value_or(PointsSummary {}).balance >= TermFileExtractionController::kMinimumPoints)
        co_return true;
    dangerToast(view, S::of(view).settingsTranscriptionPointsRequired());
    openCreditsTopupDialog(view, live);
    co_return false;
}

TermFileExtractionController::Hooks personalTermsFileHooks(QWidget *context, ProviderContainer *container,
                                                           std::shared_ptr<AuthService> auth)
{
    const QPointer<QWidget> view(context);
    const QPointer<ProviderContainer> live(container);
    TermFileExtractionController::Hooks hooks;
    auto service = std::make_shared<UploadService>(std::move(auth));
    // The parameters are kept in the coroutine frame, but the captured service lives in the
    // closure, so the hooks have to stay alive while an upload runs.
    hooks.upload
        = [service](QString contentType, QString fileName, QString path, std::shared_ptr<ApiHttpCancelToken> cancel,
                    std::function<void(double)> onProgress) -> QCoro::Task<std::optional<QString>> {
        UploadFileOptions options;
        options.ossPrefix = TermFileExtraction::kOssPrefix.toString();
        // The path is also the upload key. It has to be copied here, before the call below moves
        // it away.
        options.stableUploadKey = path;
        options.cancelToken = std::move(cancel);
        options.onProgress = std::move(onProgress);
        QCoro::Task<std::optional<PresignResult>> uploading
            = service->uploadFile(std::move(contentType), std::move(fileName), std::move(path), std::move(options));
        const std::optional<PresignResult> result = co_await std::move(uploading);
        if (!result)
            co_return std::nullopt;
        co_return result->storageUrl();
    };
    // Both guards are read when the hook is called, and the gate wraps them in guards of its own
    // before its first wait.
    hooks.ensureAccess = [view, live]() -> QCoro::Task<bool> {
        QCoro::Task<bool> gate = ensurePersonalTermsExtractAccess(view, live);
        co_return co_await std::move(gate);
    };
    hooks.onPointsRequired = [view, live] {
        if (view)
            openCreditsTopupDialog(view, live);
    };
    return hooks;
}

} // namespace nolk
