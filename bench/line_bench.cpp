// Line benchmark: the main job's downloads over a played shop line (the update server's --rate
// and --rtt), against the line's lower bound, and a large package cut at 90 %.
//
//   VALDORO_UPDATE_SERVER=build/tools/update-server/update-server line_bench [seconds] [rate] [rtt-ms]
//
// Each file of the main job (Windows XP SP3, SQL Server 2008 R2 Express, the KICC module) is
// made at its real package's size times one factor, chosen so that the set takes about
// `seconds` (default 60) at the line's rate (default 6250000 bytes/s = 50 Mbit/s; round trip
// 40 ms). The lower bound of the set is its bytes / rate plus one round trip per request. The
// same files fetched by one curl process show what the played line lets any client reach.
#include "app/Settings.h"
#include "app/SetupMain.h"
#include "platform/Files.h"
#include "platform/sim/Pc.h"
#include "tests/unit/UpdateServerProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Real sizes of the published packages in bytes (the product's own files: their sizes in the
// shop release this set stands for).
struct Package {
    const char* name;
    double bytes;
};

const Package kCommon[] = {
    {"SetupVersion.ini", 60},
    {"wic_x86_enu.exe", 1233784},
    {"dotnetfx35.exe", 242743296},
    {"NDP35SP1-KB958484-x86.exe", 1102648},
    {"NetFx20SP2_x86.exe", 24369856},
    {"NDP20SP2-KB958481-x86.exe", 1258296},
    {"WindowsXP-KB942288-v3-x86.exe", 3291600},
    {"WindowsXP-KB926140-v5-x86-KOR.exe", 1739024},
    {"SQLEXPRWT_x86_KOR.exe", 247799296},
    {"7za.exe", 587776},
    {"MDAC_TYP.exe", 5621920},
    {"KICC.7z", 1850000},
    {"VistaFont_KOR.exe", 11823632},
    {"hmfmmuex.ttc", 9586100},
    {"Themes.7z", 1320000},
    {"ezHelpClientCotrol.ocx", 1093632},
    {"ezHelpClient.inf", 420},
    {"install_flash_player_ax.exe", 1871592},
    {"install_flash_player.exe", 1863456},
    {"MSVCP71.dll", 499712},
    {"MSVCR71.dll", 348160},
};
const Package kProduct[] = {
    {"DB.7z", 4200000},        {"ValdoroSetup.ini", 260},     {"ValdoroSys.exe", 14800000},
    {"Warden.exe", 1900000},   {"ValdoroDine.exe", 12600000}, {"DineSync.exe", 2300000},
    {"Refresher.exe", 900000}, {"Skin/Main.bmp", 1440054},    {"ValdoroCommon.dll", 3600000},
    {"Report.ocx", 1200000},   {"DN_FileInfo.ini", 900},      {"manual.chm", 5400000},
};

// The main job's calls, in order: title, files, date check, common (true) or product base.
struct Call {
    std::vector<std::string> files;
    bool dateCheck;
    bool common;
};

const std::vector<Call> kCalls = {
    {{"SetupVersion.ini"}, true, true},
    {{"wic_x86_enu.exe"}, true, true},
    {{"dotnetfx35.exe"}, true, true},
    {{"NDP35SP1-KB958484-x86.exe"}, true, true},
    {{"NetFx20SP2_x86.exe"}, true, true},
    {{"NDP20SP2-KB958481-x86.exe"}, true, true},
    {{"WindowsXP-KB942288-v3-x86.exe"}, true, true},
    {{"WindowsXP-KB926140-v5-x86-KOR.exe"}, true, true},
    {{"SQLEXPRWT_x86_KOR.exe"}, true, true},
    {{"7za.exe"}, true, true},
    {{"DB.7z"}, true, false},
    {{"MDAC_TYP.exe"}, false, true},
    {{"ValdoroSetup.ini"}, false, false},
    {{"ValdoroSys.exe", "Warden.exe", "ValdoroDine.exe", "DineSync.exe", "Refresher.exe", "Skin/Main.bmp",
      "ValdoroCommon.dll", "Report.ocx", "DN_FileInfo.ini", "manual.chm"},
     true,
     false},
    {{"7za.exe", "KICC.7z"}, true, true},
    {{"VistaFont_KOR.exe"}, true, true},
    {{"hmfmmuex.ttc"}, true, true},
    {{"7za.exe", "Themes.7z"}, true, true},
    {{"ezHelpClientCotrol.ocx", "ezHelpClient.inf"}, true, true},
    {{"install_flash_player_ax.exe", "install_flash_player.exe"}, true, true},
    {{"MSVCP71.dll", "MSVCR71.dll"}, true, true},
};

void MakeFile(const fs::path& file, std::uint64_t bytes, std::uint64_t seed) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < block.size(); i += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
    }
    for (std::uint64_t written = 0; written < bytes;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - written));
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
        block[0] = static_cast<char>(block[0] + 1); // no two megabytes alike
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Requests in the server's log since line `from`, and the body bytes its GETs sent.
struct Served {
    int requests = 0;
    long long bodyBytes = 0;
};

