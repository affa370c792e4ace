// USB-only target commands: host-mode entry by boot state, the restart into the boot ROM
// with the handset coming back under a new name, and two workers restarting at once.

#include "fastpf_sim.h"

#include <QElapsedTimer>

#include <atomic>
#include <future>
#include <thread>

using namespace fastpfsim;
using Texts = std::vector<std::string>;

namespace {

// Handsets of their own (UsbHandset) share the simulated bus.
class FastpfUsb : public ::testing::Test, protected SimUsbScope
{
protected:
    ProcessStateGuard guard;
};

} // namespace

TEST_F(FastpfUsb, BootState1ReopensTheRowsOwnHandsetOnly)
{
    // Another row's handset enumerates first and nobody has it open yet.
    UsbHandset other(*backend);
    UsbHandset own(*backend);
    ASSERT_TRUE(own.open(*backend));
    own.setBootState(1);
    const QString name = own.device->name();

    ASSERT_TRUE(own.link.enterHostMode());
    EXPECT_EQ(frameTexts(own.sim.requests()), (Texts{"02 81e00ffc", "02 81e01018", "02 81e02000"}));
    EXPECT_EQ(own.link.port().deviceName(), name);
    EXPECT_TRUE(own.link.port().isOpen());
    EXPECT_EQ(own.device->openHandles(), 1);
    EXPECT_EQ(other.device->openHandles(), 0);
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());

    // The link works on the same handset afterwards.
    own.sim.writeWord(FastpfCommon::kChipIdAddress, 0xB3420000u);
    uint32_t id = 0;
    ASSERT_TRUE(own.link.readWord(id, FastpfCommon::kChipIdAddress, 3000));
    EXPECT_EQ(id, 0xB3420000u);
}

TEST_F(FastpfUsb, BootState1FailsWhenTheOwnHandsetCannotBeOpenedAgainAndTakesNoOther)
{
    UsbHandset other(*backend);
    UsbHandset own(*backend);
    ASSERT_TRUE(own.open(*backend));
    own.setBootState(1);
    // From the boot-state answer on, the handset refuses to be opened.
    own.sim.addRequestHook([&](const SimRequest &r) {
        if (r.address == 0x81E02000u)
            own.device->setOpenError(UsbError::Access);
        return false;
    });

    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(own.link.enterHostMode());
    EXPECT_GE(t.elapsed(), 2900); // it kept trying for its budget
    EXPECT_FALSE(own.link.port().isOpen());
    EXPECT_EQ(other.device->openHandles(), 0);
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());
}

TEST_F(FastpfUsb, BootState0RestartsAndFollowsTheHandsetUnderItsNewName)
{
    // Another worker's handset, open, enumerates first: the reconnect must pass it by.
    UsbHandset busy(*backend);
    ASSERT_TRUE(busy.open(*backend));
    UsbHandset own(*backend);
    ASSERT_TRUE(own.open(*backend));
    own.setBootState(0);
    own.sim.writeWord(FastpfCommon::kControlWordAddress, 0x00001234u);
    own.sim.addRegisterWriteHook([&](int reg, uint8_t value) {
        if (reg == 5 && value == FastpfCommon::kCommandRestart)
            own.device->replug();
        if (reg == 5 && value == FastpfCommon::kCommandEnterHost)
            own.sim.sendEvent(0xFF000001u);
    });
    const QString oldName = own.device->name();

    ASSERT_TRUE(own.link.enterHostMode());
    const QString newName = own.device->name();
    EXPECT_NE(newName, oldName);
    EXPECT_EQ(own.link.port().deviceName(), newName);
    EXPECT_TRUE(claimedUsbDeviceList().contains(newName));
    EXPECT_EQ(busy.device->openHandles(), 1);
    EXPECT_EQ(frameTexts(own.sim.requests()), (Texts{
                                                  "02 81e00ffc",
                                                  "02 81e01018",
                                                  "02 81e02000",
                                                  "02 1a000a0",
                                                  "82 a1a25000 66000000",
                                                  "82 a1a25000 99000000",
                                                  "84 5 ee", // restart; the handset comes back renamed
                                                  "82 a1a25000 66000000",
                                                  "82 a1a25000 99000000",
                                                  "84 5 fd",
                                                  "82 1a000a0 34120000",
                                                  "02 1a000a0", // boot patch: bit 0x400000 clear, done
                                              }));
    EXPECT_TRUE(own.sim.problems().isEmpty());
}

