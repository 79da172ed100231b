/*
 * Builds a page of one fixed-height title bar over an empty body that takes the remaining height,
 * and reads the title again on a language change.
 */
#include "app/pages/focus/focus_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

FocusPage::FocusPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"focus-page"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(u"focus-app-bar"_s);
    bar->setFixedHeight(int(nolkControlHeight(NolkControlSize::lg)));
    auto *barLayout = new QHBoxLayout(bar);
    const int gutter = int(nolkSpace(this).pageGutter());
    barLayout->setContentsMargins(gutter, 0, gutter, 0);
    m_title
        = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, bar);
    m_title->setObjectName(u"focus-title"_s);
    m_title->setHeading(true);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    barLayout->addWidget(m_title, 1, Qt::AlignVCenter);
    layout->addWidget(bar);
    auto *body = new QWidget(this);
    body->setObjectName(u"focus-empty-content"_s);
    layout->addWidget(body, 1);
    // Runs last because it writes to m_title, which was created with an empty text above.
    // changeEvent calls the same method later, so the first text and a changed one take one path.
    applyTexts();
}

QString FocusPage::titleText() const
{
    return m_title->text();
}

void FocusPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

void FocusPage::applyTexts()
{
    // The accessible name is copied from the label after it is set, so a screen reader announces
    // the title the bar shows.
    m_title->setText(S::of(this).focusTitle());
    setAccessibleName(m_title->text());
}

} // namespace nolk
