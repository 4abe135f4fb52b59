// quentaro-catalogue: main() only hands the streams to the tool.
#include <iostream>
#include <string>
#include <vector>

#include "catalogue/tool/catalogue_tool.h"

int main(int argc, char** argv) {
  const int status = quentaro::catalogue::RunCatalogueTool(
      std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  std::cout.flush();
  return status;
}
