// The decoders of frames from a handset: the serial reply search (with and
// without escapes) over the input as a byte stream, and the USB reply and block
// decoders over the input as one bulk packet.

#include "fuzzsupport.h"

#include "link/hostframe.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int received = int(qMin<size_t>(size, 1 << 20));
    HostFrame::Reply reply;
    HostFrame::decodeUsbReply(data, received, reply);
    uint8_t id = 0;
    QVector<uint32_t> words;
    HostFrame::decodeUsbBlock(data, received, id, words);

    for (bool xonXoff : {false, true}) {
        size_t pos = 0;
        int idles = 0;
        const HostFrame::ByteSource next = [&](uint8_t &byte) {
            if (pos >= size)
                return false;
            byte = data[pos++];
            return true;
        };
        HostFrame::UartSearch search{next, next, [&] { return idles > 100000; }, [&] { ++idles; }, xonXoff};
        // Read frame after frame, as a reader skips frames it did not ask for.
        while (pos < size && HostFrame::searchUartReply(search, reply)) {
        }
    }
    return 0;
}
