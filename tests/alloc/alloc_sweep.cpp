// The allocation-failure sweep. For each scenario of the table (start-up from
// buffers, start-up from the folder, and one whole request of each kind on a
// fresh engine and on a second image) a counting run finds how many
// allocations the scenario makes; then, for each N, a process of its own
// refuses the Nth allocation (mode "once") or every one from the Nth on (mode
// "from"). Each call must either give its documented failure code or the
// right answer; then, with allocation working again, the failed call and the
// rest, or once all passed the last request again, must give the right
// answers. A crash, an abort, a hang, a sanitizer report (a leak under the
// leak check) or a wrong answer is a fault of that point.
//
// The right answers come from a process of their own, and the sweep forks
// each point from a process that did nothing but the scenario's preparation,
// so that a start-up swept here is the process's first, as on a phone.
//
//   cadrix_alloc_sweep [--model DIR] [--scratch DIR] [--scenario NAME]...
//       [--mode once|from|both] [--stride K] [--first N] [--last N]
//       [--jobs J] [--timeout SECONDS] [--show K] [--trace N] [--list]
//
// --trace N runs point N alone with the library's log and a backtrace of the
// refused allocation on standard error. Exit status: 0 no fault, 1 faults,
// 2 the sweep itself could not run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "alloc/failing_allocator.h"
#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

#if defined(__SANITIZE_ADDRESS__)
#define CADRIX_SWEEP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CADRIX_SWEEP_ASAN 1
#endif
#endif
#ifdef CADRIX_SWEEP_ASAN
#include <sanitizer/common_interface_defs.h>

// Leaks inside the dependencies on their own failure paths; see the file.
// The sanitizer looks the hook up by name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0:suppressions=" CADRIX_ALLOC_LSAN_SUPPRESSIONS;
}
#endif

namespace {

namespace fs = std::filesystem;
using allocfail::Mode;

constexpr int kBgr24 = 32;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// A picture with one object, and a face for the crop with faces.
struct Picture {
  std::vector<unsigned char> bgr;
  std::array<int, 4> face;
};

// A textured ground with an elliptic red object; drawn without OpenCV, which
// only the scenarios may touch first.
Picture picture(int cx, int cy, int rx, int ry, uint32_t seed, std::array<int, 4> face) {
  Picture p{std::vector<unsigned char>(kPixels * 3), face};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t h =
          (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^ seed;
      h = (h ^ (h >> 13)) * 0x5bd1e995u;
      const int noise = static_cast<int>((h >> 24) & 31) - 16;
      const double dx = static_cast<double>(x - cx) / rx;
      const double dy = static_cast<double>(y - cy) / ry;
      const bool object = dx * dx + dy * dy <= 1.0;
      unsigned char* px = &p.bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
      const int b = object ? 40 : 100, g = object ? 50 : 125, r = object ? 215 : 105;
      px[0] = static_cast<unsigned char>(std::clamp(b + noise, 0, 255));
      px[1] = static_cast<unsigned char>(std::clamp(g + noise, 0, 255));
      px[2] = static_cast<unsigned char>(std::clamp(r + noise, 0, 255));
    }
  }
  return p;
}

struct Fixture {
  std::string deploy;
  std::string train;
  std::string folder;
  std::array<Picture, 2> pictures;
};

// Room for the right answers of each scenario's steps.
constexpr size_t kMaxScenarios = 16;
constexpr size_t kMaxSteps = 4;

// The right answers of each scenario's steps on each picture, made with
// allocation working in a process of their own and shared with all later
// ones.
struct Answers {
  int rect[kMaxScenarios][kMaxSteps][2][4];
  unsigned char map[kMaxScenarios][2][kPixels];
};

enum class Outcome { kRight, kFailed, kWrong };

