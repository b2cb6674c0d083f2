#pragma once
// The audio-only player panel of the saved-movies screen: a saved movie's title and picture,
// and its sound played from the file's compressed audio packets through the audio queue.
// Loading runs on a thread of its own; refills run on the queue's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/models/MovieDetail.h"
#include "platform/media/AudioQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

class FFmpegWrapper;
struct AVCodecContext;

class MusicControlView : public ui::View {
public:
    static constexpr int kBufferCount = 3;
    static constexpr double kBufferSeconds = 3;
    // Room for the largest packet of any codec taken (and for streams that give no bit rate).
    static constexpr std::uint32_t kMinimumBufferBytes = 16 * 1024;

    explicit MusicControlView(const graphics::Rect& frame = {}) : View(frame) {}
    ~MusicControlView() override;
    // A panel from its interface file "MusicControlView", its play button wired; null
    // (logged) when the file is faulty.
    static std::shared_ptr<MusicControlView> load();

    void setupControls();
    void updateDetail(const std::shared_ptr<MovieDetail>& movie);
    // Plays the shown movie from the start, ending what played before.
    void togglePlay();
    // Ends playing: the queue stops and goes before anything it uses.
    void stopPlaying();

    // The stream format for an audio decoder, or nothing for a codec the queue cannot play.
    static std::optional<media::AudioStreamBasicDescription> formatFor(const AVCodecContext& audio);
    // Three seconds of audio at the nominal bit rate, at least kMinimumBufferBytes.
    static std::uint32_t bufferByteCapacity(std::int64_t bitRate);
    // Three seconds of packets, plus one.
    static std::uint32_t packetDescriptionCapacity(int sampleRate, std::uint32_t framesPerPacket);

    // One compressed packet as the reader gives it.
    struct Packet {
        std::vector<std::uint8_t> data;
        std::int64_t dts = 0;
        bool hasDts = false;
    };
    // The reader's next packet; nothing at the end of the stream.
    using PacketSource = std::function<std::optional<Packet>()>;
    // Fills a buffer with whole packets, the one carried over from the last fill first; a
    // packet that does not fit is carried to the next buffer. The start time is the first
    // packet's position in sample frames. Answers how many packets went in.
    static std::uint32_t fillBuffer(media::AudioQueueBuffer& buffer, const PacketSource& next, std::optional<Packet>& carried,
                                    const media::AudioStreamBasicDescription& format, double timeBaseSeconds,
                                    media::AudioTimeStamp& startTime);

    // What a load plays: the stream's format and codec configuration, its nominal bit rate
    // and time base, and its packets, read by the load and then by the queue's refills (never
    // at once). The reader owns what it reads from; it goes after the queue.
    struct AudioSource {
        media::AudioStreamBasicDescription format;
        std::vector<std::uint8_t> magicCookie;
        std::int64_t bitRate = 0;
        double timeBaseSeconds = 0;
        PacketSource packets;
    };
    // The audio of a movie file; nothing (logged) when it has none the queue can play.
    static std::optional<AudioSource> openAudioFile(const std::string& path);
    // Plays a source from its start on the calling thread, ending what played before: what
    // the load of togglePlay does with the file it opened.
    void playSource(AudioSource source);

    const std::string& moviePath() const { return moviePath_; }
    bool isPlaying() const;
    // How many buffers the last load enqueued before it handed over to the callbacks.
    int initialBuffersEnqueued() const { return initialBuffers_; }

    // Outlets.
    std::shared_ptr<ui::Slider> seekSlider;
    std::shared_ptr<ui::Button> playButton, prevButton, nextButton, repeatButton;
    std::shared_ptr<ui::Label> currentTimeLabel, timeRemainingLabel, titleLabel;
    std::shared_ptr<ui::ImageView> imageView;

private:
    struct Playback;
    void loadAudioFile(const std::string& path, std::uint64_t generation);
    void startPlayback(AudioSource source, std::uint64_t generation);

    std::string moviePath_;
    std::mutex playbackMutex_;
    std::shared_ptr<Playback> playback_;
    std::uint64_t generation_ = 0;
    std::atomic<int> initialBuffers_{0};
};
