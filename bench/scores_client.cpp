// Load client for bench/scores_bench.sh: N concurrent clients each submit M
// recordings to a running quelvarnostik-scores (each made unique by a comment
// line, so none is a duplicate), then read the table; prints submissions and
// reads a second, p50/p99 answer times, and the CPU the service and its
// replays used per verified minute of play.
//   scores_client PORT SERVICE_PID RECORDING CLIENTS SUBMISSIONS READS
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// User + system CPU of the process and of its ended children (the replays), in seconds.
double ProcessCpu(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : stat.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime stime cutime cstime are fields 14..17 of the line, 12..15 after the name.
  double ticks = 0;
  for (int i = 11; i <= 14; ++i) ticks += std::stod(fields[static_cast<std::size_t>(i)]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: scores_client PORT SERVICE_PID RECORDING CLIENTS SUBMISSIONS READS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const long pid = std::atol(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  const std::string recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int clients = std::atoi(argv[4]), submissions = std::atoi(argv[5]), reads = std::atoi(argv[6]);
  const auto firstBreak = recording.find('\n');
  if (recording.empty() || firstBreak == std::string::npos) {
    std::fprintf(stderr, "scores_client: cannot read the recording %s\n", argv[3]);
    return 2;
  }

  std::mutex mutex;
  std::vector<double> submitMs, readMs;
  std::map<int, int> statuses;
  std::atomic<long long> playedMs{0};
  std::atomic<int> failed{0};

  const double cpuBefore = ProcessCpu(pid);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      qv::test::HttpClient client(port, 300);
      for (int i = 0; i < submissions; ++i) {
        std::string body = recording;
        body.insert(firstBreak + 1, "# load client " + std::to_string(c) + " submission " + std::to_string(i) + "\n");
        const auto t0 = Clock::now();
        auto res = client.Request("POST", "/api/runs?name=client" + std::to_string(c), {}, body, "text/plain");
        // A 202 is asked again until the verdict is in: the time is the whole wait.
        while (res && res->status == 202) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          const auto url = nlohmann::json::parse(res->body)["url"].get<std::string>();
          res = client.Request("GET", url);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard lock(mutex);
        submitMs.push_back(ms);
        if (!res) {
          ++failed;
          continue;
        }
        ++statuses[res->status];
        if (res->status == 201 || res->status == 200) playedMs += nlohmann::json::parse(res->body)["length_ms"].get<long long>();
      }
    });
  }
  for (auto& t : threads) t.join();
  const double submitSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuAfter = ProcessCpu(pid);
  threads.clear();

  start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      qv::test::HttpClient client(port);
      for (int i = 0; i < reads; ++i) {
        const auto t0 = Clock::now();
        auto res = client.Request("GET", "/api/scores?limit=50&offset=0");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::lock_guard lock(mutex);
        readMs.push_back(ms);
        if (!res || res->status != 200) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double readSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  const int total = clients * submissions;
  std::printf("submissions: %d clients x %d = %d in %.2f s: %.1f a second; answer p50 %.1f ms, p99 %.1f ms\n", clients,
              submissions, total, submitSeconds, total / submitSeconds, Percentile(submitMs, 0.5), Percentile(submitMs, 0.99));
  std::printf("statuses:");
  for (const auto& [status, n] : statuses) std::printf(" %d x%d", status, n);
  std::printf("%s\n", failed ? " (and requests that failed)" : "");
  const double minutes = static_cast<double>(playedMs.load()) / 60000.0;
  const double cpu = cpuAfter - cpuBefore;
  std::printf("verified play: %.1f game minutes; service + replays CPU %.2f s: %.3f CPU s per verified game minute\n", minutes, cpu,
              minutes > 0 ? cpu / minutes : 0.0);
  std::printf("reads: %d clients x %d = %d table pages in %.2f s: %.0f a second; p50 %.2f ms, p99 %.2f ms\n", clients, reads,
              clients * reads, readSeconds, clients * reads / readSeconds, Percentile(readMs, 0.5), Percentile(readMs, 0.99));
  return failed ? 1 : 0;
}