// What the calls of one process work on.
struct Run {
  Fixture* fixture;
  Answers* answers;
  bool record = false;  // store the answers instead of checking them
  size_t scenario = 0;  // whose answers apply
  size_t step = 0;
  CadrixAPP* engine = nullptr;
  int picture = 0;
  std::vector<unsigned char> map = std::vector<unsigned char>(kPixels);  // before arming
  char detail[200] = "";
};

// Writes the outcome's detail without allocating: calls run armed.
__attribute__((format(printf, 3, 4))) Outcome note(Run& r, Outcome o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(r.detail, sizeof r.detail, format, args);
  va_end(args);
  return o;
}

void releaseEngine(Run& r) {
  vorx_Cadrix_Release(r.engine);
  r.engine = nullptr;
}

// As a native caller starts up, with the lock that serialises start-ups.
Outcome startUpFromBuffers(Run& r) {
  releaseEngine(r);
  CadrixAPP* engine = vorx_Cadrix_Init();
  if (!engine) return note(r, Outcome::kFailed, "Init gave no engine");
  std::string& deploy = r.fixture->deploy;
  std::string& train = r.fixture->train;
  loadDeployBuffer(engine, deploy.data(), static_cast<int>(deploy.size()));
  loadTrainBuffer(engine, train.data(), static_cast<int>(train.size()));
  pthread_mutex_lock(&mutex);
  const int built = sysInit(engine);
  pthread_mutex_unlock(&mutex);
  engine->deployBuf = engine->trainBuf = nullptr;
  if (built == 1) {
    r.engine = engine;
    return Outcome::kRight;
  }
  vorx_Cadrix_Release(engine);
  return note(r, built == 0 ? Outcome::kFailed : Outcome::kWrong, "sysInit gave %d", built);
}

Outcome startUpFromFolder(Run& r) {
  releaseEngine(r);
  const int64_t handle = cadrix::startUpFrom(r.fixture->folder.c_str());
  if (handle == cadrix::kInitFailed || handle == cadrix::kOutOfMemory)
    return note(r, Outcome::kFailed, "startUpFrom gave %lld", static_cast<long long>(handle));
  if (handle <= 0)
    return note(r, Outcome::kWrong, "startUpFrom gave %lld", static_cast<long long>(handle));
  r.engine = reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle));
  return Outcome::kRight;
}

Outcome takeImage(Run& r) {
  const Picture& p = r.fixture->pictures[r.picture];
  if (vorx_Cadrix_SetByteImage(r.engine, p.bgr.data(), kWidth, kHeight, kBgr24) == 0)
    return note(r, Outcome::kFailed, "setter gave 0");
  return Outcome::kRight;
}

bool requestFailure(int code) { return code == -1 || code == -4 || code == -5; }

Outcome codeOutcome(Run& r, int code) {
  if (r.record) return note(r, Outcome::kWrong, "%d while making the answers", code);
  return note(r, requestFailure(code) ? Outcome::kFailed : Outcome::kWrong, "gave %d", code);
}

Outcome rectAnswer(Run& r, int code, const int* got) {
  int* right = r.answers->rect[r.scenario][r.step][r.picture];
  if (code != 0) return codeOutcome(r, code);
  if (r.record) std::copy(got, got + 4, right);
  if (std::equal(got, got + 4, right)) return Outcome::kRight;
  return note(r, Outcome::kWrong, "0 with (%d,%d,%d,%d) where (%d,%d,%d,%d) is right", got[0],
              got[1], got[2], got[3], right[0], right[1], right[2], right[3]);
}

Outcome objectRect(Run& r) {
  int rect[4] = {-7, -7, -7, -7};
  const int code = vorx_Cadrix_findObjectRect(r.engine, rect);
  return rectAnswer(r, code, rect);
}

Outcome featureMap(Run& r) {
  std::fill(r.map.begin(), r.map.end(), 0x5a);
  const int code = vorx_Cadrix_makeFeatureMap(r.engine, r.map.data());
  if (code != 0) return codeOutcome(r, code);
  unsigned char* right = r.answers->map[r.scenario][r.picture];
  if (r.record) std::copy(r.map.begin(), r.map.end(), right);
  size_t differ = 0;
  for (size_t i = 0; i < kPixels; ++i) differ += r.map[i] != right[i];
  if (differ == 0) return Outcome::kRight;
  return note(r, Outcome::kWrong, "0 with %zu of %zu bytes wrong", differ, kPixels);
}

