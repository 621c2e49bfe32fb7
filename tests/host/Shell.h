// Runs a shell command for the tests and keeps what it prints.
#pragma once

#include <cstdio>
#include <string>

namespace tw::test {

// The command's standard output, all of it (empty where it could not start).
inline std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace tw::test
