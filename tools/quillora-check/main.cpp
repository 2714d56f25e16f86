#include "jet/isolated.h"
#include "tools/common.h"
#include "tools/quillora-check/check_tool.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return quillora::tools::guardedRun(std::cerr, quillora::tools::checkExitError, [&] {
        quillora::tools::CheckToolContext context;
        context.programDir = quillora::jet::executableDirectory();
        return quillora::tools::runCheckTool(args, std::cin, std::cout, std::cerr, context);
    });
}