Outcome crop(Run& r, int aspectW, int aspectH) {
  int rect[4] = {-7, -7, -7, -7};
  const int code = vorx_Cadrix_getCrop(r.engine, aspectW, aspectH, rect);
  return rectAnswer(r, code, rect);
}

Outcome wideCrop(Run& r) { return crop(r, 16, 9); }
Outcome squareCrop(Run& r) { return crop(r, 1, 1); }

Outcome addFace(Run& r) {
  const std::array<int, 4>& f = r.fixture->pictures[r.picture].face;
  const int code = vorx_Cadrix_addFaceRoi(r.engine, f[0], f[1], f[2], f[3]);
  if (code == 0) return Outcome::kRight;
  return note(r, code == -1 ? Outcome::kFailed : Outcome::kWrong, "gave %d", code);
}

struct Step {
  const char* name;
  Outcome (*run)(Run&);
};

const Step kBuffers{"start-up from buffers", startUpFromBuffers};
const Step kFolder{"start-up from the folder", startUpFromFolder};
const Step kImage{"image setter", takeImage};
const Step kObject{"findObjectRect", objectRect};
const Step kMap{"makeFeatureMap", featureMap};
const Step kWide{"getCrop 16:9", wideCrop};
const Step kFace{"addFaceRoi", addFace};
const Step kSquare{"getCrop 1:1", squareCrop};

// What a scenario's process has done before arming.
enum class Before {
  kNothing,       // a process that never started up
  kStartUp,       // an engine started from buffers
  kFirstPicture,  // and the steps' requests answered right on the first picture
};

struct Scenario {
  std::string name;
  Before before;
  std::vector<Step> steps;
  // Where the calls start again, allocation working, when all passed armed.
  size_t again;
  size_t answers;  // the scenario whose right answers apply: a fresh twin's
};

// The one table: the start-ups, then each request on a fresh engine and on
// a second image.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> table = [] {
    std::vector<Scenario> t = {
        {"startup-buffers", Before::kNothing, {kBuffers, kImage, kObject, kMap}, 0, 0},
        {"startup-folder", Before::kNothing, {kFolder, kImage, kObject, kMap}, 0, 1},
    };
    const std::vector<Scenario> requests = {
        {"object", Before::kStartUp, {kImage, kObject}, 1, 0},
        {"map", Before::kStartUp, {kImage, kMap}, 1, 0},
        {"crop", Before::kStartUp, {kImage, kObject, kWide}, 2, 0},
        {"face-crop", Before::kStartUp, {kImage, kFace, kSquare}, 2, 0},
        {"face-map-crop", Before::kStartUp, {kImage, kFace, kObject, kWide}, 3, 0},
    };
    for (const Scenario& s : requests) {
      t.push_back(s);
      t.back().answers = t.size() - 1;
      t.push_back({s.name + "-second", Before::kFirstPicture, s.steps, s.again, t.size() - 1});
    }
    return t;
  }();
  return table;
}

Outcome runStep(const Scenario& s, size_t i, Run& r) {
  r.scenario = s.answers;
  r.step = i;
  return s.steps[i].run(r);
}

// What a point's process reports, in memory shared with the sweep.
enum Phase { kPreparing, kArmed, kRecovering, kDone };
enum Verdict { kPassed, kWrongAnswer, kWrongAfter };

struct Slot {
  int phase;
  int step;
  int verdict;
  int failedStep;  // the step that gave its failure code armed, or -1
  uint64_t allocations;
  uint64_t refused;
  char detail[200];
};

