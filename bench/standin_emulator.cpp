// A stand-in for a present-day emulator, for the figures of the tool alone: a run with the real
// one counts the emulator's own memory, as a child's peak is the parent's in /usr/bin/time.
// Answers as the emulator does from the folder BENCH_STANDIN names: "-version" with the text of
// version.txt, "-showconfig" with a rompath naming its folder roms, "-listxml" with listxml.xml;
// any other option as the emulator answers one it does not know.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("BENCH_STANDIN");
  const std::string option = argc > 1 ? argv[1] : "";
  if (folder == nullptr) {
    std::cerr << "Error: BENCH_STANDIN names no folder\n";
    return 1;
  }
  const std::string base = std::string(folder) + "/";
  auto print = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::cout << in.rdbuf();
    return true;
  };
  if (option == "-version") return print(base + "version.txt") ? 0 : 1;
  if (option == "-listxml") return print(base + "listxml.xml") ? 0 : 1;
  if (option == "-showconfig") {
    std::cout << "rompath                   " << base << "roms\n";
    return 0;
  }
  std::cerr << "Error: unknown option: " << option << "\n";
  return 6;
}
