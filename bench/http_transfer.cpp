// A 16 MiB answer from a fixture server on 127.0.0.1: through CKDHttpXfer
// (progress posted to a window, body into a tape) against a bare
// curl_easy_perform into a string, in the same run. The ratio should be
// near 1: the transfer adds no cost in proportion to the body.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "client/kd/net/KDHttp.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "platform/ThreadMessages.h"
#include "tests/platform/http_fixture.h"

namespace {

// main runs the server inside this process and publishes it through g_fx before a benchmark
// starts; both benchmarks then fetch the same 16,777,216 bytes from it. Each iteration makes its
// own curl handle or transfer object, so the set-up counts on both sides. Both check the length of
// the body, and main divides the two times at the end.
constexpr std::size_t kBody = std::size_t{16} << 20;

struct Sink : Receiver {
  int progress = 0;
  std::intptr_t onMessage(int, std::intptr_t, std::intptr_t) override {
    ++progress;
    return 0;
  }
};

// Points at the fixture on main's stack: set once the server has started, cleared before main
// returns.
qtest::HttpFixture* g_fx = nullptr;

// The return value must be the number of bytes taken; with a different number libcurl breaks the
// transfer off with a write error.
std::size_t append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_BareCurl(benchmark::State& state) {
  std::string url = g_fx->url("/big");
  for (auto _ : state) {
    std::string body;
    // Reserved up front, so that regrowing the string does not slow the baseline.
    body.reserve(kBody);
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // curl_easy_setopt is variadic and reads a long for this option, hence the cast.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    if (rc != CURLE_OK || body.size() != kBody) state.SkipWithError("bare transfer failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBody);
}

void BM_Xfer(benchmark::State& state) {
  std::string url = g_fx->url("/big");
  Sink window;
  for (auto _ : state) {
    OutTape request, response;
    CKDHttpXfer xfer(Target(&window), CKDHttpXfer::Defaults());
    bool ok = xfer.Transfer(url, request, response);
    if (!ok || response.length() != kBody) state.SkipWithError("transfer failed");
    // Pending events are run inside the timed loop, so that their delivery is part of the cost.
    QCoreApplication::processEvents();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBody);
}

}  // namespace

// The fixed count becomes part of the name ("BM_BareCurl/iterations:10"), and main looks the
// results up by that name.
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Xfer)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  if (!InitializeInterleaved(argc, argv)) return 1;
  QCoreApplication app(argc, argv);
  begin_tls(std::make_unique<Tls>());
  http_global_init();
  // The handler holds this string by reference, so it is declared before the fixture and outlives
  // it.
  const std::string big(kBody, 'q');
  qtest::HttpFixture fx;
  fx.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  if (!fx.start()) return 1;
  g_fx = &fx;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("CKDHttpXfer / bare curl_easy_perform: %.2f\n",
              reporter.ratio("BM_Xfer/iterations:10", "BM_BareCurl/iterations:10"));
  benchmark::Shutdown();
  g_fx = nullptr;
  return 0;
}
