/*
 * Hands the arguments after the program's name, the standard streams and the program's folder to
 * runWordsTool, and returns its status.
 */
#include "jet/isolated.h"
#include "sys/helper_process.h"
#include "tools/common.h"
#include "tools/words/tool.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return quillora::tools::guardedRun(
        std::cerr, static_cast<int>(quillora::tools::WordsExit::Error), [&] {
            return quillora::tools::runWordsTool(args, std::cin, std::cout, std::cerr,
                                                 {quillora::sys::executableDirectory(), {}});
        });
}
