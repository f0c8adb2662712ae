// SPDX-License-Identifier: Apache-2.0
// The tag list fed from the tag loop, offscreen: the window thread's time for 100,000 lines of
// 10,000 distinct tags, and the memory the list takes for them.
//
// The lines go into the window's feed as the loop would put them there and are taken by the
// page's 100 ms tick, which the benchmark calls itself after each batch so that the figure is
// the ticks' own time:
// - PacedBatches: 400 lines a tick, the most a loop at 115200 baud can read (about 4,000 lines a
//   second), so 250 ticks;
// - BurstBatches: 10,000 lines a tick, 10 ticks.
// Each runs with the page hidden (the tags page shown, as while watching the stream) and with
// the page shown and sorted by read count, which re-sorts the 10,000 rows.
// Counters: WindowThreadMs (goal: at most 100 ms in all), MemoryMB: resident memory above the
// window's own before the first line (goal: at most 10 MB for the 10,000 tags).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/my_form.h"
#include "app/tags/tag_list_model.h"

namespace {

constexpr std::size_t kLines = 100000;
constexpr std::size_t kDistinct = 10000;

// Resident memory in bytes, from /proc.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Tag k as a 48-digit EPC+TID line, in the words Read_Tag fills.
std::vector<uint32_t> lineWords(std::size_t k) {
    char text[64];
    std::snprintf(text, sizeof text, "E2003412B8020115%08zXE28011052000745A%08zX\r\n", k, k * 7);
    return std::vector<uint32_t>(text, text + 50);
}

void feedTheList(benchmark::State& state, std::size_t batch, bool pageShown) {
    for (auto _ : state) {
        MyFormOptions options;
        options.skipSystemPorts = true;
        MyForm form(std::move(options));
        form.tagListTimer->stop();  // the benchmark ticks itself
        form.show();
        if (pageShown) {
            form.tabControl1->setCurrentWidget(form.tagListPage);
            form.tagListTable->sortByColumn(tags::TagListModel::Reads, Qt::DescendingOrder);
        } else {
            form.tabControl1->setCurrentWidget(form.tabPage2);
        }
        QApplication::processEvents();
        std::vector<std::vector<uint32_t>> words;
        for (std::size_t k = 0; k < kDistinct; ++k) words.push_back(lineWords(k));
        const double idle = residentBytes();

        double tickNs = 0;
        QElapsedTimer timer;
        for (std::size_t sent = 0; sent < kLines;) {
            for (std::size_t k = 0; k < batch && sent < kLines; ++k, ++sent) {
                // Every tag once in the first 10,000 lines, then in a scattered order.
                form.tagListFeed.push(words[(sent * 7919) % kDistinct], tags::wallClockNow());
            }
            timer.start();
            form.tagListTimer_Tick();
            QApplication::processEvents();  // the view's repaint belongs to the tick
            tickNs += static_cast<double>(timer.nsecsElapsed());
        }
        state.counters["WindowThreadMs"] = tickNs / 1e6;
        state.counters["MemoryMB"] = (residentBytes() - idle) / 1e6;
        state.counters["Rows"] = form.tagListModel->rowCount();
        state.counters["Reads"] = static_cast<double>(form.tagListModel->list().totalReads());
    }
}

void PacedBatchesPageHidden(benchmark::State& state) {
    feedTheList(state, 400, false);
}
void PacedBatchesPageShownSorted(benchmark::State& state) {
    feedTheList(state, 400, true);
}
void BurstBatchesPageHidden(benchmark::State& state) {
    feedTheList(state, 10000, false);
}
void BurstBatchesPageShownSorted(benchmark::State& state) {
    feedTheList(state, 10000, true);
}
BENCHMARK(PacedBatchesPageHidden)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PacedBatchesPageShownSorted)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BurstBatchesPageHidden)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BurstBatchesPageShownSorted)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
