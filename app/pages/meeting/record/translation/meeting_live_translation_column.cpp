#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QLabel *makeLiveTranslationSelectableText(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

void styleLiveTranslationText(QLabel *label, const QFont &font, const QColor &color, const NolkColors &colors)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Highlight, colors.backgroundSelection);
    palette.setColor(QPalette::HighlightedText, colors.textPrimary);
    label->setPalette(palette);
}

// A 1-high line in the subtle border colour, as wide as it is given.
class LiveTranslationDivider final : public QWidget {
public:
    explicit LiveTranslationDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).borderSubtle); }
};

} // namespace

// Row ----------------------------------------------------------------------------------------

MeetingLiveTranslationSegmentRow::MeetingLiveTranslationSegmentRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-translation-row"_s);
    auto *row = new QHBoxLayout(this);
    row->setAlignment(Qt::AlignTop);
    auto *left = new QVBoxLayout;
    m_speaker = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::medium, this);
    m_speaker->setObjectName(u"meeting-translation-row-speaker"_s);
    m_source = makeLiveTranslationSelectableText(this, u"meeting-translation-row-source"_s);
    left->addWidget(m_speaker);
    left->addWidget(m_source);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    m_label = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium, this);
    m_label->setObjectName(u"meeting-translation-row-language"_s);
    m_translation = makeLiveTranslationSelectableText(this, u"meeting-translation-row-text"_s);
    right->addWidget(m_label);
    right->addWidget(m_translation);
    right->addStretch(1);
    row->addLayout(left, 5);
    row->addSpacing(int(nolkSpace(this).groupDefault()));
    row->addLayout(right, 4);
    applyStyle();
}

void MeetingLiveTranslationSegmentRow::setContent(const Content &content)
{
    if (content == m_content && !m_source->text().isEmpty())
        return;
    m_content = content;
    const QString speaker
        = content.startTime.isEmpty() ? content.speaker : content.speaker + u"  "_s + content.startTime;
    m_speaker->setText(speaker.trimmed());
    m_speaker->setVisible(!speaker.trimmed().isEmpty());
    m_source->setText(content.sourceText);
    m_label->setText(content.label);
    m_translation->setText(content.displayText);
    setAccessibleName(content.sourceText);
    applyStyle();
}

void MeetingLiveTranslationSegmentRow::applyStyle()
{
    const NolkColors colors = nolk(this);
    const QFont body = nolkType(this).bodyDefault.font();
    // A finished segment is secondary unless it is the current turn; a streaming one reads as the turn.
    const QColor source = m_content.currentTurn || !m_content.completed ? colors.textPrimary : colors.textSecondary;
    styleLiveTranslationText(m_source, body, source, colors);
    QColor translation = colors.textPrimary;
    if (m_content.tone == MeetingTranslationRowTone::failed)
        translation = colors.statusDangerText;
    else if (m_content.tone == MeetingTranslationRowTone::placeholder)
        translation = colors.textTertiary;
    styleLiveTranslationText(m_translation, body, translation, colors);
    const NolkSpaceMetrics space = nolkSpace(this);
    layout()->setContentsMargins(0, int(space.stackRelated()), 0, int(space.stackRelated()));
}

bool MeetingLiveTranslationSegmentRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyStyle();
    return QWidget::event(event);
}

