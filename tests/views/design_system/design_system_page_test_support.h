/*
 * Opens the catalogue page the way the app reaches it, through a navigator, and gives tests short
 * lookups by object name and by shown text.
 */
#pragma once

#include "app/pages/dev/design_system/design_system_page.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/ui/navigator.h"
#include "tests/views/design_system/design_view_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {

// The catalogue pushed on a navigator in a 1280 × 800 window.
class DesignSystemPageTest : public DesignViewTest {
protected:
    DesignSystemPage *openPage()
    {
        m_root->resize(1280, 800);
        m_navigator = add(new Navigator);
        // A page must lie beneath the catalogue: open() is given it as context, and the back
        // button returns to it.
        m_navigator->push(u"home"_s, new QWidget);
        DesignSystemPage *page = DesignSystemPage::open(m_navigator->currentPage());
        settle();
        return page;
    }
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_root->findChild<T *>(key);
    }
    QStringList texts(const QWidget *under) const
    {
        QStringList shown;
        for (const NolkText *text : under->findChildren<NolkText *>())
            shown.append(text->text());
        return shown;
    }

    // Null until openPage() has run.
    Navigator *m_navigator = nullptr;
};

} // namespace nolk::test
