// Opening a large list (100,000 rows x 20 typed columns) through the list
// template (document, model set, view state and a frame that only
// records), and loading the same file into a list alone, side by side in
// one run. QUARNEL_BENCH_ROWS makes the list smaller.
//
// Printed at the end:
//   open document / load list   what the document adds to the load must be
//                               a small multiple of it

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_fixture.h"
#include "bench/ratio_reporter.h"
#include "client/ccore/KList.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListDocTemplate.h"
#include "core/ErrorContext.h"
#include "platform/SettingsStore.h"

namespace {

constexpr int kCols = 20;

// Columns of four types in turn, every cell set.
std::string list_file_text(int rows) {
  static const char* const kTypes[] = {"string", "int", "num", "date"};
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<list id=\"L9\" serverid=\"M1\" accountid=\"1\" ackseq=\"1\" "
                  "created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\">\n"
                  "<history>\n<update seq=\"S1\" time=\"2006-06-01T12:00:00\" "
                  "user=\"me@example.com\">\n<title>A large list</title>\n";
  for (int c = 1; c <= kCols; ++c)
    x += "<col id=\"C" + std::to_string(c) + "\" type=\"" + kTypes[(c - 1) % 4] + "\">Column " +
         std::to_string(c) + "</col>\n";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      std::string v;
      switch ((c - 1) % 4) {
        case 0: v = "row " + std::to_string(r) + ", value " + std::to_string(c); break;
        case 1: v = std::to_string(r * c); break;
        case 2: v = std::to_string(r) + "." + std::to_string(c); break;
        default: v = "2006-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + c % 28); break;
      }
      x += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(c) + "\">" + v + "</val>\n";
    }
  }
  return x + "</update>\n</history>\n</list>\n";
}

// A frame without a window: the document's one view joins it.
struct NullView : CKDView {
  void OnUpdate(CKDView*, int, const Anno*) override {}
};
struct NullFrame : CKDDocFrame {
  NullView view;
  QWidget* GetWindow() const override { return nullptr; }
  void SetStatusText(const std::string&) override {}
  void OnViewState(int, ElementTree*) override {}
  void DestroyFrame() override {
    if (view.GetDocument() != nullptr) view.GetDocument()->RemoveView(&view);
  }
};
struct NullFactory : CKDListFrameFactory {
  std::vector<std::unique_ptr<NullFrame>> frames;
  CKDDocFrame* CreateNewFrame(CKDListDoc& doc) override {
    frames.push_back(std::make_unique<NullFrame>());
    frames.back()->view.SetParentFrame(frames.back().get());
    doc.AddView(&frames.back()->view);
    return frames.back().get();
  }
  void InitialUpdateFrame(CKDDocFrame& frame, CKDListDoc&, bool) override {
    static_cast<NullFrame&>(frame).view.OnUpdate(nullptr, kHintRefresh, nullptr);
  }
  void ActivateFrame(CKDDocFrame&) override {}
};

struct Fixture {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<CRegConfig> config;
  BenchEngine engine{[this]() -> Config& { return *config; }};
  std::string path;
  NullFactory* factory = nullptr;
  std::unique_ptr<CKDListDocTemplate> tmpl;

  Fixture() {
    settings = std::make_unique<SettingsStore>(engine.root + "/Quarnel.conf");
    config = std::make_unique<CRegConfig>(*settings);
    path = engine.lists() + "large.qns";
    bench_write_file(path, list_file_text(bench_env("QUARNEL_BENCH_ROWS", 100000)));
    // A saved placement, so that the view state is read and handed on.
    bench_write_file(make_view_filename(DestID(ID(1), ID(9))),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<listaux><lastview><window "
                     "min_x=\"0\" min_y=\"0\" max_x=\"0\" max_y=\"0\" left=\"10\" top=\"10\" "
                     "right=\"610\" bottom=\"410\"/></lastview></listaux>\n");
    auto nf = std::make_unique<NullFactory>();
    factory = nf.get();
    tmpl = std::make_unique<CKDListDocTemplate>(NoApplication(), std::move(nf));
    // Once, so that the directory knows the file as the program's would.
    KListClaim list = KListClaim::make_new();
    if (!list->load(path)) std::abort();
    std::fprintf(stderr, "list: %d rows, %d columns\n", list->count_rows(), list->count_cols());
  }
  ~Fixture() {
    tmpl.reset();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadList(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    KListClaim list = KListClaim::make_new();
    if (!list->load(f.path)) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}

void BM_OpenDocument(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    CKDListDoc* doc = f.tmpl->OpenDocumentFile(f.path.c_str(), true);
    if (doc == nullptr || any_errors()) {
      state.SkipWithError("open failed");
      break;
    }
    state.PauseTiming();
    doc->OnCloseDocument();
    f.factory->frames.clear();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, [] { fixture(); },
                       {{"open document / load list", "BM_OpenDocument", "BM_LoadList"}});
}
