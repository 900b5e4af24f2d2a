// The block pipeline: how much faster the program encrypts and decrypts an 8 MiB file on every
// processor it may use than on one, at 20 to 200 digits; what one worker costs against the loop on
// one thread; and the peak resident memory of the program itself encrypting files of 1 MiB and
// 256 MiB. Ends with the speed-up and memory tables.
//
// The program takes one worker per processor of its CPU affinity, so a run on n processors is the
// program's own loop under an affinity of n processors. The speed-up rounds alternate a run on one
// processor (the one the benchmark runs on when the round starts) with a run on all of them, on the
// same file; the speed-up is the median of the rounds' one / all, with its quartiles. At 7 digits
// the program keeps to one thread (the speed-up is about 1 by design). Beside it the machine's own
// ceiling: what as many independent one-thread encryptions as processors get done at once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "run_report.h"
#include "shell/processors.h"
#include "whole_file.h"

namespace {

using namespace BenchSupport;

constexpr std::size_t kFileSize = 8 * kMiB;
constexpr int kSpeedUpDigits[] = {7, 20, 50, 100, 200};
constexpr int kCeilingDigits[] = {50, 100, 200};

// Fewer rounds where one file on one processor takes seconds.
int RoundsFor(int digits) { return digits >= 200 ? 3 : digits >= 100 || digits < 20 ? 5 : 7; }

// The target speed-up on n processors.
double TargetFor(int digits, double processors) {
  return digits >= 100 ? 0.7 * processors : digits >= 50 ? 0.5 * processors : 0;
}

Directory& Dir() {
  static Directory dir;
  return dir;
}

// Per key: the 4 MiB input and its encryption by the program.
struct Files {
  explicit Files(int digits) : key(KeyOf(digits)) {
    const std::string tag = std::to_string(digits);
    input = Dir() / ("IN" + tag + ".BIN");
    encrypted = Dir() / ("IN" + tag + ".ENC");
    data = SomeBytes(kFileSize, static_cast<unsigned>(digits));
    WriteWhole(input, data);
    ok = ProgramEncrypt(key, input, encrypted);
  }

  const GmpFormat::Key& key;
  std::string input;
  std::string encrypted;
  std::string data;
  bool ok = false;
};

Files& FilesFor(int digits) {
  static std::map<int, Files> files;
  const auto found = files.find(digits);
  if (found != files.end()) return found->second;
  return files.try_emplace(digits, digits).first->second;
}

cpu_set_t& AllProcessors() {
  static cpu_set_t set = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    sched_getaffinity(0, sizeof s, &s);
    return s;
  }();
  return set;
}

// Holds the calling thread, and so the workers it starts, to the given processors.
class Affinity {
 public:
  explicit Affinity(const cpu_set_t& set) { sched_setaffinity(0, sizeof set, &set); }
  ~Affinity() { sched_setaffinity(0, sizeof(cpu_set_t), &AllProcessors()); }
  Affinity(const Affinity&) = delete;
  Affinity& operator=(const Affinity&) = delete;
};

cpu_set_t ThisProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpu = sched_getcpu();
  if (cpu >= 0 && CPU_ISSET(cpu, &AllProcessors())) {
    CPU_SET(cpu, &set);
    return set;
  }
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &AllProcessors())) {
      CPU_SET(c, &set);
      break;
    }
  }
  return set;
}

// One whole file in the given direction under the given processors; false when it failed.
bool RunFile(const Files& files, bool decrypt, const cpu_set_t& processors) {
  const Affinity held(processors);
  const std::string output = Dir() / "OUT.BIN";
  // Without the output's flush to stable storage: the same on one processor as on all, it says
  // nothing of the speed-up (bench_flush measures it).
  return decrypt ? ProgramDecrypt(files.key, files.encrypted, output, kUnflushed)
                 : ProgramEncrypt(files.key, files.input, output, kUnflushed);
}

bool OutputRight(const Files& files, bool decrypt) {
  const std::string output = ReadWhole(Dir() / "OUT.BIN");
  return decrypt ? output == files.data : GmpFormat::Decode(files.key, output).data == files.data;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Rounds of all processors against one; ratio is all / one. Beside it the processor time the
// calling thread (which reads, writes and hands the blocks over) spends per block on all
// processors, against the wall time per block on one: their ratio bounds the speed-up however
// idle the machine, and neither depends much on the neighbours' load.
void SpeedUp(benchmark::State& state, int digits, bool decrypt) {
  const Files& files = FilesFor(digits);
  bool ok = files.ok;
  double mainSeconds = 0;
  double oneSeconds = 0;
  int allRuns = 0;
  int oneRuns = 0;
  AlternateRounds(
      state,
      [&] {
        const double start = ThreadSeconds();
        ok = RunFile(files, decrypt, AllProcessors()) && ok;
        mainSeconds += ThreadSeconds() - start;
        ++allRuns;
      },
      [&] {
        const auto start = std::chrono::steady_clock::now();
        ok = RunFile(files, decrypt, ThisProcessor()) && ok;
        oneSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++oneRuns;
      });
  if (!ok || !OutputRight(files, decrypt)) state.SkipWithError("a file failed or came out wrong");
  const double blocks = static_cast<double>(GmpFormat::BlockCount(
      files.key, GmpFormat::StreamHead(files.input, files.data).size()));
  state.counters["main_us_per_block"] = mainSeconds / allRuns / blocks * 1e6;
  state.counters["one_us_per_block"] = oneSeconds / oneRuns / blocks * 1e6;
  state.counters["processors"] = static_cast<double>(Shell::ProcessorCount());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The i-th processor the benchmark may use.
int NthProcessor(int i) {
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &AllProcessors()) && i-- == 0) return c;
  }
  return -1;
}

