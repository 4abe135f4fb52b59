// The module loader on a module built for the tests, beside the real ones.
#include "host/process/module.h"

#include <gtest/gtest.h>

#include <string>

namespace quentaro::host {
namespace {

using AnswerFunction = int (*)(int);

TEST(LoadModuleFunction, FindsTheEntryPointOnceAndOnlyIt) {
  std::string error;
  void* first = LoadModuleFunction("fixture", "QuentaroFixtureAnswer", error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(reinterpret_cast<AnswerFunction>(first)(1), 43);
  EXPECT_EQ(LoadModuleFunction("fixture", "QuentaroFixtureAnswer", error), first);

  // What the module does not export stays its own.
  error.clear();
  EXPECT_EQ(LoadModuleFunction("fixture", "_Z12HiddenAnswerv", error), nullptr);
  EXPECT_NE(error.find("_Z12HiddenAnswerv"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(LoadModuleFunction("fixture", "NoSuchEntry", error), nullptr);
  EXPECT_NE(error.find("NoSuchEntry"), std::string::npos) << error;
}

TEST(LoadModuleFunction, AMissingModuleIsNamedByItsPath) {
  std::string error;
  const std::string path = ModulePath("absent", error);
  ASSERT_FALSE(path.empty()) << error;
  EXPECT_TRUE(path.ends_with("/quentaro-absent.so")) << path;
  EXPECT_FALSE(ModuleInstalled("absent", error));
  EXPECT_NE(error.find(path), std::string::npos) << error;

  error.clear();
  EXPECT_EQ(LoadModuleFunction("absent", "QuentaroFixtureAnswer", error), nullptr);
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(ModulePath, LiesInTheModuleFolderBesideTheProgramsFolder) {
  std::string error;
  EXPECT_TRUE(ModuleInstalled("fixture", error)) << error;
  const std::string path = ModulePath("fixture", error);
  // Relative to the program, so a moved tree still finds its modules.
  EXPECT_NE(path.find("/../"), std::string::npos) << path;
}

}  // namespace
}  // namespace quentaro::host
