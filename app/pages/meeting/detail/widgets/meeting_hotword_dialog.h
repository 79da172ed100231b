#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk {

class MeetingHotwordController;
class NolkButton;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkPressable;
class NolkSelectionMark;
class NolkText;
class NolkTextField;
class ProviderContainer;

// Whether an extraction may start: a paid plan and a positive points balance.
// Otherwise it says why in a toast, opens the purchase entry or the credits
// top-up, and answers no: the user starts again after buying. No while the
// context went during a wait.
[[nodiscard]] QCoro::Task<bool> ensureMeetingHotwordExtractAccess(QWidget *context, ProviderContainer *container);

// The hotword dialog over one controller: the intro, the running extraction
// with its stop, and the proposed terms to confirm one spelling each. It
// rebuilds its panel when the phase or the list of terms changes, and
// updates the choices, errors and busy buttons in place, so a field keeps
// the keyboard while the user types.
class MeetingHotwordDialog final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Opens the personal terms, with the add-terms dialog when the flag is set.
        std::function<void(bool openAddTerms)> openPersonalTerms;
        // Adds terms by hand (the page gives the same opening with the flag set).
        std::function<void()> addTermsByHand;
    };

    MeetingHotwordDialog(NolkDialogRoute &route, MeetingHotwordController *controller, ProviderContainer *container,
                         Actions actions, QWidget *parent = nullptr);
    ~MeetingHotwordDialog() override;

    NolkDesktopDialogPanel *panel() const { return m_panel; }
    bool stopConfirmationShowing() const { return m_stopShowing; }
    // The hand-typed field of a term; none before its block was built.
    NolkTextField *manualField(qint64 id) const;

    [[nodiscard]] QCoro::Task<> _runStart();
    [[nodiscard]] QCoro::Task<> _openStopConfirmation();
    [[nodiscard]] QCoro::Task<> _runConfirm(qint64 id);

private:
    struct TermBlock {
        QList<NolkPressable *> candidateOptions;
        QList<NolkSelectionMark *> candidateMarks;
        QStringList candidates;
        NolkPressable *manualOption = nullptr;
        NolkSelectionMark *manualMark = nullptr;
        NolkTextField *field = nullptr;
        NolkText *issue = nullptr;
        NolkButton *confirm = nullptr;
        std::function<void()> confirmAction;
    };

    void onControllerChanged();
    // The extraction runs and has no results yet: the stop applies.
    bool extractionRunning() const;
    QString structureKey() const;
    void rebuildPanel();
    void syncInPlace();
    void syncBlock(qint64 id, TermBlock &block);
    QWidget *buildSkeleton();
    QWidget *buildIntro(bool emptyVariant);
    QWidget *buildProcessing();
    QWidget *buildResults();
    QWidget *buildAddedCard(const QString &term);
    QWidget *buildPendingBlock(qint64 id, const QString &detected, const QStringList &candidates, int position,
                               int total);
    void closeThen(std::function<void()> action);
    // The stale stop confirmation goes once the extraction has ended.
    void closeStaleConfirmation();

    QPointer<NolkDialogRoute> m_route;
    QPointer<MeetingHotwordController> m_controller;
    QPointer<ProviderContainer> m_container;
    Actions m_actions;
    NolkDesktopDialogPanel *m_panel = nullptr;
    QString m_key;
    NolkButton *m_startButton = nullptr;
    NolkButton *m_stopButton = nullptr;
    QHash<qint64, TermBlock> m_blocks;
    // The hand-typed text of each term, kept while the dialog lives.
    QHash<qint64, QString> m_typed;
    bool m_stopShowing = false;
};

// Shows the dialog modally over the context's window; a click on the
// barrier closes it. Completes when it closes.
[[nodiscard]] QCoro::Task<> showMeetingHotwordDialog(QWidget *context, MeetingHotwordController *controller,
                                                     ProviderContainer *container,
                                                     MeetingHotwordDialog::Actions actions);

} // namespace nolk
