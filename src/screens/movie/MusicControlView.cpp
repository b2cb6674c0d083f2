/*
 * Plays a saved movie's audio track through an audio queue. togglePlay stops any playback, then
 * opens the file on a background thread with FFmpeg, maps its codec to a queue format and builds a
 * Playback that holds the packet reader, the queue and its buffers. Each buffer is filled with
 * whole packets and enqueued, and the queue's callback refills and enqueues it again until the
 * reader runs dry. generation_, guarded by playbackMutex_, ties each load to the stop before it:
 * stopPlaying raises it, and a load installs its Playback only while the number is unchanged.
 */
#include "screens/movie/MusicControlView.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/UtilEx.h"
#include "engine/FFmpeg/FFmpegWrapper.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/ui/InterfaceFile.h"
#include "screens/shell/BackgroundWork.h"
#include "screens/shell/LoadingViewController.h"

namespace {

const bool registered = ui::registerInterfaceFileType("MusicControlView", [] { return ui::View::make<MusicControlView>(); });

// Samples per packet when the decoder does not say.
std::uint32_t defaultFrameSize(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_AAC: return 1024;
    case AV_CODEC_ID_MP3: return 1152;
    case AV_CODEC_ID_AC3: return 1536;
    // Any other codec gives 0 frames per packet, which makes packetDescriptionCapacity fall back
    // to one description per buffer.
    default: return 0;
    }
}

}  // namespace

// One load's reader and queue. The queue stops and goes first, so no refill outlives the
// reader or runs without its queue.
struct MusicControlView::Playback {
    // Its packets function holds the opened FFmpeg file, so dropping the function closes the file.
    AudioSource source;
    std::unique_ptr<media::AudioQueue> queue;
    // Allocated through the queue and filled in turn; the queue's callback hands each one back to
    // enqueueBuffer for a refill.
    media::AudioQueueBuffer* buffers[kBufferCount] = {};
    // The reader is used by the loading thread and by the queue's callbacks.
    std::mutex readerMutex;
    // A packet that did not fit into the last buffer starts the next one.
    std::optional<Packet> carried;
    // Set even when the start fails, so a failed start is logged once and never retried.
    bool started = false;
    // Set when playing ends: a refill still running reads no further packet.
    std::atomic<bool> ending{false};

    ~Playback() {
        // Stopped and joined while the queue is still held: a refill running now (a slow
        // read) ends through it, after the read under way. Only then does the queue go,
        // and after it the reader.
        ending = true;
        if (queue) queue->stop();
        queue.reset();
        // Clearing the reader last releases the wrapper its function holds, after the queue that
        // could still call it is gone.
        source.packets = nullptr;
    }

    media::OSStatus startQueueIfNeeded() {
        if (started) return media::noErr;
        const media::OSStatus s = queue->start();
        if (s != media::noErr) foundation::logLine("startQueueIfNeeded Error.");
        started = true;
        return s;
    }

    media::OSStatus enqueueBuffer(media::AudioQueueBuffer* buffer) {
        // Serializes the first fills, which run on the loading thread, with refills from the
        // queue's callbacks, since both read the same file.
        std::lock_guard<std::mutex> lock(readerMutex);
        const PacketSource next = [this]() -> std::optional<Packet> {
            // Checked before every packet, so a refill under way when stopping begins reads no
            // more than the packet it has already started.
            if (ending || !source.packets) return std::nullopt;
            return source.packets();
        };
        media::AudioTimeStamp start;
        // The return is the number of packets placed; zero means the reader is empty and nothing
        // was carried over.
        if (fillBuffer(*buffer, next, carried, source.format, source.timeBaseSeconds, start) > 0) {
            const media::OSStatus s = queue->enqueueBufferWithParameters(buffer, &start);
            if (s != media::noErr) {
                foundation::logLine("enqueueBuffer Error.");
                return s;
            }
        } else {
            return media::kAudioQueueErr_BufferEmpty;  // the end: this buffer is not enqueued again
        }
        // The first buffer that is enqueued starts the queue, so sound can begin while later
        // buffers are still being filled.
        startQueueIfNeeded();
        return media::noErr;
    }
};

// A view that goes away stops its queue and closes its file first.
MusicControlView::~MusicControlView() { stopPlaying(); }

