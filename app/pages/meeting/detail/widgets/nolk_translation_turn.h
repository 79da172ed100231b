#pragma once

#include "app/widgets/base/nolk_text.h"

#include <QtWidgets/QWidget>

class QHBoxLayout;

namespace nolk {

class NolkSelectableText;

// One bilingual turn of a transcript: the speaker's avatar and name over
// what was said on the left, the translation's label over the translation
// on the right, a rule below. Both header rows are as high, so the two
// texts start on one line. Stateless: setContent changes only what differs.
class NolkTranslationTurn final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 34;

    struct Content {
        QString speaker;
        QString source;
        QString translation;
        QString label;
        // Primary with a translation, tertiary while there is none yet.
        NolkTextTone translationTone = NolkTextTone::primary;
        friend bool operator==(const Content &, const Content &) = default;
    };

    explicit NolkTranslationTurn(QWidget *parent = nullptr);

    void setContent(const Content &content);
    const Content &content() const { return m_content; }
    QString avatarLabel() const;
    NolkSelectableText *translationText() const { return m_translation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content;
    bool m_set = false;
    QHBoxLayout *m_speakerRow;
    QWidget *m_avatar = nullptr;
    NolkSelectableText *m_speaker;
    NolkSelectableText *m_source;
    NolkSelectableText *m_label;
    NolkSelectableText *m_translation;
};

} // namespace nolk