// Seconds for `copies` whole encryptions at once on one thread each, every one in a child process
// of its own on a processor of its own, with its own output; they start together once all are
// forked. -1 when one failed.
double SecondsForCopies(const Files& files, int copies) {
  int start[2];
  if (pipe(start) != 0) return -1;
  std::vector<pid_t> children;
  for (int i = 0; i < copies; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(NthProcessor(i), &one);
      char go;
      const bool ready = sched_setaffinity(0, sizeof one, &one) == 0 && read(start[0], &go, 1) == 0;
      const std::string output = Dir() / ("COPY" + std::to_string(i) + ".BIN");
      _exit(ready && ProgramEncrypt(files.key, files.input, output, kUnflushed) ? 0 : 1);
    }
    if (pid > 0) children.push_back(pid);
  }
  close(start[0]);
  const auto begin = std::chrono::steady_clock::now();
  close(start[1]);
  bool ok = static_cast<int>(children.size()) == copies;
  for (const pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return ok ? seconds : -1;
}

// What the machine itself allows: as many independent one-thread encryptions at once as there
// are processors, against one alone, in alternating rounds. Processors that share a core, a cache
// or (on a virtual machine) the host's cores with a neighbour do not each give one processor's
// speed; a speed-up near this ceiling has nothing left to gain. ceiling = processors * one / all.
// Each round also times the program on all processors (its workers) on the same file: against the
// copies' time per file (all / processors) it compares two runs that both keep every processor
// busy, so it depends little on how fast a processor alone happens to be.
void Ceiling(benchmark::State& state, int digits) {
  const Files& files = FilesFor(digits);
  const int processors = CPU_COUNT(&AllProcessors());
  std::vector<double> ceilings;
  std::vector<double> poolRatios;
  bool ok = files.ok;
  bool oneFirst = true;
  for (auto _ : state) {
    double one = 0;
    double all = 0;
    if (oneFirst) {
      one = SecondsForCopies(files, 1);
      all = SecondsForCopies(files, processors);
    } else {
      all = SecondsForCopies(files, processors);
      one = SecondsForCopies(files, 1);
    }
    oneFirst = !oneFirst;
    const auto start = std::chrono::steady_clock::now();
    ok = RunFile(files, false, AllProcessors()) && ok;
    const double pool =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = ok && one > 0 && all > 0;
    if (!ok) break;
    ceilings.push_back(processors * one / all);
    poolRatios.push_back(pool * processors / all);
    state.SetIterationTime(all);
  }
  if (!ok) {
    state.SkipWithError("an encryption failed");
    return;
  }
  state.counters["ceiling"] = Quantile(ceilings, 0.5);
  state.counters["ceiling_q1"] = Quantile(ceilings, 0.25);
  state.counters["ceiling_q3"] = Quantile(ceilings, 0.75);
  state.counters["pool_per_copy"] = Quantile(poolRatios, 0.5);
  state.counters["pool_per_copy_q1"] = Quantile(poolRatios, 0.25);
  state.counters["pool_per_copy_q3"] = Quantile(poolRatios, 0.75);
}

// Rounds of one worker against the loop on one thread, decrypting: what the hand-over costs.
void OneWorker(benchmark::State& state, int digits) {
  const Files& files = FilesFor(digits);
  bool ok = files.ok;
  const auto run = [&](bool worker) {
    const std::string output = Dir() / "OUT.BIN";
    const std::size_t workers = worker ? 1 : Encryption::kCallingThread;
    ok = ProgramDecrypt(files.key, files.encrypted, output, kFlushed, OutputPath::kRenamed, workers) &&
         ok;
  };
  AlternateRounds(state, [&] { run(true); }, [&] { run(false); });
  if (!ok || !OutputRight(files, true)) state.SkipWithError("a file failed or came out wrong");
}

// The program built beside this benchmark.
std::string ProgramPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "src" / "program" / "quorvanel").string();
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