std::shared_ptr<MusicControlView> MusicControlView::load() {
    (void)registered;
    std::shared_ptr<ui::Slider> slider;
    std::shared_ptr<ui::Button> play, prev, next, repeat;
    std::shared_ptr<ui::Label> current, remaining, title;
    std::shared_ptr<ui::ImageView> image;
    ui::OutletTable outlets;
    outlets.outlet("seekSlider", slider);
    outlets.outlet("playButton", play);
    outlets.outlet("prevButton", prev);
    outlets.outlet("nextButton", next);
    outlets.outlet("repeatButton", repeat);
    outlets.outlet("currentTimeLabel", current);
    outlets.outlet("timeRemainingLabel", remaining);
    outlets.outlet("titleLabel", title);
    outlets.outlet("imageView", image);
    auto panel = std::dynamic_pointer_cast<MusicControlView>(ui::loadInterfaceFile("MusicControlView", &outlets));
    if (!panel) return nullptr;
    panel->seekSlider = slider;
    panel->playButton = play;
    panel->prevButton = prev;
    panel->nextButton = next;
    panel->repeatButton = repeat;
    panel->currentTimeLabel = current;
    panel->timeRemainingLabel = remaining;
    panel->titleLabel = title;
    panel->imageView = image;
    // The play button's handler holds the panel weakly, so the button does not keep the panel
    // alive; a tap after the panel is gone does nothing.
    std::weak_ptr<MusicControlView> weak = panel;
    if (play)
        play->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto self = weak.lock()) self->togglePlay();
        });
    return panel;
}

void MusicControlView::setupControls() {
    if (!seekSlider) return;
    // w comes from the unscaled width and must be taken before the transform. For a 200-wide
    // slider at x 0: w is 40, the scaled frame is x 20 and 160 wide, and the new frame is x 0 and
    // 200 wide again.
    const double w = 0.2 * seekSlider->frame().width();
    const foundation::Value images = UtilEx::volumeSliderImages();
    if (auto thumb = images["thumbImage"].objectAs<graphics::Image>()) seekSlider->setThumbImage(thumb, ui::StateNormal);
    // Drawn at four fifths about its centre, then its (scaled) frame moves left by w / 2 and
    // widens by w: the same left edge and width as before, four fifths of the height.
    seekSlider->setTransform(ui::AffineTransform::makeScale(0.8, 0.8));
    graphics::Rect f = seekSlider->frame();
    seekSlider->setFrame({f.x() - w / 2, f.y(), f.width() + w, f.height()});
}

void MusicControlView::updateDetail(const std::shared_ptr<MovieDetail>& movie) {
    // A null movie leaves the labels and the previous path as they were.
    if (!movie) return;
    if (titleLabel) titleLabel->setText(movie->title());
    if (imageView) imageView->setImage(graphics::Image::imageWithData(movie->thumbImage()));
    // A stored path that leaves the caches folder names no movie of ours: nothing to play.
    moviePath_ = foundation::paths::resolveBelow(UtilEx::cachesDirectory(), movie->moviePath()).value_or("");
}

void MusicControlView::togglePlay() {
    // Every tap stops the current playback first; with a path it then starts a fresh load from the
    // beginning of the file.
    stopPlaying();
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        // Taken after the stop, so this load belongs to it and is dropped if another stop or load
        // follows before it finishes.
        generation = generation_;
    }
    const std::string path = moviePath_;
    if (path.empty()) return;
    auto self = std::static_pointer_cast<MusicControlView>(shared_from_this());
    runInBackground<MusicControlView>(self, [path, generation](MusicControlView& v) { v.loadAudioFile(path, generation); });
}

void MusicControlView::stopPlaying() {
    // The Playback is moved out under the lock but destroyed outside it, so waiting for the queue
    // to stop never holds playbackMutex_.
    std::shared_ptr<Playback> ending;
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        ++generation_;  // a load still running installs nothing
        ending = std::move(playback_);
    }
    ending.reset();  // stops the queue and joins its thread, then closes the file
}

bool MusicControlView::isPlaying() const {
    // The mutex is no mutable member, so the const method drops const to lock it.
    auto* self = const_cast<MusicControlView*>(this);
    std::lock_guard<std::mutex> lock(self->playbackMutex_);
    return playback_ && playback_->queue && playback_->queue->isRunning();
}