TEST_F(FastpfUsb, TwoWorkersRestartingAtOnceTakeTurnsOnTheResetLock)
{
    UsbHandset a(*backend);
    UsbHandset b(*backend);
    ASSERT_TRUE(a.open(*backend));
    ASSERT_TRUE(b.open(*backend));
    // As after an earlier reconnect, a's name is on the claimed list; its reconnect takes it off.
    ASSERT_FALSE(claimUsbDevice(a.device->name()));
    const QString aOldName = a.device->name();

    std::atomic<bool> lockHeldDuringRestart{false};
    std::atomic<bool> aBack{false};
    std::atomic<bool> bRestartedAfterA{false};
    a.sim.addRegisterWriteHook([&](int reg, uint8_t value) {
        if (reg != 5 || value != FastpfCommon::kCommandRestart)
            return;
        // The command goes out under the lock: nobody else can take it now.
        lockHeldDuringRestart = std::async(std::launch::async, [] {
                                    const bool free = usbResetLock.tryLock();
                                    if (free)
                                        usbResetLock.unlock();
                                    return !free;
                                }).get();
        a.device->unplug(); // comes back only when the test says so
    });
    b.sim.addRegisterWriteHook([&](int reg, uint8_t value) {
        if (reg == 5 && value == FastpfCommon::kCommandRestart) {
            bRestartedAfterA = aBack.load();
            b.device->replug();
        }
    });

    bool aResult = false;
    std::thread workerA([&] { aResult = a.link.resetTarget(); });
    // a is reconnecting (its old name released) while holding the lock.
    QElapsedTimer t;
    t.start();
    while (claimedUsbDeviceList().contains(aOldName) && t.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(claimedUsbDeviceList().contains(aOldName));
    EXPECT_TRUE(lockHeldDuringRestart);
    EXPECT_FALSE(usbResetLock.tryLock());

    bool bResult = false;
    std::thread workerB([&] { bResult = b.link.resetTarget(); });
    ASSERT_TRUE(b.sim.waitForRequests(2, 3000)); // the unlock words need no lock
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(b.sim.requestCount(), 2) << "b sent its restart while a was reconnecting";

    aBack = true;
    a.device->replug();
    workerA.join();
    workerB.join();
    EXPECT_TRUE(aResult);
    EXPECT_TRUE(bResult);
    EXPECT_TRUE(bRestartedAfterA);
    EXPECT_EQ(a.link.port().deviceName(), a.device->name());
    EXPECT_EQ(b.link.port().deviceName(), b.device->name());
    EXPECT_NE(a.device->name(), aOldName);
}

TEST_F(FastpfUsb, RamrunLoadEntersHostModeFirst)
{
    UsbHandset h(*backend);
    ASSERT_TRUE(h.open(*backend));
    h.setBootState(1);
    QTemporaryDir dir;
    const QString path = writeImageFile(dir, "prog.lod", {{0x81C10000u, patternWords(2048, 7)}});
    ASSERT_TRUE(h.link.loadProgrammerFile(path));
    h.sim.addRegisterWriteHook([&](int reg, uint8_t value) {
        if (reg == 5 && value == 0xFF) {
            h.sim.sendEvent(0xFF000004u);
            h.sim.sendEvent(0xF0u);
        }
    });

    ASSERT_TRUE(h.link.loadRamrun());
    EXPECT_EQ(h.link.state(), FastpfCommon::Busy);
    EXPECT_FLOAT_EQ(h.link.progress(), 1.0f);
    const QList<SimRequest> log = h.sim.requests();
    ASSERT_EQ(log.size(), 3 + 2 + 2);
    EXPECT_EQ(frameText(log[0]), "02 81e00ffc");
    // A section of exactly 2048 words: two frames of 4096 data bytes.
    EXPECT_EQ(log[3].command, HostFrame::WriteBlock);
    EXPECT_EQ(log[3].address, 0x81C10000u);
    EXPECT_EQ(log[3].data.size(), 4096);
    EXPECT_EQ(log[4].address, 0x81C11000u);
    EXPECT_EQ(log[4].data.size(), 4096);
    EXPECT_EQ(frameText(log[5]), "82 81c000a0 ff000000");
    EXPECT_EQ(frameText(log[6]), "84 5 ff");
    EXPECT_EQ(h.sim.readMemory(0x81C10000u, 8192), FastpfCommon::wordsToBytes(patternWords(2048, 7)));

    // Without the host-mode entry nothing is written.
    h.sim.clearRequests();
    h.setBootState(1);
    h.sim.corruptNextReplyCheck();
    EXPECT_FALSE(h.link.loadRamrun());
    EXPECT_EQ(h.link.state(), FastpfCommon::Idle);
    EXPECT_TRUE(onlyCommand(h.sim.requests(), HostFrame::WriteBlock).isEmpty());
}
