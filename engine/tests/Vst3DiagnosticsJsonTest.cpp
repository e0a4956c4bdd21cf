// The diagnostics object of one hosted plug-in, as clients compare it byte for byte.
#include <gtest/gtest.h>

#include "plugins/Vst3DiagnosticsJson.h"

using namespace AUDIO_PROCESSING;

TEST(Vst3DiagnosticsJson, KeysInOrderWithFixedPeaksAndEscapedTexts) {
  Vst3ProcessorDiagnostics d;
  d.path = "/plug-ins/Dual \"Gain\".vst3";
  d.prepared = true;
  d.loaded = true;
  d.enabled = false;
  d.info.processCalls = 4294967301ull;  // past 32 bits
  d.info.processErrors = 2;
  d.info.lastResult = -2147483647 - 1;
  d.info.midiEventsFed = 17;
  d.info.pluginCategory = "virtual_instrument";
  d.info.inputBusCount = 0;
  d.info.outputBusCount = 1;
  d.info.inputBus0Channels = 0;
  d.info.outputBus0Channels = 2;
  d.info.latencySamples = 64;
  d.info.inputPeakCh0 = 0.0f;
  d.info.inputPeakCh1 = 1.0f;
  d.info.outputPeakCh0 = 0.5f;
  d.info.outputPeakCh1 = 2.25f;  // a plug-in may go past full scale
  d.info.lastError = "process\tfailed\n";
  EXPECT_EQ(vst3DiagnosticsJson(3, 7, d),
            R"({"index":3,"channelId":7,"path":"/plug-ins/Dual \"Gain\".vst3","prepared":true,"loaded":true,)"
            R"("enabled":false,"processCalls":4294967301,"processErrors":2,"lastResult":-2147483648,)"
            R"("midiEventsFed":17,"pluginCategory":"virtual_instrument","inputBusCount":0,"outputBusCount":1,)"
            R"("inputBus0Channels":0,"outputBus0Channels":2,"latencySamples":64,"inputPeakCh0":0.000000,)"
            R"("inputPeakCh1":1.000000,"outputPeakCh0":0.500000,"outputPeakCh1":2.250000,)"
            R"("lastError":"process\tfailed\n","classId":""})");
}

TEST(Vst3DiagnosticsJson, AnUnloadedProcessorReadsEmptyAndZero) {
  EXPECT_EQ(vst3DiagnosticsJson(0, 1, Vst3ProcessorDiagnostics{}),
            R"({"index":0,"channelId":1,"path":"","prepared":false,"loaded":false,"enabled":true,)"
            R"("processCalls":0,"processErrors":0,"lastResult":0,"midiEventsFed":0,"pluginCategory":"",)"
            R"("inputBusCount":0,"outputBusCount":0,"inputBus0Channels":0,"outputBus0Channels":0,)"
            R"("latencySamples":0,"inputPeakCh0":0.000000,"inputPeakCh1":0.000000,"outputPeakCh0":0.000000,)"
            R"("outputPeakCh1":0.000000,"lastError":"","classId":""})");
}