std::optional<media::AudioStreamBasicDescription> MusicControlView::formatFor(const AVCodecContext& audio) {
    media::AudioStreamBasicDescription f;
    // Only AC-3, AAC and MP3 map to a queue format; any other codec gives nothing, and
    // openAudioFile reports that the sound cannot be played.
    switch (audio.codec_id) {
    case AV_CODEC_ID_AC3: f.mFormatID = media::kAudioFormatAC3; break;
    case AV_CODEC_ID_AAC:
        f.mFormatID = media::kAudioFormatMPEG4AAC;
        f.mFormatFlags = media::kMPEG4Object_AAC_Main;
        break;
    case AV_CODEC_ID_MP3: f.mFormatID = media::kAudioFormatMPEGLayer3; break;
    default: return std::nullopt;
    }
    f.mSampleRate = audio.sample_rate;
    // A decoder that reports no frame size gets the codec's usual one, for example 1024 for AAC.
    f.mFramesPerPacket = audio.frame_size > 0 ? static_cast<std::uint32_t>(audio.frame_size) : defaultFrameSize(audio.codec_id);
    f.mChannelsPerFrame = static_cast<std::uint32_t>(audio.ch_layout.nb_channels);
    return f;
}

// Packs whole packets until the descriptions run out, the reader is empty or the next packet does
// not fit. With 1000 bytes of room and 700 used, a 400-byte packet stays in carried and starts the
// next buffer. The first packet's dts gives the start time: dts 90000 with a time base of 1/90000
// s at 44100 Hz is sample 44100.
std::uint32_t MusicControlView::fillBuffer(media::AudioQueueBuffer& buffer, const PacketSource& next,
                                          std::optional<Packet>& carried, const media::AudioStreamBasicDescription& format,
                                          double timeBaseSeconds, media::AudioTimeStamp& startTime) {
    buffer.mAudioDataByteSize = 0;
    buffer.mPacketDescriptionCount = 0;
    startTime = {};
    while (buffer.mPacketDescriptionCount < buffer.mPacketDescriptionCapacity) {
        if (!carried) carried = next();
        if (!carried) break;
        const Packet& p = *carried;
        // A packet larger than a whole buffer could never fit, and keeping it would stall every
        // later fill, so it is dropped.
        if (p.data.size() > buffer.mAudioDataBytesCapacity) {
            foundation::logLine("enqueueBuffer: a packet larger than a whole buffer is skipped");
            carried.reset();
            continue;
        }
        if (p.data.size() > buffer.mAudioDataBytesCapacity - buffer.mAudioDataByteSize) break;  // starts the next buffer
        if (buffer.mPacketDescriptionCount == 0 && p.hasDts) {
            startTime.mSampleTime = double(p.dts) * timeBaseSeconds * format.mSampleRate;
            startTime.mFlags = media::kAudioTimeStampSampleTimeValid;
        }
        std::memcpy(buffer.mAudioData.data() + buffer.mAudioDataByteSize, p.data.data(), p.data.size());
        buffer.mPacketDescriptions[buffer.mPacketDescriptionCount++] = {
            buffer.mAudioDataByteSize, format.mFramesPerPacket, static_cast<std::uint32_t>(p.data.size())};
        buffer.mAudioDataByteSize += static_cast<std::uint32_t>(p.data.size());
        carried.reset();
    }
    return buffer.mPacketDescriptionCount;
}

std::uint32_t MusicControlView::bufferByteCapacity(std::int64_t bitRate) {
    // Three seconds of audio at the bit rate: 128000 bit/s gives 48000 bytes before the clamp. A
    // negative or zero rate gives 0, which the clamp lifts to kMinimumBufferBytes; the top is 16
    // MiB.
    const std::int64_t bytes = std::max<std::int64_t>(0, bitRate) * 3 / 8;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, kMinimumBufferBytes, 16 * 1024 * 1024));
}

std::uint32_t MusicControlView::packetDescriptionCapacity(int sampleRate, std::uint32_t framesPerPacket) {
    if (framesPerPacket == 0 || sampleRate <= 0) return 1;
    // Room for three seconds of packets plus one: 44100 Hz with 1024 frames per packet gives 129
    // plus 1, which is 130.
    return static_cast<std::uint32_t>(std::int64_t(sampleRate) * 3 / framesPerPacket + 1);
}

