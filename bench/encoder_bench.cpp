// SendCommand and the operations in front of it, with a sink that drops the frame: what the
// panel spends per frame before the serial component sees it.
#include <benchmark/benchmark.h>

#include <string>

#include "command/CameraCommands.h"
#include "command/CameraMotion.h"

namespace {

// Times what the panel spends per frame before the serial layer by driving CameraCommands and
// CameraMotion with fixed panel inputs and a sink that discards frames. The benchmark argument
// becomes the protocol index, labelled Pelco-D for 0 and Pelco-P otherwise, and each benchmark
// builds its own panel, sink and record before looping one call.
struct BenchPanel : PanelInputs {
  int protocol = 0;
  int protocolIndex() const override { return protocol; }
  int addressIndex() const override { return 0; }
  std::string presetText() const override { return "1"; }
  std::string speedText() const override { return "32"; }
  bool loggedIn() const override { return true; }
};

struct NullSink : FrameSink {
  // Reports every write as successful, and DoNotOptimize keeps the frame's pointer observed so the
  // encoding cannot be optimized away.
  bool write(std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

void BM_SendCommand(benchmark::State& state) {
  BenchPanel panel;
  panel.protocol = static_cast<int>(state.range(0));
  NullSink sink;
  TCommandRecord record;
  CameraCommands commands(panel, sink, record);
  for (auto _ : state) {
    commands.SendCommand();
  }
  state.SetLabel(panel.protocol == 0 ? "Pelco-D" : "Pelco-P");
}
// Each benchmark runs once with protocol 0 and once with protocol 1.
BENCHMARK(BM_SendCommand)->Arg(0)->Arg(1);

void BM_MoveTick(benchmark::State& state) {
  BenchPanel panel;
  panel.protocol = static_cast<int>(state.range(0));
  NullSink sink;
  TCommandRecord record;
  CameraMotion motion(panel, sink, record);
  // The press happens once before the loop, so every timed tick has a held direction to send.
  motion.Press(MoveInput::Mouse,
               Direction::RightDown);  // a diagonal reads and converts the speed twice
  for (auto _ : state) {
    motion.Timer2Timer();
  }
  state.SetLabel(panel.protocol == 0 ? "Pelco-D" : "Pelco-P");
}
BENCHMARK(BM_MoveTick)->Arg(0)->Arg(1);

void BM_CallPreset(benchmark::State& state) {
  BenchPanel panel;
  panel.protocol = static_cast<int>(state.range(0));
  NullSink sink;
  TCommandRecord record;
  CameraCommands commands(panel, sink, record);
  for (auto _ : state) {
    commands.SendPreset(PresetAction::Call);
  }
  state.SetLabel(panel.protocol == 0 ? "Pelco-D" : "Pelco-P");
}
BENCHMARK(BM_CallPreset)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
