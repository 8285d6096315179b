// A compiled stand-in for the tests of the listing identity: it notes the option it is given in
// the file "asked" beside it, answers "-version" from the file "version" beside it, and hands
// every other option to the program "mame" beside it. A script that hands over to it is one
// whose program can be known, unlike a script that does this itself.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string folder(argv[0]);
  folder.erase(folder.find_last_of('/') + 1);
  const std::string option = argc > 1 ? argv[1] : "";
  std::ofstream(folder + "asked", std::ios::app) << option << "\n";
  if (option == "-version") {
    std::cout << std::ifstream(folder + "version").rdbuf();
    return 0;
  }
  const std::string program = folder + "mame";
  argv[0] = const_cast<char*>(program.c_str());
  ::execv(program.c_str(), argv);
  std::perror(program.c_str());
  return 127;
}