// The sweep's own trouble, on standard output: its processes send standard
// error, where the library logs, to /dev/null.
[[noreturn]] void cannot(const char* what) {
  std::printf("the sweep cannot run: %s: %s\n", what, std::strerror(errno));
  std::fflush(stdout);
  std::_Exit(2);
}

template <typename T>
T* sharedArray(size_t count) {
  void* p =
      mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) cannot("mmap");
  return static_cast<T*>(p);
}

// Output without allocating, for what a point prints while armed.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) (void)!write(2, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

struct Options {
  std::string model = CADRIX_REFERENCE_MODEL_DIR;
  std::string scratch;
  std::vector<std::string> scenarios;
  std::vector<Mode> modes = {Mode::kOnce, Mode::kFromOn};
  uint64_t stride = 1;
  uint64_t first = 1;
  uint64_t last = 0;  // 0: the scenario's count
  int jobs = 0;
  int timeout = 0;  // seconds; 0: from the counting run
  int show = 3;
  uint64_t trace = 0;
};

const char* modeName(Mode m) {
  switch (m) {
    case Mode::kCount:
      return "count";
    case Mode::kOnce:
      return "once";
    case Mode::kFromOn:
      return "from";
  }
  return "?";
}

// Sends `fd` to the file, by default /dev/null; the library logs every call
// on standard error.
void silence(int fd, const char* file = "/dev/null") {
  const int to = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to < 0) return;
  dup2(to, fd);
  close(to);
}

// One point, in a process of its own: never returns.
// `loud` keeps the library's log and the steps' outcomes on standard error.
[[noreturn]] void point(const Scenario& s, Run& run, Mode mode, uint64_t n, Slot& slot, bool loud,
                        const std::string& reportPrefix, int timeout) {
  alarm(static_cast<unsigned>(timeout));
  if (!loud) {
    // Kept: the undefined-behaviour checker reports on standard error.
    silence(1);
    silence(2, (reportPrefix + ".log").c_str());
#ifdef CADRIX_SWEEP_ASAN
    __sanitizer_set_report_path(reportPrefix.c_str());
#endif
  }
  std::memset(&slot, 0, sizeof slot);
  slot.failedStep = -1;
  const size_t steps = s.steps.size();
  auto finish = [&](int verdict, size_t step) {
    slot.verdict = verdict;
    slot.step = static_cast<int>(step);
    std::memcpy(slot.detail, run.detail, sizeof slot.detail);
  };

  slot.phase = kArmed;
  allocfail::arm(mode, n);
  size_t resume = s.again;
  bool wrong = false;
  for (size_t i = 0; i < steps; ++i) {
    slot.step = static_cast<int>(i);
    const Outcome out = runStep(s, i, run);
    if (loud)
      say("armed: %s: %s %s\n", s.steps[i].name,
          out == Outcome::kRight    ? "right"
          : out == Outcome::kFailed ? "failed"
                                    : "WRONG",
          out == Outcome::kRight ? "" : run.detail);
    if (out == Outcome::kFailed) {
      slot.failedStep = static_cast<int>(i);
      resume = i;
      break;
    }
    if (out == Outcome::kWrong) {
      finish(kWrongAnswer, i);
      wrong = true;
      break;
    }
  }
  const allocfail::Tally tally = allocfail::disarm();
  slot.allocations = tally.allocations;
  slot.refused = tally.refused;

  slot.phase = kRecovering;
  for (size_t i = resume; !wrong && i < steps; ++i) {
    slot.step = static_cast<int>(i);
    const Outcome out = runStep(s, i, run);
    if (loud)
      say("again: %s: %s %s\n", s.steps[i].name, out == Outcome::kRight ? "right" : "WRONG",
          out == Outcome::kRight ? "" : run.detail);
    if (out != Outcome::kRight) {
      finish(kWrongAfter, i);
      wrong = true;
    }
  }
  releaseEngine(run);
  slot.phase = kDone;
  // A normal exit, so that the leak check runs.
  std::exit(0);
}