void MeetingLiveTranslationSegmentRow::paintEvent(QPaintEvent *)
{
    // The bottom border between rows (0.5 wide).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(nolk(this).borderDefault, 0.5);
    painter.setPen(pen);
    const qreal y = height() - 0.25;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

// Column -------------------------------------------------------------------------------------

MeetingLiveTranslationColumn::MeetingLiveTranslationColumn(MeetingRecordPageState &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(u"meeting-live-translation-column"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(int(nolkSpace(this).stackRelated()));

    m_stack = new QStackedWidget(this);
    m_defaultPlaceholder
        = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular, m_stack);
    m_defaultPlaceholder->setObjectName(u"meeting-translation-placeholder"_s);
    m_defaultPlaceholder->setTextAlign(Qt::AlignCenter);
    m_placeholder = m_defaultPlaceholder;
    m_stack->addWidget(m_placeholder);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(u"meeting-translation-list"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, int(nolkSpace(this).sectionDefault()));
    m_listLayout->setSpacing(0);

    m_footerRow = new QWidget(m_list);
    m_footerRow->setObjectName(u"meeting-translation-footer"_s);
    auto *footer = new QHBoxLayout(m_footerRow);
    footer->setContentsMargins(0, int(nolkSpace(this).groupDefault()), 0, 0);
    m_footerText = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::tertiary, NolkTextWeight::regular,
                                m_footerRow);
    m_footerText->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    footer->addWidget(new LiveTranslationDivider(m_footerRow), 1, Qt::AlignVCenter);
    footer->addWidget(m_footerText, 0, Qt::AlignVCenter);
    footer->addWidget(new LiveTranslationDivider(m_footerRow), 1, Qt::AlignVCenter);
    m_listLayout->addWidget(m_footerRow);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    // The column's own background shows through.
    m_list->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_layout->addWidget(m_stack, 1);

    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Following the end stops when the user scrolls up and resumes at the end.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_pinnedToEnd = value >= bar->maximum() - 1; });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_pinnedToEnd)
            bar->setValue(max);
    });
    connect(&session, &MeetingRecordPageState::changed, this, &MeetingLiveTranslationColumn::refresh);
    // Segments reach the transcript at once; one refresh per turn of the loop follows them.
    MeetingTranscriptModel *model = &session.transcriptModel();
    connect(model, &QAbstractItemModel::rowsInserted, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsMoved, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(model, &QAbstractItemModel::modelReset, this, &MeetingLiveTranslationColumn::scheduleRefresh);
    connect(&session, &MeetingRecordPageState::scrollToEndRequested, this, [this](bool transcript, bool) {
        if (transcript && m_session.artifactTab() == MeetingArtifactTab::translation) {
            m_pinnedToEnd = true;
            scrollToEnd();
        }
    });
    refresh();
}

void MeetingLiveTranslationColumn::setPlaceholder(QWidget *placeholder)
{
    if (!placeholder || placeholder == m_placeholder)
        return;
    const bool showing = m_stack->currentWidget() == m_placeholder;
    m_stack->removeWidget(m_placeholder);
    m_placeholder->deleteLater();
    m_defaultPlaceholder = nullptr;
    m_placeholder = placeholder;
    m_stack->insertWidget(0, placeholder);
    if (showing)
        m_stack->setCurrentWidget(placeholder);
}

QString MeetingLiveTranslationColumn::segmentSourceText(const MeetingSegment &segment)
{
    return segment.fixedText + segment.tmpText;
}

bool MeetingLiveTranslationColumn::isFailedTranslation(const MeetingSegment &segment,
                                                       const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    return it != items.constEnd() && it->failed;
}

bool MeetingLiveTranslationColumn::isPlaceholderTranslation(const MeetingSegment &segment,
                                                            const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    return it == items.constEnd() || (!it->failed && it->translation.trimmed().isEmpty());
}

QString MeetingLiveTranslationColumn::translationDisplayText(const S &texts, const MeetingSegment &segment,
                                                             bool translationEnabled,
                                                             const MeetingTranslationItemMap &items)
{
    const auto it = items.constFind(segment.segmentId);
    if (it != items.constEnd() && it->failed)
        return texts.meetingTranslationFailed();
    if (it != items.constEnd() && !it->translation.trimmed().isEmpty())
        return it->translation.trimmed();
    return translationEnabled ? texts.meetingTranslationLiveTranslating() : u"\u2014"_s;
}

QString MeetingLiveTranslationColumn::translationLabelForSegment(MeetingTranslationTarget target, const S &texts,
                                                                 const MeetingSegment &segment, bool translationEnabled,
                                                                 const MeetingTranslationItemMap &items)
{
    if (translationEnabled && isPlaceholderTranslation(segment, items))
        return meetingTranslationLabeled(texts, target);
    const auto it = items.constFind(segment.segmentId);
    const std::optional<QString> code
        = it != items.constEnd() ? std::optional<QString>(it->targetLanguage) : std::nullopt;
    return meetingTranslationLabeledFromApiCode(texts, code, target);
}

QList<MeetingLiveTranslationSegmentRow *> MeetingLiveTranslationColumn::rows() const
{
    QList<MeetingLiveTranslationSegmentRow *> ordered;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        auto *row = qobject_cast<MeetingLiveTranslationSegmentRow *>(m_listLayout->itemAt(i)->widget());
        if (row && !row->isHidden())
            ordered.append(row);
    }
    return ordered;
}

