// Test program started by the launcher tests: writes its working folder and
// its arguments, one per line, to "probe-out.txt" in its working folder. A
// first argument "--sleep-ms=N" makes it wait N ms before writing.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  int first = 1;
  const std::string sleepFlag = "--sleep-ms=";
  if (argc > 1 && std::string(argv[1]).rfind(sleepFlag, 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(std::string(argv[1]).substr(sleepFlag.size()))));
    first = 2;
  }
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 2;
  std::ofstream out("probe-out.txt");
  out << cwd << '\n';
  for (int i = first; i < argc; ++i) out << argv[i] << '\n';
  return out ? 7 : 3;
}
