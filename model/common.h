// The network runtime's process-wide settings: compute mode and phase.
#pragma once

namespace caffe {

class Caffe {
 public:
  enum Brew { CPU = 0, GPU = 1 };
  enum Phase { TRAIN = 0, TEST = 1 };

  // The one settings object, created on first use; a fresh one holds CPU and TRAIN.
  static Caffe& Get();

  static Brew mode() { return Get().mode_; }
  static void set_mode(Brew mode) { Get().mode_ = mode; }
  static Phase phase() { return Get().phase_; }
  static void set_phase(Phase phase) { Get().phase_ = phase; }

  Caffe(const Caffe&) = delete;
  Caffe& operator=(const Caffe&) = delete;

 private:
  Caffe() = default;

  Brew mode_ = CPU;
  Phase phase_ = TRAIN;
};

}  // namespace caffe