std::optional<MusicControlView::AudioSource> MusicControlView::openAudioFile(const std::string& path) {
    // Shared so that the reader function can keep the opened file alive after this function
    // returns.
    auto wrapper = std::make_shared<FFmpegWrapper>();
    FFmpegInputFormat* input = wrapper->inputFormatWithLoadFile(path);
    AVCodecContext* audio = input ? input->audioCodecContext() : nullptr;
    if (!audio) return std::nullopt;
    auto format = formatFor(*audio);
    if (!format) {
        foundation::logf("MusicControlView: the audio codec %s cannot be played", avcodec_get_name(audio->codec_id));
        foundation::performOnMainThread([] { std::make_shared<LoadingViewController>()->showFadeOutView("この動画の音声形式は再生できません"); },
                                        false);
        return std::nullopt;
    }
    AudioSource source;
    source.format = *format;
    // The codec's extra data goes to the queue as its magic cookie; with none the cookie is empty.
    source.magicCookie.assign(audio->extradata, audio->extradata + std::max(0, audio->extradata_size));
    source.bitRate = audio->bit_rate;
    // A time base with a zero denominator leaves timeBaseSeconds as it was, so no division by zero
    // happens.
    if (const AVStream* stream = input->audioStream(); stream && stream->time_base.den)
        source.timeBaseSeconds = double(stream->time_base.num) / stream->time_base.den;
    // The reader keeps the opened file alive for as long as it is held.
    source.packets = [wrapper]() -> std::optional<Packet> {
        FFmpegAudioDecode* reader = wrapper->audioDecode();
        AVPacket* p = reader ? reader->readPacket() : nullptr;
        if (!p) return std::nullopt;
        // The packet's bytes are copied out, and hasDts records whether the dts is a real value.
        return Packet{std::vector<std::uint8_t>(p->data, p->data + p->size), p->dts, p->dts != AV_NOPTS_VALUE};
    };
    return source;
}

void MusicControlView::playSource(AudioSource source) {
    // Unlike togglePlay, this plays a source that is already open, on the caller's thread.
    stopPlaying();
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        generation = generation_;
    }
    initialBuffers_ = 0;
    startPlayback(std::move(source), generation);
}

void MusicControlView::loadAudioFile(const std::string& path, std::uint64_t generation) {
    // Counts afresh the buffers that the first fill enqueues.
    initialBuffers_ = 0;
    if (auto source = openAudioFile(path)) startPlayback(std::move(*source), generation);
}

void MusicControlView::startPlayback(AudioSource source, std::uint64_t generation) {
    auto playback = std::make_shared<Playback>();
    playback->source = std::move(source);
    const media::AudioStreamBasicDescription format = playback->source.format;
    // createAudioQueue
    Playback* raw = playback.get();
    if (media::AudioQueue::newOutput(format, [raw](media::AudioQueue&, media::AudioQueueBuffer* b) {
            foundation::debugLine("audioQueueOutputCallback");
            raw->enqueueBuffer(b);
        }, playback->queue, playback->source.magicCookie) != media::noErr) {
        foundation::logLine("AudioQueueNewOutput Error.");
        // On any failure here the Playback is released at return, and its destructor stops
        // whatever was created.
        return;
    }
    const std::uint32_t capacity = bufferByteCapacity(playback->source.bitRate);
    const std::uint32_t descriptions =
        packetDescriptionCapacity(static_cast<int>(format.mSampleRate), format.mFramesPerPacket);
    for (auto*& b : playback->buffers) {
        if (playback->queue->allocateBufferWithPacketDescriptions(capacity, descriptions, &b) != media::noErr) {
            foundation::logLine("AudioQueueAllocateBufferWithPacketDescriptions Error.");
            return;
        }
    }
    // A buffer that got no packets is not enqueued and not counted, so a short file can start with
    // fewer buffers.
    for (auto* b : playback->buffers)
        if (playback->enqueueBuffer(b) == media::noErr) ++initialBuffers_;
    std::lock_guard<std::mutex> lock(playbackMutex_);
    // A stale Playback is released at return, after the lock, which was declared later, has been
    // released, so its stop runs outside playbackMutex_.
    if (generation != generation_) return;  // stopped or replaced meanwhile: this one ends here
    playback_ = std::move(playback);
}
