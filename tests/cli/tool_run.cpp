/*
 * Runs the tool through the shell inside a test's folder, captures both output streams in files
 * there and reads them back; also builds numbered sample lines.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

namespace morvane::test {

ToolRun Morvane(const TempDir& dir, const std::string& args, const std::string& stdinFile) {
  std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
  std::string command = std::string("cd '") + dir.path().string() + "' && '" MORVANE_CLI_PATH "' " +
                        args + " >'" + out + "' 2>'" + err + "'";
  // The redirection belongs to the command after '&&', so a relative stdinFile is looked up in
  // dir.
  if (!stdinFile.empty()) command += " <'" + stdinFile + "'";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

std::string SampleText(int seed, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "\x82\xa0\x82\xa2\tline " + std::to_string(seed) + "." + std::to_string(i) + "  x\r\n";
  return text;
}

}  // namespace morvane::test
