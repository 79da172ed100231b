#include "app/pages/settings/memory/memory_import_views.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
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
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kMemoryImportDisabledOpacity = 0.42;
constexpr qreal kMemoryImportPressedOpacity = 0.68;

// The scrim layer: it swallows clicks beside the panel, keeps Tab inside and closes on Esc.
class MemoryImportOverlayShell final : public QWidget {
public:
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
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_onEscape) {
            event->accept();
            m_onEscape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool focusNextPrevChild(bool next) override
    {
        // Tab cycles through the overlay's own controls, never to the page below.
        QList<QWidget *> chain;
        for (QWidget *child : findChildren<QWidget *>()) {
            if (child->isVisibleTo(this) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
                chain.append(child);
        }
        if (chain.isEmpty())
            return false;
        QWidget *focus = focusWidget();
        qsizetype at = chain.indexOf(focus);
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
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), radius);
}

MemoryImportPreviewRow::MemoryImportPreviewRow(QString title, QString description, bool sensitive, bool enabled,
                                               std::function<void()> onToggle, QWidget *parent)
    : NolkPressable(parent)
    , m_title(std::move(title))
    , m_description(std::move(description))
    , m_sensitive(sensitive)
    , m_enabled(enabled)
{
    setObjectName(kMemoryImportRowKey.toString());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSemanticLabel(m_description.isEmpty() ? m_title : m_title + u"，"_s + m_description);
    setIsButton(false);
    setCheckedState(false);
    setUsable(m_enabled);
    if (m_enabled)
        setOnPressed(std::move(onToggle));
}

void MemoryImportPreviewRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setCheckedState(selected);
    update();
}

void MemoryImportPreviewRow::setShowDivider(bool showDivider)
{
    if (m_showDivider == showDivider)
        return;
    m_showDivider = showDivider;
    update();
}

qreal MemoryImportPreviewRow::contentOpacity() const
{
    if (!m_enabled)
        return kMemoryImportDisabledOpacity;
    return pressed() ? kMemoryImportPressedOpacity : 1.0;
}

QColor MemoryImportPreviewRow::descriptionColor() const
{
    return nolkToneColor(nolk(this), m_sensitive ? NolkTextTone::warning : NolkTextTone::tertiary);
}

NolkTextStyle MemoryImportPreviewRow::titleStyle() const
{
    NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::body);
    style.color = nolkToneColor(nolk(this), NolkTextTone::primary);
    style.fontWeight = nolkFontWeightOf(NolkTextWeight::medium);
    return style;
}

NolkTextStyle MemoryImportPreviewRow::descriptionStyle() const
{
    NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::caption);
    style.color = descriptionColor();
    return style;
}

qreal MemoryImportPreviewRow::textLeft() const
{
    const qreal pad = nolkSpace(this).insetCard();
    return pad + NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact) + nolkSpace(this).stackRelated();
}

int MemoryImportPreviewRow::heightForWidth(int width) const
{
    // Layouts ask many times per pass, and a preview may hold a thousand rows.
    // (with and without a scroll bar, at the insets of two widths).
    for (const auto &[measured, height] : m_measured) {
        if (measured == width)
            return height;
    }
    const int height = measureHeight(width);
    std::rotate(m_measured.rbegin(), m_measured.rbegin() + 1, m_measured.rend());
    m_measured.front() = {width, height};
    return height;
}

int MemoryImportPreviewRow::measureHeight(int width) const
{
    const qreal pad = nolkSpace(this).insetCard();
    const qreal textWidth = std::max<qreal>(1, width - textLeft() - pad);
    const qreal dpr = devicePixelRatioF();
    qreal height = m_titleLayout.measure(m_title, titleStyle(), dpr, textWidth, 0).height();
    if (!m_description.isEmpty())
        height += nolkSpace(this).inlineTight()
            + m_descriptionLayout.measure(m_description, descriptionStyle(), dpr, textWidth, 0).height();
    const qreal mark = NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact);
    return int(std::ceil(2 * pad + std::max(height, mark)));
}

QSize MemoryImportPreviewRow::sizeHint() const
{
    return QSize(360, heightForWidth(360));
}

QSize MemoryImportPreviewRow::minimumSizeHint() const
{
    return QSize(0, heightForWidth(360));
}

void MemoryImportPreviewRow::paintControl(QPainter &painter, bool, bool)
{
    const qreal pad = nolkSpace(this).insetCard();
    painter.save();
    painter.setOpacity(contentOpacity());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal mark = NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact);
    const qreal left = textLeft();
    const qreal textWidth = std::max<qreal>(1, width() - left - pad);
    const QRectF markBox(rtl ? width() - pad - mark : pad, pad, mark, mark);
    NolkSelectionMark::paint(painter, markBox, this, NolkSelectionMarkKind::multi, m_selected,
                             NolkSelectionMarkSize::compact);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignTop);
    const qreal x = rtl ? pad : left;
    const qreal dpr = devicePixelRatioF();
    const NolkTextStyle title = titleStyle();
    const qreal titleHeight = m_titleLayout.measure(m_title, title, dpr, textWidth, 0).height();
    m_titleLayout.draw(painter, QRectF(x, pad, textWidth, titleHeight), m_title, title, *title.color, align, 0, false);
    if (!m_description.isEmpty()) {
        const NolkTextStyle description = descriptionStyle();
        const qreal top = pad + titleHeight + nolkSpace(this).inlineTight();
        m_descriptionLayout.draw(painter, QRectF(x, top, textWidth, height() - top), m_description, description,
                                 *description.color, align, 0, false);
    }
    painter.restore();
    if (m_showDivider)
        painter.fillRect(QRectF(0, height() - 1, width(), 1), nolk(this).borderSubtle);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), nolkShape(this).controlDefault());
}

bool MemoryImportPreviewRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::FontChange
        || event->type() == QEvent::ScreenChangeInternal) {
        m_measured.fill({-1, 0});
        updateGeometry();
    }
    return NolkPressable::event(event);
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
