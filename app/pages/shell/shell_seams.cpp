#include "app/pages/shell/shell_seams.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

ShellNeighbourServices *shellNeighbourServicesInstance = nullptr;

// The title row of a stand-in page.
NolkText *shellSeamTitle(QWidget *page, QVBoxLayout *layout)
{
    const NolkSpaceMetrics space = nolkSpace(page);
    layout->setContentsMargins(int(space.pageGutter()), int(space.sectionDefault()), int(space.pageGutter()),
                               int(space.sectionDefault()));
    auto *title
        = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, page);
    title->setHeading(true);
    title->setMaxLines(1);
    title->setEllipsis(true);
    return title;
}

} // namespace

ShellNeighbourServices ShellNeighbourServices::defaults()
{
    ShellNeighbourServices s;
    s.showFirstPayCashierOrUpgradeDialog = openFirstPayCashierOrUpgradeDialog;
    return s;
}

ShellNeighbourServices &ShellNeighbourServices::current()
{
    if (!shellNeighbourServicesInstance)
        shellNeighbourServicesInstance = new ShellNeighbourServices(defaults());
    return *shellNeighbourServicesInstance;
}

ShellNeighbourServices &ShellNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

ShellModulePage::ShellModulePage(QString navId, std::function<QString(QWidget *)> title, QWidget *parent)
    : QWidget(parent)
    , m_navId(std::move(navId))
    , m_title(std::move(title))
{
    setObjectName(m_navId + u"-module-page"_s);
    auto *layout = new QVBoxLayout(this);
    m_titleText = shellSeamTitle(this, layout);
    m_titleText->setObjectName(m_navId + u"-module-title"_s);
    layout->addWidget(m_titleText);
    layout->addStretch();
    applyTexts();
}

QString ShellModulePage::titleText() const
{
    return m_titleText->text();
}

void ShellModulePage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void ShellModulePage::applyTexts()
{
    m_titleText->setText(m_title(this));
    setAccessibleName(m_titleText->text());
}

} // namespace nolk::seam