// The ways a point can fail, each counted apart.
enum Fault { kCrash, kAbort, kHang, kSanitizer, kWrong, kWrongRecovery, kLeak, kExit, kFaults };
const char* const kFaultNames[kFaults] = {"crash", "abort",       "hang", "sanitizer",
                                          "wrong", "wrong after", "leak", "exit"};

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The summary of a sanitizer report and the first frames of its first stack
// past the allocator, which tell its cause apart.
std::string reportLine(const std::string& report) {
  const size_t at = report.find("SUMMARY: ");
  std::string line = at == std::string::npos
                         ? "sanitizer report"
                         : report.substr(at + 9, report.find('\n', at) - at - 9);
  int frames = 0;
  for (size_t pos = report.find("    #"); pos != std::string::npos && frames < 3;
       pos = report.find("    #", pos + 1)) {
    const std::string frame = report.substr(pos, report.find('\n', pos) - pos);
    if (frame.find("    #0 ") == 0 && frames > 0) break;  // the next stack
    const size_t in = frame.find(" in ");
    if (in == std::string::npos || frame.find("libsanitizer") != std::string::npos ||
        frame.find("failing_allocator") != std::string::npos)
      continue;
    std::string function = frame.substr(in + 4);
    function = function.substr(0, std::min(function.find(" /"), function.find(" (")));
    line += (frames++ == 0 ? " from " : " < ") + function;
  }
  return line;
}

// From a point's standard error: the undefined-behaviour checker's report,
// or else the last line that is not the library's log (what an abort says).
std::string stderrLine(const std::string& text) {
  std::string last;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    if (line.find("runtime error:") != std::string::npos) return line;
    if (!line.empty() && line.rfind("[KDL_2]", 0) != 0) last = line;
    pos = end + 1;
  }
  return last;
}

struct Judged {
  std::vector<std::pair<Fault, std::string>> faults;
};