Served CountServed(const std::vector<std::string>& log, std::size_t from) {
    Served served;
    for (std::size_t i = from; i < log.size(); ++i) {
        ++served.requests;
        const auto at = log[i].find(" body=");
        if (at != std::string::npos) served.bodyBytes += std::atoll(log[i].c_str() + at + 6);
    }
    return served;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const long rate = argc > 2 ? std::atol(argv[2]) : 6250000;
    const int rttMs = argc > 3 ? std::atoi(argv[3]) : 40;
    constexpr std::uint64_t CutPackage = 150ull << 20;

    char pattern[] = "/tmp/valdoro-line-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path scratch = pattern;
    int exitCode = 0;
    try {
        double realTotal = 0;
        for (const Package& p : kCommon)
            realTotal += p.bytes;
        for (const Package& p : kProduct)
            realTotal += p.bytes;
        const double factor = seconds * static_cast<double>(rate) / realTotal;
        const fs::path root = scratch / "root";
        const fs::path common = root / "FTP" / "Update" / "Common" / "Setup";
        const fs::path product = root / "FTP" / "Update" / "Food" / "Setup";
        std::uint64_t seed = 1, setBytes = 0;
        for (const Package& p : kCommon) {
            const auto bytes = static_cast<std::uint64_t>(std::max(1.0, p.bytes * factor));
            MakeFile(common / p.name, bytes, seed++);
        }
        for (const Package& p : kProduct) {
            const auto bytes = static_cast<std::uint64_t>(std::max(1.0, p.bytes * factor));
            MakeFile(product / p.name, bytes, seed++);
        }
        MakeFile(common / "Cut150.exe", CutPackage, seed++);
        const fs::path rules = testsupport::UpdateServerProcess::WriteRules(
            scratch / "rules", "/FTP/Update/Common/Setup/Cut150.exe cut=" +
                                   std::to_string(CutPackage * 9 / 10) + " method=GET first=1\n");

        std::string error;
        const fs::path pcRoot = scratch / "pc";
        if (!sim::CreatePc(pcRoot, "xp-sp3", {}, error)) throw std::runtime_error(error);
        sim::Pc::Use(pcRoot);
        testsupport::UpdateServerProcess server(
            root, rules, {"--rate", std::to_string(rate), "--rtt", std::to_string(rttMs)});
        SetupSettings.UpdateServerHost = server.HostPort();
        TFormPtr<TSetupMainForm> form(new TSetupMainForm(nullptr));
        form->SourceFolder = "C:\\Temp\\Src\\";
        if (!win::ForceDirectories(form->SourceFolder)) throw std::runtime_error("no source folder");

        // The main job's downloads, call by call, into an empty source folder.
        auto start = Clock::now();
        for (const Call& call : kCalls) {
            THTTPResult results;
            form->DownloadFiles("", call.files, call.dateCheck, call.common ? form->CommonBaseURL() : "",
                                results);
            for (std::size_t i = 0; i < results.size(); ++i)
                if (!results[i]) throw std::runtime_error("download failed: " + call.files[i]);
        }
        const double wall = Seconds(start);
        const std::vector<std::string> afterSet = server.RequestLog();
        const Served set = CountServed(afterSet, 0);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().filename() != "Cut150.exe")
                setBytes += entry.file_size();
        const double bound = static_cast<double>(setBytes) / rate + set.requests * rttMs / 1000.0;
        std::printf("line                  %ld bytes/s, round trip %d ms\n", rate, rttMs);
        std::printf(
            "set                   %zu calls, %.0f MiB (real sizes x %.3f), %d requests, %.1f MiB sent\n",
            kCalls.size(), setBytes / 1048576.0, factor, set.requests, set.bodyBytes / 1048576.0);
        std::printf("lower bound           %.2f s\n", bound);
        std::printf("DownloadFiles         %.2f s\n", wall);
        std::printf("ratio-to-bound %.3f  (goal <= 1.2)\n", wall / bound);
        std::fflush(stdout);

        // The same files with one curl process (GETs only, its connection kept from file to
        // file): how close the played line itself lets a client come to the bound.
        std::string command = "curl -s -S --noproxy '*'";
        int curlFiles = 0;
        const fs::path curlOut = scratch / "curl";
        fs::create_directories(curlOut);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().filename() == "Cut150.exe") continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            command += " -o '" + (curlOut / std::to_string(curlFiles++)).string() + "' '" + server.BaseUrl() +
                       "/" + relative + "'";
        }
        const std::size_t beforeCurl = server.RequestLog().size();
        start = Clock::now();
        if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
        const double curlWall = Seconds(start);
        const Served byCurl = CountServed(server.RequestLog(), beforeCurl);
        const double curlBound = static_cast<double>(setBytes) / rate + byCurl.requests * rttMs / 1000.0;
        fs::remove_all(curlOut);
        std::printf("curl, same files      %.2f s, %d requests, bound %.2f s, ratio %.3f\n", curlWall,
                    byCurl.requests, curlBound, curlWall / curlBound);
        std::fflush(stdout);

        // A 150 MiB package whose first transfer is cut at 90 %.
        const std::size_t beforeCut = server.RequestLog().size();
        start = Clock::now();
        if (!form->DownloadFile("", "Cut150.exe", false, form->CommonBaseURL()))
            throw std::runtime_error("the cut package was not fetched, last error " +
                                     std::to_string(win::GetLastError()));
        const double cutWall = Seconds(start);
        const Served cut = CountServed(server.RequestLog(), beforeCut);
        std::vector<win::FindData> found;
        if (!win::FindFiles(form->SourceFolder + "Cut150.exe", found) || found.empty() ||
            found[0].size != CutPackage)
            throw std::runtime_error("the cut package was saved with the wrong size");
        const double cutBound = static_cast<double>(CutPackage) / rate + cut.requests * rttMs / 1000.0;
        std::printf("cut package           150 MiB cut at 90 %%: %d requests, %.2f s (bound %.2f s)\n",
                    cut.requests, cutWall, cutBound);
        std::printf("refetched-bytes %lld  (goal <= 1048576)\n",
                    cut.bodyBytes - static_cast<long long>(CutPackage));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line_bench: %s\n", e.what());
        exitCode = 1;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return exitCode;
}
