// The block pipeline: decrypting an 8 MiB file under a 200-digit key on one thread, on one worker,
// and on 2 and on all processors (the program's own choice of workers under that CPU affinity),
// beside GMP's mpz_powm doing the same block powers on one thread; and the peak resident memory of
// the program itself encrypting files of 1 MiB and 256 MiB. Ends with the speed-up and memory
// tables.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/encryption/gmp_format.h"
#include "encryption/decrypt_blocks.h"
#include "quiet_console.h"
#include "shell/file_system.h"
#include "shell/processors.h"

namespace {

constexpr int kDigits = 200;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kDecryptSize = 8 * kMiB;
const std::string kStoredName = "OUT.BIN";

const GmpFormat::Key& Key() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(kDigits, 1);
  return key;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory with the key file and the 8 MiB data, encrypted by the GMP encoder; the blocks alone
// (the header taken off) are the decryption's input. Removed at exit.
struct Workspace {
  Workspace() {
    std::string pattern = "/tmp/quorvanel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    data = RandomBytes(kDecryptSize, 1);
    std::mt19937 random(2);
    const std::string file =
        GmpFormat::Encode(Key(), "K.KEY", GmpFormat::StreamHead(kStoredName, data),
                          [&] { return static_cast<std::uint8_t>(random()); });
    blocks = dir + "/BLOCKS.ENC";
    WriteWhole(blocks, file.substr(GmpFormat::kHeaderStart.size() + 6));
    for (const std::string& block : SplitBlocks(file)) {
      cipherValues.push_back(GmpFormat::Integer::FromLittleEndian(block));
    }
    WriteWhole(dir + "/K.KEY", GmpFormat::KeyFileText(Key().n, 'e', Key().e));
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static std::vector<std::string> SplitBlocks(const std::string& file) {
    std::vector<std::string> out;
    const std::size_t size = Key().CipherBlockSize();
    for (std::size_t at = GmpFormat::kHeaderStart.size() + 6; at + size <= file.size(); at += size) {
      out.push_back(file.substr(at, size));
    }
    return out;
  }

  std::string dir;
  std::string data;
  std::string blocks;
  std::vector<GmpFormat::Integer> cipherValues;
};

Workspace& Files() {
  static Workspace workspace;
  return workspace;
}

// The processors this process may use, and a set of the first count of them.
cpu_set_t& AllProcessors() {
  static cpu_set_t set = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    sched_getaffinity(0, sizeof s, &s);
    return s;
  }();
  return set;
}

cpu_set_t FirstProcessors(std::size_t count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &AllProcessors())) {
      CPU_SET(cpu, &set);
      ++taken;
    }
  }
  return set;
}

// Holds the calling thread, and so the workers it starts, to the first count processors.
class Affinity {
 public:
  explicit Affinity(std::size_t count) {
    const cpu_set_t set = FirstProcessors(count);
    sched_setaffinity(0, sizeof set, &set);
  }
  ~Affinity() { sched_setaffinity(0, sizeof(cpu_set_t), &AllProcessors()); }
  Affinity(const Affinity&) = delete;
  Affinity& operator=(const Affinity&) = delete;
};

CryptUtilities::FileName outputName;

// In place of the output dialogue: the fixed output file, replaced.
void OpenBenchOutput() {
  FileSystem::FileRemove(outputName, Decrypt::state.outputFile);
  FileSystem::FileOpen(Decrypt::state.outputFile, outputName, true);
}

template <std::size_t N>
void SetName(std::array<char, N>& name, const std::string& text) {
  name.fill(0);
  text.copy(name.data(), N - 1);
}

// Opens the blocks, runs the loop, closes; false when a file failed.
template <typename Loop>
bool DecryptOnce(Loop loop) {
  Decrypt::Decryption& s = Decrypt::state;
  SetName(s.inputName, Files().blocks);
  SetName(outputName, Files().dir + "/" + kStoredName);
  s.modulus = Key().n.Words<CryptUtilities::kKeyWords>();
  s.exponent = Key().d.Words<CryptUtilities::kKeyWords>();
  s.plainBlockSize = CryptUtilities::PlainBlockSize(s.modulus);
  s.cipherBlockSize = CryptUtilities::CipherBlockSize(s.modulus);
  s.openOutput = OpenBenchOutput;
  FileSystem::FileOpen(s.inputFile, s.inputName, false);
  if (s.inputFile.result != 0) return false;
  {
    const BenchSupport::QuietConsole quiet;
    loop();
  }
  FileSystem::FileClose(s.inputFile);
  FileSystem::FileClose(s.outputFile);
  return s.outputFile.result == 0;
}

template <typename Loop>
void Decrypting(benchmark::State& state, Loop loop) {
  Files();
  for (auto _ : state) {
    if (!DecryptOnce(loop)) state.SkipWithError("a file operation failed");
  }
  if (ReadWhole(Files().dir + "/" + kStoredName) != Files().data) {
    state.SkipWithError("the decrypted bytes differ");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecryptSize));
}

void DecryptOneThread(benchmark::State& state) {
  Decrypting(state, [] { Decrypt::DecryptBlocksOneThread(); });
}

void DecryptOneWorker(benchmark::State& state) {
  Decrypting(state, [] { Decrypt::DecryptBlocksOnWorkers(1); });
}

// The program's own loop, which takes one worker per processor of its affinity.
void DecryptOnCores(benchmark::State& state) {
  const auto cores = static_cast<std::size_t>(state.range(0));
  Decrypting(state, [cores] {
    const Affinity held(cores);
    Decrypt::DecryptBlocks();
  });
  state.counters["workers"] = static_cast<double>(cores);
}

