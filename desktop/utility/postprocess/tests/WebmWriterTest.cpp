#include "postprocess/WebmWriter.h"

#include "support/EbmlReader.h"
#include "support/MediaTools.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <limits>

namespace {

struct FakePacket
{
    int64_t pts;
    bool key;
    int size;
};

class WebmWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("out.webm");
        config.g_w = 320;
        config.g_h = 240;
        config.g_timebase = {1, 10};
    }

    void TearDown() override
    {
        if (state.file)
            std::fclose(state.file);
    }

    void openFile(const char *mode = "wb+")
    {
        state = WebmWriterState();
        state.file = std::fopen(QFile::encodeName(path).constData(), mode);
        ASSERT_NE(state.file, nullptr);
    }

    QByteArray closeAndRead()
    {
        std::fclose(state.file);
        state.file = nullptr;
        return TestSupport::readFile(path);
    }

    bool writePacket(const FakePacket &p)
    {
        QByteArray payload(p.size, char(0x5A));
        vpx_codec_cx_pkt_t packet{};
        packet.kind = VPX_CODEC_CX_FRAME_PKT;
        packet.data.frame.buf = payload.data();
        packet.data.frame.sz = size_t(payload.size());
        packet.data.frame.pts = p.pts;
        packet.data.frame.flags = p.key ? VPX_FRAME_IS_KEY : 0;
        return writeWebmBlock(state, config, packet);
    }

    const EbmlElement &segmentOf(const std::vector<EbmlElement> &top)
    {
        static const EbmlElement none;
        for (const EbmlElement &e : top) {
            if (e.id == WebmIds::Segment)
                return e;
        }
        ADD_FAILURE() << "no Segment";
        return none;
    }

    QTemporaryDir dir;
    QString path;
    vpx_codec_enc_cfg_t config{};
    WebmWriterState state;
};

int64_t seekPosition(const EbmlElement &seekHead, uint32_t target)
{
    for (const EbmlElement *seek : seekHead.all(WebmIds::Seek)) {
        const EbmlElement *id = seek->child(WebmIds::SeekId);
        if (id && id->toUnsigned() == target)
            return int64_t(seek->child(WebmIds::SeekPosition)->toUnsigned());
    }
    return std::numeric_limits<int64_t>::min();
}

} // namespace

TEST_F(WebmWriterTest, UnsignedElementsUseSevenBitThresholds)
{
    struct Case
    {
        uint32_t value;
        QByteArray bytes;
    } cases[] = {
        {0, QByteArray::fromHex("e78100")},
        {1, QByteArray::fromHex("e78101")},
        {126, QByteArray::fromHex("e7817e")},
        {127, QByteArray::fromHex("e782007f")},
        {128, QByteArray::fromHex("e7820080")},
        {1280, QByteArray::fromHex("e7820500")},
        {0x3F7F, QByteArray::fromHex("e7823f7f")},
        {0x3F80, QByteArray::fromHex("e783003f80")},
        {1000000, QByteArray::fromHex("e7830f4240")},
        {0x1FC000, QByteArray::fromHex("e784001fc000")},
        {0xFFFFFFFF, QByteArray::fromHex("e784ffffffff")},
    };
    for (const Case &c : cases) {
        openFile();
        ASSERT_TRUE(writeEbmlUnsigned(state, WebmIds::Timecode, c.value));
        EXPECT_EQ(closeAndRead().toHex(), c.bytes.toHex()) << c.value;
    }
}

TEST_F(WebmWriterTest, IdsAndFixedWidthElements)
{
    openFile();
    ASSERT_TRUE(writeEbmlId(state, WebmIds::Ebml));
    ASSERT_TRUE(writeEbmlId(state, WebmIds::TimecodeScale));
    ASSERT_TRUE(writeEbmlId(state, WebmIds::Seek));
    ASSERT_TRUE(writeEbmlId(state, WebmIds::SimpleBlock));
    ASSERT_TRUE(writeEbmlUnsigned32(state, WebmIds::TrackUid, 0x01020304));
    ASSERT_TRUE(writeEbmlUnsigned64(state, WebmIds::SeekPosition, uint64_t(-55)));
    ASSERT_TRUE(writeEbmlFloat(state, WebmIds::Duration, 99.0));
    EXPECT_EQ(closeAndRead().toHex(), QByteArray("1a45dfa3" "2ad7b1" "4dbb" "a3"
                                                 "73c58401020304"
                                                 "53ac88ffffffffffffffc9"
                                                 "4489884058c00000000000"));
}

