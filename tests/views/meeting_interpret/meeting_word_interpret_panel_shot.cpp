// Renders the selection analysis panel into PNGs for a person to look at:
// docked in the side column and floating over the interpretation column,
// while it loads, streams, has answered and has failed; light and dark,
// left to right and right to left.
// NOLK_WORD_INTERPRET_SHOT_DIR=<dir> meeting_word_interpret_panel_shot
#include "app/generated/l10n/l10n.h"
#include "tests/support/shot_support.h"
#include "tests/views/meeting_interpret/meeting_word_interpret_panel_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Drives the panel fixture of the view tests through its states and stops at each to take a
// picture. The gateway's hold points make the loading and streaming states last as long as a
// picture needs, and the saved paths are collected for one sheet at the end.
class WordInterpretPanelShot : public WordInterpretPanelTest {
protected:
    void SetUp() override
    {
        WordInterpretPanelTest::SetUp();
        m_dir = shotFolder("NOLK_WORD_INTERPRET_SHOT_DIR");
        // A fatal failure in SetUp keeps the test body from running, so without a folder nothing
        // is rendered.
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_WORD_INTERPRET_SHOT_DIR";
    }
    // The loaded texts are shared by the whole process, so the English ones are replaced with
    // zh-CN before another test can read them.
    void TearDown() override
    {
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        WordInterpretPanelTest::TearDown();
    }
    void shoot(const QString &name)
    {
        // Waits for the pending repaint first; otherwise the picture could still show the state
        // before the last change.
        settled();
        pump();
        const QString path = m_dir + u"/word-interpret-"_s + name + u".png"_s;
        saveShot(*window, path, std::chrono::milliseconds(300));
        m_shots.append(path);
    }

    QString m_dir;
    QStringList m_shots;
};

TEST_F(WordInterpretPanelShot, DockedAndFloating)
{
    (void)test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s}));
    const QStringList answer {u"“Roadmap” here means the release plan the team reviewed this morning. "_s,
                              u"Ann proposed moving the beta to Friday, "_s,
                              u"and Bo agreed on the condition that the open crash reports are fixed first. "_s,
                              u"The decision is still to be confirmed at Thursday's sync."_s};
    struct Look {
        Brightness brightness;
        Qt::LayoutDirection direction;
    };
    const QList<Look> looks {{Brightness::Light, Qt::LeftToRight},
                             {Brightness::Dark, Qt::LeftToRight},
                             {Brightness::Light, Qt::RightToLeft}};
    for (const Look &l : looks) {
        look(l.brightness, l.direction);
        const QString tag = brightnessName(l.brightness) + u'-' + directionName(l.direction);
        for (const MeetingWordInterpretPanelVariant variant :
             {MeetingWordInterpretPanelVariant::docked, MeetingWordInterpretPanelVariant::floating}) {
            const QString placement = variant == MeetingWordInterpretPanelVariant::docked ? u"docked"_s : u"floating"_s;
            // Names the files and also prefixes the hold points, so each pass has hold points of
            // its own.
            const QString name = placement + u'-' + tag;
            show(variant);
            answerInHeldPieces(answer, name);
            select(u"the roadmap"_s);
            shoot(name + u"-loading"_s);
            gateway.release(name + u"-1"_s);
            gateway.release(name + u"-2"_s);
            // The first piece alone has 70 characters, so this wait can end before the second has
            // arrived.
            waitUntil([&] { return controller->content().size() > 60; });
            shoot(name + u"-streaming"_s);
            gateway.release(name + u"-3"_s);
            gateway.release(name + u"-4"_s);
            gateway.release(name + u"-end"_s);
            waitUntil([&] { return controller->status() == MeetingWordInterpretStatus::success; });
            shoot(name + u"-answered"_s);
            // Takes the place of the held answer for the next request. The following pass scripts
            // its pieces anew before it selects.
            service->scriptInterpret([](const QJsonObject &) { return FakeResponse::error(500); });
            select(u"a much longer selection that the speakers kept returning to during the planning "
                   u"discussion"_s);
            waitUntil([&] { return controller->status() == MeetingWordInterpretStatus::failed; });
            shoot(name + u"-failed"_s);
            controller->closePanel();
        }
    }
    // Three looks, two placements and four states make 24 pictures, so each run of four shows one
    // placement from loading to failed.
    writeShotSheet(m_shots, 4, QSize(380, 620), m_dir + u"/word-interpret-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
