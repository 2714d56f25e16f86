#include "jet/isolated.h"
#include "sys/helper_process.h"
#include "tools/common.h"
#include "tools/quillora-check/check_tool.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Output into a pipe whose reader has gone (quillora-check ... | head) fails
    // with a message and status 2 instead of killing the tool.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    using quillora::tools::CheckExit;
    return static_cast<int>(quillora::tools::guardedRun(std::cerr, CheckExit::Error, [&] {
        quillora::tools::CheckToolContext context;
        context.programDir = quillora::sys::executableDirectory();
        return quillora::tools::runCheckTool(args, std::cin, std::cout, std::cerr, context);
    }));
}