TEST_F(WebmWriterTest, HeaderLaysOutTheFixedElementsAndProvisionalSeeks)
{
    openFile();
    ASSERT_TRUE(writeWebmFileHeader(state, config, {10, 1}));
    const QByteArray bytes = closeAndRead();

    EXPECT_EQ(bytes.left(43).toHex(),
              QByteArray("1a45dfa3" "010000000000001f" "42868101" "42f78101" "42f28104" "42f38108"
                         "4282847765626d" "42878102" "42858102"));
    EXPECT_EQ(bytes.mid(43, 12).toHex(), QByteArray("18538067" "01ffffffffffffff"));
    const int nameLength = int(std::strlen(webmApplicationName()));
    const int infoBytes = 12 + 7 + 11 + 2 * (3 + nameLength);
    EXPECT_EQ(state.segmentSizePos, 47);
    EXPECT_EQ(state.segmentDataStart, 55);
    EXPECT_EQ(state.seekHeadPos, 55);
    EXPECT_EQ(state.infoPos, 151);
    EXPECT_EQ(state.tracksPos, 151 + infoBytes);
    EXPECT_EQ(state.trackUidPos, state.tracksPos + 24);
    EXPECT_EQ(bytes.mid(state.trackUidPos, 7).toHex(), QByteArray("73c58400000000"));

    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(bytes, top));
    const EbmlElement &segment = segmentOf(top);
    EXPECT_TRUE(segment.unknownSize);
    const EbmlElement *seekHead = segment.child(WebmIds::SeekHead);
    ASSERT_NE(seekHead, nullptr);
    EXPECT_EQ(seekHead->size + 12, 96);
    for (uint32_t target : {uint32_t(WebmIds::Tracks), uint32_t(WebmIds::Cues), uint32_t(WebmIds::Info)})
        EXPECT_EQ(seekPosition(*seekHead, target), -55);
    const EbmlElement *info = segment.child(WebmIds::Info);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->child(WebmIds::Duration)->toFloat(), 99.0);
    EXPECT_EQ(info->child(WebmIds::TimecodeScale)->toUnsigned(), 1000000u);
    EXPECT_EQ(info->child(WebmIds::MuxingApp)->data, QByteArray(webmApplicationName()));
    const EbmlElement *video = segment.child(WebmIds::Tracks)->child(WebmIds::TrackEntry)->child(WebmIds::Video);
    EXPECT_EQ(video->child(WebmIds::PixelWidth)->toUnsigned(), 320u);
    EXPECT_EQ(video->child(WebmIds::PixelHeight)->toUnsigned(), 240u);
    EXPECT_EQ(video->child(WebmIds::FrameRate)->toFloat(), 10.0);
}

TEST_F(WebmWriterTest, RunWithoutFramesHasEmptyCuesAndNoCluster)
{
    openFile();
    ASSERT_TRUE(writeWebmFileHeader(state, config, {10, 1}));
    ASSERT_TRUE(writeWebmFileFooter(state, 0));
    const QByteArray bytes = closeAndRead();

    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(bytes, top));
    const EbmlElement &segment = segmentOf(top);
    EXPECT_FALSE(segment.unknownSize);
    EXPECT_EQ(segment.dataOffset + segment.size, bytes.size());
    EXPECT_TRUE(segment.all(WebmIds::Cluster).empty());
    const EbmlElement *cues = segment.child(WebmIds::Cues);
    ASSERT_NE(cues, nullptr);
    EXPECT_TRUE(cues->children.empty());
    EXPECT_EQ(segment.child(WebmIds::Info)->child(WebmIds::Duration)->toFloat(), 99.0);
    const EbmlElement *seekHead = segment.child(WebmIds::SeekHead);
    EXPECT_EQ(seekPosition(*seekHead, WebmIds::Info), 96);
    EXPECT_EQ(seekPosition(*seekHead, WebmIds::Tracks), state.tracksPos - 55);
    EXPECT_EQ(seekPosition(*seekHead, WebmIds::Cues), cues->offset - 55);
    EXPECT_EQ(bytes.mid(state.trackUidPos, 7).toHex(), QByteArray("73c58400000000"));
}

