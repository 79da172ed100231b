/*
 * Checks the arithmetic of 16-bit mono PCM handling: cutting a byte stream into fixed frames,
 * estimating volume and peak, and building WAV headers. Small helpers make the input, either as
 * sample values or as bytes that encode their position, and tables pair it with results worked out
 * by hand. The buffer tests feed consecutive pieces of one counted stream, so a lost, repeated or
 * shifted byte shows up in the frames. The header tests read fields back at fixed offsets.
 */
#include "app/services/audio/pcm_frame_buffer.h"
#include "app/services/audio/pcm_wav_helpers.h"

#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolk {
namespace {

// Writes the low byte first by hand, so the input is little-endian whatever the host's byte order.
QByteArray samplesOf(const std::vector<int> &samples)
{
    QByteArray bytes;
    for (const int sample : samples) {
        const auto value = static_cast<qint16>(sample);
        bytes.append(static_cast<char>(value & 0xff));
        bytes.append(static_cast<char>((value >> 8) & 0xff));
    }
    return bytes;
}

// The count is in samples, not bytes: 5120 samples make 10240 bytes, one whole frame.
QByteArray repeated(int sample, qsizetype count)
{
    return samplesOf(std::vector<int>(size_t(count), sample));
}

// Bytes that tell their own position, so that a frame shows where it was cut.
QByteArray counting(qsizetype from, qsizetype count)
{
    // The pattern repeats every 251 bytes, which does not divide the 10240-byte frame. The second
    // frame therefore starts with 200 rather than 0, and swapped or repeated frames are noticed.
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((from + i) % 251);
    return bytes;
}

struct CutCase {
    std::string name;
    std::vector<qsizetype> chunks;
    int frames;
    qsizetype pending;
};

TEST(PcmFrameBufferTest, CutsChunksIntoWholeFramesByteForByte)
{
    // In the odd case 3 + 10237 fill the first frame, 10240 make the second and 5 bytes stay
    // pending. In the recorder case 33 chunks of 640 are 21120 bytes, two frames and 640 left
    // over.
    const std::vector<CutCase> cases {
        {"two frames at once", {20480}, 2, 0},
        {"one byte short", {10239}, 0, 10239},
        {"one more byte completes it", {10239, 1}, 1, 0},
        {"empty chunk", {0}, 0, 0},
        {"odd chunks splitting samples", {3, 10237, 10240, 5}, 2, 5},
        {"recorder-sized chunks", std::vector<qsizetype>(33, 640), 2, 640},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        PcmFrameBuffer buffer;
        QList<QByteArray> frames;
        qsizetype offset = 0;
        for (const qsizetype size : c.chunks) {
            frames.append(buffer.add(counting(offset, size)));
            // The offset runs on across chunks, so they join into one unbroken stream.
            offset += size;
        }
        ASSERT_EQ(frames.size(), c.frames);
        for (qsizetype i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i], counting(i * kPcmFrameBytes, kPcmFrameBytes));
        EXPECT_EQ(buffer.pendingBytes(), c.pending);
    }
}

TEST(PcmFrameBufferTest, ClearDropsThePartialFrame)
{
    PcmFrameBuffer buffer;
    EXPECT_TRUE(buffer.add(counting(0, 10000)).isEmpty());
    buffer.clear();
    // If the 10000 bytes had survived the clear, these 240 would complete a frame and the result
    // would not be empty.
    EXPECT_TRUE(buffer.add(counting(0, 240)).isEmpty());
    EXPECT_EQ(buffer.add(counting(240, 10000)).value(0), counting(0, kPcmFrameBytes));
}

TEST(PcmFrameBufferTest, AFullFrameEncodesTo13656Base64Characters)
{
    // Base64 turns each started group of 3 bytes into 4 characters: 10240 bytes are 3414 groups,
    // so 13656 characters.
    EXPECT_EQ(counting(0, kPcmFrameBytes).toBase64().size(), 13656);
}

struct VolumeCase {
    std::string name;
    QByteArray bytes;
    int volume;
};

