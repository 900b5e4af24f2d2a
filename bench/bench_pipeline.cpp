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
//
// Against the disk: files of 8 and 64 MiB, closed as the program closes them (flushed), on one
// processor and on all, beside the time `dd bs=1M conv=fsync` takes to read, write and flush the
// same bytes into a new file, as the program's runs make a new output. The powers alone on all
// processors would take one / ceiling; the program can do no better than the larger of that and
// the copy, and the table gives its time against that floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
constexpr std::size_t kFloorMebibytes[] = {8, 64};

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

// Per key and size: the input and its encryption by the program.
struct Files {
  Files(int digits, std::size_t size) : key(KeyOf(digits)) {
    const std::string tag = std::to_string(digits) + "-" + std::to_string(size / kMiB);
    input = Dir() / ("IN" + tag + ".BIN");
    encrypted = Dir() / ("IN" + tag + ".ENC");
    data = SomeBytes(size, static_cast<unsigned>(digits));
    WriteWhole(input, data);
    ok = ProgramEncrypt(key, input, encrypted);
  }

  const GmpFormat::Key& key;
  std::string input;
  std::string encrypted;
  std::string data;
  bool ok = false;
};

Files& FilesFor(int digits, std::size_t size = kFileSize) {
  static std::map<std::pair<int, std::size_t>, Files> files;
  const auto found = files.find({digits, size});
  if (found != files.end()) return found->second;
  return files.try_emplace({digits, size}, digits, size).first->second;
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

// One whole file in the given direction under the given processors; false when it failed. By
// default without the output's flush to stable storage: the same on one processor as on all, it
// says nothing of the speed-up (bench_flush measures it).
bool RunFile(const Files& files, bool decrypt, const cpu_set_t& processors,
             CloseFunction close = kUnflushed) {
  const Affinity held(processors);
  const std::string output = Dir() / "OUT.BIN";
  return decrypt ? ProgramDecrypt(files.key, files.encrypted, output, close)
                 : ProgramEncrypt(files.key, files.input, output, close);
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

// What `dd if=input of=output bs=1M conv=fsync` does: the bytes read and written a MiB at a time
// into a new file, then flushed; its seconds, or -1 when a call failed.
double CopySeconds(const std::string& input, const std::string& output) {
  static std::array<char, kMiB> buffer;
  const auto start = std::chrono::steady_clock::now();
  const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t got = 1; ok && got > 0;) {
    got = read(in, buffer.data(), buffer.size());
    ok = got >= 0 && write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) ok = close(out) == 0 && ok;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

// The bytes an encryption of the files' input has: its header, then its blocks.
std::uintmax_t EncryptedSize(const Files& files) {
  return GmpFormat::kHeaderStart.size() + kKeyName.size() + 1 +
         GmpFormat::BlockCount(files.key, GmpFormat::StreamHead(files.input, files.data).size()) *
             files.key.CipherBlockSize();
}

// Rounds of a whole file on all processors, on one, and the copy of its input, each closed as the
// program closes (flushed), the order turning each round. all_ms, one_ms and copy_ms are the
// medians; speed_up the median of the rounds' one / all.
void OverTheFloor(benchmark::State& state, int digits, std::size_t size, bool decrypt) {
  const Files& files = FilesFor(digits, size);
  const std::string& input = decrypt ? files.encrypted : files.input;
  bool ok = files.ok;
  std::vector<double> all;
  std::vector<double> one;
  std::vector<double> copy;
  std::vector<double> speedUps;
  // Every run makes a new output, as E and D do under a new name: the old one is removed before the
  // clock starts. Replacing a file adds the file system's release of the old one, which grows with
  // its size and has nothing to do with the powers (ext4 here: a rename onto a file of 8 MiB took
  // 1.1 ms, onto one of 64 MiB 7.3 ms; bench_flush's RenameCost measures replacing).
  const std::string output = Dir() / "OUT.BIN";
  const std::string copyOutput = Dir() / "COPY.BIN";
  const auto timed = [&](const cpu_set_t& processors) {
    std::filesystem::remove(output);
    const auto start = std::chrono::steady_clock::now();
    ok = RunFile(files, decrypt, processors, kFlushed) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int turn = 0;
  for (auto _ : state) {
    std::array<double, 3> seconds{};
    for (int i = 0; i < 3; ++i) {
      switch ((turn + i) % 3) {
        case 0: seconds[0] = timed(AllProcessors()); break;
        case 1: seconds[1] = timed(ThisProcessor()); break;
        default:
          std::filesystem::remove(copyOutput);
          seconds[2] = CopySeconds(input, copyOutput);
          break;
      }
    }
    turn = (turn + 1) % 3;
    ok = ok && seconds[2] > 0;
    all.push_back(seconds[0]);
    one.push_back(seconds[1]);
    copy.push_back(seconds[2]);
    speedUps.push_back(seconds[1] / seconds[0]);
    state.SetIterationTime(seconds[0]);
  }
  const bool right = decrypt ? ReadWhole(output) == files.data
                             : std::filesystem::file_size(output) == EncryptedSize(files);
  if (!ok || !right) state.SkipWithError("a file failed or came out wrong");
  state.counters["all_ms"] = Quantile(all, 0.5) * 1000;
  state.counters["one_ms"] = Quantile(one, 0.5) * 1000;
  state.counters["copy_ms"] = Quantile(copy, 0.5) * 1000;
  state.counters["speed_up"] = Quantile(speedUps, 0.5);
  state.counters["speed_up_q1"] = Quantile(speedUps, 0.25);
  state.counters["speed_up_q3"] = Quantile(speedUps, 0.75);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

std::string FloorName(int digits, std::size_t mebibytes, bool decrypt) {
  return std::string(decrypt ? "FloorDecrypt/" : "FloorEncrypt/") + std::to_string(digits) + "/" +
         std::to_string(mebibytes);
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
  for (const int digits : kCeilingDigits) {
    for (const std::size_t mebibytes : kFloorMebibytes) {
      for (const bool decrypt : {true, false}) {
        // Rounds of a 64 MiB file take seconds on one processor.
        const int rounds = mebibytes > 8 ? std::max(3, RoundsFor(digits) - 2) : RoundsFor(digits);
        benchmark::RegisterBenchmark(FloorName(digits, mebibytes, decrypt).c_str(), OverTheFloor,
                                     digits, mebibytes * kMiB, decrypt)
            ->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
      }
    }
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

// Each file on all processors against the floor: the larger of the powers alone on all of them
// (one processor's time over the ceiling) and the copy. Target: 1.1 for 64 MiB, 1.25 for 8 MiB.
void PrintFloorTable(const RunReport& report, std::FILE* out) {
  bool header = false;
  for (const int digits : kCeilingDigits) {
    const double ceiling = report.Get("Ceiling/" + std::to_string(digits), "ceiling");
    for (const std::size_t mebibytes : kFloorMebibytes) {
      for (const bool decrypt : {true, false}) {
        const std::string name = FloorName(digits, mebibytes, decrypt);
        if (!report.Has(name)) continue;
        if (!header) {
          std::fprintf(out, "\nOn all processors against the floor: max(one / ceiling, dd bs=1M "
                            "conv=fsync), every output flushed (medians of alternating rounds)\n");
          std::fprintf(out, "%6s %4s %3s %10s %10s %8s %22s %8s %10s %9s %7s\n", "digits", "MiB",
                       "dir", "one ms", "all ms", "dd ms", "speed-up [quartiles]", "ceiling",
                       "floor ms", "all/floor", "target");
          header = true;
        }
        const double one = report.Get(name, "one_ms");
        const double all = report.Get(name, "all_ms");
        const double copy = report.Get(name, "copy_ms");
        const double floor = std::max(ceiling > 0 ? one / ceiling : 0, copy);
        char speedUp[48];
        std::snprintf(speedUp, sizeof speedUp, "%.2f [%.2f %.2f]", report.Get(name, "speed_up"),
                      report.Get(name, "speed_up_q1"), report.Get(name, "speed_up_q3"));
        std::fprintf(out, "%6d %4zu %3s %10.1f %10.1f %8.1f %22s %8.2f %10.1f %9.2f %7.2f\n",
                     digits, mebibytes, decrypt ? "D" : "E", one, all, copy, speedUp, ceiling,
                     floor, ceiling > 0 ? all / floor : 0, mebibytes > 8 ? 1.1 : 1.25);
      }
    }
  }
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
  PrintFloorTable(report, out);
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
