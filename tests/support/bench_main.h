// The entry of the benchmark programs: Google Benchmark's own, plus "--iterations=N",
// which runs every benchmark of the program exactly N iterations. Under callgrind the
// instruction count of one iteration is then exact; the library's own choice of the
// count depends on the time it measures.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

struct PsxBench {
  const char *name;
  void (*run)(benchmark::State &);
  benchmark::TimeUnit unit;
};

inline int psx_bench_main(int argc, char **argv, std::initializer_list<PsxBench> benches) {
  long iterations = 0;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
      char *end = nullptr;
      iterations = std::strtol(argv[i] + 13, &end, 10);
      if (*end || iterations <= 0) {
        std::fprintf(stderr, "%s: --iterations needs a positive number, not '%s'\n", argv[0], argv[i] + 13);
        return 2;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  for (const PsxBench &b : benches) {
    benchmark::internal::Benchmark *r = benchmark::RegisterBenchmark(b.name, b.run);
    r->Unit(b.unit);
    if (iterations) r->Iterations(iterations);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