TEST(PcmVolumeTest, MeanMagnitudeOverTwentyFiveWithAFloorAtPeak32)
{
    // The odd last byte would be loud if it were read as part of a sample.
    QByteArray threeBytes = samplesOf({2500});
    threeBytes.append(char(0x7f));
    QByteArray square;
    for (int i = 0; i < 2560; ++i)
        square.append(samplesOf({32767, -32768}));
    // The volume is the mean magnitude divided by 25, rounded and capped at 100, but 0 while the
    // peak is below 32. The +-31 row has a mean of 19.75, which would round to 1 without that
    // floor. For 62 and 63 the mean 62.5 gives 2.5, so 3. The square wave would give about 1310
    // and is capped.
    const std::vector<VolumeCase> cases {
        {"digital silence", repeated(0, 5120), 0},
        {"within +-31", samplesOf({31, -31, 12, -5}), 0},
        {"all 32", repeated(32, 5120), 1},
        {"all -32", repeated(-32, 5120), 1},
        {"all 2500", repeated(2500, 5120), 100},
        {"mean 1250", repeated(1250, 5120), 50},
        {"a half rounds away from zero", samplesOf({62, 63}), 3},
        {"full-scale square wave", square, 100},
        {"one byte", QByteArray(1, char(0x40)), 0},
        {"three bytes use the first sample", threeBytes, 100},
        {"empty", QByteArray(), 0},
    };
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimatePcm16LeMonoVolume(c.bytes), c.volume);
    }
}

TEST(PcmVolumeTest, PeakCountsMinus32768As32768)
{
    // The magnitude 32768 does not fit in a signed 16-bit value, so the peak has to be computed in
    // a wider type.
    EXPECT_EQ(estimatePcm16PeakAbs(samplesOf({5, -32768, 100})), 32768);
    EXPECT_EQ(estimatePcm16PeakAbs(QByteArray(1, char(0x7f))), 0);
}

quint32 le32(const QByteArray &bytes, int offset)
{
    // Does no bounds check; callers assert the size before reading.
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

struct WavCase {
    quint32 dataLength;
    quint32 sampleRate;
    quint32 chunkSize;
    quint32 byteRate;
};

TEST(PcmWavHelpersTest, HeaderFieldsForLengthAndRate)
{
    // The chunk size is the data length plus 36, and the byte rate is twice the sample rate
    // because a mono sample takes two bytes. The 3-byte row gives 39, so no padding byte is
    // counted.
    const std::vector<WavCase> cases {
        {0, 16000, 36, 32000},
        {48000, 24000, 48036, 48000},
        {3, 16000, 39, 32000},
        {10240, 8000, 10276, 16000},
    };
    for (const WavCase &c : cases) {
        SCOPED_TRACE(c.dataLength);
        const QByteArray header = pcmWavHeader(c.dataLength, c.sampleRate);
        ASSERT_EQ(header.size(), 44);
        EXPECT_EQ(header.mid(0, 4), "RIFF");
        EXPECT_EQ(le32(header, 4), c.chunkSize);
        EXPECT_EQ(header.mid(8, 4), "WAVE");
        EXPECT_EQ(header.mid(12, 4), "fmt ");
        // A 16-byte format block, then format 1 (PCM) and one channel; further on, 2 bytes per
        // sample frame and 16 bits per sample.
        EXPECT_EQ(le32(header, 16), 16u);
        EXPECT_EQ(le16(header, 20), 1);
        EXPECT_EQ(le16(header, 22), 1);
        EXPECT_EQ(le32(header, 24), c.sampleRate);
        EXPECT_EQ(le32(header, 28), c.byteRate);
        EXPECT_EQ(le16(header, 32), 2);
        EXPECT_EQ(le16(header, 34), 16);
        EXPECT_EQ(header.mid(36, 4), "data");
        EXPECT_EQ(le32(header, 40), c.dataLength);
    }
}

TEST(PcmWavHelpersTest, WrapsPcmAt24kHzUnchanged)
{
    // One second of sound at the default rate of 24000 samples of two bytes.
    const QByteArray pcm = counting(0, 48000);
    const QByteArray wav = pcm16LeToWav(pcm);
    ASSERT_EQ(wav.size(), 48044);
    EXPECT_EQ(le32(wav, 24), 24000u);
    EXPECT_EQ(le32(wav, 28), 48000u);
    EXPECT_EQ(le32(wav, 40), 48000u);
    EXPECT_EQ(le32(wav, 4), 48036u);
    EXPECT_EQ(wav.mid(44), pcm);
    // An odd length is written as given.
    EXPECT_EQ(pcm16LeToWav(counting(0, 3)).size(), 47);
}

} // namespace
} // namespace nolk
