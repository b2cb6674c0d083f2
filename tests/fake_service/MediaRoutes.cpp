/*
 * Serves named media bodies from a process-wide table guarded by a mutex, and can answer a canned
 * comment packet. `routeMedia` answers `/media/<name>` from the table, optionally demanding a
 * cookie or cutting the connection after a byte count. `runProgram` spawns a program and waits for
 * it. `encode` builds an ffmpeg command that writes to a temporary file, then renames it into
 * place. `installSampleMovies` makes the catalog's movies once and hands them to
 * `FakeService::serveMovie`, and sets the comment packet.
 */
#include "tests/fake_service/MediaRoutes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

extern char** environ;

namespace fakeservice {

namespace {

// The body is shared, so a route copies only the pointer under the lock. A running provider keeps
// the body alive even if the table is cleared.
struct Served {
    std::shared_ptr<const std::string> body;
    MediaOptions options;
};

std::mutex gMutex;
std::map<std::string, Served> gMedia;
// Set only by `installSampleMovies`.
std::string gSampleComments;  // answered to comment requests when set

// Judged from the request path's suffix, so "/media/a.mp4" gives video/mp4.
std::string contentTypeOf(const std::string& name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".flv") == 0) return "video/x-flv";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0) return "video/mp4";
    return "application/octet-stream";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An empty file counts as missing, so it is made again.
bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

void serveMedia(const std::string& name, std::string body, MediaOptions options) {
    std::lock_guard<std::mutex> lock(gMutex);
    // A second call with the same name replaces the earlier body and options.
    gMedia[name] = {std::make_shared<const std::string>(std::move(body)), std::move(options)};
}

void stopServingMedia() {
    std::lock_guard<std::mutex> lock(gMutex);
    gMedia.clear();
}

std::string mediaPath(const std::string& name) { return "/media/" + name; }

// True means this answered the request; false leaves it to the other routes.
bool routeMedia(const RecordedRequest& r, httplib::Response& res) {
    if (r.path.rfind("/media/", 0) == 0) {
        Served served;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            // Strips the seven characters of "/media/", so "/media/a/b.flv" looks up "a/b.flv".
            auto it = gMedia.find(r.path.substr(7));
            if (it != gMedia.end()) served = it->second;
        }
        if (!served.body) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return true;
        }
        // The option reads "name=value": the request must carry a cookie with that name and
        // exactly that value, or it gets 403.
        if (!served.options.requiredCookie.empty()) {
            auto eq = served.options.requiredCookie.find('=');
            auto it = r.cookies.find(served.options.requiredCookie.substr(0, eq));
            if (it == r.cookies.end() || it->second != served.options.requiredCookie.substr(eq + 1)) {
                res.status = 403;
                res.set_content("forbidden", "text/plain");
                return true;
            }
        }
        std::string type = contentTypeOf(r.path);
        // Promises the full length but sends at most `cut` bytes, in pieces of up to 64 KiB. For a
        // 1 MB body with cut 100000, it sends 65536 bytes, then 34464, then returns false and the
        // connection closes short.
        if (size_t cut = served.options.cutAfter) {
            auto body = served.body;
            res.set_content_provider(body->size(), type, [body, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= cut) return false;  // closes the connection
                sink.write(body->data() + offset, std::min({length, cut - offset, size_t(1) << 16}));
                return true;
            });
        } else {
            res.set_content(*served.body, type);
        }
        return true;
    }
    // Answers only once a packet is set; while it is empty, other routes answer POST /api/.
    if (r.path == "/api/" && r.method == "POST") {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gSampleComments.empty()) return false;
        res.set_content(gSampleComments, "text/xml; charset=utf-8");
        return true;
    }
    return false;
}

