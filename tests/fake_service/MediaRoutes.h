#pragma once
// Movies and comment sets of the local service beyond its fixtures: media files under
// "/media/<name>" (Range requests answered, optionally only with a cookie, optionally cut
// short), and generated movies and comments for the sample service. Movie files are made
// with Debian's ffmpeg program.

#include <string>
#include <vector>

namespace httplib {
struct Response;
}

namespace fakeservice {

struct RecordedRequest;
class FakeService;

struct MediaOptions {
    // "name=value": a request without this cookie is answered 403.
    std::string requiredCookie;
    // Promise the whole length, send only this many bytes, then close the connection.
    size_t cutAfter = 0;
};

// Served by every FakeService of the process.
void serveMedia(const std::string& name, std::string body, MediaOptions options = {});
void stopServingMedia();
std::string mediaPath(const std::string& name);  // "/media/<name>"

// The answer for the requests this file knows; false for any other request.
bool routeMedia(const RecordedRequest& request, httplib::Response& response);

// Runs a program with arguments (no shell) and answers whether it exited with 0; its
// output goes to the log file when one is given.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile = "");

// Test movies: `seconds` long, width × height, 30 frames a second, a 440 Hz tone. The left
// half of the picture is red for the first third, green for the second and blue for the
// last; the right half is white. container "flv" (H.264 and AAC) or "mp4".
bool makeColourMovie(const std::string& path, const std::string& container, double seconds, int width = 320,
                     int height = 240);

// The sample service's movies (a moving test picture and a tone) and comments: makes what
// is missing below `folder`, serves sm9 (FLV), sm10 (MP4) and a few more, and answers the
// comment requests with several hundred comments that use every command the layout knows.
bool installSampleMovies(FakeService& service, const std::string& folder);
// The comment answer of the sample service: a packet of `count` comments over `seconds`.
std::string sampleCommentPacket(int count, double seconds);

}  // namespace fakeservice