bool MeetingLiveTranslationColumn::showsList() const
{
    return m_stack->currentWidget() == m_scroll;
}

void MeetingLiveTranslationColumn::refresh()
{
    m_refreshQueued = false;
    const S texts = S::current();
    MeetingLiveTranslationController &controller = m_session.liveTranslation();

    // The banner is made again only when its title changes.
    const std::optional<QString> error = controller.errorText();
    const QString title = error && !error->isEmpty() ? meetingTranslationErrorBannerTitle(texts, *error) : QString();
    if (title != m_bannerTitle) {
        m_bannerTitle = title;
        delete m_banner;
        m_banner = nullptr;
        m_retry = nullptr;
        if (!title.isEmpty()) {
            m_retry = new NolkButton(texts.meetingTranslationRetry());
            m_retry->setObjectName(u"meeting-translation-retry"_s);
            m_retry->setVariant(NolkButtonVariant::secondary);
            m_retry->setSize(NolkControlSize::xs);
            m_retry->setWeight(NolkTextWeight::semibold);
            m_retry->setOnPressed([&controller] { controller.retryEnable(); });
            m_banner = new NolkBanner(title, NolkTone::danger, std::nullopt, NolkIcons::warning, m_retry, this);
            m_banner->setObjectName(u"meeting-translation-error-banner"_s);
            m_layout->insertWidget(0, m_banner);
        }
    }

    MeetingTranslationItemMap items;
    for (const MeetingTranslationTurnItem &item : controller.items()) {
        if (!item.segmentId.isEmpty())
            items.insert(item.segmentId, item);
    }
    const QList<MeetingSegmentPtr> segments = m_session.translationVisibleSegments();
    const QList<MeetingSegmentPtr> &all = m_session.transcriptModel().segments().list();
    const QString currentTurn = all.isEmpty() ? QString() : all.last()->segmentId;
    const MeetingTranslationTarget target = controller.target();
    const bool enabled = controller.isEnabled();

    if (m_defaultPlaceholder) {
        const std::optional<QString> status = m_session.statusText();
        m_defaultPlaceholder->setText(status.value_or(texts.meetingRecordListening()));
    }
    m_stack->setCurrentWidget(segments.isEmpty() ? m_placeholder : m_scroll);

    QHash<QString, MeetingLiveTranslationSegmentRow *> kept;
    int position = 0;
    for (const MeetingSegmentPtr &segment : segments) {
        const QString source = segmentSourceText(*segment);
        MeetingLiveTranslationSegmentRow *row = m_rows.take(segment->segmentId);
        if (!row) {
            row = new MeetingLiveTranslationSegmentRow(m_list);
        }
        kept.insert(segment->segmentId, row);
        if (m_listLayout->indexOf(row) != position) {
            m_listLayout->removeWidget(row);
            m_listLayout->insertWidget(position, row);
        }
        ++position;
        // A segment without any text takes no space.
        row->setVisible(!source.trimmed().isEmpty());
        MeetingTranslationRowTone tone = MeetingTranslationRowTone::primary;
        if (isFailedTranslation(*segment, items))
            tone = MeetingTranslationRowTone::failed;
        else if (isPlaceholderTranslation(*segment, items))
            tone = MeetingTranslationRowTone::placeholder;
        row->setContent({
            .speaker = segment->speakerName.value_or(QString()).trimmed(),
            .startTime = segment->segmentStartTime,
            .sourceText = source,
            .completed = segment->completed,
            .currentTurn = segment->segmentId == currentTurn,
            .label = translationLabelForSegment(target, texts, *segment, enabled, items),
            .displayText = translationDisplayText(texts, *segment, enabled, items),
            .tone = tone,
        });
    }
    qDeleteAll(m_rows);
    m_rows = kept;

    const std::optional<TranscriptFooterNotice> &notice = m_session.transcriptModel().footer();
    const QString footer = notice ? notice->text.trimmed() : QString();
    m_footerText->setText(footer);
    m_footerRow->setVisible(!footer.isEmpty());
}

void MeetingLiveTranslationColumn::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, &MeetingLiveTranslationColumn::refresh, Qt::QueuedConnection);
}

void MeetingLiveTranslationColumn::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool MeetingLiveTranslationColumn::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_bannerTitle.clear();
        delete m_banner;
        m_banner = nullptr;
        m_retry = nullptr;
        refresh();
    }
    return QWidget::event(event);
}

} // namespace nolk
