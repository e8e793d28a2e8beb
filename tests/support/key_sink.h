// A KeySink that keeps the PC-key changes its sources make, as the host
// core's input queue would deliver them.
#pragma once

#include <vector>

#include "hosts/common/input/key_input.h"
#include "hosts/common/input/key_sources.h"

namespace qv::test {

struct ChangeSink : KeySink {
  KeyInput keys;
  std::vector<KeyChange> changes;
  void Key(int source, unsigned char make, bool down) override {
    if (down) {
      keys.Down(source, make, changes);
    } else {
      keys.Up(source, changes);
    }
  }
  void ReleaseSources(int first, int last) override {
    keys.ReleaseIf([&](int source) { return source >= first && source <= last; }, changes);
  }
};

}  // namespace qv::test
