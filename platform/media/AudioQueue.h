#pragma once
// An output audio queue: the client fills buffers with compressed packets (each with its
// packet description) and enqueues them; the queue decodes them (libavcodec), converts them
// (libswresample) and plays them through an audio output, then hands each played buffer back
// to the client's callback to be filled again. Callbacks run on the queue's own thread, one
// at a time. Disposing of the queue (its destructor) stops it and joins that thread: no
// callback runs after it. A callback may dispose of its own queue: the thread then ends on
// its own once the callback has returned, and what it still uses lives until then.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/SoundOutput.h"

namespace media {

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
inline constexpr OSStatus kAudioQueueErr_InvalidDevice = -66680;
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = 0x666d743f;  // 'fmt?'
inline constexpr OSStatus kAudioQueueErr_Disposed = -66671;

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t kAudioFormatAC3 = fourCC("ac-3");
inline constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCC("aac ");
inline constexpr std::uint32_t kAudioFormatMPEGLayer3 = fourCC(".mp3");
inline constexpr std::uint32_t kMPEG4Object_AAC_Main = 1;
inline constexpr std::uint32_t kAudioTimeStampSampleTimeValid = 1;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
};

struct AudioStreamPacketDescription {
    std::int64_t mStartOffset = 0;
    std::uint32_t mVariableFramesInPacket = 0;
    std::uint32_t mDataByteSize = 0;
};

struct AudioTimeStamp {
    double mSampleTime = 0;
    std::uint32_t mFlags = 0;
};

struct AudioQueueBuffer {
    std::uint32_t mAudioDataBytesCapacity = 0;
    std::vector<std::uint8_t> mAudioData;  // mAudioDataBytesCapacity bytes
    std::uint32_t mAudioDataByteSize = 0;
    std::uint32_t mPacketDescriptionCapacity = 0;
    std::vector<AudioStreamPacketDescription> mPacketDescriptions;  // mPacketDescriptionCapacity entries
    std::uint32_t mPacketDescriptionCount = 0;
};

class AudioQueue {
public:
    using OutputCallback = std::function<void(AudioQueue&, AudioQueueBuffer*)>;

    // A queue for the format, calling back on its own thread. The magic cookie is the
    // codec's configuration (an AAC stream's AudioSpecificConfig); the output defaults to
    // the sound server or the silent output. Fails for a format it cannot decode.
    static OSStatus newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                              std::unique_ptr<AudioQueue>& outQueue, std::vector<std::uint8_t> magicCookie = {},
                              std::unique_ptr<SoundOutput> output = nullptr);
    ~AudioQueue();
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    // Buffers belong to the queue and live as long as it does.
    OSStatus allocateBufferWithPacketDescriptions(std::uint32_t byteCapacity, std::uint32_t packetDescriptions,
                                                  AudioQueueBuffer** outBuffer);
    OSStatus enqueueBufferWithParameters(AudioQueueBuffer* buffer, const AudioTimeStamp* startTime = nullptr);
    // Playing begins as soon as possible.
    OSStatus start();
    // Stops playing; buffers not yet played are dropped and not called back. Safe from the
    // callback too (it then takes effect when the callback returns).
    OSStatus stop();

    const AudioStreamBasicDescription& format() const;
    bool isRunning() const;
    const std::string& outputName() const;
    // The sample frames played so far.
    std::int64_t framesPlayed() const;

private:
    // What the queue's thread uses: shared with that thread, so that it outlives a queue
    // disposed of from its own callback.
    struct Engine;
    explicit AudioQueue(std::shared_ptr<Engine> engine);

    std::shared_ptr<Engine> engine_;
    std::thread thread_;
};

}  // namespace media