Judged judge(const Scenario& s, int status, const Slot& slot, const std::string& reportFile,
             const std::string& logFile) {
  Judged j;
  const auto at = [&](int step, int phase) {
    if (phase == kDone) return std::string("at exit");
    if (phase == kPreparing) return std::string("before arming");
    const char* name = step >= 0 && static_cast<size_t>(step) < s.steps.size()
                           ? s.steps[static_cast<size_t>(step)].name
                           : "?";
    return std::string("in ") + name +
           (phase == kArmed ? " (armed)" : " (allocation working again)");
  };
  const std::string report = readText(reportFile);
  const std::string said = stderrLine(readText(logFile));
  const std::string saying = said.empty() ? "" : ": " + said;
  if (said.find("runtime error:") != std::string::npos) {
    j.faults.emplace_back(kSanitizer, said + " " + at(slot.step, slot.phase));
  } else if (!report.empty()) {
    const bool leak = report.find("LeakSanitizer: detected memory leaks") != std::string::npos;
    j.faults.emplace_back(leak ? kLeak : kSanitizer,
                          reportLine(report) + " " + at(slot.step, slot.phase) + "; " + reportFile);
  } else if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const Fault fault = sig == SIGALRM ? kHang : sig == SIGABRT ? kAbort : kCrash;
    const char* what = sig == SIGALRM ? "no end" : strsignal(sig);
    j.faults.emplace_back(fault, what + (" " + at(slot.step, slot.phase)) + saying);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    j.faults.emplace_back(kExit, "exit " + std::to_string(WEXITSTATUS(status)) + " " +
                                     at(slot.step, slot.phase) + saying);
  }
  if (slot.phase == kDone && slot.verdict != kPassed) {
    const bool armed = slot.verdict == kWrongAnswer;
    std::string what = at(slot.step, armed ? kArmed : kRecovering) + ": " +
                       std::string(slot.detail, strnlen(slot.detail, sizeof slot.detail));
    if (slot.failedStep >= 0)
      what += " (after " + std::string(s.steps[static_cast<size_t>(slot.failedStep)].name) +
              " failed armed)";
    j.faults.emplace_back(armed ? kWrong : kWrongRecovery, what);
  }
  return j;
}

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// After fork a child may only do what is async-signal-safe, unless the
// parent had one thread: the library starts none, and neither does this.
pid_t forkAlone() {
  if (threadCount() != 1) {
    errno = 0;
    cannot("it forks only from a process of one thread");
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) cannot("fork");
  return pid;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The scenario's sweep, in a process that prepared what comes before arming.
int sweep(const Scenario& s, Run& run, const Options& o) {
  if (!o.trace) silence(2);
  if (s.before != Before::kNothing && startUpFromBuffers(run) != Outcome::kRight) {
    std::printf("%s: start-up before arming failed: %s\n", s.name.c_str(), run.detail);
    return 2;
  }
  if (s.before == Before::kFirstPicture) {
    for (size_t i = 0; i < s.steps.size(); ++i) {
      if (runStep(s, i, run) != Outcome::kRight) {
        std::printf("%s: %s on the first picture: %s\n", s.name.c_str(), s.steps[i].name,
                    run.detail);
        return 2;
      }
    }
    run.picture = 1;
  }

  const fs::path reports = fs::path(o.scratch) / "reports";
  const int jobs = o.jobs;
  Slot* slots = sharedArray<Slot>(static_cast<size_t>(jobs));
  std::vector<int> freeSlots;
  for (int i = jobs - 1; i >= 0; --i) freeSlots.push_back(i);
  struct Running {
    int slot;
    Mode mode;
    uint64_t n;
    std::string prefix;  // of the files of its sanitizer report and its standard error
    pid_t pid;
  };
  std::map<pid_t, Running> running;
  const auto discard = [](const Running& r) {
    fs::remove(r.prefix + "." + std::to_string(r.pid));
    fs::remove(r.prefix + ".log");
  };

  auto launch = [&](Mode mode, uint64_t n, int timeout) {
    const int slot = freeSlots.back();
    freeSlots.pop_back();
    const std::string prefix =
        (reports / (s.name + "." + modeName(mode) + "." + std::to_string(n))).string();
    const pid_t pid = forkAlone();
    if (pid == 0)
      point(s, run, mode, n, slots[slot], o.trace && mode != Mode::kCount, prefix, timeout);
    running[pid] = Running{slot, mode, n, prefix, pid};
  };
  // Waits for one point and judges it; its slot is free again.
  auto reap = [&](Judged* judged) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) cannot("waitpid");
    const Running done = running.at(pid);
    running.erase(pid);
    *judged = judge(s, status, slots[done.slot], done.prefix + "." + std::to_string(pid),
                    done.prefix + ".log");
    freeSlots.push_back(done.slot);
    return done;
  };

  // The counting run: how many allocations, how long, and the right answers
  // without any refusal.
  const auto started = std::chrono::steady_clock::now();
  launch(Mode::kCount, 0, o.timeout > 0 ? o.timeout : 600);
  Judged baseline;
  const Running counting = reap(&baseline);
  const double countSeconds = secondsSince(started);
  const uint64_t count = slots[counting.slot].allocations;
  if (!baseline.faults.empty()) {
    for (const auto& fault : baseline.faults)
      std::printf("%s: the run without refusals fails: %s\n", s.name.c_str(), fault.second.c_str());
    return 1;
  }
  discard(counting);
  const int timeout =
      o.timeout > 0 ? o.timeout : std::max(10, static_cast<int>(20 * countSeconds) + 1);

  std::vector<std::pair<Mode, uint64_t>> points;
  if (o.trace) {
    for (Mode m : o.modes) points.emplace_back(m, o.trace);
  } else {
    const uint64_t last = o.last > 0 ? std::min(o.last, count) : count;
    for (uint64_t n = o.first; n <= last; n += o.stride)
      for (Mode m : o.modes) points.emplace_back(m, n);
  }
  std::printf("%s: %llu allocations (%.2f s), %zu points\n", s.name.c_str(),
              static_cast<unsigned long long>(count), countSeconds, points.size());
  std::fflush(stdout);

  size_t faultCount[kFaults] = {};
  size_t faultyPoints = 0, failureCodes = 0, notReached = 0;
  std::vector<std::string> shown;
  auto reapOne = [&] {
    Judged j;
    const Running done = reap(&j);
    const Slot& slot = slots[done.slot];
    failureCodes += slot.phase == kDone && slot.failedStep >= 0;
    notReached += slot.phase == kDone && slot.refused == 0;
    bool keep = o.trace != 0;
    faultyPoints += !j.faults.empty();
    for (const auto& [fault, what] : j.faults) {
      if (static_cast<int>(faultCount[fault]++) < o.show) {
        char head[64];
        std::snprintf(head, sizeof head, "  %-11s N=%llu %s: ", kFaultNames[fault],
                      static_cast<unsigned long long>(done.n), modeName(done.mode));
        shown.push_back(head + what);
        keep = true;
      }
    }
    if (!keep) discard(done);
  };

  const auto sweepStart = std::chrono::steady_clock::now();
  for (const auto& [mode, n] : points) {
    while (freeSlots.empty()) reapOne();
    launch(mode, n, timeout);
  }
  while (!running.empty()) reapOne();

  std::printf("%s: %zu points in %.1f s (%d jobs, timeout %d s): %zu failure codes, %zu faulty",
              s.name.c_str(), points.size(), secondsSince(sweepStart), jobs, timeout, failureCodes,
              faultyPoints);
  if (notReached) std::printf(", %zu never refused", notReached);
  std::printf("\n");
  if (faultyPoints) {
    std::printf("  faults:");
    for (int f = 0; f < kFaults; ++f)
      if (faultCount[f]) std::printf(" %s %zu", kFaultNames[f], faultCount[f]);
    std::printf("\n");
  }
  for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return faultyPoints ? 1 : 0;
}

