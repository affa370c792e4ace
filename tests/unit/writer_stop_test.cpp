// Stop never cuts the writers' factory write: pressed while the sector and its backup copy
// are being programmed, it takes effect once both are programmed, and the run ends as a stop
// does. Both copies hold exactly what the run meant to write, and the IMEIs on them are in
// the history. The simulated handset on a real pseudo-terminal and behind the USB backend.

#include "stopatcommand.h"
#include "writerrig.h"

using namespace fastpfsim;
using namespace writerrig;

namespace {

template <typename Bench>
class WriterStop : public WriterThreadRun<Bench>
{
};

TYPED_TEST_SUITE(WriterStop, Benches, BenchNames);

TYPED_TEST(WriterStop, StopWhileTheCopiesAreProgrammedWaitsForBoth)
{
    constexpr uint32_t kSectorOffset = kFactory & 0x00FFFFFFu;
    struct Case
    {
        const char *name;
        uint32_t code;
        uint32_t offset;
    };
    const Case cases[] = {
        {"section start of the sector", ProgrammerMailbox::SectionStart, kSectorOffset},
        {"first program command of the sector", ProgrammerMailbox::ProgramChunk, kSectorOffset},
        {"section start of the backup copy", ProgrammerMailbox::SectionStart, kSectorOffset + kBackup},
    };
    const QStringList entry{kImei1, kImei1, kImei1, kImei1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Buffers of 1 KB: each copy goes out in four program commands.
        SimPhoneOptions o = this->phoneOptions(0xB341);
        o.bufferSize = 1024;
        TypeParam bench(o);
        SimPhone &phone = bench.phone;
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        FastpfCommon &link = TypeParam::kUsb ? static_cast<FastpfCommon &>(thread.usbLink())
                                             : static_cast<FastpfCommon &>(thread.uartLink());
        StopAtCommand trigger(phone, [&c](const SimProgrammerCommand &command) {
            return command.code == c.code && command.offset == c.offset;
        });

        ASSERT_TRUE(thread.startRun({kImei1}, this->settings(1)));
        ASSERT_TRUE(trigger.stopWhenIssued([&] { thread.stopWriteIMEI(); },
                                           [&] { EXPECT_TRUE(link.abortHeld()); }))
            << log.texts().join('\n').toStdString();
        ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();

        // Ended as a stop ends a run: no error, nothing more sent, ready for the next start.
        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(log.texts().contains(kOk));
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
        EXPECT_FALSE(link.abortHeld());

        // Both copies programmed whole, byte for byte, and the IMEIs on them recorded.
        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(this->sector, entry));
        EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->expected(this->backup, entry));
        EXPECT_EQ(phone.readFlash(kFactory - 0x1000, 4096), this->below);
        EXPECT_EQ(phone.readFlash(kFactory + 0x2000, 4096), this->above);
        ASSERT_EQ(record.calls.size(), 1);
        EXPECT_EQ(record.calls[0], entry);
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

} // namespace
