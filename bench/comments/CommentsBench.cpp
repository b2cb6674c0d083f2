// A 10,000-comment message-server answer parsed into records, against bare libxml2 reading
// the same document, evaluating the same XPath and reading the same attributes and text of
// the same nodes, in the same run. Prints the ratio (goal: 1.5 or less).
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "core/ServiceParsers.h"
#include "platform/foundation/Allocator.h"

namespace {

const std::string& answer() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packet><thread resultcode=\"0\" thread=\"1173108780\" "
                        "last_res=\"10000\" ticket=\"0x1\" server_time=\"1300000000\"/><leaf thread=\"1173108780\" count=\"10000\"/>";
        const char* mails[] = {"184", "184 red big", "ue shita", "", "green small"};
        for (int i = 1; i <= 10000; ++i) {
            s += "<chat thread=\"1173108780\" no=\"" + std::to_string(i) + "\" vpos=\"" + std::to_string(i * 37 % 31900) +
                 "\" date=\"" + std::to_string(1173108780 + i) + "\"";
            if (*mails[i % 5]) s += std::string(" mail=\"") + mails[i % 5] + "\"";
            if (i % 7) s += " user_id=\"u" + std::to_string(i * 7919 % 100000) + "\"";
            s += " premium=\"1\">コメント番号 " + std::to_string(i) + " です &amp; wwww</chat>";
        }
        s += "</packet>";
        return s;
    }();
    return doc;
}

void ParseIntoRecords(benchmark::State& state) {
    for (auto _ : state) {
        auto records = ServiceParsers::parseComments(answer());
        benchmark::DoNotOptimize(records);
        if (records.size() != 10000) state.SkipWithError("wrong count");
    }
}

void BareLibxml2(benchmark::State& state) {
    static const char* names[] = {"no", "vpos", "mail", "date", "user_id"};
    for (auto _ : state) {
        const std::string& doc = answer();
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlXPathContextPtr ctx = xmlXPathNewContext(d);
        xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//chat"), ctx);
        size_t bytes = 0;
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = obj->nodesetval->nodeTab[i];
            for (const char* name : names) {
                xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
                if (v) {
                    bytes += static_cast<size_t>(xmlStrlen(v));
                    xmlFree(v);
                }
            }
            xmlChar* text = xmlNodeGetContent(n);
            bytes += static_cast<size_t>(xmlStrlen(text));
            xmlFree(text);
        }
        benchmark::DoNotOptimize(bytes);
        xmlXPathFreeObject(obj);
        xmlXPathFreeContext(ctx);
        xmlFreeDoc(d);
    }
}

BENCHMARK(ParseIntoRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibxml2)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

double ratio(const RatioReporter& reporter) {
    auto ours = reporter.times.find("ParseIntoRecords");
    auto bare = reporter.times.find("BareLibxml2");
    if (ours == reporter.times.end() || bare == reporter.times.end() || bare->second <= 0) return 0;
    return ours->second / bare->second;
}

int main(int argc, char** argv) {
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    // First with glibc's default allocator settings, which give each pass's memory back to
    // the system and fault it in again; then as the program runs, with its allocator tuning.
    RatioReporter plain;
    benchmark::RunSpecifiedBenchmarks(&plain);
    foundation::tuneAllocatorForLargeAnswers();
    RatioReporter tuned;
    benchmark::RunSpecifiedBenchmarks(&tuned);
    std::printf("comments: records / bare libxml2 = %.2f as the program runs (goal 1.5 or less)\n", ratio(tuned));
    std::printf("comments: records / bare libxml2 = %.2f with glibc's default trimming\n", ratio(plain));
    benchmark::Shutdown();
    return 0;
}
