/*
 * Lays out one transcript turn as two equal columns under fixed-height headers and paints a rule
 * along the bottom edge. The constructor creates the four text widgets empty; setContent fills
 * them, adds the avatar in front of the name, and keeps the content as the basis for the next
 * comparison.
 */
#include "app/pages/meeting/detail/widgets/nolk_translation_turn.h"

#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

NolkTranslationTurn::NolkTranslationTurn(QWidget *parent)
    : QWidget(parent)
    , m_speaker(new NolkSelectableText({}, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium))
    , m_source(new NolkSelectableText({}, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular))
    , m_label(new NolkSelectableText({}, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::medium))
    , m_translation(new NolkSelectableText({}, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular))
{
    setObjectName(u"nolk-translation-turn"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = int(space.stackRelated());
    auto *row = new QHBoxLayout(this);
    // The extra pixel at the bottom is the row paintEvent fills. With a gap of 8 the margin is 9:
    // 8 clear pixels, then the rule.
    row->setContentsMargins(0, gap, 0, gap + 1);
    row->setSpacing(int(space.sectionDefault()));

    auto *left = new QVBoxLayout;
    left->setSpacing(int(space.inlineTight()));
    auto *speakerBox = new QWidget;
    speakerBox->setFixedHeight(kHeaderHeight);
    m_speakerRow = new QHBoxLayout(speakerBox);
    m_speakerRow->setContentsMargins(0, 0, 0, 0);
    m_speakerRow->setSpacing(gap);
    // The name stays on one line: the selection copies it whole.
    m_speaker->setWraps(false);
    m_speaker->setObjectName(u"nolk-translation-turn-speaker"_s);
    // The name takes the spare width and starts alone in the row; setContent later inserts the
    // avatar at index 0.
    m_speakerRow->addWidget(m_speaker, 1, Qt::AlignVCenter);
    left->addWidget(speakerBox);
    m_source->setObjectName(u"nolk-translation-turn-source"_s);
    left->addWidget(m_source);
    // Takes up the spare height, so the shorter of the two columns stays at the top beside a
    // longer one.
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    right->setSpacing(int(space.inlineTight()));
    auto *labelBox = new QWidget;
    labelBox->setFixedHeight(kHeaderHeight);
    auto *labelRow = new QHBoxLayout(labelBox);
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_label->setWraps(false);
    m_label->setObjectName(u"nolk-translation-turn-label"_s);
    labelRow->addWidget(m_label, 1, Qt::AlignVCenter);
    right->addWidget(labelBox);
    m_translation->setObjectName(u"nolk-translation-turn-translation"_s);
    right->addWidget(m_translation);
    right->addStretch(1);

    // Equal stretch factors share the width evenly between original and translation.
    row->addLayout(left, 1);
    row->addLayout(right, 1);
}

QString NolkTranslationTurn::avatarLabel() const
{
    return nolkAvatarInitial(m_content.speaker);
}

void NolkTranslationTurn::setContent(const Content &content)
{
    // m_set tells a fresh widget from one given empty content. Without it, a first content equal
    // to the default would return here and no avatar would be created.
    if (m_set && content == m_content)
        return;
    const bool first = !m_set;
    m_set = true;
    // The avatar is built from the speaker's initial, so it is replaced only when the speaker
    // changes; on the first call the deleted pointer is null, which is harmless.
    if (first || content.speaker != m_content.speaker) {
        delete m_avatar;
        m_avatar = new NolkAvatar(nolkAvatarInitial(content.speaker), NolkAvatarSize::sm, NolkAvatarTone::soft);
        m_speakerRow->insertWidget(0, m_avatar, 0, Qt::AlignVCenter);
        m_speaker->setText(content.speaker);
    }
    m_source->setText(content.source);
    m_label->setText(content.label);
    m_translation->setTone(content.translationTone);
    m_translation->setText(content.translation);
    // Stored last, because the speaker test above needs the previous content.
    m_content = content;
}

void NolkTranslationTurn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Pixel rows run from 0 to height() - 1, so this is the lowest one: y = 99 in a widget 100
    // high.
    painter.fillRect(QRect(0, height() - 1, width(), 1), nolk(this).borderDefault);
}

} // namespace nolk