void GmpDecrypt(benchmark::State& state) {
  const GmpFormat::Key& key = Key();
  GmpFormat::Integer m;
  for (auto _ : state) {
    for (const GmpFormat::Integer& c : Files().cipherValues) {
      mpz_powm(m.get(), c.get(), key.d.get(), key.n.get());
    }
    benchmark::DoNotOptimize(m.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecryptSize));
}

// The program built beside this benchmark.
std::string ProgramPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "src" / "shell" / "quorvanel").string();
}

// The peak resident set in KiB of the running process pid since it started the program (VmHWM),
// or -1. Read from /proc rather than from the child's rusage, which also counts the copy of this
// benchmark that the fork made before the program replaced it.
long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Runs the program on menu E in the workspace, its answers typed through a pipe; once it shows
// "Encrypt done" and waits at the menu, takes its peak resident set, then answers Q. -1 when the
// program did not run or did not end well.
long EncryptInProgram(const std::string& input) {
  std::filesystem::remove(Files().dir + "/OUT.ENC");
  const std::string program = ProgramPath();
  int toProgram[2];
  int fromProgram[2];
  if (pipe(toProgram) != 0 || pipe(fromProgram) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(Files().dir.c_str()) != 0) _exit(127);
    dup2(toProgram[0], STDIN_FILENO);
    dup2(fromProgram[1], STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toProgram[0]);
  close(fromProgram[1]);
  const std::string answers = "E\nK.KEY\n" + input + "\nOUT.ENC\n";
  long peak = -1;
  if (pid > 0 && write(toProgram[1], answers.data(), answers.size()) ==
                     static_cast<ssize_t>(answers.size())) {
    // Only the last few bytes are kept: the screen holds one + per block.
    std::string tail;
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fromProgram[0], buffer, sizeof buffer)) > 0) {
      tail.append(buffer, static_cast<std::size_t>(got));
      if (tail.find("Encrypt done") != std::string::npos) {
        peak = PeakResidentKiB(pid);
        break;
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
  }
  [[maybe_unused]] const ssize_t quit = write(toProgram[1], "Q\n", 2);
  close(toProgram[1]);
  close(fromProgram[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void EncryptPeakMemory(benchmark::State& state) {
  const auto mebibytes = static_cast<std::size_t>(state.range(0));
  const std::string input = "IN" + std::to_string(mebibytes) + ".BIN";
  WriteWhole(Files().dir + "/" + input, RandomBytes(mebibytes * kMiB, 3));
  long peak = -1;
  for (auto _ : state) peak = EncryptInProgram(input);
  std::filesystem::remove(Files().dir + "/" + input);
  if (peak < 0) {
    state.SkipWithError("the program did not run (is it built beside bench/?)");
    return;
  }
  state.counters["maxrss_KiB"] = static_cast<double>(peak);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mebibytes * kMiB));
}

const long kAllCores = static_cast<long>(System::ProcessorCount());

BENCHMARK(DecryptOneThread)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptOneWorker)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptOnCores)
    ->Arg(2)
    ->Arg(kAllCores)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GmpDecrypt)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EncryptPeakMemory)->Arg(1)->Arg(256)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps what the tables need while the usual display reporter shows every run.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  explicit TableReporter(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      const auto peak = run.counters.find("maxrss_KiB");
      if (peak != run.counters.end()) peakKiB_[name] = peak->second.value;
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  void PrintTables(std::FILE* out) const {
    std::fprintf(out, "\nDecrypting %zu MiB under a %d-digit key\n", kDecryptSize / kMiB, kDigits);
    std::fprintf(out, "%-28s %8s %12s %22s %12s\n", "run", "workers", "seconds",
                 "speed-up on 1 worker", "target");
    const double one = Seconds("DecryptOneWorker/");
    Row(out, "one thread", "-", "DecryptOneThread/", one, 0);
    Row(out, "one worker", "1", "DecryptOneWorker/", one, 0);
    for (const long cores : {2L, kAllCores}) {
      const std::string label = std::to_string(cores) + " cores (program's choice)";
      Row(out, label.c_str(), std::to_string(cores).c_str(),
          "DecryptOnCores/" + std::to_string(cores), one, 0.7 * static_cast<double>(cores));
    }
    Row(out, "GMP mpz_powm, one thread", "-", "GmpDecrypt/", one, 0);

    const auto small = peakKiB_.find("EncryptPeakMemory/1");
    const auto large = peakKiB_.find("EncryptPeakMemory/256");
    if (small == peakKiB_.end() || large == peakKiB_.end()) return;
    std::fprintf(out, "\nPeak resident set of the program encrypting under a %d-digit key\n",
                 kDigits);
    std::fprintf(out, "  1 MiB file: %.0f KiB; 256 MiB file: %.0f KiB; difference %.0f KiB "
                 "(target: within 1024 KiB)\n",
                 small->second, large->second, large->second - small->second);
  }

 private:
  double Seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? -1 : found->second;
  }

  void Row(std::FILE* out, const char* label, const char* workers, const std::string& name,
           double one, double target) const {
    const double seconds = Seconds(name);
    if (seconds <= 0) return;
    std::fprintf(out, "%-28s %8s %12.3f %22.2f", label, workers, seconds,
                 one > 0 ? one / seconds : 0.0);
    if (target > 0) {
      std::fprintf(out, " %12.2f\n", target);
    } else {
      std::fprintf(out, " %12s\n", "");
    }
  }

  benchmark::BenchmarkReporter* display_;
  std::map<std::string, double> seconds_;
  std::map<std::string, double> peakKiB_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  reporter.PrintTables(stdout);
  benchmark::Shutdown();
  return 0;
}
