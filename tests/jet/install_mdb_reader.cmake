# Installs the npm package mdb-reader (the independent JavaScript Jet reader the
# writer's interop tests compare against) into PREFIX, unless it is there already.
# Run by CTest as the setup step of those tests:
#   cmake -DPREFIX=<dir> -P install_mdb_reader.cmake
if(EXISTS "${PREFIX}/node_modules/mdb-reader/package.json")
    return()
endif()
find_program(NPM npm)
if(NOT NPM)
    message(FATAL_ERROR "npm 未安装，无法安装测试所需的 mdb-reader。请先运行 scripts/setup.sh。")
endif()
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(
    COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --no-save mdb-reader@3
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 300)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/node_modules/mdb-reader/package.json")
    message(FATAL_ERROR
        "无法从 npm 仓库安装 mdb-reader@3 到 ${PREFIX}（没有网络？）。"
        "联网后重新运行测试，或手动执行：npm install --prefix \"${PREFIX}\" mdb-reader@3\n"
        "npm 的输出：\n${output}")
endif()
