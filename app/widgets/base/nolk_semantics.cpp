/*
 * Connects widgets to Qt's accessibility layer through one factory. For a widget that implements
 * NolkSemanticsSource the factory returns an interface that asks the control anew at each query,
 * so no state is copied and none can go stale. A widget that only carries a role property gets
 * Qt's standard interface with that role, and for other objects a null result leaves the choice to
 * Qt. The announce functions merely tell clients that something changed; the new values are then
 * read through the interface.
 */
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
        // Only the name comes from the control; description, help and the other texts stay Qt's.
        if (t == QAccessible::Name)
            return m_source->semantics().label;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        const NolkSemantics s = m_source->semantics();
        QAccessible::State st = QAccessibleWidget::state();
        // A widget Qt disables stays disabled whatever the control says.
        st.disabled = st.disabled || !s.enabled;
        // A set value makes the control expandable even when it is false: false reports collapsed,
        // true reports expanded, and an empty optional reports neither.
        if (s.expanded) {
            st.expandable = true;
            st.expanded = *s.expanded;
            st.collapsed = !*s.expanded;
            st.hasPopup = true;
        }
        st.busy = s.busy;
        if (s.checked) {
            st.checkable = true;
            st.checked = *s.checked;
        }
        if (s.selected) {
            st.selectable = true;
            st.selected = *s.selected;
        }
        // Only ever adds the flag, so a widget Qt already reports as invisible stays so.
        if (s.hidden)
            st.invisible = true;
        return st;
    }

    // Qt's own widget actions (focus) are kept; the control's press and toggle come first.
    QStringList actionNames() const override { return m_source->semanticActions() + QAccessibleWidget::actionNames(); }

    void doAction(const QString &actionName) override
    {
        // Running an action is not const in the source, while the queries of this interface need
        // only a const pointer.
        auto *source = const_cast<NolkSemanticsSource *>(m_source);
        if (!source->semanticActions().contains(actionName)) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // As from the keyboard: the control has the focus when it acts, so a
        // popup it opens takes the focus and gives it back on closing.
        QWidget *w = widget();
        // Tests the tab bit, which StrongFocus contains too; a control that takes focus by click
        // alone acts without being focused.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled())
            w->setFocus(Qt::OtherFocusReason);
        source->performSemanticAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (m_source->semanticActions().contains(actionName))
            return {};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    // The same object as widget(), seen through its other base class; not owned here.
    const NolkSemanticsSource *m_source;
};

constexpr const char *kRoleProperty = "nolkAccessibleRole";

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // NolkSemanticsSource is not a QObject, so the cast goes through C++ type information. It
    // comes before the property, so a control's own semantics win over a role set from outside.
    if (const auto *source = dynamic_cast<const NolkSemanticsSource *>(widget))
        return new NolkAccessible(widget, source);
    // A property that was never set reads as an invalid variant, which tells "no role" from a role
    // whose number is 0.
    if (const QVariant role = widget->property(kRoleProperty); role.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

} // namespace

void nolkInstallAccessibility()
{
    // A local static is initialised once, so each control's constructor can call this and the
    // factory is still registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

void nolkSetAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    nolkInstallAccessibility();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void nolkAnnounceStateChange(QWidget *widget, const QAccessible::State &changed)
{
    // With no assistive technology listening, no event is built or sent.
    if (!QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void nolkAnnounceLiveRegion(QWidget *widget)
{
    if (!QAccessible::isActive())
        return;
    // Sent as a name change, which makes clients read the label again.
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace nolk
