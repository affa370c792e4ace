// Calibration and factory reads over both links: the uniform-area rule of the serial reads,
// the block sizes on the wire, the fill of a large factory sector, and stray frames that
// must never shift a word.

#include "fastpf_sim.h"

using namespace fastpfsim;

namespace {

constexpr uint32_t kCalib = 0x023F0000u;
constexpr uint32_t kFactory = 0x023FE000u;

template <typename Rig>
class Reads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.open()); }
    void TearDown() override { EXPECT_TRUE(rig.sim.problems().isEmpty()); }

    void fill(uint32_t address, const QList<uint32_t> &words)
    {
        rig.sim.writeMemory(address, FastpfCommon::wordsToBytes(words));
    }
    // The (address, word count) of every read request, in order.
    QList<std::pair<uint32_t, int>> readRequests() const
    {
        QList<std::pair<uint32_t, int>> out;
        for (const SimRequest &r : rig.sim.requests()) {
            if (r.command == HostFrame::ReadWord)
                out.append({r.address, 1});
            else if (r.command == HostFrame::ReadBlock)
                out.append({r.address, ((uint8_t(r.data[1]) << 8) | uint8_t(r.data[2])) / 4});
        }
        return out;
    }
    // Expected requests for an area read in blocks of 100 words (serial: one per word).
    static QList<std::pair<uint32_t, int>> blocks(uint32_t address, int words)
    {
        QList<std::pair<uint32_t, int>> out;
        const int step = Rig::kSerial ? 1 : 100;
        for (int done = 0; done < words; done += step)
            out.append({address + uint32_t(done) * 4u, std::min(step, words - done)});
        return out;
    }

    Rig rig;
};

TYPED_TEST_SUITE(Reads, BothLinks, LinkNames);

} // namespace

TYPED_TEST(Reads, UniformAreaRuleOnTheSerialLinkOnly)
{
    struct Case
    {
        const char *name;
        QList<uint32_t> words;
        bool serial;
        bool usb;
    };
    QList<uint32_t> oneDifferent(600, 0u);
    oneDifferent[431] = 1;
    const Case cases[] = {
        {"all zero", QList<uint32_t>(600, 0u), false, true},
        {"all erased", QList<uint32_t>(600, 0xFFFFFFFFu), true, true},
        {"one word differs", oneDifferent, true, true},
        {"all one other value", QList<uint32_t>(600, 0x12345678u), false, true},
        {"real data", patternWords(600, 3), true, true},
    };
    for (const Case &c : cases) {
        this->fill(kCalib + 5000, c.words);
        QList<uint32_t> read;
        EXPECT_EQ(this->rig.link.readAudioCalib(read), TypeParam::kSerial ? c.serial : c.usb) << c.name;
        EXPECT_EQ(read, c.words) << c.name; // read in full either way
    }
}

TYPED_TEST(Reads, RfAreaOf1250WordsIn13Blocks)
{
    const QList<uint32_t> rf = patternWords(1250, 4);
    this->fill(kCalib, rf);
    QList<uint32_t> read;
    ASSERT_TRUE(this->rig.link.readRfCalib(read));
    EXPECT_EQ(read, rf);
    const auto requests = this->readRequests();
    EXPECT_EQ(requests, this->blocks(kCalib, 1250));
    if constexpr (!TypeParam::kSerial) {
        ASSERT_EQ(requests.size(), 13);
        EXPECT_EQ(requests.back().second, 50);
    }
}

TYPED_TEST(Reads, FactoryReadFetches256WordsAndFillsTheRestOfTheSector)
{
    const QList<uint32_t> block = patternWords(1024, 5); // the handset's whole sector
    this->fill(kFactory, block);
    QList<uint32_t> read;
    ASSERT_TRUE(this->rig.link.readFactoryBlock(read));
    ASSERT_EQ(read.size(), 1024); // factory size 4096 bytes
    EXPECT_EQ(read.mid(0, 256), block.mid(0, 256));
    EXPECT_EQ(read.mid(256), QList<uint32_t>(768, 0xFFFFFFFFu));
    EXPECT_EQ(this->readRequests(), this->blocks(kFactory, 256));
    if constexpr (!TypeParam::kSerial) {
        EXPECT_EQ(this->readRequests(),
                  (QList<std::pair<uint32_t, int>>{{kFactory, 100}, {kFactory + 400, 100}, {kFactory + 800, 56}}));
    }

    // A sector that reads as one value is refused over the serial link, without the fill.
    this->fill(kFactory, QList<uint32_t>(256, 0u));
    const bool ok = this->rig.link.readFactoryBlock(read);
    EXPECT_EQ(ok, !TypeParam::kSerial);
    EXPECT_EQ(read.size(), TypeParam::kSerial ? 256 : 1024);
    EXPECT_EQ(read.mid(0, 256), QList<uint32_t>(256, 0u));
}

TYPED_TEST(Reads, OtherCalibrationDataAndTheStoredCrc)
{
    const QList<uint32_t> other = patternWords(6, 6);
    this->fill(kCalib + 7400, other);
    QList<uint32_t> read;
    ASSERT_TRUE(this->rig.link.readOtherCalib(read));
    EXPECT_EQ(read, other);
    if constexpr (TypeParam::kSerial) {
        uint32_t crc = 0;
        ASSERT_TRUE(this->rig.link.readCalibCrc(crc));
        EXPECT_EQ(crc, other[4]); // offset 7416 lies inside the other data
    }
}

TYPED_TEST(Reads, StrayEventsNeverShiftAWord)
{
    const QList<uint32_t> audio = patternWords(600, 7);
    this->fill(kCalib + 5000, audio);
    // The handset reports events of its own in the middle of the read.
    this->rig.sim.addMemoryReadHook([this](uint32_t address) -> std::optional<uint32_t> {
        if (address == kCalib + 5000 + 37 * 4 || address == kCalib + 5000 + 250 * 4) {
            this->rig.sim.sendEvent(0xF0u);
            this->rig.sim.sendEvent(0x0BADF00Du);
        }
        return std::nullopt;
    });
    QList<uint32_t> read;
    ASSERT_TRUE(this->rig.link.readAudioCalib(read));
    EXPECT_EQ(read, audio);
}

TEST(ReadsUsb, ShortBlockRepliesContinueAfterTheWordsReceived)
{
    UsbRig rig;
    ASSERT_TRUE(rig.open());
    const QList<uint32_t> rf = patternWords(1250, 8);
    rig.sim.writeMemory(kCalib, FastpfCommon::wordsToBytes(rf));
    // The first block comes back with 30 words only.
    bool first = true;
    rig.sim.addRequestHook([&](const SimRequest &r) {
        if (r.command != HostFrame::ReadBlock || !first)
            return false;
        first = false;
        rig.sim.answerRead(HostFrame::kRequestId, rig.sim.readMemory(r.address, 120));
        return true;
    });
    QList<uint32_t> read;
    ASSERT_TRUE(rig.link.readRfCalib(read));
    EXPECT_EQ(read, rf);
    const QList<SimRequest> log = onlyCommand(rig.sim.requests(), HostFrame::ReadBlock);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[1].address, kCalib + 120);

    // A reply without words ends the read instead of asking again and again.
    rig.sim.clearRequests();
    rig.sim.addRequestHook([&](const SimRequest &r) {
        if (r.command != HostFrame::ReadBlock)
            return false;
        rig.sim.answerRead(HostFrame::kRequestId, QByteArray());
        return true;
    });
    EXPECT_FALSE(rig.link.readRfCalib(read));
    EXPECT_EQ(rig.sim.requestCount(), 1);
}
