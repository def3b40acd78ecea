// Per-byte cost of reception in the dialog (store, echo into the Receive Data Area, frame
// check, data exchange), with the Receive Data Area already holding N bytes. The cost should
// not grow with N.

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>

namespace {

void BM_ReceiveByte(benchmark::State& state)
{
    PortMap::InstallForProcess(PortMap{});
    CConfigDlg dlg;
    dlg.Create();
    dlg.OnRead(); // arms a read and empties the area
    for (int64_t i = 0; i < state.range(0); ++i) dlg.OnPortByte(0x55, 3);
    dlg.FlushLongTexts();
    for (auto _ : state) {
        dlg.OnPortByte(0x55, 3);
        QCoreApplication::processEvents(); // the event loop runs between notifications
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveByte)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
