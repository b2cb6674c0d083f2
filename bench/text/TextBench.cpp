// Text measuring as the lists ask it: a tweet's text wrapped at its cell's width (every line,
// for the row's height), and a label of two lines given a long text (the lines it shows),
// each laid out afresh. The growth of each with the text's size is printed, in CPU time (the
// work is one thread's, and a loaded machine stretches its wall time): a wrapped text grows
// with its size, a cut one not at all.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Label.h"

namespace {

namespace measure = graphics::TextMeasurer;

// Short paragraphs of Japanese with the punctuation and small kana the line rules move.
std::string tweetText(std::size_t bytes) {
    const std::string unit = "本日のメンテナンスは終了しました。ご協力ありがとうございました！ #sm9 です。\n";
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// Lets the layouts kept go, so that each iteration lays the text out again.
void forget() { measure::setFixedMetrics({}); }

void BM_WrappedText(benchmark::State& state) {
    const std::string text = tweetText(std::size_t(state.range(0)) << 10);
    const graphics::Font font = graphics::Font::systemFontOfSize(12);
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        state.ResumeTiming();
        benchmark::DoNotOptimize(measure::sizeConstrained(text, font, {178, 0}, graphics::LineBreakMode::WordWrap));
    }
    state.SetLabel("tweet text wrapped at 178 points");
}
BENCHMARK(BM_WrappedText)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_TwoLineLabel(benchmark::State& state) {
    const std::string text = tweetText(std::size_t(state.range(0)) << 10);
    auto label = std::make_shared<ui::Label>(graphics::Rect(0, 0, 300, 40));
    label->setFont(graphics::Font::boldSystemFontOfSize(14));
    label->setNumberOfLines(2);
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        label->setText("");
        label->setText(text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(label->draw().size());
    }
    state.SetLabel("two-line label of 300 points, drawn");
}
BENCHMARK(BM_TwoLineLabel)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto at = [&](const std::string& name) {
            auto found = times_.find(name);
            return found == times_.end() ? 0.0 : found->second;
        };
        if (at("BM_WrappedText/1") > 0 && at("BM_WrappedText/8") > 0 && at("BM_WrappedText/64") > 0)
            std::printf("wrapped text growth: 8 KB / 1 KB %.2f, 64 KB / 8 KB %.2f (goal: about 8)\n",
                        at("BM_WrappedText/8") / at("BM_WrappedText/1"), at("BM_WrappedText/64") / at("BM_WrappedText/8"));
        if (at("BM_TwoLineLabel/1") > 0 && at("BM_TwoLineLabel/64") > 0)
            std::printf("two-line label growth: 64 KB / 1 KB %.2f (goal: about 1)\n",
                        at("BM_TwoLineLabel/64") / at("BM_TwoLineLabel/1"));
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
