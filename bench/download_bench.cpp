// Download benchmark: DownloadFile against curl for one large file from the update server on
// loopback, and the peak memory of the downloading process.
//
//   VALDORO_UPDATE_SERVER=build/tools/update-server/update-server download_bench [MiB] [rounds]
//
// The file (default 1024 MiB) is written once with real data in a scratch folder; each round
// fetches it once with curl and once with DownloadFile, alternately. Goals: DownloadFile within
// 10 % of curl, peak memory under 64 MiB.
#include "app/Settings.h"
#include "app/SetupMain.h"
#include "platform/Files.h"
#include "platform/sim/Pc.h"
#include "tests/unit/UpdateServerProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ru_maxrss is the high-water mark of this process alone, in KiB on Linux; it never falls, and
// curl's memory does not count because it runs as a child, not as part of this process.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fills the file with pseudo-random data one 1 MiB block at a time, so the content cannot be
// compressed. The fixed seed 42 gives the same file on every run.
void MakeFile(const fs::path& file, std::uint64_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(42);
    for (std::uint64_t written = 0; written < bytes;) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const std::uint64_t value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
        }
        // The last block is cut to what is left: 2.5 MiB is written as 1, 1 and 0.5 MiB.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - written));
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    // An earlier failed write leaves the stream in a failed state, and flush then reports it, so
    // one check covers the whole file.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs curl as a separate process: its own memory does not count against ours.
double TimeCurl(const std::string& url, const fs::path& output) {
    // --noproxy '*' keeps curl off any proxy set in the environment, so it reaches the loopback
    // server directly. -s hides the progress meter, and -S still prints errors.
    const std::string command = "curl -s -S --noproxy '*' -o '" + output.string() + "' '" + url + "'";
    const auto start = Clock::now();
    // The time includes starting the shell and curl.
    const int status = std::system(command.c_str());
    const double seconds = Seconds(start);
    if (status != 0) throw std::runtime_error("curl failed: " + command);
    return seconds;
}

// Takes a copy and sorts it, and needs at least one value. For {3,1,2} it returns 2; for {4,1,3,2}
// it returns (2+3)/2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // With the default, 1024 << 20 = 1073741824 bytes.
    const std::uint64_t bytes = mib << 20;

    char pattern[] = "/tmp/valdoro-download-bench-XXXXXX";
    // mkdtemp writes the created folder's name into pattern in place, which is why pattern must be
    // a writable array.
    if (!mkdtemp(pattern)) return 1;
    const fs::path scratch = pattern;
    int exitCode = 0;
    try {
        const fs::path root = scratch / "root";
        const fs::path served = root / "FTP" / "Update" / "Common" / "Setup" / "Big.bin";
        auto start = Clock::now();
        MakeFile(served, bytes);
        std::printf("made %llu MiB of data in %.1f s\n", static_cast<unsigned long long>(mib),
                    Seconds(start));

        std::string error;
        const fs::path pcRoot = scratch / "pc";
        // The simulated PC is created and selected before the form and the win:: file calls below.
        if (!sim::CreatePc(pcRoot, "xp-sp3", {}, error)) throw std::runtime_error(error);
        sim::Pc::Use(pcRoot);

        testsupport::UpdateServerProcess server(root);
        SetupSettings.UpdateServerHost = server.HostPort();
        TFormPtr<TSetupMainForm> form(new TSetupMainForm(nullptr));
        form->SourceFolder = "C:\\Temp\\Src\\";
        if (!win::ForceDirectories(form->SourceFolder)) throw std::runtime_error("no source folder");
        const std::string url = form->CommonBaseURL() + "Big.bin";
        // Taken after the file and the form exist, so this baseline already includes MakeFile's
        // block and the form.
        const long baseKiB = PeakKiB();

        std::vector<double> curlTimes, setupTimes;
        for (int round = 0; round < rounds; ++round) {
            const fs::path curlOut = scratch / "curl.bin";
            curlTimes.push_back(TimeCurl(url, curlOut));
            fs::remove(curlOut);

            // Removes the previous round's copy so that every round downloads the whole file
            // again.
            win::DeleteFile(form->SourceFolder + "Big.bin");
            start = Clock::now();
            // The empty title and false for the date check match the main job's plain calls, and
            // the file comes from the common base URL.
            if (!form->DownloadFile("", "Big.bin", false, form->CommonBaseURL()))
                throw std::runtime_error("DownloadFile failed, last error " +
                                         std::to_string(win::GetLastError()));
            setupTimes.push_back(Seconds(start));
            std::uint64_t size = 0;
            std::vector<win::FindData> found;
            if (win::FindFiles(form->SourceFolder + "Big.bin", found) && !found.empty()) size = found[0].size;
            // A short or partial save ends the run instead of being timed as a success.
            if (size != bytes) throw std::runtime_error("saved file has the wrong size");
            std::printf("round %d: curl %.2f s, DownloadFile %.2f s\n", round + 1, curlTimes.back(),
                        setupTimes.back());
            std::fflush(stdout);
        }

        const double curlMedian = Median(curlTimes);
        const double setupMedian = Median(setupTimes);
        const double mb = static_cast<double>(bytes) / (1 << 20);
        std::printf("file                  %.0f MiB\n", mb);
        std::printf("curl -o (median)      %.2f s  (%.0f MiB/s)\n", curlMedian, mb / curlMedian);
        std::printf("DownloadFile (median) %.2f s  (%.0f MiB/s)\n", setupMedian, mb / setupMedian);
        // A ratio above 1 means DownloadFile was slower than curl. At 1.10 it took ten percent
        // longer.
        std::printf("ratio                 %.3f  (goal <= 1.10)\n", setupMedian / curlMedian);
        std::printf("peak memory           %.1f MiB  (before downloads %.1f MiB; goal < 64 MiB)\n",
                    PeakKiB() / 1024.0, baseKiB / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download_bench: %s\n", e.what());
        exitCode = 1;
    }
    // The error_code overload never throws, so the scratch folder is removed whether the run
    // succeeded or failed.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return exitCode;
}
