/*
 * Builds the pieces the memory import puts on screen: the tappable card for one source, and the
 * layer that covers the page while an overlay is open. That layer is one private widget with two
 * constructors: the first centres a dialog panel over a painted scrim, the second stretches a
 * recording sheet over the whole area. The two build functions at the end reach it from outside;
 * they return a plain QWidget without a parent, so the caller places, sizes and shows it. Mouse
 * presses, Esc and Tab are handled in the shared part and work alike in both forms.
 */
#include "app/pages/settings/memory/memory_import_views.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The scrim layer: it swallows clicks beside the panel, keeps Tab inside and closes on Esc.
class MemoryImportOverlayShell final : public QWidget {
public:
    // The layout takes the panel as a child of the layer, and the equal stretches above and below
    // keep it centred. m_fill stays null here, so resizeEvent leaves the geometry to the layout.
    MemoryImportOverlayShell(NolkDesktopDialogPanel *panel, std::function<void()> onEscape)
        : m_onEscape(std::move(onEscape))
        , m_scrim(true)
    {
        setup();
        auto *layout = new QVBoxLayout(this);
        const int gutter = nolkPx(nolkSpace(this).pageGutter());
        layout->setContentsMargins(gutter, gutter, gutter, gutter);
        layout->addStretch(1);
        layout->addWidget(panel, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    // There is no layout in this form: the sheet gets its geometry from resizeEvent.
    MemoryImportOverlayShell(NolkVoiceRecordingSheet *sheet, std::function<void()> onEscape)
        : m_onEscape(std::move(onEscape))
        , m_scrim(false)
        , m_fill(sheet)
    {
        setup();
        sheet->setParent(this);
    }

protected:
    void setup()
    {
        setAttribute(Qt::WA_NoMousePropagation);
        // Lets the layer hold the focus itself, so that Esc still arrives when no control inside
        // has it.
        setFocusPolicy(Qt::StrongFocus);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_fill)
            m_fill->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_scrim)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).backgroundScrim);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    // Key presses also climb here from a focused child that ignored them, so a control that uses
    // Esc itself comes first.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_onEscape) {
            event->accept();
            m_onEscape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Qt passes Tab from the focused child up through its parents; answering here ends that climb
    // before it reaches the page.
    bool focusNextPrevChild(bool next) override
    {
        // Tab cycles through the overlay's own controls, never to the page below.
        QList<QWidget *> chain;
        // The order is that of the object tree, not one set with setTabOrder.
        for (QWidget *child : findChildren<QWidget *>()) {
            if (child->isVisibleTo(this) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
                chain.append(child);
        }
        if (chain.isEmpty())
            return false;
        QWidget *focus = focusWidget();
        qsizetype at = chain.indexOf(focus);
        // With three controls, Tab on the last gives (2 + 1) % 3 = 0 and Backtab on the first
        // gives (0 + 2) % 3 = 2. When the focus is on none of them, Tab starts at the first and
        // Backtab at the last.
        at = at < 0 ? (next ? 0 : chain.size() - 1) : (at + (next ? 1 : chain.size() - 1)) % chain.size();
        chain.at(at)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    std::function<void()> m_onEscape;
    bool m_scrim;
    QPointer<QWidget> m_fill;
};

NolkText *memoryImportTileText(const QString &text, NolkTextVariant variant, NolkTextTone tone)
{
    auto *label = new NolkText(text, variant, tone, NolkTextWeight::regular);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

MemoryImportSourceTile::MemoryImportSourceTile(QString title, QString description, QString iconAsset,
                                               std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
{
    const int pad = nolkPx(nolkSpace(this).insetCard());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);
    auto *icon = new NolkIcon(iconAsset);
    icon->setIconSize(nolkIconSize(this).control());
    icon->setColorRole(&NolkColors::actionAccent);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    texts->addWidget(memoryImportTileText(title, NolkTextVariant::body, NolkTextTone::primary));
    texts->addWidget(memoryImportTileText(description, NolkTextVariant::caption, NolkTextTone::tertiary));
    row->addLayout(texts, 1);
    auto *chevron = new NolkIcon(u"assets/icons/nolk/chevron-right.svg"_s);
    chevron->setIconSize(nolkIconSize(this).inlineSize());
    chevron->setColorRole(&NolkColors::textTertiary);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    setSemanticLabel(title);
    // Must come before the next call, which moves onTap away.
    setUsable(static_cast<bool>(onTap));
    setOnPressed(std::move(onTap));
}

void MemoryImportSourceTile::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const qreal radius = nolkShape(this).controlDefault();
    if (hovered || pressed) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // Drawn in every state, and one pixel inside the edge.
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), radius);
}

QWidget *buildMemoryImportOverlayShell(NolkDesktopDialogPanel *panel, QWidget *, std::function<void()> onEscape)
{
    return new MemoryImportOverlayShell(panel, std::move(onEscape));
}

QWidget *buildMemoryImportVoiceLayer(NolkVoiceRecordingSheet *sheet, std::function<void()> onEscape)
{
    return new MemoryImportOverlayShell(sheet, std::move(onEscape));
}

} // namespace nolk
