/*
 * Plays the server side of a meeting's WebSocket on the fake gateway. Incoming text frames are
 * recorded, then answered by event name; in demo mode audio frames also drive a canned transcript.
 * That path runs from onAudioFrame() through advanceTranscript(), which sends interim text, to
 * finishLine(), which sends a line's final events and prepares the next. Outgoing envelopes pass
 * through send(), where silence and unreachability apply; acknowledgements pass through
 * acknowledge() first, so that they can be held. One peer is current at a time, while the
 * transcript position, switches and renamed speakers carry over to a new connection.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_session.h"

#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr qint64 kMeetingWordMs = 300; // one spoken word of the canned conversation
constexpr qint64 kMeetingLineGapMs = 640; // silence between two lines
constexpr int kMeetingLinesPerInterpretBlock = 3; // lines an interpretation block sums up

// Cuts off the milliseconds and shows hours only from one hour on: 65400 gives "01:05", 3725000
// gives "01:02:05".
QString meetingStartTimeText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    const QString minutesAndSeconds = two((seconds / 60) % 60) + u':' + two(seconds % 60);
    return seconds >= 3600 ? two(seconds / 3600) + u':' + minutesAndSeconds : minutesAndSeconds;
}

} // namespace

FakeMeetingSession::FakeMeetingSession(FakeGateway &gateway, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The gateway may outlive this session: its hooks check that it is still there.
    const QPointer<FakeMeetingSession> self(this);
    WebSocketScript script;
    script.onOpen = [self](FakeWebSocketPeer &peer) {
        if (self)
            self->onOpen(peer);
    };
    script.onMessage = [self](FakeWebSocketPeer &peer, const WebSocketMessage &message) {
        if (self)
            self->onMessage(peer, message);
    };
    script.refuse = [self](const RecordedRequest &) {
        // Returning 0 means no refusal, which is also the answer once the session is gone.
        if (!self || self->m_refuseStatus == 0 || self->m_refuseRemaining == 0)
            return 0;
        // Only a positive count runs down. A negative one never reaches 0, so it refuses until
        // refuseHandshakes() is called again.
        if (self->m_refuseRemaining > 0)
            --self->m_refuseRemaining;
        ++self->m_refusedCount;
        return self->m_refuseStatus;
    };
    gateway.routeWebSocket(kPath.toString(), std::move(script));
}

FakeMeetingSession::~FakeMeetingSession() = default;

// refuseHandshakes(503, 2) refuses the next two handshakes with 503 and lets the third through; a
// count of 0 ends the refusals, whatever the status.
void FakeMeetingSession::refuseHandshakes(int status, int count)
{
    m_refuseStatus = count == 0 ? 0 : status;
    m_refuseRemaining = count;
}

// A silent session still records requests and changes its state, but send() drops its replies.
void FakeMeetingSession::setSilent(bool silent)
{
    m_silent = silent;
}

// Unlike silence, this also ignores what the client sends: such frames are neither recorded nor
// counted.
void FakeMeetingSession::setUnreachable(bool unreachable)
{
    m_unreachable = unreachable;
}

void FakeMeetingSession::holdAcks(bool hold)
{
    m_holdAcks = hold;
}

// Sends the held acknowledgements in the order they were made. They pass through send(), so those
// released while the session is silent or has no open peer are lost, not kept for later.
void FakeMeetingSession::releaseAcks()
{
    m_holdAcks = false;
    // Takes the list out first, leaving the member empty for the next hold.
    const auto held = std::exchange(m_heldAcks, {});
    for (const auto &[event, pdata] : held)
        send(event, pdata);
}

void FakeMeetingSession::dropConnection()
{
    if (m_peer)
        m_peer->abort();
}

void FakeMeetingSession::closeSession(int code, const QString &reason)
{
    if (m_peer)
        m_peer->close(code, reason);
}

// Wraps pdata in the usual envelope and obeys silence and unreachability, but not holdAcks(), even
// for an acknowledgement event.
void FakeMeetingSession::sendEvent(QStringView event, const QJsonObject &pdata)
{
    send(event, pdata);
}

// Goes straight to the peer without the envelope, so it can carry malformed text and works even
// while the session is silent or unreachable.
void FakeMeetingSession::sendRaw(const QString &text)
{
    if (m_peer && m_peer->isOpen())
        m_peer->sendText(text);
}

void FakeMeetingSession::sendBinary(const QByteArray &data)
{
    if (m_peer && m_peer->isOpen())
        m_peer->sendBinary(data);
}

// Returns the pdata of the matching requests in order of arrival, over all connections of this
// session. A request without pdata gives an empty object, so the size is still the number of
// requests.
QList<QJsonObject> FakeMeetingSession::requestsOf(QStringView event) const
{
    QList<QJsonObject> pdata;
    for (const QJsonObject &frame : m_frames) {
        if (frame.value("event"_L1).toString() == event)
            pdata.append(frame.value("payload"_L1).toObject().value("pdata"_L1).toObject());
    }
    return pdata;
}

bool FakeMeetingSession::isOpen() const
{
    return m_peer && m_peer->isOpen();
}

void FakeMeetingSession::onOpen(FakeWebSocketPeer &peer)
{
    // The newest connection becomes the current one; onMessage() then ignores frames from an
    // earlier peer.
    m_peer = &peer;
    ++m_sessionCount;
    // A resumed session keeps the meeting the client names.
    const QString resumed = peer.upgrade().query.queryItemValue(u"meetingId"_s, QUrl::FullyDecoded);
    m_meetingId = resumed.isEmpty() ? m_options.meetingId : resumed;
    // Sent before any request is answered, so the client learns the meeting id first. It is
    // dropped like other events when the session is silent.
    send(u"BACK_MEETING_ID", {{u"meetingId"_s, m_meetingId}});
}

void FakeMeetingSession::onMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message)
{
    if (&peer != m_peer || message.binary || m_unreachable)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(message.data);
    if (!document.isObject()) {
        // Text that is not a JSON object is counted apart and does not show up in requestsOf().
        ++m_unreadableFrames;
        return;
    }
    const QJsonObject frame = document.object();
    // Recorded before the event is looked at, so unknown events and audio sent during a pause can
    // be found by requestsOf() too.
    m_frames.append(frame);
    const QString event = frame.value("event"_L1).toString();
    const QJsonObject pdata = frame.value("payload"_L1).toObject().value("pdata"_L1).toObject();

    if (event == u"REQ_HEARTBEAT"_s) {
        // Uses send(), so heartbeats are still answered while acknowledgements are held. The
        // client's timestamp is echoed unchanged.
        send(u"BACK_HEARTBEAT", {{u"timestamp"_s, pdata.value("timestamp"_L1)}});
    } else if (event == u"REQ_MEETING_AUDIO_DATA"_s) {
        onAudioFrame();
    } else if (event == u"REQ_MEETING_PAUSE"_s) {
        m_paused = true;
        acknowledge(u"BACK_MEETING_PAUSE_ACK", {});
    } else if (event == u"REQ_MEETING_RESUME"_s) {
        m_paused = false;
        acknowledge(u"BACK_MEETING_RESUME_ACK", {});
    } else if (event == u"REQ_MEETING_MARK"_s) {
        ++m_markCount;
        acknowledge(u"BACK_MEETING_MARK_ACK",
                    {{u"status"_s, u"success"_s}, {u"markId"_s, QString(u"mark-"_s + QString::number(m_markCount))}});
    } else if (event == u"REQ_MEETING_SPEAKER_RENAME"_s) {
        const QString speakerId = pdata.value("speakerId"_L1).toString();
        const QString name = pdata.value("speakerName"_L1).toString();
        // Without a speaker id there is nothing to key the name on: the rename is acknowledged but
        // later lines keep their names.
        if (!speakerId.isEmpty())
            m_renamedSpeakers.insert(speakerId, name);
        QJsonObject ack {{u"status"_s, u"success"_s},
                         {u"meetingId"_s, m_meetingId},
                         {u"segmentId"_s, pdata.value("segmentId"_L1)},
                         {u"speakerName"_s, name}};
        if (!speakerId.isEmpty())
            ack.insert(u"speakerId"_s, speakerId);
        acknowledge(u"BACK_MEETING_SPEAKER_RENAME_ACK", ack);
    } else if (event == u"REQ_MEETING_TRANSLATE"_s) {
        m_translate = pdata.value("enabled"_L1).toBool();
        // Falls back to zh_CN when translation is switched on without a language; switching it off
        // clears the language.
        m_targetLanguage = m_translate ? pdata.value("targetLanguage"_L1).toString(u"zh_CN"_s) : QString();
        QJsonObject ack {{u"enabled"_s, m_translate}, {u"status"_s, u"success"_s}};
        if (m_translate)
            ack.insert(u"targetLanguage"_s, m_targetLanguage);
        acknowledge(u"BACK_MEETING_TRANSLATE_ACK", ack);
    } else if (event == u"REQ_MEETING_REALTIME_INTERPRET"_s) {
        m_interpret = pdata.value("enabled"_L1).toBool();
        acknowledge(u"BACK_MEETING_REALTIME_INTERPRET_ACK", {{u"enabled"_s, m_interpret}, {u"status"_s, u"success"_s}});
    } else if (event == u"REQ_MEETING_STOP"_s) {
        acknowledge(u"BACK_MEETING_STOP_ACK",
                    {{u"status"_s, u"success"_s}, {u"meetingId"_s, m_meetingId}, {u"segmentCount"_s, m_segmentCount}});
        // Runs whether or not the acknowledgement was held. needSave must be the number 1: a
        // missing value or a JSON true reads as 0 and saves nothing.
        if (m_options.onSaved && pdata.value("needSave"_L1).toInt() == 1)
            m_options.onSaved(m_meetingId, audioMs());
    }
}

void FakeMeetingSession::send(QStringView event, const QJsonObject &pdata)
{
    // The one gate for enveloped events; what is dropped here is not queued.
    if (m_silent || m_unreachable || !m_peer || !m_peer->isOpen())
        return;
    const QJsonObject frame {{u"event"_s, event.toString()}, {u"payload"_s, QJsonObject {{u"pdata"_s, pdata}}}};
    m_peer->sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeMeetingSession::acknowledge(QStringView event, const QJsonObject &pdata)
{
    // Only the sending waits: the caller has already changed the state, and the pdata is kept as
    // it was at that moment.
    if (m_holdAcks) {
        m_heldAcks.emplace_back(event.toString(), pdata);
        return;
    }
    send(event, pdata);
}

void FakeMeetingSession::onAudioFrame()
{
    // Paused audio is not counted, and the transcript stands still with it.
    if (m_paused)
        return;
    ++m_audioFrames;
    if (m_options.demo)
        advanceTranscript();
}

// Moves the current line on by the audio received, one spoken word per 300 ms. The ten words of
// the first line start at 0: at 650 ms three are heard (650 / 300 + 1), at 2700 ms all ten, and at
// 3000 ms the line is finished. A call handles one line at most.
void FakeMeetingSession::advanceTranscript()
{
    const qint64 now = audioMs();
    // Still in the silence between two lines.
    if (now < m_lineStartMs)
        return;
    const Line &line = conversation()[m_lineIndex % conversation().size()];
    const QStringList words = line.text.split(u' ');
    // An empty id means that no line is under way. The id then stays the same for all updates of
    // the line, so the client can replace the text instead of adding to it.
    if (m_segmentId.isEmpty())
        m_segmentId = u"seg-"_s + QString::number(m_segmentCount + 1);
    const int heard = int(std::min<qint64>(words.size(), (now - m_lineStartMs) / kMeetingWordMs + 1));
    // Audio frames that bring no new word send nothing. A frame that brings several sends one
    // update, as the text always holds the line from its first word.
    if (heard > m_wordsSent) {
        m_wordsSent = heard;
        sendAsrText(line.speaker, false, QString(), words.mid(0, heard).join(u' '));
    }
    // The last word is heard when it starts, so the line waits for that word's 300 ms to pass as
    // well.
    if (heard == words.size() && now >= m_lineStartMs + words.size() * kMeetingWordMs)
        finishLine();
}

// Interim updates carry their text in tmpText and leave fixedText empty; the final one does the
// reverse and sets isEnd to 1.
void FakeMeetingSession::sendAsrText(int speaker, bool isEnd, const QString &fixedText, const QString &tmpText)
{
    send(u"BACK_MEETING_ASR_TEXT",
         {{u"segmentId"_s, m_segmentId},
          {u"isEnd"_s, isEnd ? 1 : 0},
          {u"segmentStartTime"_s, meetingStartTimeText(m_lineStartMs)},
          {u"isMark"_s, false},
          {u"fixedText"_s, fixedText},
          {u"tmpText"_s, tmpText},
          {u"speakerId"_s, speakerId(speaker)},
          {u"speakerName"_s, speakerName(speaker)}});
}

// Sends the final text, the completed segment, then the translation and interpretation if they are
// on at this moment. All of these use the current segment id and start time, so the reset for the
// next line has to come last.
void FakeMeetingSession::finishLine()
{
    const Line &line = conversation()[m_lineIndex % conversation().size()];
    const QString start = meetingStartTimeText(m_lineStartMs);
    const QString name = speakerName(line.speaker);
    sendAsrText(line.speaker, true, line.text, QString());
    send(u"BACK_MEETING_SEGMENT_COMPLETE",
         {{u"segmentId"_s, m_segmentId},
          {u"text"_s, line.text},
          {u"speakerId"_s, speakerId(line.speaker)},
          {u"speakerName"_s, name},
          {u"speakerAvatarInitial"_s, name.left(1).toUpper()},
          {u"segmentStartTime"_s, start},
          {u"isMark"_s, false}});
    const bool chinese = m_targetLanguage.startsWith(u"zh"_s);
    // Every target starting with "zh" gets the prepared Chinese; for others the English text is
    // marked with the language, such as "[ja_JP] Good morning ...".
    const QString translated = chinese ? line.translation : u'[' + m_targetLanguage + u"] "_s + line.text;
    if (m_translate) {
        send(u"BACK_MEETING_SEGMENT_TRANSLATE",
             {{u"segmentId"_s, m_segmentId},
              {u"targetLanguage"_s, m_targetLanguage},
              {u"translatedText"_s, translated},
              {u"isEnd"_s, 1},
              {u"startTime"_s, m_lineStartMs},
              {u"endTime"_s, audioMs()}});
    }
    if (m_interpret) {
        // One markdown block per few lines, sent again whole as it grows.
        const int block = m_segmentCount / kMeetingLinesPerInterpretBlock;
        if (block != m_interpretBlock || m_interpretSegmentIds.isEmpty()) {
            m_interpretBlock = block;
            m_interpretBlockStart = start;
            m_interpretBlockOffsetMs = m_lineStartMs;
            m_interpretPoints.clear();
            m_interpretSegmentIds = QJsonArray {};
        }
        m_interpretPoints.append(u"- **"_s + name + u"**: "_s + line.text);
        m_interpretSegmentIds.append(m_segmentId);
        // The third line of a block closes it: counts 2, 5 and 8 before the increment. Until then
        // the block goes out as streaming.
        const bool blockEnds = (m_segmentCount + 1) % kMeetingLinesPerInterpretBlock == 0;
        const QString content = u"### Topic "_s + QString::number(block + 1) + u"\n\n"_s + m_interpretPoints.join(u'\n')
            + (blockEnds ? u"\n\n*Next:* follow up on the points above."_s : QString());
        send(u"BACK_MEETING_REALTIME_INTERPRET",
             {{u"blockId"_s, QString(u"block-"_s + QString::number(block + 1))},
              {u"offsetMs"_s, m_interpretBlockOffsetMs},
              {u"segmentStartTime"_s, m_interpretBlockStart},
              {u"content"_s, content},
              {u"streaming"_s, !blockEnds},
              {u"isEnd"_s, blockEnds},
              {u"segmentIds"_s, m_interpretSegmentIds}});
    }
    ++m_segmentCount;
    ++m_lineIndex;
    m_wordsSent = 0;
    m_segmentId.clear();
    // The gap counts from the audio received so far: a line finished at 3000 ms lets the next
    // start at 3640 ms.
    m_lineStartMs = audioMs() + kMeetingLineGapMs;
}

QString FakeMeetingSession::speakerId(int speaker) const
{
    return u"spk-"_s + QString::number(speaker);
}

QString FakeMeetingSession::speakerName(int speaker) const
{
    // Renames are looked up at each sending, so a new name shows from the next event on, even
    // within a line. Others are called "Speaker 1", "Speaker 2".
    return m_renamedSpeakers.value(speakerId(speaker), u"Speaker "_s + QString::number(speaker));
}

// Each entry holds the speaker number, the English text and its Chinese translation. Callers wrap
// the index around, so the list repeats in long recordings and must not be empty. Words are split
// at single spaces: a double space would count as one more word and take another 300 ms.
const std::vector<FakeMeetingSession::Line> &FakeMeetingSession::conversation()
{
    // Built on the first call and deliberately never deleted, so no destructor runs at exit and
    // references to its lines stay valid.
    static const auto *const lines = new std::vector<Line> {
        {1, u"Good morning everyone, thanks for joining the weekly product sync."_s,
         u"大家早上好，感谢参加每周的产品同步会。"_s},
        {2, u"Morning. I have the numbers from last week ready to share."_s,
         u"早上好。我已经准备好分享上周的数据了。"_s},
        {1, u"Great, let's start with those before we go through the roadmap."_s,
         u"好的，我们先看数据，再过一遍路线图。"_s},
        {2, u"Weekly active users grew by eight percent compared to the week before."_s,
         u"周活跃用户比前一周增长了百分之八。"_s},
        {2, u"Most of the growth came from the new meeting recording feature."_s,
         u"大部分增长来自新的会议录音功能。"_s},
        {1, u"That is encouraging. Did retention move as well?"_s, u"这很鼓舞人心。留存率也有变化吗？"_s},
        {2, u"Day seven retention is up two points, which is the best result this quarter."_s,
         u"七日留存提高了两个百分点，是本季度最好的结果。"_s},
        {1, u"Excellent. What are users saying about the live transcript?"_s, u"太好了。用户对实时转写有什么反馈？"_s},
        {2, u"They like it, but several asked for better speaker names."_s,
         u"他们很喜欢，但有几位希望说话人名称更准确。"_s},
        {1, u"We can let them rename speakers during the recording."_s, u"我们可以让他们在录音过程中重命名说话人。"_s},
        {2, u"That would help. Renaming afterwards is too much work for long meetings."_s,
         u"那会有帮助。长会议结束后再改名太费事了。"_s},
        {1, u"Let's put it on the list for the next release."_s, u"我们把它列入下个版本的计划。"_s},
        {2, u"Agreed. The second request was live translation into Chinese."_s,
         u"同意。第二个需求是实时翻译成中文。"_s},
        {1, u"The translation service is ready on the backend already."_s, u"后端的翻译服务已经准备好了。"_s},
        {2, u"Then the client only needs a switch and a second column."_s, u"那么客户端只需要一个开关和第二列。"_s},
        {1, u"Exactly. How long would the design take?"_s, u"没错。设计需要多长时间？"_s},
        {2, u"About a week, including the review with the design team."_s, u"大约一周，包括和设计团队的评审。"_s},
        {1, u"Good. What about the offline mode we discussed last time?"_s, u"好的。上次讨论的离线模式怎么样了？"_s},
        {2, u"Audio recorded while offline is kept on disk and uploaded later."_s,
         u"离线时录制的音频会保存在磁盘上，稍后上传。"_s},
        {1, u"And the transcript fills in once the upload is done?"_s, u"上传完成后转写会补上吗？"_s},
        {2, u"Yes, the server transcribes the missing parts and merges them."_s,
         u"是的，服务器会转写缺失的部分并合并。"_s},
        {1, u"Perfect. Are there any risks we should talk about?"_s, u"很好。有什么需要讨论的风险吗？"_s},
        {2, u"Disk space on older laptops could be a problem for long recordings."_s,
         u"对于长时间录音，旧笔记本的磁盘空间可能是个问题。"_s},
        {1, u"We should warn the user before the disk is full."_s, u"我们应该在磁盘写满之前提醒用户。"_s},
        {2, u"I will add a check that runs every minute during a recording."_s,
         u"我会加一个在录音期间每分钟运行一次的检查。"_s},
        {1, u"Thanks. Let me set a mark here so we can find this later."_s,
         u"谢谢。我在这里打个标记，方便以后查找。"_s},
        {2, u"Should we also look at the pricing page today?"_s, u"我们今天也要看一下定价页面吗？"_s},
        {1, u"Let's keep that for Thursday, when finance can join."_s, u"留到周四吧，那时财务也能参加。"_s},
        {2, u"Fine. I will send the agenda for Thursday this afternoon."_s, u"好的。我今天下午把周四的议程发出来。"_s},
        {1, u"To sum up, speaker renames and translation go into the next release."_s,
         u"总结一下，说话人重命名和翻译进入下一个版本。"_s},
        {2, u"And the disk space warning comes with the offline mode."_s, u"磁盘空间提醒随离线模式一起上线。"_s},
        {1, u"Right. Thanks everyone, see you on Thursday."_s, u"对。谢谢大家，周四见。"_s},
    };
    return *lines;
}

} // namespace nolk::test