// The right answers of each scenario's steps on each picture, from a fresh
// process or engine; a second-image scenario takes its fresh twin's.
bool makeAnswers(Fixture& fixture, Answers* answers) {
  const std::vector<Scenario>& table = scenarios();
  for (size_t k = 0; k < table.size(); ++k) {
    const Scenario& s = table[k];
    if (k >= kMaxScenarios || s.steps.size() > kMaxSteps) {
      std::printf("no room for the answers of %s\n", s.name.c_str());
      return false;
    }
    if (s.before == Before::kFirstPicture) continue;
    for (int p = 0; p < 2; ++p) {
      Run run{&fixture, answers, true};
      run.picture = p;
      if (s.before == Before::kStartUp && startUpFromBuffers(run) != Outcome::kRight) {
        std::printf("start-up failed: %s\n", run.detail);
        return false;
      }
      for (size_t i = 0; i < s.steps.size(); ++i) {
        if (runStep(s, i, run) != Outcome::kRight) {
          std::printf("%s: %s on picture %d: %s\n", s.name.c_str(), s.steps[i].name, p, run.detail);
          return false;
        }
      }
      releaseEngine(run);
    }
    // A request's answer kept from the first picture must show on the second.
    const size_t last = s.steps.size() - 1;
    const int(&rects)[2][4] = answers->rect[k][last];
    const bool apart = !std::equal(rects[0], rects[0] + 4, rects[1]) ||
                       std::memcmp(answers->map[k][0], answers->map[k][1], kPixels) != 0;
    if (s.before == Before::kStartUp && !apart) {
      std::printf("%s: both pictures give the same answer\n", s.name.c_str());
      return false;
    }
  }
  return true;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) cannot(p.c_str());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--model DIR] [--scratch DIR] [--scenario NAME]... "
               "[--mode once|from|both] [--stride K] [--first N] [--last N] [--jobs J] "
               "[--timeout SECONDS] [--show K] [--trace N] [--list]\n",
               program);
  std::exit(2);
}

uint64_t positive(const char* text, const char* program) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || v == 0) usage(program);
  return v;
}

