/*
 * Decides which theme applies to a widget and tells widgets when it changes. A theme can be
 * installed on a widget for its subtree or on the application as the default; a lookup walks up
 * from the widget, takes the nearest scope and otherwise uses the application theme. Both installs
 * store the theme first, then apply it, then send a change event through the widget trees, so a
 * handler that looks up its theme gets the new one. The free functions copy single token sets out
 * and supply a fallback when no theme is in force.
 */
#include "app/theme/nolk_theme_context.h"

#include "app/theme/design_style/nolk_style_resolver.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

class ThemeHolder;

// Scope roots by widget: a lookup costs one hash probe per ancestor.
QHash<const QObject *, ThemeHolder *> &scopes()
{
    static QHash<const QObject *, ThemeHolder *> map;
    return map;
}

// A child of the root it serves, so it is deleted with that widget and takes its map entry along.
// An entry left behind could be matched by a new widget at the same address.
class ThemeHolder final : public QObject {
public:
    ThemeHolder(QObject *parent, std::shared_ptr<const NolkTheme> t)
        : QObject(parent)
        , theme(std::move(t))
        , m_root(parent)
    {
        setObjectName(u"nolk-theme-scope"_s);
        scopes().insert(parent, this);
    }
    ~ThemeHolder() override { scopes().remove(m_root); }
    std::shared_ptr<const NolkTheme> theme;

private:
    const QObject *m_root;
};

std::shared_ptr<const NolkTheme> &applicationTheme()
{
    static std::shared_ptr<const NolkTheme> *const theme = new std::shared_ptr<const NolkTheme>;
    return *theme;
}

void refresh(QWidget *widget)
{
    // sendEvent runs the handlers at once, so the layout and paint requests below already follow
    // the new theme.
    QEvent event(nolkThemeChangeEventType());
    QCoreApplication::sendEvent(widget, &event);
    widget->updateGeometry();
    widget->update();
}

void repaintTree(QWidget *root)
{
    refresh(root);
    // A widget may rebuild its children when its theme changes: skip the ones that went.
    QList<QPointer<QWidget>> children;
    for (QWidget *child : root->findChildren<QWidget *>())
        children.append(child);
    for (const QPointer<QWidget> &child : children) {
        if (child)
            refresh(child);
    }
}

// The brightness of whatever palette is in force when no theme is.
Brightness paletteBrightness(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Brightness::Dark : Brightness::Light;
}

} // namespace

QEvent::Type nolkThemeChangeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Polish and ParentChange count too, because a lookup depends on the parent chain: a widget moved
// under another scope root gets a different theme without any install.
bool nolkIsThemeEvent(const QEvent *event)
{
    const QEvent::Type t = event->type();
    return t == nolkThemeChangeEventType() || t == QEvent::Polish || t == QEvent::ParentChange;
}

// A null theme keeps the holder, so lookups below this root end in null and do not go on to the
// application theme; the palette stays as it was.
void NolkThemeScope::install(QWidget *root, std::shared_ptr<const NolkTheme> theme)
{
    if (!root)
        return;
    ThemeHolder *holder = scopes().value(root);
    if (holder)
        holder->theme = theme;
    else
        new ThemeHolder(root, theme);
    if (theme)
        root->setPalette(theme->palette());
    repaintTree(root);
}

// The pointer is borrowed from whoever holds the theme, so it must not be kept across an install
// that may replace it.
const NolkTheme *NolkThemeScope::of(const QWidget *widget)
{
    const auto &map = scopes();
    if (!map.isEmpty()) {
        for (const QWidget *w = widget; w; w = w->parentWidget()) {
            if (const auto it = map.constFind(w); it != map.constEnd())
                return (*it)->theme.get();
        }
    }
    return applicationTheme().get();
}

void NolkThemeScope::installApplication(std::shared_ptr<const NolkTheme> theme)
{
    applicationTheme() = std::move(theme);
    if (applicationTheme())
        applicationTheme()->applyToApplication();
    for (QWidget *top : QApplication::topLevelWidgets())
        repaintTree(top);
}

NolkColors nolk(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->colors();
    return NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic);
}

NolkTextTheme nolkText(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->textTheme();
    // The built theme is a temporary that ends with this statement, so the text theme has to be
    // returned by value.
    return NolkTheme::build(paletteBrightness(widget), NolkThemeStyle::classic).textTheme();
}

NolkEffects nolkEffects(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->effects();
    return NolkEffects::builtin(paletteBrightness(widget));
}

NolkFoundation nolkFoundation(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->foundation();
    return NolkFoundation::fallback(nolk(widget).style, paletteBrightness(widget));
}

NolkTypeScale nolkType(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return theme->typeScale();
    return NolkTypeScale::fallback(nolk(widget).style, paletteBrightness(widget));
}

NolkIconTheme NolkIconTheme::of(const QWidget *widget)
{
    if (const NolkTheme *theme = NolkThemeScope::of(widget))
        return {theme->foundation().iconControl, theme->colors().textPrimary};
    return {};
}

} // namespace nolk
