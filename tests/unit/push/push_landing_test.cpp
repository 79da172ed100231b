/*
 * Checks how push messages are turned into places to open in the app. One parser maps a route
 * text, or a message's route with its meeting as fallback, to a target inside the shell; the other
 * maps an action name with its parameters to a kind of page. The small builders make the expected
 * shell targets, which are compared whole, so a field set by mistake fails a case as well. An
 * empty optional means that there is nowhere to go.
 */
#include "app/services/push/push_landing.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

PushLandingTarget landingNav(const QString &navId)
{
    PushLandingTarget target;
    target.shellNavId = navId;
    return target;
}

// A meeting target keeps the "meeting" navigation id beside its own id, so it differs from the
// plain meeting section only in `meetingId`.
PushLandingTarget landingMeeting(const QString &id)
{
    PushLandingTarget target = landingNav(u"meeting"_s);
    target.meetingId = id;
    return target;
}

// Conversations have no section of their own here: they open under "home".
PushLandingTarget landingConversation(const QString &id)
{
    PushLandingTarget target = landingNav(u"home"_s);
    target.conversationId = id;
    return target;
}

// Leaves `shellNavId` unset, because cloud settings are requested by the flag alone; the upgrade
// target below works the same way.
PushLandingTarget landingCloud()
{
    PushLandingTarget target;
    target.openCloudSettings = true;
    return target;
}

PushLandingTarget landingUpgrade()
{
    PushLandingTarget target;
    target.openSubscriptionUpgrade = true;
    return target;
}

// A missing route and a blank one are separate inputs, hence the optional. An empty `expected`
// means that the route must be refused.
struct RouteCase {
    std::optional<QString> route;
    std::optional<PushLandingTarget> expected;
};

TEST(PushLandingParserTest, TryParseReadsEachRoute)
{
    // "desktop/meeting/detail/AbC?x=1#top" loses its query, fragment and desktop prefix and gives
    // meeting AbC, with the id's case kept although "/Desktop/Cloud/files" shows that the fixed
    // words match in any case. "/meeting/m8" takes m8 as the id, but "detail" and "minute" are
    // reserved words, so "/meeting/detail" is refused rather than read as an id. The desktop
    // prefix is not accepted before "applesubscribe", and the trailing slash in "/chat/c1/" makes
    // that route invalid.
    const std::vector<RouteCase> cases {
        {u"desktop/meeting/detail/AbC?x=1#top"_s, landingMeeting(u"AbC"_s)},
        {u"/meeting/minute/m7"_s, landingMeeting(u"m7"_s)},
        {u"/meeting/m8"_s, landingMeeting(u"m8"_s)},
        {u"/meeting/detail"_s, std::nullopt},
        {u"/meeting/minute"_s, std::nullopt},
        {u"/meeting/detail/ "_s, std::nullopt},
        {u"/meeting"_s, landingNav(u"meeting"_s)},
        {u"/chat/c1/"_s, std::nullopt},
        {u"/chat/Cx9"_s, landingConversation(u"Cx9"_s)},
        {u"/chat"_s, landingNav(u"home"_s)},
        {u"/home"_s, landingNav(u"home"_s)},
        {u"/Desktop/Cloud/files"_s, landingCloud()},
        {u"/cloud"_s, landingCloud()},
        {u"desktop/applesubscribe"_s, std::nullopt},
        {u"applesubscribe"_s, landingUpgrade()},
        {u"/SUBSCRIPTION_PAYWALL_ACTIVE"_s, landingUpgrade()},
        {u"subscription_apple_manage"_s, landingUpgrade()},
        {u"subscription_paywall_expired"_s, landingUpgrade()},
        {u"/calendar"_s, landingNav(u"calendar"_s)},
        {u"/calendar/week"_s, landingNav(u"calendar"_s)},
        {u"/translate"_s, landingNav(u"translation"_s)},
        {u"/translation"_s, landingNav(u"translation"_s)},
        {u"/message"_s, landingNav(u"messages"_s)},
        {u"/messages/42"_s, landingNav(u"messages"_s)},
        {u"///messages?read=1"_s, landingNav(u"messages"_s)},
        {u"/settings"_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {u"/?x=1"_s, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const RouteCase &c : cases) {
        const std::optional<PushLandingTarget> got = PushLandingParser::tryParse(c.route);
        // A missing route is printed as <null>, so that a failure can be told apart from one with
        // a blank route.
        EXPECT_EQ(got, c.expected) << c.route.value_or(u"<null>"_s).toStdString() << " gave "
                                   << (got ? got->toString().toStdString() : std::string("null"));
    }
}

TEST(PushLandingParserTest, ParseSendsABlankRouteToTheMessageCenter)
{
    // Only a blank or missing route gets the message center as its default. An unknown one such as
    // "/nowhere" stays empty in `parse` too, so callers must still handle an empty result.
    EXPECT_EQ(PushLandingParser::parse(u"   "_s), landingNav(u"messages"_s));
    EXPECT_EQ(PushLandingParser::parse(std::nullopt), landingNav(u"messages"_s));
    EXPECT_EQ(PushLandingParser::tryParse(u"   "_s), std::nullopt);
    EXPECT_EQ(PushLandingParser::parse(u"/calendar"_s), landingNav(u"calendar"_s));
    EXPECT_EQ(PushLandingParser::parse(u"/nowhere"_s), std::nullopt);
}

TEST(PushLandingParserTest, MessageFallsBackToItsMeeting)
{
    // A route that can be read wins, even when the message also names a meeting. The fallback
    // needs both a non-blank id and the type "meeting", each compared after trimming, and the type
    // in any case.
    EXPECT_EQ(PushLandingParser::tryParseMessage(u"/calendar"_s, u"m1"_s, u"meeting"_s), landingNav(u"calendar"_s));
    EXPECT_EQ(PushLandingParser::tryParseMessage(std::nullopt, u" m1 "_s, u" Meeting "_s), landingMeeting(u"m1"_s));
    EXPECT_EQ(PushLandingParser::tryParseMessage(u"/nowhere"_s, u"m1"_s, u"meeting"_s), landingMeeting(u"m1"_s));
    EXPECT_EQ(PushLandingParser::tryParseMessage(std::nullopt, u"  "_s, u"meeting"_s), std::nullopt);
    EXPECT_EQ(PushLandingParser::tryParseMessage(std::nullopt, u"m1"_s, u"system"_s), std::nullopt);
}

TEST(PushLandingParserTest, TextFormWritesNullForMissingIds)
{
    // Missing ids are written as the word null, not as empty text, and the field order is part of
    // the expected form.
    EXPECT_EQ(landingMeeting(u"m1"_s).toString(),
              u"PushLandingTarget(shellNavId=meeting, meetingId=m1, conversationId=null, openCloudSettings=false, "
              u"openSubscriptionUpgrade=false)"_s);
    EXPECT_EQ(landingCloud().toString(),
              u"PushLandingTarget(shellNavId=null, meetingId=null, conversationId=null, openCloudSettings=true, "
              u"openSubscriptionUpgrade=false)"_s);
}

TEST(SystemPushActionLandingTest, WebNavigationReadsTheRouteMapOrItsJson)
{
    // Both entries lead to c9, so this block checks that the route map is read, not which entry is
    // preferred. The meeting block further down has a mobile entry alone and shows that it is
    // enough.
    const QVariantMap route {{u"desktop"_s, u"/desktop/chat/c9"_s}, {u"mobile"_s, u"/chat/c9"_s}};
    const QVariantMap asMap {{u"route"_s, route}};
    const std::optional<SystemPushLandingTarget> fromMap
        = SystemPushActionLanding::resolve(u"action.web.navigation"_s, asMap);
    ASSERT_TRUE(fromMap);
    EXPECT_EQ(fromMap->kind, SystemPushLandingKind::conversation);
    EXPECT_EQ(fromMap->conversationId, u"c9"_s);
    // The parameters are handed on as they came, with the route still nested inside.
    EXPECT_EQ(fromMap->params, asMap);

    // `toJson` writes indented text by default, so the parser must also cope with line breaks
    // inside the route. The action is padded with blanks to show that it is trimmed.
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(route)).toJson());
    const std::optional<SystemPushLandingTarget> fromText
        = SystemPushActionLanding::resolve(u" action.web.navigation "_s, QVariantMap {{u"route"_s, json}});
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->kind, SystemPushLandingKind::conversation);
    EXPECT_EQ(fromText->conversationId, u"c9"_s);

    const std::optional<SystemPushLandingTarget> meeting = SystemPushActionLanding::resolve(
        u"action.web.navigation"_s,
        QVariantMap {{u"route"_s, QVariantMap {{u"mobile"_s, u"/meeting/detail/m3?tab=1"_s}}}});
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->kind, SystemPushLandingKind::meetingDetail);
    EXPECT_EQ(meeting->meetingId, u"m3"_s);
    // The hotword flag belongs to the extraction action; reaching a meeting through a route must
    // not set it.
    EXPECT_FALSE(meeting->openHotwordExtract);

    EXPECT_FALSE(
        SystemPushActionLanding::resolve(u"action.web.navigation"_s, QVariantMap {{u"route"_s, u"{not json"_s}}));
}