// Looks up argv[0] on PATH. stdin reads /dev/null, and stdout and stderr are appended to the log,
// or to /dev/null without one. True only if the spawn succeeds and the child exits with status 0.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = logFile.empty() ? "/dev/null" : logFile;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // A wait interrupted by a signal is retried; any other error gives false.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool encode(const std::string& path, const std::string& container, const std::string& video, double seconds,
            const std::string& bitrate, int toneHz) {
    std::string s = std::to_string(seconds);
    // The movie is written under a name that includes the process id and renamed only on success.
    // A half-written file is therefore never seen at `path`, where `exists` would take it as done.
    std::string tmp = path + ".part" + std::to_string(::getpid());
    // There are two generated inputs: the picture filter graph and a sine tone of the same length.
    // `-t` caps the output at `seconds`.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error",
                                     "-f", "lavfi", "-i", video,
                                     "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(toneHz) + ":sample_rate=44100:duration=" + s,
                                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30",
                                     "-b:v", bitrate, "-c:a", "aac", "-b:a", "64k", "-t", s};
    // Any container other than "mp4" is written as FLV. faststart puts the MP4 index first, so
    // playback can begin during download.
    if (container == "mp4") {
        argv.insert(argv.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
        argv.insert(argv.end(), {"-f", "flv"});
    }
    argv.push_back(tmp);
    if (!runProgram(argv)) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

bool makeColourMovie(const std::string& path, const std::string& container, double seconds, int width, int height) {
    // The left half steps through red, green and blue over thirds of the length, while the right
    // half stays white. For 3 seconds, it is red below T=1, green until T=2 and blue after. The
    // commas are escaped for the filter graph.
    std::string third = std::to_string(seconds / 3), twoThirds = std::to_string(2 * seconds / 3);
    auto channel = [&](const std::string& on) { return "'if(lt(X\\,W/2)\\," + on + "\\,255)'"; };
    std::string red = channel("if(lt(T\\," + third + ")\\,255\\,0)");
    std::string green = channel("if(gte(T\\," + third + ")*lt(T\\," + twoThirds + ")\\,255\\,0)");
    std::string blue = channel("if(gte(T\\," + twoThirds + ")\\,255\\,0)");
    std::string video = "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=30:d=" +
                        std::to_string(seconds) + ",format=rgb24,geq=r=" + red + ":g=" + green + ":b=" + blue;
    return encode(path, container, video, seconds, "600k", 440);
}

// A fixed seed gives the same packet on every call. Positions are in hundredths of a second and
// spread over the length less 2 s: 40 seconds gives span 3800. The positions are sorted, so chat
// numbers follow playback order.
std::string sampleCommentPacket(int count, double seconds) {
    static const char* const positions[] = {"", "", "", "ue", "shita"};
    static const char* const sizes[] = {"", "", "big", "small"};
    static const char* const colours[] = {
        "", "", "red", "pink", "orange", "yellow", "green", "cyan", "blue", "purple", "black",
        "niconicowhite", "white2", "truered", "red2", "passionorange", "orange2", "madyellow", "yellow2",
        "elementalgreen", "green2", "marinblue", "blue2", "nobleviolet", "purple2", "#ff8000", "#00ccff", "#f0f"};
    static const char* const texts[] = {"こんにちは", "wwwww", "きたー", "8888888", "すごい", "ここ好き",
                                        "初見です", "おつ", "かわいい", "なにこれ", "うぽつ", "テストの画面",
                                        "長めのコメントが右から左へ流れていきます", "beep", "🎵"};
    std::mt19937 random(20061206);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet>\n"
        << "  <thread resultcode=\"0\" thread=\"1173108780\" last_res=\"" << count
        << "\" ticket=\"0x1\" revision=\"1\" server_time=\"1300000000\"/>\n";
    int span = std::max(1, static_cast<int>(seconds * 100) - 200);
    std::vector<int> vpos(count);
    for (auto& v : vpos) v = static_cast<int>(random() % span);
    std::sort(vpos.begin(), vpos.end());
    for (int i = 0; i < count; ++i) {
        std::string mail;
        auto add = [&](const char* word) {
            // An empty word adds nothing, so some comments carry no command at all.
            if (!*word) return;
            if (!mail.empty()) mail += ' ';
            mail += word;
        };
        // Every command at least once, in turn, then at random.
        add(positions[i < 5 ? i : random() % 5]);
        add(sizes[i < 4 ? i : random() % 4]);
        add(colours[i < 28 ? i : random() % 28]);
        out << "  <chat thread=\"1173108780\" no=\"" << i + 1 << "\" vpos=\"" << vpos[i] << "\" date=\""
            << 1300000000 + i << "\" mail=\"" << mail << "\" user_id=\"sample" << i % 37 << "\">"
            << texts[random() % (sizeof texts / sizeof *texts)] << "</chat>\n";
    }
    out << "</packet>\n";
    return out.str();
}

// Reuses files already in the folder. A movie that cannot be made is skipped while the rest are
// still served, and the result is then false.
bool installSampleMovies(FakeService& service, const std::string& folder) {
    ::mkdir(folder.c_str(), 0755);
    // The look and sound of each served movie; ids, containers and lengths are the catalog's.
    struct Look {
        int tone;
        const char* picture;
    };
    static constexpr Look looks[] = {
        {440, "testsrc2=size=640x360:rate=30"},
        {660, "testsrc=size=640x360:rate=30"},
        {550, "smptebars=size=640x360:rate=30"},
        {880, "testsrc2=size=640x360:rate=30"},
    };
    // Ties each look to one catalog movie by index.
    static_assert(std::size(looks) == std::size(kSamplePlayableMovies));
    bool all = true;
    for (size_t i = 0; i < std::size(kSamplePlayableMovies); ++i) {
        const SamplePlayableMovie& s = kSamplePlayableMovies[i];
        const double seconds = s.seconds;
        std::string path = folder + "/" + s.id + "." + s.container;
        if (!exists(path)) {
            std::fprintf(stderr, "sample service: making %s\n", path.c_str());
            // The length is appended to the source filter's options.
            std::string video = std::string(looks[i].picture) + ":duration=" + std::to_string(seconds);
            if (!encode(path, s.container, video, seconds, "500k", looks[i].tone)) {
                std::fprintf(stderr, "sample service: could not make %s (is ffmpeg installed?)\n", path.c_str());
                all = false;
                continue;
            }
        }
        // The whole file is read into memory and served under the catalog id.
        service.serveMovie(s.id, readFile(path));
    }
    std::lock_guard<std::mutex> lock(gMutex);
    // Sets a packet of 600 comments spread over 40 seconds.
    gSampleComments = sampleCommentPacket(600, 40);
    return all;
}

}  // namespace fakeservice
