// quentaro-render: see render/render_tool.h.

#include <iostream>
#include <string>
#include <vector>

#include "render/render_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quentaro::render::RunRenderTool(args, std::cin, std::cout, std::cerr);
}