TEST(SystemPushActionLandingTest, HotwordExtractionPrefersTheTopLevelMeetingId)
{
    // The nested parameters are JSON text here, not a map. With that text alone the meeting is m2;
    // once a top-level `meetingId` of m1 is added, m1 wins.
    const QString inner = u"{\"meetingId\":\"m2\"}"_s;
    const std::optional<SystemPushLandingTarget> nested = SystemPushActionLanding::resolve(
        u"action.meeting.hotword_extractComplete"_s, QVariantMap {{u"params"_s, inner}});
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->kind, SystemPushLandingKind::meetingDetail);
    EXPECT_EQ(nested->meetingId, u"m2"_s);
    EXPECT_TRUE(nested->openHotwordExtract);

    const std::optional<SystemPushLandingTarget> top = SystemPushActionLanding::resolve(
        u"action.meeting.hotword_extractComplete"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}, {u"params"_s, inner}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->meetingId, u"m1"_s);

    // Without parameters there is no meeting to open, so the action gives no target at all.
    EXPECT_FALSE(SystemPushActionLanding::resolve(u"action.meeting.hotword_extractComplete"_s, std::nullopt));
}

TEST(SystemPushActionLandingTest, OtherActions)
{
    // This action needs no parameters, unlike the extraction one, and missing parameters are
    // printed as an empty map.
    const std::optional<SystemPushLandingTarget> terms
        = SystemPushActionLanding::resolve(u"action.settings.hotword_automaticExtract"_s, std::nullopt);
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->kind, SystemPushLandingKind::transcriptionAddTerms);
    EXPECT_EQ(terms->toString(),
              u"SystemPushLandingTarget(kind=SystemPushLandingKind.transcriptionAddTerms, meetingId=null, "
              u"openHotwordExtract=false, params={})"_s);
    EXPECT_FALSE(SystemPushActionLanding::resolve(u"  "_s, std::nullopt));
    // A meeting id does not rescue an unknown action; there is no fallback like the one for
    // messages.
    EXPECT_FALSE(SystemPushActionLanding::resolve(u"action.unknown"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}}));
}

} // namespace
} // namespace nolk
