// SPDX-License-Identifier: Apache-2.0
// Start-up of the window, offscreen: from nothing to the window shown, and the resident memory
// once it sits idle. Goals: at most 300 ms and 80 MB. Run from the build folder, so that the
// window reads the delivered side files as the program does. The window keeps its language as
// the program's does: the cold start is in the kept English (a switch at start-up), and the
// further windows are timed both as a first start (language 0) and in the kept language.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/my_form.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since the kernel started this process (the clock-tick resolution of
// /proc/self/stat, 10 ms): dynamic loading and static initialisation count too.
double millisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are counted from its ")".
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int k = 3; k < 22; ++k) {
        fields >> field;
    }
    unsigned long long startTicks = 0;
    fields >> startTicks;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
    return nowMs -
           static_cast<double>(startTicks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// A settings file of its own, holding the language chosen last time (English).
const QTemporaryDir& settingsDir() {
    static const QTemporaryDir dir;
    return dir;
}

QString settingsWithKeptEnglish() {
    const QString file = settingsDir().filePath(QStringLiteral("quellmark.conf"));
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/language"), QStringLiteral("1"));
    settings.sync();
    return file;
}

std::unique_ptr<MyForm> showWindow(bool keptLanguage) {
    MyFormOptions options;
    options.keepsLanguage = true;
    options.settingsFile = keptLanguage
                               ? settingsWithKeptEnglish()
                               : settingsDir().filePath(QStringLiteral("first-start.conf"));
    auto form = std::make_unique<MyForm>(std::move(options));
    form->show();
    QApplication::processEvents();
    return form;
}

// A further window in a running program: construction, side files, first paint; argument 1:
// in the kept language.
void BM_WindowShown(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    for (auto _ : state) {
        auto form = showWindow(kept);
        benchmark::DoNotOptimize(form.get());
    }
}
BENCHMARK(BM_WindowShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The cold start, once: the toolkit, the fonts and the first window, as the program does.
    const auto start = Clock::now();
    QApplication app(argc, argv);
    auto first = showWindow(true);
    const auto shown = Clock::now();
    const double sinceProcessStart = millisecondsSinceProcessStart();
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
    }
    std::printf("cold start to window shown (kept English): %.1f ms\n",
                std::chrono::duration<double, std::milli>(shown - start).count());
    std::printf("process start to shown:     %.0f ms (10 ms resolution)\n", sinceProcessStart);
    std::printf("resident memory at idle:    %.1f MB\n", residentMegabytes());
    std::fflush(stdout);
    first.reset();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
