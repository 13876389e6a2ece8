#include "toolrun/run_command.h"

#include <cstdio>
#include <new>

#include "activity/activity.h"
#include "base/text.h"
#include "platform/console.h"
#include "platform/system_error.h"
#include "toolrun/process_native.h"

namespace toolrun {

std::vector<std::string> argumentWords(const std::array<std::string, 7>& args) {
  size_t count = 1;
  for (size_t i = args.size() - 1; i >= 1; --i) {
    if (!args[i].empty()) {
      count = i + 1;
      break;
    }
  }
  return std::vector<std::string>(args.begin(), args.begin() + static_cast<ptrdiff_t>(count));
}

std::string exitStatusText(uint32_t status) {
  if (status <= 65535) return "exit status " + std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(status));
  return std::string("exit status ") + hex;
}

std::array<std::string, 2> failureReport(const std::string& app, const std::array<std::string, 7>& args,
                                         const std::string& failure) {
  std::string first = "Error: " + base::text::escapeControls(app);
  for (const std::string& a : args) first.append(" ").append(base::text::escapeControls(a));
  return {std::move(first), failure};
}

}  // namespace toolrun

toolrun::CommandResult runCommand(const std::string& app, const std::string& arg0, const std::string& arg1,
                                  const std::string& arg2, const std::string& arg3, const std::string& arg4,
                                  const std::string& arg5, const std::string& arg6) {
  const std::array<std::string, 7> args = {arg0, arg1, arg2, arg3, arg4, arg5, arg6};
  auto report = [&](const std::string& failure, std::string_view output) {
    for (const std::string& line : toolrun::failureReport(app, args, failure)) platform::console::line(line);
    platform::console::line(toolrun::outputLabel, output);
    return toolrun::CommandResult{};
  };

  toolrun::ProcessRun run;
  // Memory that runs out anywhere in the run (the output buffer reports its own) makes it a
  // failed run: everything of the run is held by owners, so the exception unwinds to here with
  // the program ended, reaped and every handle closed (see runProgram), and its memory free for
  // the report.
  try {
    auto program = toolrun::findProgramFile(app);
    if (!program) return report(program.error().text(), "");
    // The live line counts the time the tool runs: the runner's waits wake for each new second.
    activity::ToolRun shown;
    run = toolrun::runProgram(*program, app, toolrun::argumentWords(args), [] {
      activity::tick();
      return activity::waitMilliseconds();
    });
  } catch (const std::bad_alloc&) {
    return report(platform::systemErrorText(platform::outOfMemoryCode()), "");
  }
  if (run.error) return report(run.error.text(), run.output);
  if (run.exitStatus != 0) return report(toolrun::exitStatusText(run.exitStatus), run.output);
  return {true, std::move(run.output)};
}