Options parse(int argc, char** argv) {
  Options o;
  o.scratch = (fs::read_symlink("/proc/self/exe").parent_path() / "alloc-scratch").string();
  o.jobs = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--list") {
      for (const Scenario& s : scenarios()) std::printf("%s\n", s.name.c_str());
      std::exit(0);
    }
    if (i + 1 >= argc) usage(argv[0]);
    const char* value = argv[++i];
    if (key == "--model") {
      o.model = value;
    } else if (key == "--scratch") {
      o.scratch = value;
    } else if (key == "--scenario") {
      const bool known = std::any_of(scenarios().begin(), scenarios().end(),
                                     [&](const Scenario& s) { return s.name == value; });
      if (!known) usage(argv[0]);
      o.scenarios.push_back(value);
    } else if (key == "--mode") {
      const std::string m = value;
      if (m == "once") {
        o.modes = {Mode::kOnce};
      } else if (m == "from") {
        o.modes = {Mode::kFromOn};
      } else if (m != "both") {
        usage(argv[0]);
      }
    } else if (key == "--stride") {
      o.stride = positive(value, argv[0]);
    } else if (key == "--first") {
      o.first = positive(value, argv[0]);
    } else if (key == "--last") {
      o.last = positive(value, argv[0]);
    } else if (key == "--jobs") {
      o.jobs = static_cast<int>(std::min<uint64_t>(positive(value, argv[0]), 256));
    } else if (key == "--timeout") {
      o.timeout = static_cast<int>(std::min<uint64_t>(positive(value, argv[0]), 3600));
    } else if (key == "--show") {
      o.show = std::atoi(value);
    } else if (key == "--trace") {
      o.trace = positive(value, argv[0]);
    } else {
      usage(argv[0]);
    }
  }
  if (o.trace) o.jobs = 1;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  allocfail::traceRefusals(o.trace != 0);
  allocfail::warmUp();

  // Nothing here touches the library, OpenCV or protobuf: a scenario's
  // process must meet each of them first.
  Fixture fixture;
  fixture.folder = o.model;
  fixture.deploy = readFile(fs::path(o.model) / "cadrix_saliency_deploy.prototxt");
  fixture.train = readFile(fs::path(o.model) / "cadrix_saliency_train");
  // Each face lies away from its object, where it moves the crops.
  fixture.pictures = {picture(200, 90, 60, 45, 11u, {20, 185, 70, 235}),
                      picture(90, 160, 45, 50, 23u, {250, 10, 300, 60})};
  std::error_code ignored;
  fs::remove_all(fs::path(o.scratch) / "reports", ignored);
  fs::create_directories(fs::path(o.scratch) / "reports");

  Answers* answers = sharedArray<Answers>(1);
  const auto started = std::chrono::steady_clock::now();
  const pid_t maker = forkAlone();
  if (maker == 0) {
    silence(2);
    std::_Exit(makeAnswers(fixture, answers) ? 0 : 1);
  }
  int status = 0;
  if (waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("the right answers could not be made\n");
    return 2;
  }

  int worst = 0;
  for (const Scenario& s : scenarios()) {
    if (!o.scenarios.empty() &&
        std::find(o.scenarios.begin(), o.scenarios.end(), s.name) == o.scenarios.end())
      continue;
    const pid_t pid = forkAlone();
    if (pid == 0) {
      Run run{&fixture, answers};
      const int result = sweep(s, run, o);
      std::fflush(stdout);
      std::_Exit(result);
    }
    if (waitpid(pid, &status, 0) != pid) return 2;
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    if (!WIFEXITED(status)) std::printf("%s: the sweep itself ended abnormally\n", s.name.c_str());
    worst = std::max(worst, result);
  }
  std::printf("all scenarios: %.1f s, %s\n", secondsSince(started),
              worst == 0   ? "no fault"
              : worst == 1 ? "faults found"
                           : "could not run");
  return worst;
}
