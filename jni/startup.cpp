#include "jni/startup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "jni/network_release.h"
#include "model/common.h"
#include "model/io.h"
#include "model/net.h"
#include "platform/log.h"

// The shipped library reads its model from the system partition only; a test
// build of this one file points it into its build tree.
#ifndef CADRIX_MODEL_DIR
#define CADRIX_MODEL_DIR "/system/oxel/vevaziruva_2.0/db"
#endif

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

extern "C" int loadTrainBuffer(CadrixAPP* engine, char* buffer, int length) {
  if (!engine) return 0;
  engine->trainBuf = buffer;
  engine->trainBufLen = length;
  return 1;
}

extern "C" int loadDeployBuffer(CadrixAPP* engine, char* buffer, int length) {
  if (!engine) return 0;
  engine->deployBuf = buffer;
  engine->deployBufLen = length;
  return 1;
}

extern "C" int sysInit(CadrixAPP* engine) {
  if (!engine) return 0;
  try {
    caffe::Caffe::set_mode(caffe::Caffe::CPU);
    caffe::Caffe::set_phase(caffe::Caffe::TEST);
    // A second build replaces the first rather than leaking it.
    cadrix::destroyNetwork(engine->net);
    engine->net = nullptr;
    engine->net = new caffe::Net<float>(engine->deployBuf, engine->deployBufLen);
    if (engine->net->loaded())
      engine->net->CopyTrainedLayersFrom(engine->trainBuf, engine->trainBufLen);
    if (engine->net->loaded()) return 1;
    // Why the model was refused, naming the layer where one is at fault.
    cadrix::logInfo("caffe model: %s", engine->net->error().c_str());
    return 0;
  } catch (...) {
    // A network stored before the throw stays in the engine, whose release
    // deletes it.
    return 0;
  }
}

namespace cadrix {

const char* const kModelDirectory = CADRIX_MODEL_DIR;

namespace {

constexpr const char* kVersionLine = "[Vevaziruva v2.0] native version is 20160526-01";
constexpr const char* kTrainFile = "cadrix_saliency_train";
constexpr const char* kDeployFile = "cadrix_saliency_deploy.prototxt";

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using File = std::unique_ptr<FILE, FileCloser>;
using Dir = std::unique_ptr<DIR, DirCloser>;

// Unlocks on every way out, so that a throw cannot leave the lock held.
class InitLock {
 public:
  InitLock() { pthread_mutex_lock(&mutex); }
  ~InitLock() { unlock(); }
  void unlock() {
    if (held_) pthread_mutex_unlock(&mutex);
    held_ = false;
  }

 private:
  bool held_ = true;
};

enum class Load { kOk, kFailed, kOutOfMemory };

// One model file read whole into a heap buffer of its size plus one byte.
struct ModelBuffer {
  std::unique_ptr<char[]> bytes;
  int length = 0;
};

// `shortName` is the file's tag in the log ("o_f_t", "o_f_d").
Load readModelFile(const char* path, const char* shortName, ModelBuffer& out) {
  File file(std::fopen(path, "r"));
  if (!file) {
    logInfo("%s open failed", shortName);
    return Load::kFailed;
  }
  struct stat info;
  if (stat(path, &info) != 0) return Load::kFailed;
  // A file longer than the parser reads is no model of ours: it is refused
  // before any memory is taken for it.
  if (info.st_size < 0 || info.st_size > caffe::kMaxMessageBytes) {
    logInfo("%s open failed", shortName);
    return Load::kFailed;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
  if (!bytes) return Load::kOutOfMemory;
  // A file that shrank or failed to read must not reach the parser half-filled.
  if (std::fread(bytes.get(), 1, size, file.get()) != size) {
    logInfo("%s open failed", shortName);
    return Load::kFailed;
  }
  out.bytes = std::move(bytes);
  out.length = static_cast<int>(size);
  return Load::kOk;
}

// Sized to the path, so that a long directory can never cut a model path
// short and open some other file.
std::string pathOf(const char* directory, const char* name) {
  return std::string(directory) + "/" + name;
}

int64_t handleOf(CadrixAPP* engine) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(engine));
}

int64_t startUpLocked(const char* directory, InitLock& lock, CadrixAPP*& engine) {
  engine = vorx_Cadrix_Init();
  if (!engine) return kOutOfMemory;

  Dir dir(opendir(directory));
  if (!dir) {
    lock.unlock();
    logInfo("Invalid directory:%s", directory);
    return kInitFailed;
  }

  ModelBuffer train;
  ModelBuffer deploy;
  int count = 0;
  while (const dirent* entry = readdir(dir.get())) {
    Load result;
    if (std::strcmp(entry->d_name, kTrainFile) == 0) {
      const std::string path = pathOf(directory, entry->d_name);
      logInfo("o_f_t loading start");
      result = readModelFile(path.c_str(), "o_f_t", train);
      if (result == Load::kOk) {
        loadTrainBuffer(engine, train.bytes.get(), train.length);
        logInfo("o_f_t loading success");
      }
    } else if (std::strcmp(entry->d_name, kDeployFile) == 0) {
      logInfo("o_f_d loading start");
      const std::string path = pathOf(directory, entry->d_name);
      result = readModelFile(path.c_str(), "o_f_d", deploy);
      if (result == Load::kOk) {
        loadDeployBuffer(engine, deploy.bytes.get(), deploy.length);
        logInfo("o_f_d loading success");
      }
    } else {
      continue;
    }
    if (result == Load::kOutOfMemory) return kOutOfMemory;
    if (result == Load::kFailed) return kInitFailed;
    ++count;
  }
  logInfo("DB file count : %d", count);
  dir.reset();

  if (count != 2) {
    logInfo("DB file is not enough");
    return kInitFailed;
  }
  if (sysInit(engine) != 1) {
    logInfo("load caffe model error");
    return kInitFailed;
  }
  // The network holds parsed copies: the buffers go now.
  engine->trainBuf = nullptr;
  engine->deployBuf = nullptr;
  train.bytes.reset();
  deploy.bytes.reset();
  lock.unlock();
  logInfo("native init exit");
  CadrixAPP* built = engine;
  engine = nullptr;
  return handleOf(built);
}

}  // namespace

int64_t startUpFrom(const char* directory) {
  logInfo("%s", kVersionLine);
  CadrixAPP* engine = nullptr;
  int64_t result;
  {
    InitLock lock;
    try {
      result = startUpLocked(directory, lock, engine);
    } catch (const std::bad_alloc&) {
      result = kOutOfMemory;
    } catch (...) {
      result = kInitFailed;
    }
    lock.unlock();
  }
  // Every failure releases the engine, and with it a network sysInit stored.
  if (engine) vorx_Cadrix_Release(engine);
  return result;
}

int64_t startUp() { return startUpFrom(kModelDirectory); }

}  // namespace cadrix
