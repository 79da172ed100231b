#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace nolk {

namespace {

class NolkAccessible final : public QAccessibleWidget {
public:
    NolkAccessible(QWidget *widget, const NolkSemanticsSource *source)
        : QAccessibleWidget(widget, QAccessible::Client)
        , m_source(source)
    {
    }

    QAccessible::Role role() const override { return m_source->semantics().role; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return m_source->semantics().label;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        const NolkSemantics s = m_source->semantics();
        QAccessible::State st = QAccessibleWidget::state();
        st.disabled = !s.enabled;
        if (s.checked) {
            st.checkable = true;
            st.checked = *s.checked;
        }
        if (s.selected) {
            st.selectable = true;
            st.selected = *s.selected;
        }
        if (s.hidden)
            st.invisible = true;
        return st;
    }

    // Qt's own widget actions (focus) are kept; the control's press and toggle come first.
    QStringList actionNames() const override { return m_source->semanticActions() + QAccessibleWidget::actionNames(); }

    void doAction(const QString &actionName) override
    {
        if (!const_cast<NolkSemanticsSource *>(m_source)->performSemanticAction(actionName))
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (m_source->semanticActions().contains(actionName))
            return {};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    const NolkSemanticsSource *m_source;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (const auto *source = dynamic_cast<const NolkSemanticsSource *>(widget))
        return new NolkAccessible(widget, source);
    return nullptr;
}

} // namespace

void nolkInstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

void nolkAnnounceLiveRegion(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace nolk