// Runs the program on menu E in the workspace under a 200-digit key, its answers typed through a
// pipe; once it shows "Encrypt done" and waits at the menu, takes its peak resident set, then
// answers Q. -1 when the program did not run or did not end well.
long EncryptInProgram(const std::string& input) {
  const std::string dir = Dir() / "";
  std::filesystem::remove(dir + "OUT.ENC");
  WriteWhole(dir + "K.KEY", GmpFormat::KeyFileText(KeyOf(200).n, 'e', KeyOf(200).e));
  const std::string program = ProgramPath();
  int toProgram[2];
  int fromProgram[2];
  if (pipe(toProgram) != 0 || pipe(fromProgram) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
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
  const std::string input = "PEAK" + std::to_string(mebibytes) + ".BIN";
  WriteWhole(Dir() / input, SomeBytes(mebibytes * kMiB, 3));
  long peak = -1;
  for (auto _ : state) peak = EncryptInProgram(input);
  std::filesystem::remove(Dir() / input);
  if (peak < 0) {
    state.SkipWithError("the program did not run (is it built beside bench/?)");
    return;
  }
  state.counters["maxrss_KiB"] = static_cast<double>(peak);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mebibytes * kMiB));
}

void Register() {
  for (const int digits : kSpeedUpDigits) {
    for (const bool decrypt : {true, false}) {
      const std::string name =
          std::string(decrypt ? "SpeedUpDecrypt/" : "SpeedUpEncrypt/") + std::to_string(digits);
      benchmark::RegisterBenchmark(name.c_str(), SpeedUp, digits, decrypt)
          ->Iterations(RoundsFor(digits))->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  for (const int digits : kCeilingDigits) {
    const std::string name = "Ceiling/" + std::to_string(digits);
    benchmark::RegisterBenchmark(name.c_str(), Ceiling, digits)
        ->Iterations(RoundsFor(digits))->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  for (const int digits : {50, 200}) {
    const std::string name = "OneWorker/" + std::to_string(digits);
    benchmark::RegisterBenchmark(name.c_str(), OneWorker, digits)
        ->Iterations(RoundsFor(digits))->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("EncryptPeakMemory", EncryptPeakMemory)
      ->Arg(1)->Arg(256)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The speed-up is one / all, the inverse of the measured ratio; so are its quartiles.
std::string SpeedUpText(const RunReport& report, const std::string& run) {
  if (report.Get(run, "ratio") <= 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f [%.2f %.2f]", 1 / report.Get(run, "ratio"),
                1 / report.Get(run, "ratio_q3"), 1 / report.Get(run, "ratio_q1"));
  return text;
}

// The time per block on one processor, the main thread's processor time per block on all, and
// the speed-up they allow.
std::string ShareText(const RunReport& report, const std::string& run) {
  const double one = report.Get(run, "one_us_per_block");
  const double main = report.Get(run, "main_us_per_block");
  if (one <= 0 || main <= 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f / %.3f (bound %.0f)", one, main, one / main);
  return text;
}

// The tables at the end, from the runs the report kept.
void PrintTables(const RunReport& report, std::FILE* out) {
  const auto processors = static_cast<double>(Shell::ProcessorCount());
  std::fprintf(out, "\nSpeed-up of a %zu MiB file on %.0f processors over one (median "
                    "[quartiles] of alternating rounds)\n", kFileSize / kMiB, processors);
  std::fprintf(out, "%6s %22s %22s %8s | %34s\n", "digits", "decrypt", "encrypt", "target",
               "us per block: one processor / main");
  for (const int digits : kSpeedUpDigits) {
    const std::string arg = std::to_string(digits);
    const std::string decrypt = "SpeedUpDecrypt/" + arg;
    const std::string encrypt = "SpeedUpEncrypt/" + arg;
    std::fprintf(out, "%6d %22s %22s %8.1f | %s, %s\n", digits,
                 SpeedUpText(report, decrypt).c_str(), SpeedUpText(report, encrypt).c_str(),
                 TargetFor(digits, processors), ShareText(report, decrypt).c_str(),
                 ShareText(report, encrypt).c_str());
  }
  for (const int digits : kCeilingDigits) {
    const std::string name = "Ceiling/" + std::to_string(digits);
    if (!report.Has(name)) continue;
    std::fprintf(out, "Ceiling at %d digits (%.0f one-thread encryptions at once against one): "
                 "%.2f [%.2f %.2f]; the program on all processors per file against one of those "
                 "copies: %.2f [%.2f %.2f]\n", digits, processors, report.Get(name, "ceiling"),
                 report.Get(name, "ceiling_q1"), report.Get(name, "ceiling_q3"),
                 report.Get(name, "pool_per_copy"), report.Get(name, "pool_per_copy_q1"),
                 report.Get(name, "pool_per_copy_q3"));
  }
  for (const int digits : {50, 200}) {
    const std::string name = "OneWorker/" + std::to_string(digits);
    if (!report.Has(name)) continue;
    std::fprintf(out, "One worker / one thread, decrypting at %d digits: %s\n", digits,
                 report.RatioText(name).c_str());
  }

  const double small = report.Get("EncryptPeakMemory/1", "maxrss_KiB");
  const double large = report.Get("EncryptPeakMemory/256", "maxrss_KiB");
  if (small <= 0 || large <= 0) return;
  std::fprintf(out, "\nPeak resident set of the program encrypting under a 200-digit key\n");
  std::fprintf(out, "  1 MiB file: %.0f KiB; 256 MiB file: %.0f KiB; difference %.0f KiB "
               "(target: within 1024 KiB)\n", small, large, large - small);
}

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunWithReport(argc, argv, Register, PrintTables); }