// Cluster and cue rules: a key frame always opens a Cluster with a cue; a gap
// of more than 32767 ms opens one without a cue; times strictly increase.
TEST_F(WebmWriterTest, ClustersCuesAndBlockTimesFollowThePackets)
{
    const FakePacket packets[] = {
        {0, true, 40},     // 0 ms: cluster 0 with cue
        {1, false, 10},    // 100
        {1, false, 10},    // same time: 101
        {0, false, 10},    // earlier: 102
        {2, true, 30},     // 200: new cluster with cue
        {400, false, 10},  // 40000: gap > 32767 -> cluster without cue
        {401, false, 10},  // 40100
        {402, true, 10},   // 40200: key right after -> new cluster with cue
    };
    struct ExpectedCluster
    {
        uint64_t time;
        std::vector<int> relative;
        std::vector<bool> key;
    } expected[] = {
        {0, {0, 100, 101, 102}, {true, false, false, false}},
        {200, {0}, {true}},
        {40000, {0, 100}, {false, false}},
        {40200, {0}, {true}},
    };

    openFile();
    ASSERT_TRUE(writeWebmFileHeader(state, config, {10, 1}));
    for (const FakePacket &p : packets)
        ASSERT_TRUE(writePacket(p));
    ASSERT_TRUE(writeWebmFileFooter(state, 0));
    const QByteArray bytes = closeAndRead();

    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(bytes, top));
    const EbmlElement &segment = segmentOf(top);
    const auto clusters = segment.all(WebmIds::Cluster);
    ASSERT_EQ(clusters.size(), std::size(expected));
    for (size_t i = 0; i < clusters.size(); ++i) {
        EXPECT_FALSE(clusters[i]->unknownSize);
        EXPECT_EQ(clusters[i]->child(WebmIds::Timecode)->toUnsigned(), expected[i].time) << i;
        const auto blocks = clusters[i]->all(WebmIds::SimpleBlock);
        ASSERT_EQ(blocks.size(), expected[i].relative.size()) << i;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const QByteArray &d = blocks[b]->data;
            EXPECT_EQ(uint8_t(d[0]), 0x81);
            EXPECT_EQ((uint8_t(d[1]) << 8) | uint8_t(d[2]), expected[i].relative[b]) << i << "/" << b;
            EXPECT_EQ((uint8_t(d[3]) & 0x80) != 0, bool(expected[i].key[b])) << i << "/" << b;
        }
    }

    const auto cuePoints = segment.child(WebmIds::Cues)->all(WebmIds::CuePoint);
    const std::pair<uint64_t, size_t> expectedCues[] = {{0, 0}, {200, 1}, {40200, 3}};
    ASSERT_EQ(cuePoints.size(), std::size(expectedCues));
    for (size_t i = 0; i < cuePoints.size(); ++i) {
        EXPECT_EQ(cuePoints[i]->child(WebmIds::CueTime)->toUnsigned(), expectedCues[i].first);
        const EbmlElement *positions = cuePoints[i]->child(WebmIds::CueTrackPositions);
        EXPECT_EQ(positions->child(WebmIds::CueTrack)->toUnsigned(), 1u);
        EXPECT_EQ(int64_t(positions->child(WebmIds::CueClusterPosition)->toUnsigned()) + 55,
                  clusters[expectedCues[i].second]->offset);
    }
    EXPECT_EQ(segment.child(WebmIds::Info)->child(WebmIds::Duration)->toFloat(), 40300.0);
    EXPECT_EQ(segment.dataOffset + segment.size, bytes.size());

    QString reason;
    EXPECT_TRUE(MediaTools::mkvmergeAccepts(path, &reason)) << reason.toStdString();
}

TEST_F(WebmWriterTest, WriteErrorsFailTheWriter)
{
    path = "/dev/full";
    openFile("wb");
    EXPECT_FALSE(writeWebmFileHeader(state, config, {10, 1}));
    EXPECT_TRUE(state.failed);
    EXPECT_FALSE(writePacket({0, true, 10}));
    EXPECT_FALSE(writeWebmFileFooter(state, 0));
}

TEST_F(WebmWriterTest, ReadOnlyFileFailsTheWriter)
{
    ASSERT_TRUE(TestSupport::writeFile(path, QByteArray(10, 'x')));
    openFile("rb");
    writeWebmFileHeader(state, config, {10, 1});
    EXPECT_FALSE(writeWebmFileFooter(state, 0));
    EXPECT_TRUE(state.failed);
}

// A block that would carry the file past 2 GiB is refused before any byte of
// it is written, and the footer still fits behind the last accepted block.
TEST_F(WebmWriterTest, BlocksPastTwoGibAreRefusedAndTheFileCanStillBeFinished)
{
    openFile();
    ASSERT_TRUE(writeWebmFileHeader(state, config, {10, 1}));
    ASSERT_TRUE(writePacket({0, true, 10}));
    // Jump close to the limit; the gap stays a hole in the file.
    const int64_t nearLimit = int64_t(std::numeric_limits<int32_t>::max()) - 4000;
    ASSERT_EQ(fseeko(state.file, off_t(nearLimit), SEEK_SET), 0);
    ASSERT_TRUE(writePacket({1, false, 1000}));
    const off_t before = ftello(state.file);
    EXPECT_FALSE(writePacket({2, true, 3000}));
    EXPECT_TRUE(state.full);
    EXPECT_FALSE(state.failed);
    EXPECT_EQ(ftello(state.file), before);
    EXPECT_EQ(state.cues.size(), 1u);
    EXPECT_TRUE(writeWebmFileFooter(state, 0));
    EXPECT_LE(ftello(state.file), off_t(std::numeric_limits<int32_t>::max()));
}
