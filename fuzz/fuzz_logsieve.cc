// The log phase's sieve on arbitrary bytes: a few texts and a block of lines
// chosen by the input, and the lines it hands out and the pieces it counts
// compared, for every kernel this processor runs, with the tests' line-by-line
// model, which cuts pieces as the line reader does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "loginput/logsieve.h"
#include "tests/support/sievemodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider input(bytes, size);
  std::vector<std::string> texts;
  for (int n = input.ConsumeIntegralInRange(0, 18); n > 0; --n) {
    std::string text = input.ConsumeRandomLengthString(40);
    texts.push_back(text.c_str());  // a text is a C string, as the configuration gives it
  }
  std::string data = input.ConsumeRemainingBytesAsString();
  std::size_t last = data.rfind('\n');
  data.resize(last == std::string::npos ? 0 : last + 1);  // whole lines only
  std::uint64_t want_total = 0;
  std::vector<testing_support::ModelLineEntry> want =
      testing_support::modelSieve(data, texts, &want_total);
  for (platform::ScanKernel kernel :
       {platform::SCANKERNEL_PORTABLE, platform::SCANKERNEL_SSE2, platform::SCANKERNEL_AVX2}) {
    if (!platform::scanKernelRuns(kernel)) continue;
    LogSieve sieve;
    sieve.setTexts(texts);
    sieve.setKernel(kernel);
    std::vector<SievedLineEntry> got;
    if (sieve.sieve(data, &got) != want_total || got.size() != want.size()) std::abort();
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (got[i].begin != want[i].begin || got[i].piece_length != want[i].piece_length ||
          got[i].pieces_before != want[i].pieces_before || got[i].pieces != want[i].pieces) {
        std::abort();
      }
    }
  }
  return 0;
}
