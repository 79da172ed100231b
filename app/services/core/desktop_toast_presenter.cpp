/*
 * Looks up the installed toasts at each call, so a presenter handed out before install() shows
 * them once they are there. Must not itself be installed as DesktopViews::toasts, or showToast()
 * would call itself without end.
 */
#include "app/services/core/desktop_toast_presenter.h"

#include "app/services/core/desktop_views.h"
#include "runtime/log/log.h"

#include <QtCore/QString>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

class ViewsToastPresenter final : public DesktopToastPresenter {
public:
    void showToast(QObject *context, const QString &message, std::optional<NolkTone> tone) override
    {
        if (const std::shared_ptr<DesktopToastPresenter> toasts = DesktopViews::current().toasts)
            toasts->showToast(context, message, tone);
        else
            Log::info(kToastLogTag, message);
    }
};

} // namespace

std::shared_ptr<DesktopToastPresenter> DesktopToastPresenter::createDefault()
{
    return std::make_shared<ViewsToastPresenter>();
}

} // namespace nolk
