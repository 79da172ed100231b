#pragma once

#include "app/models/meeting/meeting_translation_turn_item.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class MeetingDetailTranslationController;
class NolkBanner;
class NolkButton;
class NolkTranslationTurn;

// A radio-like row of one target language; a disabled row is dimmed and does not react.
class MeetingTranslationTargetPickRow final : public NolkPressable {
    Q_OBJECT
public:
    MeetingTranslationTargetPickRow(QString label, std::function<void()> onTap, bool disabled,
                                    QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_label;
};

// Before a target is known: the transcript on the left, the ten target
// languages on the right (the transcript's own language disabled).
class MeetingDetailTranslationPickTargetBody final : public QWidget {
    Q_OBJECT
public:
    MeetingDetailTranslationPickTargetBody(const QList<MeetingTranslationTurnItem> &items,
                                           std::function<void(MeetingTranslationTarget)> onSelected,
                                           std::optional<MeetingTranslationTarget> detectedSource,
                                           QWidget *parent = nullptr);

    QList<MeetingTranslationTargetPickRow *> rows() const { return m_rows; }

private:
    QList<MeetingTranslationTargetPickRow *> m_rows;
};

class MeetingTranslationBlockStack;

// The transcript turn by turn beside its translation, the feedback prompt
// last. Rows are made when the items are made anew; a streamed translation
// changes its own row only. Rows sit in blocks of their own layout, so a
// row that grows lays out its block and the blocks' stack, never every row.
// A long transcript's rows are made a few at a time, one step a frame, from
// the top, so the first screen shows at once and no frame makes them all.
class MeetingDetailTranslationBilingualBody final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerBlock = 64;
    static constexpr int kRowsPerStep = 16;

    MeetingDetailTranslationBilingualBody(MeetingDetailTranslationController &controller,
                                          MeetingTranslationTarget target, QWidget *feedbackPrompt,
                                          QWidget *parent = nullptr);

    void setTarget(MeetingTranslationTarget target);
    // Every row again (the items were made anew).
    void syncAll();
    void syncRows(const QSet<int> &indexes);
    // Makes the next rows still missing; false once every item has its row.
    bool buildStep();
    bool isBuilding() const;
    QList<NolkTranslationTurn *> rows() const { return m_rows; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void syncRow(int index);
    void placeBlock(QWidget *block);

    MeetingDetailTranslationController &m_controller;
    MeetingTranslationTarget m_target;
    QScrollArea *m_scroll;
    MeetingTranslationBlockStack *m_stack;
    QWidget *m_feedback;
    QList<QWidget *> m_blocks;
    QList<NolkTranslationTurn *> m_rows;
    QTimer m_building;
};

// The translation tab over the page's controller: the language switch, the
// error banner with its retry, and the pick list, the spinner or the
// bilingual list. It follows the controller itself and applies what changed
// at most once a frame, whatever the stream's pace.
class MeetingDetailTranslationTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    struct Params {
        MeetingDetailTranslationController *controller = nullptr;
        std::function<void()> onOpenLanguageDialog;
        std::function<void(MeetingTranslationTarget)> onSelectTarget;
        // Made for the bilingual list (only once a target is known).
        std::function<QWidget *()> makeFeedbackPrompt;
    };

    explicit MeetingDetailTranslationTab(Params params, QWidget *parent = nullptr);
    ~MeetingDetailTranslationTab() override;

    // Where the language dialog opens: the target, else the locale's default,
    // never on the transcript's own language.
    static MeetingTranslationTarget languageDialogInitial(const MeetingDetailTranslationController &controller,
                                                          const QString &languageCode);

    // "unavailable", "pick", "spinner" or "bilingual".
    const QString &bodyKind() const { return m_bodyKind; }
    NolkButton *languageButton() const { return m_languageButton; }
    NolkBanner *errorBanner() const { return m_banner; }
    NolkButton *retryButton() const { return m_retry; }
    MeetingDetailTranslationPickTargetBody *pickBody() const;
    MeetingDetailTranslationBilingualBody *bilingualBody() const;
    // Applies what is pending now instead of at the next frame.
    void flush();
    bool hasPendingFrame() const { return m_frame.isActive(); }

private:
    QString currentBodyKind() const;
    void scheduleFrame();
    void syncHeader();
    void syncBanner();

    Params m_params;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_languageBox = nullptr;
    NolkButton *m_languageButton = nullptr;
    QString m_languageLabel;
    QWidget *m_bannerBox = nullptr;
    NolkBanner *m_banner = nullptr;
    NolkButton *m_retry = nullptr;
    QString m_bannerKey;
    QPointer<QWidget> m_body;
    QString m_bodyKind;
    std::optional<MeetingTranslationTarget> m_bodyTarget;
    QTimer m_frame;
    bool m_reset = true;
    QSet<int> m_dirty;
    std::optional<int> m_waiting;
};

// The language dialog over the page; a chosen target is confirmed, cancelling changes nothing.
[[nodiscard]] QCoro::Task<> openMeetingDetailTranslationLanguageDialog(QWidget *context,
                                                                       MeetingDetailTranslationController *controller);

} // namespace nolk
