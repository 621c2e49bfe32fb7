// The OSC command parser on arbitrary datagrams, as play --osc receives
// them: liblo reads the message, parseOsc the command. A command taken holds
// only what the drawing thread is promised.
#include "live/control/Command.h"

#include <lo/lo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int result = 0;
  lo_message m = lo_message_deserialise(const_cast<uint8_t*>(data), size, &result);
  if (m == nullptr) return 0;
  const char* path = lo_get_path(const_cast<uint8_t*>(data), ssize_t(size));
  const char* types = lo_message_get_types(m);
  lo_arg** argv = lo_message_get_argv(m);
  std::vector<tw::OscArg> args;
  bool taken = path != nullptr && types != nullptr;
  for (int i = 0; taken && i < lo_message_get_argc(m); ++i) {
    tw::OscArg a;
    a.type = types[i];
    switch (types[i]) {
      case LO_INT32:
        a.number = argv[i]->i;
        break;
      case LO_FLOAT:
        a.number = argv[i]->f;
        break;
      case LO_DOUBLE:
        a.number = argv[i]->d;
        break;
      case LO_INT64:
        a.number = double(argv[i]->h);
        break;
      case LO_TRUE:
        a.number = 1;
        break;
      case LO_FALSE:
        a.number = 0;
        break;
      case LO_STRING:
      case LO_SYMBOL:
        a.text = &argv[i]->s;
        break;
      default:
        taken = false;
    }
    args.push_back(a);
  }
  if (taken) {
    tw::Command c;
    std::string why;
    if (tw::parseOsc(path, args, &c, &why)) {
      if (!std::isfinite(c.value)) std::abort();
      if (c.kind == tw::Command::Kind::Select && c.scene.empty() && c.value < 1) std::abort();
    } else if (why.empty()) {
      std::abort();  // a refusal always says why
    }
  }
  lo_message_free(m);
  return 0;
}
